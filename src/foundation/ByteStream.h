#pragma once

#include <cstdio>

#include "foundation/Array.h"
#include "foundation/Types.h"

namespace VELMORA {

// A byte buffer with a read position. A read past the end sets the sticky
// `failed` flag and yields the read's empty value, so a reader may read a
// whole section and check the flag once at its end.
struct ByteStream {
    u32 position = 0;
    u8 failed = 0;
    Array<u8> bytes;

    u32 Size() const { return bytes.Count(); }
    u32 Remaining() const { return position < bytes.Count() ? bytes.Count() - position : 0; }

    // The shared read rule: a pointer to n bytes and the position advanced,
    // or null (and failed set) when the stream already failed, fewer than n
    // bytes remain, or n is 0.
    const u8* ReadBytes(u32 n);

    // Appends bytes at the end of the array (writers).
    bool WriteBytes(const void* data, u32 n);
};

// The length of an open file, or 0 on any failure. The position is restored.
u64 GetFileSize(std::FILE* file);

// Sizes the stream to the file's length and reads it from the file's current
// position. False (and the stream emptied) for an empty file, a short read,
// or a file of 4 GiB or more, whose offsets would not fit the stream.
bool ReadWholeFile(std::FILE* file, ByteStream& stream);

} // namespace VELMORA
