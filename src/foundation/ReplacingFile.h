#pragma once

#include <cstddef>
#include <string>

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
    // Flushes to disk, closes and renames over the target. False on any
    // failure, the target then untouched and the temporary file removed.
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

// Makes the next `count` ReplacingFile commits fail before the rename as a
// full disk would (ENOSPC). For tests of the callers' failure paths.
void SetReplacingFileFailureForTesting(int count);

} // namespace VELMORA
