/*
 * Evaluates sorted key arrays at a fractional frame t. FirstKeyAfter finds the position of t, and
 * EvaluateBone or EvaluateMorph then holds the end key outside the keyed range or blends the two
 * keys around t. The overloads that take nextKey start from the position of the caller's last
 * call; the others search afresh. Show and IK switches are not blended but folded together from
 * the frames reached by t.
 */
#include <algorithm>
#include <cmath>

#include "motion/IKSwitchState.h"
#include "motion/VMDMotion.h"

namespace VELMORA {

namespace {

constexpr f64 kShowIKEpsilon = 2.220446049250313e-16;

VMDBoneSample SampleOf(const VMDBoneKeyFrame& key)
{
    VMDBoneSample sample;
    for (int c = 0; c < 4; ++c) {
        sample.position[c] = key.position[c];
        sample.rotation[c] = key.rotation[c];
    }
    sample.physicsOff = key.physicsOff;
    return sample;
}

// The first key whose frame is greater than t (binary search: keys are
// sorted by frame).
template <typename Key>
u32 FirstKeyAfter(const Array<Key>& keys, f64 t)
{
    u32 lo = 0, hi = keys.Count();
    while (lo < hi) {
        const u32 mid = lo + (hi - lo) / 2;
        // A key exactly at t counts as passed: with keys at 0, 10 and 20, t = 10 gives 2, so the
        // key at 10 becomes the start of the blend. Of several keys on one frame, the last one
        // does.
        if (static_cast<f64>(keys[mid].frame) > t)
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

// The same key, found from the one the last call found: a motion played
// forward mostly stays between two keys or moves on by one. Keys are sorted
// (as the reader leaves them), so the position that passes both tests is
// the one the search would give.
template <typename Key>
u32 FirstKeyAfter(const Array<Key>& keys, f64 t, u32& hint)
{
    const u32 count = keys.Count();
    auto isFirstAfter = [&](u32 i) {
        // The range test comes first, so a hint left over from a longer array is rejected before
        // it indexes a key. A NaN t passes the test at `count` alone, which is also what the
        // search returns for it.
        return i <= count && (i == 0 || !(static_cast<f64>(keys[i - 1].frame) > t)) &&
               (i == count || static_cast<f64>(keys[i].frame) > t);
    };
    if (!isFirstAfter(hint)) {
        // Testing hint < count first also keeps hint + 1 from wrapping to 0. A jump back or over
        // several keys falls through to the search.
        if (hint < count && isFirstAfter(hint + 1))
            ++hint;
        else
            hint = FirstKeyAfter(keys, t);
    }
    return hint;
}

// `keys` must not be empty and `next` must come from FirstKeyAfter for the same t; keys[next - 1]
// is then at or before t and keys[next] after it.
bool EvaluateBone(const Array<VMDBoneKeyFrame>& keys, u32 next, f64 t, VMDBoneSample& sample)
{
    if (next == 0)
        sample = SampleOf(keys[0]);
    else if (next == keys.Count())
        sample = SampleOf(keys[keys.Count() - 1]);
    else
        sample = VMDBoneMotion::InterpolateKeys(keys[next - 1], keys[next], t);
    return true;
}

bool EvaluateMorph(const Array<VMDMorphKeyFrame>& keys, u32 next, f64 t, f32& weight)
{
    if (next == 0) {
        weight = keys[0].weight;
        return true;
    }
    if (next == keys.Count()) {
        weight = keys[keys.Count() - 1].weight;
        return true;
    }
    const VMDMorphKeyFrame& a = keys[next - 1];
    const VMDMorphKeyFrame& b = keys[next];
    const u32 gap = b.frame - a.frame;
    // Keys on neighbouring frames form a step: between keys at 10 and 11, t = 10.5 still gives the
    // weight of key 10.
    if (gap <= 1) {
        weight = a.weight;
        return true;
    }
    const f64 s = (t - static_cast<f64>(a.frame)) / static_cast<f64>(gap);
    if (!(s > 0)) {
        weight = a.weight;
        return true;
    }
    const f32 s32 = static_cast<f32>(s);
    // An s just below 1 can round to 1.0f when narrowed; the later weight is then copied, since a
    // + (b - a) need not give b back exactly.
    weight = s32 < 1.0f ? a.weight + (b.weight - a.weight) * s32 : b.weight;
    return true;
}

} // namespace

bool VMDBoneMotion::Evaluate(const Array<VMDBoneKeyFrame>& keys, f64 t, VMDBoneSample& sample)
{
    if (keys.Empty()) {
        sample = VMDBoneSample();
        return false;
    }
    return EvaluateBone(keys, FirstKeyAfter(keys, t), t, sample);
}

bool VMDBoneMotion::Evaluate(const Array<VMDBoneKeyFrame>& keys, f64 t, VMDBoneSample& sample, u32& nextKey)
{
    if (keys.Empty()) {
        sample = VMDBoneSample();
        return false;
    }
    return EvaluateBone(keys, FirstKeyAfter(keys, t, nextKey), t, sample);
}

VMDBoneSample VMDBoneMotion::InterpolateKeys(const VMDBoneKeyFrame& prev, const VMDBoneKeyFrame& next, f64 t)
{
    const u32 gap = next.frame - prev.frame;
    // A key whose tables were never set has tableSize 0, and the earlier key is then held until
    // the later one is reached.
    if (next.tableSize <= 1 || gap <= 1)
        return SampleOf(prev);
    const f64 s = (t - static_cast<f64>(prev.frame)) / static_cast<f64>(gap);
    if (!(s > 0))
        return SampleOf(prev);
    const f32 s32 = static_cast<f32>(s);
    if (s32 >= 1.0f)
        return SampleOf(next);
    // Splits s into a table entry and the way to the next one: 3 frames into a gap of 20, s is
    // 0.15 and scaled 9.6, so index is 9 and fraction about 0.6.
    const f64 scaled = 64.0 * s;
    i32 index = static_cast<i32>(scaled);
    if (index < 0)
        index = 0;
    if (index > 64)
        index = 64;
    const f32 fraction = static_cast<f32>(scaled - index);
    return InterpolateBoneKeyFrame(prev, next, s32, index, fraction);
}

bool VMDMorphMotion::Evaluate(const Array<VMDMorphKeyFrame>& keys, f64 t, f32& weight)
{
    weight = 0;
    if (keys.Empty())
        return false;
    return EvaluateMorph(keys, FirstKeyAfter(keys, t), t, weight);
}

bool VMDMorphMotion::Evaluate(const Array<VMDMorphKeyFrame>& keys, f64 t, f32& weight, u32& nextKey)
{
    weight = 0;
    if (keys.Empty())
        return false;
    return EvaluateMorph(keys, FirstKeyAfter(keys, t, nextKey), t, weight);
}

namespace {

// A value the blend a + (b - a) x w gives back unchanged for b equal to a:
// finite, and not -0 (-0 + 0 is +0).
bool KeepsUnderBlend(f32 v) { return std::isfinite(v) && !(v == 0 && std::signbit(v)); }

} // namespace

// True when Evaluate would give the same bits at every t. The curves need no look: with equal keys
// the blend adds a zero difference whatever the weight.
bool VMDBoneMotion::HoldsConstant(VMDBoneSample& sample) const
{
    if (keys.Empty())
        return false;
    const VMDBoneKeyFrame& first = keys[0];
    // The interpolated sample's fourth position is a plain 0; the slerp of
    // two equal finite rotations returns the first of them.
    if (!SameBits(first.position[3], 0.0f))
        return false;
    for (int c = 0; c < 4; ++c)
        if (!KeepsUnderBlend(first.position[c]) || !std::isfinite(first.rotation[c]))
            return false;
    for (const VMDBoneKeyFrame& key : keys) {
        if (key.physicsOff != first.physicsOff)
            return false;
        // Bits are compared, so a 0 in one key and a -0 in another count as a change.
        for (int c = 0; c < 4; ++c)
            if (!SameBits(key.position[c], first.position[c]) || !SameBits(key.rotation[c], first.rotation[c]))
                return false;
    }
    sample = SampleOf(first);
    return true;
}

bool VMDMorphMotion::HoldsConstant(f32& weight) const
{
    if (keys.Empty() || !KeepsUnderBlend(keys[0].weight))
        return false;
    for (const VMDMorphKeyFrame& key : keys)
        if (!SameBits(key.weight, keys[0].weight))
            return false;
    weight = keys[0].weight;
    return true;
}

u32 CountShowIKFramesAt(const Array<VMDShowIKFrame>& frames, f64 t)
{
    // The frames are sorted, so those walked are a prefix.
    const VMDShowIKFrame* end = std::partition_point(frames.begin(), frames.end(), [t](const VMDShowIKFrame& frame) {
        const f64 f = static_cast<f64>(frame.frame);
        // A frame is reached when t is at or past it, or short of it by no more than the epsilon.
        return !(t < f && std::fabs(t - f) > kShowIKEpsilon);
    });
    return static_cast<u32>(end - frames.begin());
}

bool VMDMotion::GetShowIKState(const Array<VMDShowIKFrame>& frames, f64 t, VMDShowIKFrame& state)
{
    state = VMDShowIKFrame();
    const u32 walked = CountShowIKFramesAt(frames, t);
    if (walked == 0)
        return false;
    // Starting from the first frame and merging in order lets a later frame override a switch
    // while those it does not name keep their state. Before the first frame the caller gets the
    // default state and false.
    IKSwitchState folded;
    folded.Start(frames[0]);
    for (u32 i = 1; i < walked; ++i)
        folded.Merge(frames[i]);
    state = folded.Take();
    return true;
}

bool MotionNameEquals(const VMDBoneMotion& motion, const StringW& name)
{
    return motion.name.Equals(name);
}

bool MotionNameEquals(const VMDMorphMotion& motion, const StringW& name)
{
    return motion.name.Equals(name);
}

bool IKStateNameEquals(const VMDIKState& state, const StringW& name)
{
    return state.name.Equals(name);
}

} // namespace VELMORA
