#pragma once

#include <map>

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
// calling FindKeyToKeep for k = 1 .. n - 1, at a cost per key that does not
// grow with the length of the segment on ordinary channels.
void ReduceChannel(const btVector3* values, u32 n, u32 channel, f32 e1, f32 e2, u8* keep);

// The segment from the last kept key p, with the keys p + 1 .. k - 1 added
// one by one as k advances. It answers FindKeyToKeep (p, k), walking the
// segment only when it is short or when the answer hangs on rounding.
//
// - The flat line (|v[k] - v[p]| at or below 1.1920929e-7) is v[p] whatever
//   k is, so its deviations are tracked exactly as keys are added.
// - A sloped line's deviation at key j is, in exact arithmetic, linear in
//   the slope s: (j - p) s - (v[j] - v[p]). So each key bounds the slopes
//   for which it is within e1 or e2 by an interval, and the single-precision
//   line differs from the exact one by at most an error bound that follows
//   from the magnitudes involved. Per key and threshold two intervals are
//   kept, one shrunk and one grown by that bound: inside the shrunk one the
//   key surely passes the threshold, outside the grown one it surely fails.
//   Over the segment this gives, for the slopes, the one-key cone of e2 and,
//   for two keys in a row, two rays and a set of gaps between neighbouring
//   keys' intervals (slopes for which both fail e1). A slope surely inside
//   every passing set fits, one surely inside a failing set does not; only
//   the slopes between, within the error bound of some limit, take a walk.
class KeySegment {
public:
    KeySegment(const btVector3* values, u32 channel, f32 e1, f32 e2);
    void Start(u32 p);
    // Key j = the last key before the next candidate.
    void Add(u32 j);
    // FindKeyToKeep (p, k), with k - 1 the last key added (or k = p + 1).
    i64 Decide(u32 k);

private:
    // Slope limits of one key for one threshold: [low, high].
    struct Interval {
        f64 low;
        f64 high;
    };
    // Open intervals of slopes, by their low end; none overlap.
    using Gaps = std::map<f64, f64>;
    // The slopes for which two keys in a row both fail a threshold: two
    // rays and the gaps between the keys' intervals.
    struct PairFailures {
        f64 below = 0; // slopes below it fail in some pair
        f64 above = 0; // slopes above it fail in some pair
        Gaps gaps;
        Interval previous{0, 0};
        void Clear();
        void Add(const Interval& current, bool hasPrevious, f64 low, f64 high);
        bool Contains(f64 s) const;
    };

    f32 Value(u32 i) const { return values_[i][static_cast<int>(channel_)]; }
    // Sets the limits up anew for the keys p + 1 .. last with error bound delta.
    void Build(f64 delta);
    void Insert(u32 j, f32 v);
    i64 Walk(u32 k) const;

    const btVector3* values_;
    u32 channel_;
    f32 e1_;
    f32 e2_;
    // The thresholds as limits: a NaN threshold is never exceeded.
    bool checkPairs_ = false;  // e1 can be exceeded
    bool checkSingle_ = false; // e2 can be exceeded
    f64 limit1_ = 0;
    f64 limit2_ = 0;
    // The limits can be used at all: no threshold is negative or zero.
    bool usable_ = false;
    f64 smallestLimit_ = 0; // of the finite thresholds
    f64 largestLimit_ = 0;  // of the finite thresholds, 0 when none

    u32 p_ = 0;
    u32 last_ = 0; // the last key added, p_ when none
    f32 vp_ = 0;
    f64 frameP_ = 0; // p as the single-precision line sees it
    bool flatFailed_ = false;
    bool flatPreviousOver_ = false;
    // A key that is infinite or too large for the error bound: walk.
    bool irregular_ = false;
    // The exact e2 cone, without error bound; for slopes far outside it.
    f64 looseLow_ = 0;
    f64 looseHigh_ = 0;

    // The limits of the keys p + 1 .. last_, valid for lines whose error
    // bound is at most delta_.
    bool built_ = false;
    f64 delta_ = 0;
    bool hasPrevious_ = false; // key last_ was inserted and is not NaN
    Interval passSingle_{0, 0}; // every key surely within e2
    Interval failSingle_{0, 0}; // outside: some key surely beyond e2
    PairFailures passPairs_;    // grown failure set of shrunk intervals
    PairFailures failPairs_;    // failure set of grown intervals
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

private:
    KeySegment segment_;
    u8* keep_;
    u32 p_ = 0;    // the last kept key
    u32 next_ = 0; // the next candidate
};

} // namespace VELMORA
