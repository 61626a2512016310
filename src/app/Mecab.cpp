#include "app/Mecab.h"

#include <cstring>
#include <string>

#include <dlfcn.h>
#include <sys/stat.h>

#include "app/LibraryFile.h"
#include "foundation/Log.h"
#include "foundation/Path.h"
#include "foundation/TextConvert.h"

namespace VELMORA {

namespace {

// Loads one file named by a path. A file that is not there is missing,
// silently; one the loader could not map safely is reported and left alone.
bool LoadFile(const char* path)
{
    struct stat info;
    if (stat(path, &info) != 0)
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

} // namespace

bool MecabLoad(const char* path)
{
    if (std::strchr(path, '/'))
        return LoadFile(path);
    // A bare name: the loader's own folders, in its order, each candidate
    // checked before it is loaded by its full path.
    for (const std::string& folder : LibrarySearchFolders()) {
        const std::string candidate = folder + "/" + path;
        if (LoadFile(candidate.c_str()))
            return true;
    }
    return false;
}

void MecabInitialize()
{
    LogPrintf(kLogConsole, "MecabInitialize");
    bool loaded = false;
    const StringW directory = GetModuleDirectory();
    if (!directory.Empty()) {
        const StringA beside = PathToNative(JoinPath(directory, StringW(u"mecab.so")));
        loaded = MecabLoad(beside.CStr());
    }
    // A bare name: the loader's own search path, which never includes the
    // working directory unless the user configured it so.
    if (!loaded)
        loaded = MecabLoad("mecab.so");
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
