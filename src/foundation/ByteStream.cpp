/*
 * Holds the bounds-checked read and the growing append that byte streams rest on, and fills a
 * stream from a file.
 */
#include "foundation/ByteStream.h"

#include <cstring>

namespace VELMORA {

const u8* ByteStream::ReadBytes(u32 n)
{
    if (failed)
        return nullptr;
    // The position is tested first because the unsigned subtraction would wrap if it lay past the
    // end. Comparing the remainder with n also avoids position + n, which could overflow.
    if (n == 0 || position > bytes.Count() || bytes.Count() - position < n) {
        failed = 1;
        return nullptr;
    }
    const u8* p = bytes.Data() + position;
    position += n;
    return p;
}

bool ByteStream::WriteBytes(const void* data, u32 n)
{
    if (n == 0)
        return true;
    const u64 total = static_cast<u64>(bytes.Count()) + n;
    if (total > 0xffffffffull)
        return false;
    const u32 old = bytes.Count();
    if (total > bytes.Capacity()) {
        // Doubling keeps many small appends cheap, since Resize alone would reallocate exactly
        // each time. An empty stream taking 100 bytes goes from 64 to 128. `data` must not point
        // into this stream, as growth frees the old block.
        u64 capacity = bytes.Capacity() ? bytes.Capacity() : 64;
        while (capacity < total)
            capacity *= 2;
        if (capacity > 0xffffffffull)
            capacity = 0xffffffffull;
        if (!bytes.Reserve(static_cast<u32>(capacity)))
            return false;
    }
    if (!bytes.Resize(static_cast<u32>(total)))
        return false;
    std::memcpy(bytes.Data() + old, data, n);
    return true;
}

u64 GetFileSize(std::FILE* file)
{
    if (!file)
        return 0;
    const off_t old = ftello(file);
    if (old < 0 || fseeko(file, 0, SEEK_END) != 0)
        return 0;
    const off_t end = ftello(file);
    if (fseeko(file, old, SEEK_SET) != 0 || end < 0)
        return 0;
    return static_cast<u64>(end);
}

bool ReadWholeFile(std::FILE* file, ByteStream& stream)
{
    const u64 size = GetFileSize(file);
    if (size == 0 || size >= 0x100000000ull) {
        stream.bytes.Release();
        return false;
    }
    const u32 n = static_cast<u32>(size);
    // Reading starts at the file's current position, so a file not at its start comes up short and
    // fails.
    if (!stream.bytes.Resize(n) || std::fread(stream.bytes.Data(), 1, n, file) != n) {
        stream.bytes.Release();
        return false;
    }
    return true;
}

} // namespace VELMORA
