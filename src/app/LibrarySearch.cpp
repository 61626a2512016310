#include "app/LibrarySearch.h"

#include <memory>
#include <string_view>

#include <dlfcn.h>
#include <link.h>

#include "app/LoaderConfiguration.h"

namespace VELMORA {

namespace {

// One of the loader's built-in folders: /lib or /usr/lib, their 32, 64 and
// x32 variants, or a multiarch folder in one (/usr/lib/x86_64-linux-gnu).
bool IsSystemFolder(std::string_view folder)
{
    if (folder.starts_with("/usr/"))
        folder.remove_prefix(4);
    for (const std::string_view base : {"/lib64", "/lib32", "/libx32", "/lib"}) {
        if (!folder.starts_with(base))
            continue;
        folder.remove_prefix(base.size());
        if (folder.empty())
            return true;
        return folder.front() == '/' && folder.find('/', 1) == std::string_view::npos &&
               folder.find("-linux-gnu") != std::string_view::npos;
    }
    return false;
}

} // namespace

std::vector<std::string> LoaderSearchFolders()
{
    std::vector<std::string> folders;
    void* self = dlopen(nullptr, RTLD_LAZY);
    if (!self)
        return folders;
    Dl_serinfo size;
    if (dlinfo(self, RTLD_DI_SERINFOSIZE, &size) == 0 && size.dls_size >= sizeof(Dl_serinfo)) {
        // Dl_serinfo ends in a variable array; its strings follow in the same block.
        const std::unique_ptr<char[]> block(new char[size.dls_size]);
        auto* info = reinterpret_cast<Dl_serinfo*>(block.get());
        info->dls_size = size.dls_size;
        info->dls_cnt = size.dls_cnt;
        if (dlinfo(self, RTLD_DI_SERINFO, info) == 0)
            for (unsigned i = 0; i < info->dls_cnt; ++i)
                if (info->dls_serpath[i].dls_name && *info->dls_serpath[i].dls_name)
                    folders.emplace_back(info->dls_serpath[i].dls_name);
    }
    dlclose(self);
    return folders;
}

std::vector<std::string> LibrarySearchFolders(const std::vector<std::string>& loader,
                                              const std::string& configuration)
{
    // dlinfo does not say where a folder came from (dls_flags is 0), so the
    // built-in ones are told by name: the trailing run of system folders.
    // A user's own folder that is also spelled so (LD_LIBRARY_PATH=/usr/lib)
    // then counts as built in, and the configured folders come before it.
    std::size_t builtIn = loader.size();
    while (builtIn > 0 && IsSystemFolder(loader[builtIn - 1]))
        --builtIn;
    std::vector<std::string> folders(loader.begin(), loader.begin() + static_cast<std::ptrdiff_t>(builtIn));
    for (std::string& folder : ConfiguredLibraryFolders(configuration))
        folders.push_back(std::move(folder));
    folders.insert(folders.end(), loader.begin() + static_cast<std::ptrdiff_t>(builtIn), loader.end());
    return folders;
}

} // namespace VELMORA
