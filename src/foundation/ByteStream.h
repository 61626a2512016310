#pragma once

#include <cstdio>

#include <LinearMath/btQuaternion.h>
#include <LinearMath/btVector3.h>

#include "foundation/Array.h"
#include "foundation/String.h"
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

    // Typed reads of the model and motion readers, all on the rule above.
    // Floats read through the guard: a value whose bits have all of
    // 0x7F000000 set (magnitude 2^127 or more, infinities, NaNs) reads as 0.
    bool ReadU8(u8& out);
    bool ReadU16(u16& out);
    bool ReadU32(u32& out);
    i32 ReadInt32();
    f32 ReadFloat();          // guarded
    f32 ReadFloatRaw();       // unguarded, for the fields that keep any value
    btVector3 ReadVector3();  // (x, y, z, 0), guarded
    void ReadFloat3(btVector3& v); // x, y, z guarded; w kept
    btVector4 ReadVector4();  // guarded
    btQuaternion ReadQuaternion(); // guarded; (0, 0, 0, 1) when empty
    // PMX index of 1, 2 or 4 bytes: all-ones of 1 and 2 bytes is -1 (none).
    i32 ReadIndex(u32 size);
    // PMX text: u32 byte length, then UTF-16LE (encoding 0) or UTF-8 (1).
    StringW ReadText(u32 encoding);
    // Blocks of fixed-size PMD records; a count of 0 sets failed.
    const u8* TakePmdVertices(u32 count);   // 38 bytes each
    const u8* TakeIndices16(u32 count);     // 2 bytes each
    const u8* TakePmdMaterials(u32 count);  // 70 bytes each
    const u8* TakePmdBones(u32 count);      // 39 bytes each
    const u8* TakeU32Array(u32 count);      // 4 bytes each
};

// The float guard on its own, for values taken from record blocks.
f32 GuardFloat(f32 value);

// The length of an open file, or 0 on any failure. The position is restored.
u64 GetFileSize(std::FILE* file);

// Sizes the stream to the file's length and reads it from the file's current
// position. False (and the stream emptied) for an empty file, a short read,
// or a file of 4 GiB or more, whose offsets would not fit the stream.
bool ReadWholeFile(std::FILE* file, ByteStream& stream);

} // namespace VELMORA
