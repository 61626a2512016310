#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "foundation/Types.h"

namespace VELMORA {

// Buffered byte sink of the writers. The first failure sticks: later writes
// do nothing and Failed() stays true.
class FbxOutput {
public:
    FbxOutput();
    virtual ~FbxOutput() = default;

    FbxOutput(const FbxOutput&) = delete;
    FbxOutput& operator=(const FbxOutput&) = delete;

    void Write(const void* data, std::size_t size);
    void Write(const std::string& text) { Write(text.data(), text.size()); }
    void Put(char c)
    {
        if (used_ == buffer_.size())
            Drain();
        buffer_[used_++] = c;
        ++position_;
    }
    // Overwrites `size` bytes written earlier at stream position `position`
    // (a record's end offset, known once its children are written).
    void Patch(u64 position, const void* data, std::size_t size);
    // Hands everything buffered to the sink; false once anything failed.
    bool Flush();
    bool Failed() const { return failed_; }
    // The system's error number behind the first failure, 0 when none.
    int ErrorNumber() const { return errorNumber_; }
    u64 Position() const { return position_; }

protected:
    // Stores `size` bytes; false on failure.
    virtual bool Sink(const char* data, std::size_t size) = 0;
    // Overwrites bytes the sink stored already; false on failure.
    virtual bool SinkAt(u64 position, const char* data, std::size_t size) = 0;

private:
    void Drain();

    std::vector<char> buffer_;
    std::size_t used_ = 0;
    u64 position_ = 0;
    bool failed_ = false;

protected:
    int errorNumber_ = 0;
};

class FbxMemoryOutput : public FbxOutput {
public:
    ~FbxMemoryOutput() override { Flush(); }
    // Flushes first.
    const std::string& Bytes()
    {
        Flush();
        return bytes_;
    }

protected:
    bool Sink(const char* data, std::size_t size) override
    {
        bytes_.append(data, size);
        return true;
    }
    bool SinkAt(u64 position, const char* data, std::size_t size) override
    {
        if (position > bytes_.size() || size > bytes_.size() - position)
            return false;
        bytes_.replace(static_cast<std::size_t>(position), size, data, size);
        return true;
    }

private:
    std::string bytes_;
};

// Writes to an open regular file from its current offset; the descriptor
// is not owned.
class FbxFileOutput : public FbxOutput {
public:
    explicit FbxFileOutput(int fd);

protected:
    bool Sink(const char* data, std::size_t size) override;
    bool SinkAt(u64 position, const char* data, std::size_t size) override;

private:
    // Every byte or an error: retries short writes and interruptions; at
    // `position` when given, else at the file's own offset.
    bool WriteAll(const char* data, std::size_t size, const u64* position);

    int fd_;
    u64 start_ = 0; // the file offset of stream position 0
};

} // namespace VELMORA
