/*
 * Writes outputs to a temporary file beside the target and renames it into place once it is
 * complete. A ReplacingFile goes through Open, Write and Commit, and a failure in any of them ends
 * in Discard, which removes the temporary file. Commit either renames at once or, when a
 * PendingOutputs is registered, passes the file to it for PlaceAll to rename later. That
 * registration is one process-wide pointer behind a lock. Temporary names are also listed for
 * cleanup until they are renamed or removed.
 */
#include "foundation/ReplacingFile.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

#include "foundation/Log.h"
#include "foundation/OutOfMemory.h"
#include "foundation/TextConvert.h"

namespace VELMORA {
namespace {

// Atomic, since objects on different threads draw their numbers from it.
std::atomic<unsigned> gNameCounter{0};
std::atomic<int> gCommitFailures{0};

// Guards gPending and the entries of the object it points to. It is not recursive, so a function
// holding it must not call another that takes it.
std::mutex gPendingLock;
PendingOutputs* gPending = nullptr;

std::string FolderOf(const std::string& path)
{
    // "out.bin" gives ".", "/out.bin" gives "/" and "a/out.bin" gives "a". Staying in the target's
    // folder keeps both names on one file system, which rename needs.
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string Reason(int code)
{
    return std::error_code(code, std::generic_category()).message();
}

} // namespace

int CreateFileBeside(const std::string& target, std::string& name, TemporaryPathListing* listing)
{
    const std::string folder = FolderOf(target);
    // The pid and a counter make the name unique among our own files; O_EXCL
    // refuses anything else that holds it, and we try the next number.
    for (int attempt = 0; attempt < 100; ++attempt) {
        char leaf[64];
        std::snprintf(leaf, sizeof(leaf), "/.velmora-%ld-%u.tmp", static_cast<long>(getpid()), gNameCounter++);
        name = folder + leaf;
        // Created and listed with the cleanup signals held back: an
        // interruption in between must not leave the file behind.
        const CleanupSignalsBlocked blocked;
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            if (listing)
                listing->Reset(name.c_str());
            return fd;
        }
        if (errno != EEXIST)
            break;
    }
    // Saved so that clearing the name cannot disturb the reason the caller reads. After 100 taken
    // names it is EEXIST.
    const int code = errno;
    name.clear();
    errno = code;
    return -1;
}

bool WriteAllToDescriptor(int fd, const void* data, std::size_t size)
{
    const char* bytes = static_cast<const char*>(data);
    // If 4 of 10 bytes are taken, the next round starts at byte 4 with 6 left. A size of 0
    // succeeds without a write.
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        // No progress and no error would repeat forever, so it is reported as a full disk.
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

void SetReplacingFileFailureForTesting(int count)
{
    gCommitFailures = count > 0 ? count : 0;
}

ReplacingFile::~ReplacingFile()
{
    Discard();
}

bool ReplacingFile::Fail(int code)
{
    // The first reason is kept: a Commit after a failed Write arrives here with EBADF, which would
    // hide the real cause.
    if (error_.empty())
        error_ = Reason(code);
    Discard();
    return false;
}

bool ReplacingFile::Open(const std::string& target)
{
    // An object can be opened again; an unfinished file from before is removed first.
    Discard();
    error_.clear();
    target_ = target;
    // An empty name, or one holding a NUL, would name another file.
    if (target.empty() || std::strlen(target.c_str()) != target.size())
        return Fail(ENOENT);
    fd_ = CreateFileBeside(target, temporary_, &listing_);
    if (fd_ < 0)
        return Fail(errno);
    return true;
}

bool ReplacingFile::Write(const void* data, std::size_t size)
{
    if (fd_ < 0)
        return Fail(EBADF);
    if (!WriteAllToDescriptor(fd_, data, size))
        return Fail(errno);
    return true;
}

bool ReplacingFile::Commit()
{
    if (fd_ < 0)
        return Fail(EBADF);
    // Some file systems report a full disk only when the data reaches it.
    if (::fsync(fd_) != 0)
        return Fail(errno);
    const int fd = fd_;
    // Given up before close, so that Discard on the failure path does not close the number a
    // second time, when another thread may already have been given it.
    fd_ = -1;
    if (::close(fd) != 0)
        return Fail(errno);
    if (gCommitFailures > 0) {
        --gCommitFailures;
        return Fail(ENOSPC);
    }
    if (PendingOutputs::Active()) {
        // Target and temporary name are copied into the new entry; on failure the file is still
        // ours and Fail removes it.
        if (!PendingOutputs::Adopt(temporary_, target_))
            return Fail(ENOMEM);
    } else if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
        return Fail(errno);
    }
    // The name must be forgotten before the destructor runs, or Discard would unlink a file that
    // now belongs to PendingOutputs. Our listing is dropped last, after Adopt has made its own, so
    // the waiting file is listed throughout.
    temporary_.clear();
    listing_.Reset();
    return true;
}

void ReplacingFile::Discard()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    if (!temporary_.empty())
        ::unlink(temporary_.c_str());
    temporary_.clear();
    listing_.Reset();
}

PendingOutputs::PendingOutputs()
{
    std::lock_guard<std::mutex> hold(gPendingLock);
    gPending = this;
}

PendingOutputs::~PendingOutputs()
{
    // Runs before the lock is taken here because DiscardAll takes the same lock.
    DiscardAll();
    std::lock_guard<std::mutex> hold(gPendingLock);
    if (gPending == this)
        gPending = nullptr;
}

PendingOutputs::Pause::Pause()
{
    std::lock_guard<std::mutex> hold(gPendingLock);
    // With the pointer null, Active is false and Commit renames directly. The object and its
    // entries stay as they are until the destructor puts the pointer back.
    paused_ = std::exchange(gPending, nullptr);
}

PendingOutputs::Pause::~Pause()
{
    std::lock_guard<std::mutex> hold(gPendingLock);
    gPending = paused_;
}

bool PendingOutputs::Active()
{
    std::lock_guard<std::mutex> hold(gPendingLock);
    return gPending != nullptr;
}

bool PendingOutputs::Holds(const std::string& target)
{
    std::lock_guard<std::mutex> hold(gPendingLock);
    if (!gPending)
        return false;
    for (const Entry& entry : gPending->entries_)
        if (entry.target == target)
            return true;
    return false;
}

bool PendingOutputs::Adopt(const std::string& temporary, const std::string& target)
{
    std::lock_guard<std::mutex> hold(gPendingLock);
    if (!gPending)
        return false;
    try {
        // Stored with slot -1 and listed only afterwards, so running out of memory here leaves no
        // listing behind.
        gPending->entries_.push_back({temporary, target, -1});
    } catch (const std::bad_alloc&) {
        NoteOutOfMemory();
        return false;
    }
    gPending->entries_.back().slot = ListTemporaryPath(temporary.c_str());
    return true;
}

bool PendingOutputs::PlaceAll()
{
    std::vector<Entry> entries;
    {
        std::lock_guard<std::mutex> hold(gPendingLock);
        // Taking the entries out under the lock lets the renames and the logging run without it,
        // and leaves nothing for DiscardAll to remove later.
        entries.swap(entries_);
    }
    bool ok = true;
    for (Entry& entry : entries) {
        if (::rename(entry.temporary.c_str(), entry.target.c_str()) != 0) {
            // Saved before unlink, which may overwrite errno.
            const int code = errno;
            ::unlink(entry.temporary.c_str());
            LogPrintf(kLogConsole, "[Error] Can't write file. %s (%s)", entry.target.c_str(), Reason(code).c_str());
            ok = false;
        }
        // Unlisted only once the temporary name is gone or its removal was tried, so an
        // interruption before that can still clean it up.
        UnlistTemporaryPath(entry.slot);
    }
    return ok;
}

void PendingOutputs::DiscardAll()
{
    std::lock_guard<std::mutex> hold(gPendingLock);
    for (Entry& entry : entries_) {
        ::unlink(entry.temporary.c_str());
        UnlistTemporaryPath(entry.slot);
    }
    entries_.clear();
}

bool WriteFileReplacing(const StringW& path, const void* data, std::size_t size)
{
    const StringA native = PathToNative(path);
    ReplacingFile file;
    // Built with the explicit length so that a NUL inside the path survives and Open refuses it
    // instead of writing to the shortened name. The chain stops at the first failing step, whose
    // reason is logged below.
    if (file.Open(std::string(native.CStr(), native.Length())) && file.Write(data, size) && file.Commit())
        return true;
    LogPrintfW(kLogConsole, u"[Error] Can't write file. %s (%hs)", path.CStr(), file.Error().c_str());
    return false;
}

} // namespace VELMORA
