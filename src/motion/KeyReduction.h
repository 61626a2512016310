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

// The segment from the last kept key p, with the keys p + 1 .. k - 1 added
// one by one as k advances. It answers FindKeyToKeep (p, k) without walking
// the segment in two cases:
// - The flat line (|v[k] - v[p]| at or below 1.1920929e-7) is v[p] whatever
//   k is, so its deviations are tracked exactly as keys are added.
// - For a sloped line, every key j bounds the slopes whose line passes within
//   half the tolerance of it; the intersection of those ranges is kept. A
//   slope inside it, with the single-precision rounding of the line bounded
//   well below the other half, cannot fail any key.
// Anything else is left to FindKeyToKeep itself.
class KeySegment {
public:
    KeySegment(const btVector3* values, u32 channel, f32 e1, f32 e2);
    void Start(u32 p);
    // Key j = the last key before the next candidate.
    void Add(u32 j);
    // FindKeyToKeep (p, k).
    i64 Decide(u32 k) const;

private:
    f32 Value(u32 i) const { return values_[i][static_cast<int>(channel_)]; }
    bool FitsSlope(u32 k, f32 vk) const;

    const btVector3* values_;
    u32 channel_;
    f32 e1_;
    f32 e2_;
    bool fastSlopes_ = false;
    f32 tolerance_ = 0;
    f64 halfTolerance_ = 0;

    u32 p_ = 0;
    f32 vp_ = 0;
    bool flatFailed_ = false;
    bool flatPreviousOver_ = false;
    f64 low_ = 0;
    f64 high_ = 0;
    f64 largest_ = 0;
    bool infinite_ = false;
};

// ReduceChannel over a track whose values arrive in runs: Advance decides
// every candidate whose value is in, and after Finish the flags are
// ReduceChannel's over the whole track. `values` and `keep` stay in place
// for the whole track.
class ChannelReduction {
public:
    ChannelReduction(const btVector3* values, u32 channel, f32 e1, f32 e2, u8* keep);
    // values[0 .. available) are in.
    void Advance(u32 available);
    // All n values are in.
    void Finish(u32 n);
    // The flags below this index are final: later candidates only ever
    // keep the key before themselves.
    u32 Settled() const { return next_ == 0 ? 0 : next_ - 1; }

private:
    KeySegment segment_;
    u8* keep_;
    u32 p_ = 0;    // the last kept key
    u32 next_ = 0; // the next candidate
};

} // namespace VELMORA
