#pragma once

#include <LinearMath/btVector3.h>

#include "foundation/Types.h"

namespace VELMORA {

// Key reduction over one channel (0 x, 1 y, 2 z) of a track of n values.
//
// A key survives where the straight segment from the last kept key can no
// longer be stretched over it: one deviation above e2, or two consecutive
// deviations above e1, ends the segment at the key before the candidate.

// Whether the key before `k` survives, given the last kept key `p`: k - 1,
// or -1 when the line from p to k fits every key between them. Walks the
// whole segment.
i64 FindKeyToKeep(const btVector3* values, u32 channel, u32 p, u32 k, f32 e1, f32 e2);

// Sets keep[i] = 1 for every key that survives (the first and the last
// always do); other bytes are left as they are. Gives exactly the flags of
// calling FindKeyToKeep for k = 1 .. n - 1, but flat and straight runs cost
// constant time per key instead of a walk over the segment.
void ReduceChannel(const btVector3* values, u32 n, u32 channel, f32 e1, f32 e2, u8* keep);

} // namespace VELMORA
