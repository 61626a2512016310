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
#include "foundation/TemporaryFiles.h"
#include "foundation/TextConvert.h"

namespace VELMORA {
namespace {

std::atomic<int> gRenameFailures{0};

// The file system's bytes of a path; empty for an empty path or one holding
// a NUL unit, which would name a different file.
std::string NativePath(const StringW& path)
{
    const StringA narrow = PathToNative(path);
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

FileStamp FileStampAt(const StringW& path)
{
    const std::string native = NativePath(path);
    struct stat info;
    if (native.empty() || ::stat(native.c_str(), &info) != 0 || S_ISDIR(info.st_mode))
        return FileStamp();
    return FileStamp{true, static_cast<u64>(info.st_dev), static_cast<u64>(info.st_ino),
                     static_cast<i64>(info.st_ctim.tv_sec), static_cast<i64>(info.st_ctim.tv_nsec)};
}

bool DeleteFileAt(const StringW& path)
{
    const std::string native = NativePath(path);
    return !native.empty() && ::unlink(native.c_str()) == 0;
}

namespace {

// Copies `from` to a new file beside `to` and gives it the name `to` with
// `place`; the partial copy never shows under that name. A `place` that
// hands the copy on to another owner clears its name.
template <typename Place>
bool CopyThenPlace(const std::string& from, const std::string& to, Place place)
{
    if (from.empty() || to.empty())
        return false;
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    struct stat info;
    std::string temporary;
    TemporaryPathListing listing;
    int out = -1;
    bool ok = ::fstat(in, &info) == 0 && S_ISREG(info.st_mode);
    if (ok) {
        out = CreateFileBeside(to, temporary, &listing);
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
        ok = place(temporary, to);
    if (!temporary.empty())
        ::unlink(temporary.c_str());
    return ok;
}

// While the run's outputs wait to be put in place together, the file waits
// beside `to` under a temporary name of its own: renamed there, or copied
// there from another file system.
bool MoveBesidePending(const std::string& from, const std::string& to)
{
    const auto adopt = [](std::string& copy, const std::string& target) {
        if (!PendingOutputs::Adopt(copy, target))
            return false;
        copy.clear(); // the pending outputs own it now
        return true;
    };
    std::string temporary;
    TemporaryPathListing listing;
    const int placeholder = CreateFileBeside(to, temporary, &listing);
    if (placeholder < 0)
        return false;
    ::close(placeholder);
    if (RenameOver(from, temporary) && adopt(temporary, to))
        return true;
    if (!temporary.empty())
        ::unlink(temporary.c_str());
    if (!CopyThenPlace(from, to, adopt))
        return false;
    ::unlink(from.c_str());
    return true;
}

} // namespace

bool CopyFileNoReplace(const StringW& source, const StringW& destination)
{
    return CopyThenPlace(NativePath(source), NativePath(destination), PlaceWithoutReplacing);
}

bool MoveFileReplacing(const StringW& source, const StringW& destination)
{
    if (!FileExistsAt(source))
        return false;
    const std::string from = NativePath(source);
    const std::string to = NativePath(destination);
    if (to.empty())
        return false;
    if (PendingOutputs::Active())
        return MoveBesidePending(from, to);
    // The old destination stays until a complete file replaces it in one
    // rename; across file systems the copy is completed beside it first.
    if (RenameOver(from, to))
        return FileExistsAt(destination);
    const bool copied = CopyThenPlace(from, to, [](const std::string& copy, const std::string& target) {
        return std::rename(copy.c_str(), target.c_str()) == 0;
    });
    if (copied)
        DeleteFileAt(source);
    return copied && FileExistsAt(destination);
}

} // namespace VELMORA
