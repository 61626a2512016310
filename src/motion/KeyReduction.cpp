#include "motion/KeyReduction.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace VELMORA {

namespace {

// Below this difference the segment's line is flat at its first value.
constexpr f32 kFlatEpsilon = 1.1920929e-7f;
// Unit roundoff of single precision.
constexpr f64 kFloatRoundoff = 5.9604644775390625e-8;

} // namespace

KeySegment::KeySegment(const btVector3* values, u32 channel, f32 e1, f32 e2)
    : values_(values), channel_(channel), e1_(e1), e2_(e2)
{
    const f32 tolerance = std::min(e1, e2);
    fastSlopes_ = tolerance > 0.0f && std::isfinite(tolerance);
    tolerance_ = tolerance;
    halfTolerance_ = 0.5 * static_cast<f64>(tolerance);
}

void KeySegment::Start(u32 p)
{
    p_ = p;
    vp_ = Value(p);
    flatFailed_ = false;
    flatPreviousOver_ = false;
    low_ = -std::numeric_limits<f64>::infinity();
    high_ = std::numeric_limits<f64>::infinity();
    largest_ = std::fabs(static_cast<f64>(vp_));
    infinite_ = !std::isfinite(vp_);
}

void KeySegment::Add(u32 j)
{
    const f32 v = Value(j);
    if (!flatFailed_) {
        const f32 d = std::fabs(vp_ - v);
        const bool over = d > e1_;
        flatFailed_ = d > e2_ || (over && flatPreviousOver_);
        flatPreviousOver_ = over;
    }
    if (std::isnan(v))
        return; // never fails: every comparison with it is false
    if (std::isinf(v)) {
        infinite_ = true;
        return;
    }
    const f64 run = static_cast<f64>(j) - static_cast<f64>(p_);
    const f64 rise = static_cast<f64>(v) - static_cast<f64>(vp_);
    low_ = std::max(low_, (rise - halfTolerance_) / run);
    high_ = std::min(high_, (rise + halfTolerance_) / run);
    largest_ = std::max(largest_, std::fabs(static_cast<f64>(v)));
}

i64 KeySegment::Decide(u32 k) const
{
    const f32 vk = Value(k);
    if (std::fabs(vk - vp_) <= kFlatEpsilon)
        return flatFailed_ ? static_cast<i64>(k) - 1 : -1;
    // A NaN end makes the whole line NaN, and no NaN deviation fails.
    if (std::isnan(vp_) || std::isnan(vk))
        return -1;
    if (FitsSlope(k, vk))
        return -1;
    return FindKeyToKeep(values_, channel_, p_, k, e1_, e2_);
}

bool KeySegment::FitsSlope(u32 k, f32 vk) const
{
    if (!fastSlopes_ || infinite_ || !std::isfinite(vk))
        return false;
    // The line exactly as FindKeyToKeep computes it.
    const f32 slope = (vk - vp_) / static_cast<f32>(k - p_);
    const f32 intercept = vp_ - static_cast<f32>(p_) * slope;
    if (!std::isfinite(slope) || !std::isfinite(intercept))
        return false;
    const f64 s = slope;
    const f64 c = intercept;
    const f64 m = tolerance_;
    // Rounding of the intercept against the true line through v[p], and
    // of j x slope + intercept - v[j] in single precision.
    const f64 shift = std::fabs(c - (static_cast<f64>(vp_) - static_cast<f64>(p_) * s));
    const f64 rounding = 4.0 * kFloatRoundoff * (static_cast<f64>(k) * std::fabs(s) + std::fabs(c) + m);
    // Keeps the double-precision range arithmetic far below the tolerance.
    const f64 largest = std::max(largest_, std::fabs(static_cast<f64>(vk)));
    if (shift + rounding > 0.25 * m || largest > m * 1073741824.0)
        return false;
    return s >= low_ && s <= high_;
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
