#include "app/Mecab.h"

#include <dlfcn.h>

#include "foundation/Log.h"
#include "foundation/Path.h"
#include "foundation/TextConvert.h"

namespace VELMORA {

bool MecabLoad(const char* path)
{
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
