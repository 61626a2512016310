/*
 * Takes paths apart, joins and compares them as plain text, and turns them into file system bytes
 * when a file is to be opened or tested. The functions for name, folder and extension rest on two
 * backward searches, one for the last separator and one for the last dot behind it; both give -1
 * when they find nothing. Opening and testing share one conversion, whose empty result means the
 * path is refused before any system call. No state is kept between calls.
 */
#include "foundation/Path.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/OutOfMemory.h"
#include "foundation/TextConvert.h"

namespace VELMORA {
namespace {

// The file system's bytes of a path; empty when the path is empty or holds a
// NUL unit, which would silently name a different file.
StringA NativePath(const StringW& path)
{
    const StringA narrow = PathToNative(path);
    // strlen stops at the first NUL while Length counts all bytes, so the two differ exactly when
    // a NUL sits inside the path.
    if (std::strlen(narrow.CStr()) != narrow.Length())
        return StringA();
    return narrow;
}

template <typename T>
bool IsSeparator(T unit)
{
    return unit == T('/') || unit == T('\\');
}

// Index of the last separator, -1 when there is none.
template <typename T>
i32 LastSeparator(const String<T>& path)
{
    // i is one past the unit looked at, so the unsigned counter can stop at 0 without wrapping; an
    // empty path skips the loop.
    for (u32 i = path.Length(); i > 0; --i)
        if (IsSeparator(path[i - 1]))
            return static_cast<i32>(i - 1);
    return -1;
}

// Index of the last '.' after the last separator, -1 when there is none.
template <typename T>
i32 ExtensionDot(const String<T>& path)
{
    const i32 separator = LastSeparator(path);
    // Signed, because the search may have to stop at -1. In "a.b/c" the separator is at 3, so only
    // index 4 is looked at and the dot in the folder name is not taken for an extension.
    for (i32 i = static_cast<i32>(path.Length()) - 1; i > separator; --i)
        if (path[static_cast<u32>(i)] == T('.'))
            return i;
    return -1;
}

template <typename T>
String<T> RemoveExtensionOf(const String<T>& path)
{
    const i32 dot = ExtensionDot(path);
    if (dot < 0)
        return path;
    // The dot's index is also the number of units before it: "dir/a.tar.gz" has its last dot at 9
    // and keeps the nine units "dir/a.tar".
    return path.Substring(Range{0, dot});
}

} // namespace

StringW GetFileName(const StringW& path)
{
    const i32 separator = LastSeparator(path);
    if (separator < 0)
        return path;
    return path.Substring(Range{static_cast<u32>(separator) + 1, -1});
}

StringW GetDirectory(const StringW& path)
{
    const i32 separator = LastSeparator(path);
    if (separator < 0)
        return StringW();
    // The separator itself is left out, so "/a" gives a count of 0 and an empty folder, the same
    // result as a path without a separator.
    return path.Substring(Range{0, separator});
}

StringW RemoveExtension(const StringW& path) { return RemoveExtensionOf(path); }

StringA RemoveExtensionNarrow(const StringA& path) { return RemoveExtensionOf(path); }

StringW GetFileExtension(const StringW& path)
{
    const i32 dot = ExtensionDot(path);
    if (dot < 0)
        return StringW();
    return path.Substring(Range{static_cast<u32>(dot), -1});
}

StringW JoinPath(const StringW& directory, const StringW& name)
{
    if (directory.Empty())
        return name;
    if (name.Empty())
        return directory;
    StringW result(directory);
    // The directory is known not to be empty here, so Length() - 1 cannot wrap.
    if (!IsSeparator(directory[directory.Length() - 1]))
        result.PushBack(u'/');
    result.AppendRange(name);
    return result;
}

StringW GetExecutablePath()
{
    // readlink neither terminates nor reports truncation: a result that
    // fills the buffer may be cut, so grow and read again.
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n <= 0)
            return StringW();
        if (static_cast<std::size_t>(n) < buffer.size())
            return PathFromNative(buffer.data(), static_cast<u32>(n));
        // The buffer doubles from 256 bytes; a path that still fills it at 1 MiB is given up,
        // which bounds the loop.
        if (buffer.size() >= (1u << 20))
            return StringW();
        buffer.resize(buffer.size() * 2);
    }
}

StringW GetModuleDirectory() { return GetDirectory(GetExecutablePath()); }

StringW ToLowerASCII(const StringW& text)
{
    StringW result(text);
    for (u32 i = 0; i < result.Length(); ++i)
        if (result[i] >= u'A' && result[i] <= u'Z')
            result[i] = static_cast<char16_t>(result[i] - u'A' + u'a');
    return result;
}

bool IsEqual(const StringW& text, const char16_t* literal)
{
    return IsEqualRange(text, 0, literal);
}

bool IsEqualRange(const StringW& text, u32 cursor, const char16_t* literal)
{
    // Checked before the subtraction below, which would wrap for a cursor past the end. A cursor
    // equal to the length is allowed and leaves a remainder of 0.
    if (cursor > text.Length())
        return false;
    const u32 remainder = text.Length() - cursor;
    const char16_t* units = text.CStr() + cursor;
    if (!literal)
        return remainder == 0;
    u32 i = 0;
    // Testing the literal's terminator first keeps the loop from reading beyond it. With "abc" and
    // cursor 1, "b" fails at i = 1, "bc" runs through, and "bcd" is refused by the final test
    // because it has units left.
    for (; i < remainder; ++i)
        if (literal[i] == u'\0' || literal[i] != units[i])
            return false;
    return literal[i] == u'\0';
}

std::FILE* OpenFile(const StringW& path, const char* mode)
{
    const StringA narrow = NativePath(path);
    if (narrow.Empty() || !mode) {
        // No system call has run at this point, so errno is set by hand for callers that report
        // it.
        errno = ENOENT;
        return nullptr;
    }
    std::FILE* file = std::fopen(narrow.CStr(), mode);
    if (!file)
        NoteIfOutOfMemory(errno);
    return file;
}

std::FILE* OpenRegularFile(const StringW& path)
{
    const StringA narrow = NativePath(path);
    if (narrow.Empty()) {
        errno = ENOENT;
        return nullptr;
    }
    // O_NONBLOCK keeps a FIFO from blocking the open; it is dropped again
    // once the file is known to be regular.
    const int fd = ::open(narrow.CStr(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        NoteIfOutOfMemory(errno);
        return nullptr;
    }
    struct stat info;
    // The open descriptor is examined, not the path, so the answer holds for the very file that
    // will be read even if the name is replaced meanwhile.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return nullptr;
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0)
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    // On success the stream owns the descriptor and fclose closes it; on failure it is still ours
    // to close.
    std::FILE* file = fdopen(fd, "rb");
    if (!file) {
        NoteIfOutOfMemory(errno);
        ::close(fd);
    }
    return file;
}

bool FileExists(const StringW& path)
{
    const StringA narrow = NativePath(path);
    if (narrow.Empty())
        return false;
    struct stat info;
    // Any failure of stat, such as a folder that may not be searched, also counts as no file.
    return stat(narrow.CStr(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace VELMORA
