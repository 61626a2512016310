#include "app/Mecab.h"

#include <set>
#include <string>
#include <utility>
#include <vector>

#include <dlfcn.h>
#include <sys/stat.h>

#include "app/LibraryFile.h"
#include "app/LibrarySearch.h"
#include "app/LoaderConfiguration.h"
#include "foundation/Log.h"
#include "foundation/Path.h"
#include "foundation/TextConvert.h"

namespace VELMORA {

namespace {

// The files one search has tried, by identity: a file reached again (its
// folder spelled twice, linked, or named by LD_LIBRARY_PATH and the
// configuration alike) has had its answer and its message already.
using Tried = std::set<std::pair<dev_t, ino_t>>;

// Loads one file named by a path. A file that is not there is missing,
// silently; one the loader could not map safely is reported and left alone.
bool LoadFile(const char* path, Tried& tried)
{
    struct stat info;
    if (stat(path, &info) != 0 || !tried.emplace(info.st_dev, info.st_ino).second)
        return false;
    const std::string fault = SharedObjectFault(path);
    if (!fault.empty()) {
        LogPrintf(kLogConsole, "MecabInitialize: %s is damaged (%s); not used.", path, fault.c_str());
        return false;
    }

    MecabLibrary& mecab = GetMecab();
    void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return false;
    auto sparse = reinterpret_cast<char* (*)(const char*)>(dlsym(handle, "mecab_sparse"));
    auto release = reinterpret_cast<void (*)(char*)>(dlsym(handle, "mecab_free"));
    if (!sparse || !release) {
        LogPrintf(kLogConsole, "MecabInitialize: %s has no entry point %s; not used.", path,
                  !sparse ? "mecab_sparse" : "mecab_free");
        dlclose(handle);
        return false;
    }
    mecab.handle = handle;
    mecab.mecab_sparse = sparse;
    mecab.mecab_free = release;
    return true;
}

bool LoadFirst(const std::vector<std::string>& paths, Tried& tried)
{
    for (const std::string& path : paths)
        if (LoadFile(path.c_str(), tried))
            return true;
    return false;
}

} // namespace

std::vector<std::string> MecabSearchPaths(const std::string& configuration)
{
    std::vector<std::string> paths;
    for (const std::string& folder : LibrarySearchFolders(LoaderSearchFolders(), configuration))
        paths.push_back(folder + "/mecab.so");
    return paths;
}

bool MecabLoadFirst(const std::vector<std::string>& paths)
{
    Tried tried;
    return LoadFirst(paths, tried);
}

void MecabInitialize()
{
    LogPrintf(kLogConsole, "MecabInitialize");
    // One file reached again through a search folder is not checked twice.
    Tried tried;
    bool loaded = false;
    const StringW directory = GetModuleDirectory();
    if (!directory.Empty())
        loaded = LoadFirst({PathToNative(JoinPath(directory, StringW(u"mecab.so"))).CStr()}, tried);
    // Then the loader's own search path, each candidate checked before it is
    // loaded by its full path; it never includes the working directory unless
    // the user configured it so. Its configuration is read only when needed.
    if (!loaded)
        loaded = LoadFirst(MecabSearchPaths(kLoaderConfiguration), tried);
    LogPrintf(kLogConsole, loaded ? "LoadLibraryW(mecab.dll) Succeeded." : "LoadLibraryW(mecab.dll) Failed.");
}

void MecabRelease()
{
    MecabLibrary& mecab = GetMecab();
    mecab.mecab_sparse = nullptr;
    mecab.mecab_free = nullptr;
    if (mecab.handle) {
        dlclose(mecab.handle);
        mecab.handle = nullptr;
    }
}

} // namespace VELMORA
