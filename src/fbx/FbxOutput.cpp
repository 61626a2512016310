/*
 * Collects the writers' bytes in a one-mebibyte buffer and passes them to a virtual sink, which
 * here stores them in a file. Write fills the buffer and Drain empties it; Patch goes back to
 * bytes already written, wherever they now sit. Flush must come last for a file output, whose
 * destructor does not drain.
 */
#include "fbx/FbxOutput.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace VELMORA {

namespace {

constexpr std::size_t kBufferSize = std::size_t{1} << 20;

} // namespace

FbxOutput::FbxOutput() : buffer_(kBufferSize) {}

void FbxOutput::Drain()
{
    if (!failed_ && used_ > 0 && !Sink(buffer_.data(), used_))
        failed_ = true;
    // Emptied after a failure too, so Put and Write still find room; the bytes are dropped.
    used_ = 0;
}

void FbxOutput::Write(const void* data, std::size_t size)
{
    if (size == 0)
        return;
    const char* bytes = static_cast<const char*>(data);
    position_ += size;
    if (size >= buffer_.size()) {
        // Buffered bytes come earlier in the stream, so they must reach the sink before this large
        // block.
        Drain();
        if (!failed_ && !Sink(bytes, size))
            failed_ = true;
        return;
    }
    if (size > buffer_.size() - used_)
        Drain();
    std::memcpy(buffer_.data() + used_, bytes, size);
    used_ += size;
}

void FbxOutput::Patch(u64 position, const void* data, std::size_t size)
{
    const char* bytes = static_cast<const char*>(data);
    const u64 buffered = position_ - used_; // stream position of the buffer's first byte
    if (position + size > position_) {
        failed_ = true;
        return;
    }
    // The range may straddle sink and buffer. With position_ 100 and used_ 40, buffered is 60:
    // patching 8 bytes at 56 sends 4 through SinkAt and copies 4 to the buffer's start.
    if (position < buffered) {
        const std::size_t stored = static_cast<std::size_t>(std::min<u64>(size, buffered - position));
        if (!failed_ && !SinkAt(position, bytes, stored))
            failed_ = true;
        position += stored;
        bytes += stored;
        size -= stored;
    }
    if (size > 0)
        std::memcpy(buffer_.data() + (position - buffered), bytes, size);
}

bool FbxOutput::Flush()
{
    Drain();
    return !failed_;
}

FbxFileOutput::FbxFileOutput(int fd) : fd_(fd)
{
    const off_t offset = ::lseek(fd, 0, SEEK_CUR);
    start_ = offset > 0 ? static_cast<u64>(offset) : 0;
}

bool FbxFileOutput::WriteAll(const char* data, std::size_t size, const u64* position)
{
    u64 at = position ? start_ + *position : 0;
    while (size > 0) {
        // pwrite leaves the file offset alone, so appending resumes where it stopped after a
        // patch.
        const ssize_t written = position ? ::pwrite(fd_, data, size, static_cast<off_t>(at)) : ::write(fd_, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            if (errorNumber_ == 0)
                errorNumber_ = errno;
            return false;
        }
        if (written == 0) {
            // A zero return sets no errno, so one is supplied to keep ErrorNumber() nonzero.
            if (errorNumber_ == 0)
                errorNumber_ = ENOSPC;
            return false;
        }
        data += written;
        at += static_cast<u64>(written);
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool FbxFileOutput::SinkAt(u64 position, const char* data, std::size_t size)
{
    return WriteAll(data, size, &position);
}

bool FbxFileOutput::Sink(const char* data, std::size_t size) { return WriteAll(data, size, nullptr); }

} // namespace VELMORA
