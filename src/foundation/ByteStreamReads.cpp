/*
 * Typed little-endian reads over ByteStream::ReadBytes, for numbers, vectors, indices, text and
 * blocks of records. Each multi-byte value is taken in one call, so a truncated one yields its
 * fallback whole and leaves the position where it was. Since fallbacks look like ordinary values,
 * callers tell them apart by the result or the sticky flag.
 */
#include <cstring>

#include "foundation/ByteStream.h"
#include "foundation/LittleEndian.h"
#include "foundation/TextConvert.h"

namespace VELMORA {

namespace {




// Blocks of fixed-size records: the byte count is formed in 64 bits so that a
// huge count from a file fails on the remaining-bytes test instead of
// wrapping round to a small read.
const u8* TakeBlock(ByteStream& stream, u32 count, u32 recordSize)
{
    // With count 0x80000001 and 2-byte records the total is 0x100000002, which 32 bits would cut
    // to 2. Past the test below, the total fits u32 again.
    const u64 total = static_cast<u64>(count) * recordSize;
    if (total > stream.Remaining()) {
        stream.failed = 1;
        return nullptr;
    }
    return stream.ReadBytes(static_cast<u32>(total));
}

} // namespace

f32 GuardFloat(f32 value)
{
    u32 bits;
    std::memcpy(&bits, &value, sizeof bits);
    // The mask covers the top seven exponent bits and leaves out the sign, so large negative
    // values become 0 too. 2^127 has the bits 0x7F000000 and is dropped; 0x7EFFFFFF, just below
    // it, is kept.
    return (bits & 0x7F000000u) == 0x7F000000u ? 0.0f : value;
}

bool ByteStream::ReadU8(u8& out)
{
    const u8* p = ReadBytes(1);
    // `out` is written even on failure, so it never stays uninitialised.
    out = p ? p[0] : 0;
    return p != nullptr;
}

bool ByteStream::ReadU16(u16& out)
{
    const u8* p = ReadBytes(2);
    out = p ? LoadU16(p) : 0;
    return p != nullptr;
}

bool ByteStream::ReadU32(u32& out)
{
    const u8* p = ReadBytes(4);
    out = p ? LoadU32(p) : 0;
    return p != nullptr;
}

i32 ByteStream::ReadInt32()
{
    const u8* p = ReadBytes(4);
    return p ? static_cast<i32>(LoadU32(p)) : 0;
}

f32 ByteStream::ReadFloat()
{
    const u8* p = ReadBytes(4);
    return p ? GuardFloat(LoadF32(p)) : 0.0f;
}

f32 ByteStream::ReadFloatRaw()
{
    const u8* p = ReadBytes(4);
    return p ? LoadF32(p) : 0.0f;
}

btVector3 ByteStream::ReadVector3()
{
    const u8* p = ReadBytes(12);
    if (!p)
        return btVector3(0, 0, 0);
    return btVector3(GuardFloat(LoadF32(p)), GuardFloat(LoadF32(p + 4)), GuardFloat(LoadF32(p + 8)));
}

void ByteStream::ReadFloat3(btVector3& v)
{
    const u8* p = ReadBytes(12);
    for (int i = 0; i < 3; ++i)
        v.m_floats[i] = p ? GuardFloat(LoadF32(p + 4 * i)) : 0.0f;
}

btVector4 ByteStream::ReadVector4()
{
    const u8* p = ReadBytes(16);
    if (!p)
        return btVector4(0, 0, 0, 0);
    return btVector4(GuardFloat(LoadF32(p)), GuardFloat(LoadF32(p + 4)), GuardFloat(LoadF32(p + 8)),
                     GuardFloat(LoadF32(p + 12)));
}

btQuaternion ByteStream::ReadQuaternion()
{
    const u8* p = ReadBytes(16);
    if (!p)
        return btQuaternion(0, 0, 0, 1);
    return btQuaternion(GuardFloat(LoadF32(p)), GuardFloat(LoadF32(p + 4)), GuardFloat(LoadF32(p + 8)),
                        GuardFloat(LoadF32(p + 12)));
}

// Small indices are unsigned apart from the all-ones value: 0xFE in one byte is 254, 0xFF is -1.
// Four bytes are read as signed, so all ones is -1 there as well. A failed read gives 0, not -1,
// and 0 is also a valid index.
i32 ByteStream::ReadIndex(u32 size)
{
    if (size == 1) {
        u8 v;
        if (!ReadU8(v))
            return 0;
        return v == 0xFF ? -1 : v;
    }
    if (size == 2) {
        u16 v;
        if (!ReadU16(v))
            return 0;
        return v == 0xFFFF ? -1 : v;
    }
    if (size == 4)
        return ReadInt32();
    return 0;
}

StringW ByteStream::ReadText(u32 encoding)
{
    u32 length;
    // An empty text is valid and must return here, because ReadBytes(0) would mark the stream as
    // failed.
    if (!ReadU32(length) || length == 0)
        return StringW();
    if (encoding != 0 && encoding != 1)
        return StringW();
    // Checked before anything is sized from the length.
    const u8* p = ReadBytes(length);
    if (!p)
        return StringW();
    if (encoding == 1) {
        // The text ends at the first zero byte, but all `length` bytes are already consumed.
        const void* zero = std::memchr(p, 0, length);
        const u32 n = zero ? static_cast<u32>(static_cast<const u8*>(zero) - p) : length;
        return FromUtf8(reinterpret_cast<const char*>(p), n);
    }
    // An odd byte length leaves its last byte without a unit; it is still
    // consumed so the next field starts where the writer put it.
    const u32 units = length / 2;
    u32 n = 0;
    // A length of 7 gives 3 units; if the second is zero, n is 1 and only the first is kept. Units
    // are loaded bytewise, as p may be unaligned.
    while (n < units && LoadU16(p + 2 * n) != 0)
        ++n;
    StringW text;
    char16_t* out = text.Resize(n);
    if (!out)
        return StringW();
    for (u32 i = 0; i < n; ++i)
        out[i] = static_cast<char16_t>(LoadU16(p + 2 * i));
    return text;
}

// These return pointers into the stream's own buffer, valid only until its array is resized or
// released.
const u8* ByteStream::TakePmdVertices(u32 count) { return TakeBlock(*this, count, 38); }
const u8* ByteStream::TakeIndices16(u32 count) { return TakeBlock(*this, count, 2); }
const u8* ByteStream::TakePmdMaterials(u32 count) { return TakeBlock(*this, count, 70); }
const u8* ByteStream::TakePmdBones(u32 count) { return TakeBlock(*this, count, 39); }
const u8* ByteStream::TakeU32Array(u32 count) { return TakeBlock(*this, count, 4); }

} // namespace VELMORA
