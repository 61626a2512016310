#include "motion/KeyReduction.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

namespace VELMORA {

namespace {

// Below this difference the segment's line is flat at its first value.
constexpr f32 kFlatEpsilon = 1.1920929e-7f;
// Unit roundoff of single precision.
constexpr f64 kFloatRoundoff = 5.9604644775390625e-8;
// Segments up to this many inner keys are walked: cheaper than the limits.
constexpr u32 kWalkedKeys = 24;
// Frame indices from here on are no longer exact in single precision.
constexpr u32 kExactFrames = 1u << 24;
// Keys and lines beyond this magnitude are walked: the error bound must not
// overflow in double precision.
constexpr f64 kLargestValue = 1e30;
// The limits are used only while the error bound is this small a part of
// the thresholds; closer, nearly every slope would hang on rounding anyway.
constexpr f64 kBoundShare = 1.0 / 16.0;

constexpr f64 kInfinity = std::numeric_limits<f64>::infinity();

// Whether an open interval of `gaps` holds s.
bool InGaps(const std::map<f64, f64>& gaps, f64 s)
{
    auto it = gaps.upper_bound(s);
    if (it == gaps.begin())
        return false;
    --it;
    return s > it->first && s < it->second;
}

} // namespace

void KeySegment::PairFailures::Clear()
{
    below = -kInfinity;
    above = kInfinity;
    gaps.clear();
}

void KeySegment::PairFailures::Add(const Interval& current, bool hasPrevious, f64 low, f64 high)
{
    if (hasPrevious) {
        // Both keys fail below both intervals, above both, and between them
        // when they do not meet.
        below = std::max(below, std::min(previous.low, current.low));
        above = std::min(above, std::max(previous.high, current.high));
        f64 a = 0;
        f64 b = 0;
        if (previous.high < current.low) {
            a = previous.high;
            b = current.low;
        } else if (current.high < previous.low) {
            a = current.high;
            b = previous.low;
        }
        // A gap outside the slopes still in question never decides: those
        // limits only tighten.
        low = std::max(low, below);
        high = std::min(high, above);
        if (a < b && b > low && a < high) {
            // Merge only overlapping gaps: two that touch leave their common
            // end out.
            auto next = gaps.upper_bound(a);
            if (next != gaps.begin()) {
                auto before = std::prev(next);
                if (before->second > a) {
                    a = before->first;
                    b = std::max(b, before->second);
                    gaps.erase(before);
                }
            }
            while (next != gaps.end() && next->first < b) {
                b = std::max(b, next->second);
                next = gaps.erase(next);
            }
            gaps.emplace(a, b);
        }
    }
    previous = current;
}

bool KeySegment::PairFailures::Contains(f64 s) const
{
    return s < below || s > above || InGaps(gaps, s);
}

KeySegment::KeySegment(const btVector3* values, u32 channel, f32 e1, f32 e2)
    : values_(values), channel_(channel), e1_(e1), e2_(e2)
{
    // No deviation exceeds a NaN or infinite threshold; a negative one is
    // exceeded by every finite deviation, which ends segments at once.
    checkPairs_ = std::isfinite(e1);
    checkSingle_ = std::isfinite(e2);
    limit1_ = checkPairs_ ? e1 : kInfinity;
    limit2_ = checkSingle_ ? e2 : kInfinity;
    usable_ = !(e1 <= 0.0f) && !(e2 <= 0.0f);
    smallestLimit_ = std::min(limit1_, limit2_);
    largestLimit_ = std::max(checkPairs_ ? limit1_ : 0.0, checkSingle_ ? limit2_ : 0.0);
}

void KeySegment::Start(u32 p)
{
    p_ = p;
    last_ = p;
    vp_ = Value(p);
    frameP_ = static_cast<f32>(p);
    flatFailed_ = false;
    flatPreviousOver_ = false;
    irregular_ = !std::isfinite(vp_) || std::fabs(static_cast<f64>(vp_)) > kLargestValue;
    looseLow_ = -kInfinity;
    looseHigh_ = kInfinity;
    built_ = false;
    passPairs_.gaps.clear();
    failPairs_.gaps.clear();
}

void KeySegment::Add(u32 j)
{
    last_ = j;
    const f32 v = Value(j);
    if (!flatFailed_) {
        const f32 d = std::fabs(vp_ - v);
        const bool over = d > e1_;
        flatFailed_ = d > e2_ || (over && flatPreviousOver_);
        flatPreviousOver_ = over;
    }
    if (std::isnan(v)) {
        // Never fails: every comparison with it is false.
        hasPrevious_ = false;
        return;
    }
    if (std::isinf(v) || std::fabs(static_cast<f64>(v)) > kLargestValue) {
        irregular_ = true;
        return;
    }
    if (checkSingle_) {
        const f64 run = static_cast<f64>(static_cast<f32>(j)) - frameP_;
        const f64 rise = static_cast<f64>(v) - static_cast<f64>(vp_);
        looseLow_ = std::max(looseLow_, (rise - limit2_) / run);
        looseHigh_ = std::min(looseHigh_, (rise + limit2_) / run);
    }
    if (built_)
        Insert(j, v);
}

void KeySegment::Insert(u32 j, f32 v)
{
    // Deviation (j - p) s - rise against a threshold e, give or take delta:
    // s within (rise -+ (e -+ delta)) / run.
    const f64 run = static_cast<f64>(static_cast<f32>(j)) - frameP_;
    const f64 rise = static_cast<f64>(v) - static_cast<f64>(vp_);
    const f64 delta = delta_;
    if (checkSingle_) {
        passSingle_.low = std::max(passSingle_.low, (rise - limit2_ + delta) / run);
        passSingle_.high = std::min(passSingle_.high, (rise + limit2_ - delta) / run);
        failSingle_.low = std::max(failSingle_.low, (rise - limit2_ - delta) / run);
        failSingle_.high = std::min(failSingle_.high, (rise + limit2_ + delta) / run);
    }
    if (checkPairs_) {
        const Interval shrunk{(rise - limit1_ + delta) / run, (rise + limit1_ - delta) / run};
        const Interval grown{(rise - limit1_ - delta) / run, (rise + limit1_ + delta) / run};
        passPairs_.Add(shrunk, hasPrevious_, passSingle_.low, passSingle_.high);
        failPairs_.Add(grown, hasPrevious_, failSingle_.low, failSingle_.high);
    }
    hasPrevious_ = true;
}

void KeySegment::Build(f64 delta)
{
    delta_ = delta;
    hasPrevious_ = false;
    passSingle_ = {-kInfinity, kInfinity};
    failSingle_ = {-kInfinity, kInfinity};
    passPairs_.Clear();
    failPairs_.Clear();
    for (u32 j = p_ + 1; j <= last_; ++j) {
        const f32 v = Value(j);
        if (std::isnan(v))
            hasPrevious_ = false;
        else
            Insert(j, v);
    }
    built_ = true;
}

i64 KeySegment::Walk(u32 k) const
{
    return FindKeyToKeep(values_, channel_, p_, k, e1_, e2_);
}

i64 KeySegment::Decide(u32 k)
{
    const f32 vk = Value(k);
    if (std::fabs(vk - vp_) <= kFlatEpsilon)
        return flatFailed_ ? static_cast<i64>(k) - 1 : -1;
    // A NaN end makes the whole line NaN, and no NaN deviation fails.
    if (std::isnan(vp_) || std::isnan(vk))
        return -1;
    if (k - p_ - 1 <= kWalkedKeys || !usable_ || irregular_ || k >= kExactFrames || !std::isfinite(vk))
        return Walk(k);
    if (!checkPairs_ && !checkSingle_)
        return -1; // nothing can be exceeded

    // The line exactly as FindKeyToKeep computes it.
    const f32 slope = (vk - vp_) / static_cast<f32>(k - p_);
    const f32 shift = static_cast<f32>(p_) * slope;
    const f32 intercept = vp_ - shift;
    if (!std::isfinite(slope) || !std::isfinite(intercept))
        return Walk(k);
    // Bound on the difference between the single-precision deviation at
    // any key of the segment and the exact one: five roundings (p s, the
    // intercept, j s, the line, the deviation), each at most the unit
    // roundoff of its magnitude, with room to spare; the last term covers
    // subnormal results.
    const f64 s = slope;
    const f64 magnitude = std::fabs(frameP_ * s) + std::fabs(static_cast<f64>(vp_)) +
                          std::fabs(static_cast<f64>(static_cast<f32>(k)) * s) + std::fabs(static_cast<f64>(intercept)) +
                          largestLimit_;
    if (!(magnitude < kLargestValue))
        return Walk(k);
    const f64 bound = 4.0 * kFloatRoundoff * magnitude + 1e-43;

    // Far outside the exact e2 cone some key fails whatever the rounding:
    // a key's slope limit moves by bound / (j - p) at most.
    if (checkSingle_ && (s < looseLow_ - bound || s > looseHigh_ + bound))
        return static_cast<i64>(k) - 1;
    if (bound > kBoundShare * smallestLimit_)
        return Walk(k);
    if (!built_ || bound > delta_)
        Build(std::min(2.0 * bound, 2.0 * kBoundShare * smallestLimit_));

    if (checkSingle_ && (s < failSingle_.low || s > failSingle_.high))
        return static_cast<i64>(k) - 1;
    if (checkPairs_ && failPairs_.Contains(s))
        return static_cast<i64>(k) - 1;
    const bool singlePasses = !checkSingle_ || (s >= passSingle_.low && s <= passSingle_.high);
    if (singlePasses && (!checkPairs_ || !passPairs_.Contains(s)))
        return -1;
    return Walk(k);
}

i64 FindKeyToKeep(const btVector3* values, u32 channel, u32 p, u32 k, f32 e1, f32 e2)
{
    if (k == p || k - p == 1)
        return -1;
    const int c = static_cast<int>(channel);
    const f32 vp = values[p][c];
    const f32 vk = values[k][c];
    const bool flat = std::fabs(vk - vp) <= kFlatEpsilon;
    f32 slope = 0;
    f32 intercept = vp;
    if (!flat) {
        slope = (vk - vp) / static_cast<f32>(k - p);
        intercept = vp - static_cast<f32>(p) * slope;
    }
    bool previousOver = false;
    for (u32 j = p + 1; j < k; ++j) {
        const f32 line = flat ? vp : static_cast<f32>(j) * slope + intercept;
        const f32 d = std::fabs(line - values[j][c]);
        if (d > e2)
            return static_cast<i64>(k) - 1;
        const bool over = d > e1;
        if (over && previousOver)
            return static_cast<i64>(k) - 1;
        previousOver = over;
    }
    return -1;
}

ChannelReduction::ChannelReduction(const btVector3* values, u32 channel, f32 e1, f32 e2, u8* keep)
    : segment_(values, channel, e1, e2), keep_(keep)
{
}

void ChannelReduction::Advance(u32 available)
{
    if (available == 0)
        return;
    if (next_ == 0) {
        keep_[0] = 1;
        segment_.Start(0);
        next_ = 1;
    }
    for (u32 k = next_; k < available; ++k) {
        if (k - 1 > p_)
            segment_.Add(k - 1);
        const i64 r = segment_.Decide(k);
        if (r >= 0) {
            keep_[r] = 1;
            p_ = static_cast<u32>(r);
            segment_.Start(p_);
        }
    }
    next_ = std::max(next_, available);
}

void ChannelReduction::Finish(u32 n)
{
    if (n == 0)
        return;
    Advance(n);
    keep_[n - 1] = 1;
}

void ReduceChannel(const btVector3* values, u32 n, u32 channel, f32 e1, f32 e2, u8* keep)
{
    ChannelReduction reduction(values, channel, e1, e2, keep);
    reduction.Finish(n);
}

} // namespace VELMORA
