#include "model/records/TextureFile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/Log.h"
#include "foundation/OutOfMemory.h"
#include "foundation/Path.h"
#include "foundation/TextConvert.h"

namespace VELMORA {
namespace {

bool IsSeparator(char16_t unit) { return unit == u'/' || unit == u'\\'; }

bool IsAsciiLetter(char16_t unit)
{
    return (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z');
}

// The canonical form of a narrow path (links followed), or empty.
StringA RealPath(const StringA& path)
{
    char* resolved = realpath(path.CStr(), nullptr);
    if (!resolved) {
        NoteIfOutOfMemory(errno);
        return StringA();
    }
    StringA result(resolved);
    std::free(resolved);
    return result;
}

// `path` is `root` itself or lies below it; both canonical.
bool IsBelow(const StringA& root, const StringA& path)
{
    const u32 n = root.Length();
    if (n == 0 || path.Length() <= n || std::memcmp(root.CStr(), path.CStr(), n) != 0)
        return false;
    // A root of "/" already ends in the separator.
    return root[n - 1] == '/' || path[n] == '/';
}

// The file system's bytes of a path; empty when the text holds a NUL unit.
StringA NarrowPath(const StringW& path)
{
    StringA narrow = PathToNative(path);
    if (std::strlen(narrow.CStr()) != narrow.Length())
        return StringA();
    return narrow;
}

} // namespace

StringW TextureNativeName(const StringW& name)
{
    StringW result(name);
    for (u32 i = 0; i < result.Length(); ++i)
        if (result[i] == u'\\')
            result[i] = u'/';
    return result;
}

bool IsTextureNameInsideFolder(const StringW& name)
{
    const u32 n = name.Length();
    if (n == 0 || IsSeparator(name[0]))
        return false;
    if (n >= 2 && name[1] == u':' && IsAsciiLetter(name[0]))
        return false;
    u32 start = 0;
    for (u32 i = 0; i <= n; ++i) {
        if (i < n && !IsSeparator(name[i]))
            continue;
        if (i - start == 2 && name[start] == u'.' && name[start + 1] == u'.')
            return false;
        start = i + 1;
    }
    return true;
}

std::FILE* OpenTextureFile(const StringW& folder, const StringW& name)
{
    if (!IsTextureNameInsideFolder(name)) {
        LogPrintfW(kLogConsole, u"MMDTexture: Warning: Texture name leaves the model folder, not opened. %s",
                   name.CStr());
        return nullptr;
    }
    const StringA path = NarrowPath(JoinPath(folder, TextureNativeName(name)));
    const StringA folderPath = folder.Empty() ? StringA(".") : NarrowPath(folder);
    const StringA root = folderPath.Empty() ? StringA() : RealPath(folderPath);
    const StringA real = path.Empty() ? StringA() : RealPath(path);
    if (root.Empty() || real.Empty()) {
        LogPrintfW(kLogConsole, u"MMDTexture: Warning: Texture file not found. %s", name.CStr());
        return nullptr;
    }
    // The folder itself passes here and is refused below as no regular file.
    if (!IsBelow(root, real) && !(real == root)) {
        LogPrintfW(kLogConsole, u"MMDTexture: Warning: Texture name leaves the model folder, not opened. %s",
                   name.CStr());
        return nullptr;
    }
    // O_NONBLOCK keeps a FIFO from blocking the open; O_NOFOLLOW refuses a
    // link swapped in since the path was resolved.
    const int fd = open(real.CStr(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        NoteIfOutOfMemory(errno);
    struct stat info;
    if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        if (fd >= 0)
            close(fd);
        LogPrintfW(kLogConsole, u"MMDTexture: Warning: Texture is not a readable file. %s", name.CStr());
        return nullptr;
    }
    std::FILE* file = fdopen(fd, "rb");
    if (!file) {
        NoteIfOutOfMemory(errno);
        close(fd);
    }
    return file;
}

} // namespace VELMORA
