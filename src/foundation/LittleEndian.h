#pragma once

#include <cstring>

#include "foundation/Types.h"

namespace VELMORA {

// Little-endian loads from record blocks, independent of the host's order.
inline u16 LoadU16(const u8* p)
{
    return static_cast<u16>(p[0] | (p[1] << 8));
}

inline i16 LoadI16(const u8* p)
{
    return static_cast<i16>(LoadU16(p));
}

inline u32 LoadU32(const u8* p)
{
    return static_cast<u32>(p[0]) | (static_cast<u32>(p[1]) << 8) | (static_cast<u32>(p[2]) << 16) |
           (static_cast<u32>(p[3]) << 24);
}

inline f32 LoadF32(const u8* p)
{
    const u32 bits = LoadU32(p);
    f32 value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

} // namespace VELMORA
