#include "app/Mecab.h"

#include <cstring>
#include <set>
#include <string>
#include <utility>

#include <dlfcn.h>
#include <sys/stat.h>

#include "app/LibraryFile.h"
#include "app/LibrarySearch.h"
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

bool Load(const char* path, const char* configuration, Tried& tried)
{
    if (std::strchr(path, '/'))
        return LoadFile(path, tried);
    // A bare name: the loader's folders, in its order, each candidate checked
    // before it is loaded by its full path.
    for (const std::string& folder : LibrarySearchFolders(LoaderSearchFolders(), configuration)) {
        const std::string candidate = folder + "/" + path;
        if (LoadFile(candidate.c_str(), tried))
            return true;
    }
    return false;
}

} // namespace

bool MecabLoad(const char* path, const char* configuration)
{
    Tried tried;
    return Load(path, configuration, tried);
}

void MecabInitialize()
{
    LogPrintf(kLogConsole, "MecabInitialize");
    bool loaded = false;
    Tried tried;
    const StringW directory = GetModuleDirectory();
    if (!directory.Empty()) {
        const StringA beside = PathToNative(JoinPath(directory, StringW(u"mecab.so")));
        loaded = Load(beside.CStr(), kLoaderConfiguration, tried);
    }
    // A bare name: the loader's own search path, which never includes the
    // working directory unless the user configured it so.
    if (!loaded)
        loaded = Load("mecab.so", kLoaderConfiguration, tried);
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
