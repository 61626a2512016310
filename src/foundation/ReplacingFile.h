#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "foundation/String.h"
#include "foundation/TemporaryFiles.h"

namespace VELMORA {

// Every output of the program is written through this: the bytes go to a
// new file with a hidden, unique name in the target's folder, which is
// renamed over the target only once it is complete and on disk. A failed
// write (no folder, no permission, a full disk) therefore never leaves a
// half-written file under the target's name, and a file already there
// stays as it was. Main thread or one object per thread.
class ReplacingFile {
public:
    ReplacingFile() = default;
    // Removes the temporary file unless Commit succeeded.
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // Creates the temporary file beside `target` (a UTF-8 path). False when
    // the folder does not take it; Error() says why.
    bool Open(const std::string& target);
    // Writes everything or fails (EINTR and partial writes are retried).
    bool Write(const void* data, std::size_t size);
    // Flushes to disk, closes and renames over the target, or, while a
    // PendingOutputs exists, hands the finished file over to it. False on
    // any failure, the target then untouched and the temporary file removed.
    bool Commit();
    // Closes and removes the temporary file; the target stays as it was.
    void Discard();

    // The open temporary file, -1 when none; for writers that buffer.
    int Descriptor() const { return fd_; }
    // The reason of the first failure ("No space left on device"); empty
    // when nothing failed.
    const std::string& Error() const { return error_; }

private:
    bool Fail(int code);

    std::string target_;
    std::string temporary_;
    TemporaryPathListing listing_;
    int fd_ = -1;
    std::string error_;
};

// Creates a new, empty file with a hidden unique name (".velmora-*.tmp") in
// the folder of `target` (the file system's bytes), open for writing; its
// path goes to `name`, and to `listing` (when given) so that an interrupted
// run removes it. -1 with errno set when the folder does not take it.
int CreateFileBeside(const std::string& target, std::string& name, TemporaryPathListing* listing = nullptr);

// Writes `size` bytes to the file descriptor, retrying partial writes and
// EINTR; false (errno set) on any failure.
bool WriteAllToDescriptor(int fd, const void* data, std::size_t size);

// One whole file through a ReplacingFile. On failure logs
// "[Error] Can't write file. <path> (<reason>)" and returns false.
bool WriteFileReplacing(const StringW& path, const void* data, std::size_t size);

// The outputs of one run, written but not yet in place. While one exists,
// every finished output waits beside its target under its temporary name
// (still listed for removal), and the run puts them all in place at its end,
// once it knows that it has not failed: a run that fails after its first
// output (memory that runs out in a later export) leaves every earlier
// output as it was. At most one exists at a time; main thread.
class PendingOutputs {
public:
    PendingOutputs();
    // Removes every file not put in place.
    ~PendingOutputs();
    PendingOutputs(const PendingOutputs&) = delete;
    PendingOutputs& operator=(const PendingOutputs&) = delete;

    // Renames each file over its target, in the order they were handed
    // over. One that fails is logged as "[Error] Can't write file. <path>
    // (<reason>)" and removed; the others go on. False when one failed.
    bool PlaceAll();

    // Whether one exists, and whether it holds a file for `target` (the
    // file system's bytes).
    static bool Active();
    static bool Holds(const std::string& target);
    // Takes a finished file (closed and on disk) that is to replace
    // `target`, and lists it for removal on its own. False when there is no
    // PendingOutputs or no memory to note it: the caller still owns the file.
    static bool Adopt(const std::string& temporary, const std::string& target);

    // While one lives, files commit as if no PendingOutputs existed: for a
    // file written somewhere else first and then moved to its target, which
    // is what waits.
    class Pause {
    public:
        Pause();
        ~Pause();
        Pause(const Pause&) = delete;
        Pause& operator=(const Pause&) = delete;

    private:
        PendingOutputs* paused_;
    };

private:
    struct Entry {
        std::string temporary;
        std::string target;
        i32 slot;
    };
    void DiscardAll();

    std::vector<Entry> entries_;
};

// Makes the next `count` ReplacingFile commits fail before the rename as a
// full disk would (ENOSPC). For tests of the callers' failure paths.
void SetReplacingFileFailureForTesting(int count);

} // namespace VELMORA
