#include "fbx/FbxOutput.h"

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
    used_ = 0;
}

void FbxOutput::Write(const void* data, std::size_t size)
{
    if (size == 0)
        return;
    const char* bytes = static_cast<const char*>(data);
    position_ += size;
    if (size >= buffer_.size()) {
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

bool FbxOutput::Flush()
{
    Drain();
    return !failed_;
}

bool FbxFileOutput::Sink(const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd_, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            if (errorNumber_ == 0)
                errorNumber_ = errno;
            return false;
        }
        if (written == 0) {
            if (errorNumber_ == 0)
                errorNumber_ = ENOSPC;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

} // namespace VELMORA
