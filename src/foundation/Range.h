#pragma once

#include "foundation/Types.h"

namespace VELMORA {

// A piece {start, count} of a source text; count -1 means up to the end.
struct Range {
    u32 start = 0;
    i32 count = -1;
};

inline constexpr Range kWholeRange{0, -1};

// Resolves a range against a source of `length` units. A count that reaches
// past the end gives the empty range, not a clamped one: callers rely on an
// oversized request matching nothing.
inline void ResolveRange(bool hasBlock, u32 length, Range range, u32& start, u32& count)
{
    start = 0;
    count = 0;
    if (!hasBlock || range.start > length)
        return;
    const u32 available = length - range.start;
    if (range.count == -1) {
        start = range.start;
        count = available;
        return;
    }
    if (range.count < 0 || static_cast<u32>(range.count) > available)
        return;
    start = range.start;
    count = static_cast<u32>(range.count);
}

} // namespace VELMORA
