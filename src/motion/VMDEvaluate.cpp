#include <cmath>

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
        if (static_cast<f64>(keys[mid].frame) > t)
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

} // namespace

bool VMDBoneMotion::Evaluate(const Array<VMDBoneKeyFrame>& keys, f64 t, VMDBoneSample& sample)
{
    if (keys.Empty()) {
        sample = VMDBoneSample();
        return false;
    }
    const u32 next = FirstKeyAfter(keys, t);
    if (next == 0)
        sample = SampleOf(keys[0]);
    else if (next == keys.Count())
        sample = SampleOf(keys[keys.Count() - 1]);
    else
        sample = InterpolateKeys(keys[next - 1], keys[next], t);
    return true;
}

VMDBoneSample VMDBoneMotion::InterpolateKeys(const VMDBoneKeyFrame& prev, const VMDBoneKeyFrame& next, f64 t)
{
    const u32 gap = next.frame - prev.frame;
    if (next.tableSize <= 1 || gap <= 1)
        return SampleOf(prev);
    const f64 s = (t - static_cast<f64>(prev.frame)) / static_cast<f64>(gap);
    if (!(s > 0))
        return SampleOf(prev);
    const f32 s32 = static_cast<f32>(s);
    if (s32 >= 1.0f)
        return SampleOf(next);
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
    const u32 next = FirstKeyAfter(keys, t);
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
    weight = s32 < 1.0f ? a.weight + (b.weight - a.weight) * s32 : b.weight;
    return true;
}

u32 CountShowIKFramesAt(const Array<VMDShowIKFrame>& frames, f64 t)
{
    u32 walked = 0;
    for (const VMDShowIKFrame& frame : frames) {
        const f64 f = static_cast<f64>(frame.frame);
        if (t < f && std::fabs(t - f) > kShowIKEpsilon)
            break;
        ++walked;
    }
    return walked;
}

bool VMDMotion::GetShowIKState(const Array<VMDShowIKFrame>& frames, f64 t, VMDShowIKFrame& state)
{
    state = VMDShowIKFrame();
    const u32 walked = CountShowIKFramesAt(frames, t);
    if (walked == 0)
        return false;
    state.show = frames[0].show;
    state.states = frames[0].states;
    state.frame = frames[0].frame;
    for (u32 i = 1; i < walked; ++i)
        state.Merge(frames[i]);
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
