#include "export/FileMove.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/ReplacingFile.h"
#include "foundation/TextConvert.h"

namespace VELMORA {
namespace {

std::atomic<int> gRenameFailures{0};

// The UTF-8 path for the C library; empty for an empty path or one holding
// a NUL unit, which would name a different file.
std::string NativePath(const StringW& path)
{
    const StringA narrow = ToUtf8(path);
    if (narrow.Empty() || std::strlen(narrow.CStr()) != narrow.Length())
        return std::string();
    return std::string(narrow.CStr(), narrow.Length());
}

bool RenameOver(const std::string& from, const std::string& to)
{
    if (gRenameFailures > 0) {
        --gRenameFailures;
        errno = EXDEV;
        return false;
    }
    return std::rename(from.c_str(), to.c_str()) == 0;
}

bool CopyContents(int from, int to)
{
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(from, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        if (!WriteAllToDescriptor(to, buffer, static_cast<std::size_t>(n)))
            return false;
    }
}

// Gives the finished copy its name unless something already has it. Hard
// links refuse an existing name on every file system that has them; the
// no-replace rename covers those that do not. The caller removes `from`.
bool PlaceWithoutReplacing(const std::string& from, const std::string& to)
{
    if (::link(from.c_str(), to.c_str()) == 0)
        return true;
    if (errno == EEXIST)
        return false;
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
}

} // namespace

void SetMoveRenameFailureForTesting(int count)
{
    gRenameFailures = count > 0 ? count : 0;
}

bool FileExistsAt(const StringW& path)
{
    const std::string native = NativePath(path);
    struct stat info;
    return !native.empty() && ::stat(native.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool DeleteFileAt(const StringW& path)
{
    const std::string native = NativePath(path);
    return !native.empty() && ::unlink(native.c_str()) == 0;
}

bool CopyFileNoReplace(const StringW& source, const StringW& destination)
{
    const std::string from = NativePath(source);
    const std::string to = NativePath(destination);
    if (from.empty() || to.empty())
        return false;
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    struct stat info;
    std::string temporary;
    int out = -1;
    bool ok = ::fstat(in, &info) == 0 && S_ISREG(info.st_mode);
    if (ok) {
        out = CreateFileBeside(to, temporary);
        ok = out >= 0;
    }
    if (ok)
        ok = CopyContents(in, out);
    ::close(in);
    if (out >= 0) {
        ok = ::fsync(out) == 0 && ok;
        ok = ::close(out) == 0 && ok;
    }
    if (ok)
        ok = PlaceWithoutReplacing(temporary, to);
    if (!temporary.empty())
        ::unlink(temporary.c_str());
    return ok;
}

bool MoveFileReplacing(const StringW& source, const StringW& destination)
{
    if (!FileExistsAt(source))
        return false;
    DeleteFileAt(destination);
    const std::string from = NativePath(source);
    const std::string to = NativePath(destination);
    if (!to.empty() && RenameOver(from, to) && FileExistsAt(destination))
        return true;

    DeleteFileAt(destination);
    CopyFileNoReplace(source, destination);
    DeleteFileAt(source);
    return FileExistsAt(destination);
}

} // namespace VELMORA
