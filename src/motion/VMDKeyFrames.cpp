/*
 * Turns raw curve bytes into per-channel tables and blends two bone keys with them. SetChannel
 * reduces a curve to a linear bit or a shared table; InterpolateBoneKeyFrame later reads that
 * choice from the later key of the pair.
 */
#include "motion/VMDKeyFrames.h"

#include <cmath>
#include <cstring>
#include <utility>

#include <LinearMath/btQuaternion.h>

#include "model/records/PoseValue.h"
#include "motion/IKSwitchState.h"

namespace VELMORA {

namespace {

// prev + (next - prev) x w; a result beyond the float range (huge values and
// a curve that overshoots) ends at the nearer key instead.
f32 Blend(f32 prev, f32 next, f32 w)
{
    const f32 value = prev + (next - prev) * w;
    if (std::isfinite(value))
        return value;
    return w < 0.5f ? prev : next;
}

template <typename Key>
void SetChannel(Key& key, u32 channel, u8 x1, u8 y1, u8 x2, u8 y2)
{
    // With both control points on the diagonal, as in (20, 20) and (107, 107), X and Y are the
    // same polynomial, so the output equals the input and no solve is needed.
    if (x1 == y1 && x2 == y2) {
        key.linearMask |= 1u << channel;
        key.tables[channel] = VMDCurveTable();
        return;
    }
    key.linearMask &= ~(1u << channel);
    key.tables[channel] = MakeCurveTable(x1, y1, x2, y2);
}

} // namespace

void SetBoneInterpolationTable(VMDBoneKeyFrame& key, const u8* bytes)
{
    for (u32 c = 0; c < kBoneChannelCount; ++c)
        SetChannel(key, c, bytes[c], bytes[c + 4], bytes[c + 8], bytes[c + 12]);
    key.tableSize = kVMDCurveTableSize;
}

std::array<u8, 16> BoneCurveBytes(const u8* interpolation)
{
    std::array<u8, 16> curves;
    std::memcpy(curves.data(), interpolation, curves.size());
    // The second row is the first shifted by one byte; compare it where the
    // switch cannot have written.
    const u8* second = interpolation + 16;
    // Byte 16 must match byte 1, and bytes 19 to 30 must match bytes 4 to 15. Bytes 17 and 18 stay
    // out of the test, as they differ from bytes 2 and 3 when the switch was written there.
    const bool copied = second[0] == interpolation[1] && std::memcmp(second + 3, interpolation + 4, 12) == 0;
    if (copied) {
        curves[2] = second[1];
        curves[3] = second[2];
    }
    return curves;
}

void SetCameraInterpolationTable(VMDCameraKeyFrame& key, const u8* bytes)
{
    for (u32 c = 0; c < kCameraChannelCount; ++c)
        SetChannel(key, c, bytes[4 * c], bytes[4 * c + 2], bytes[4 * c + 1], bytes[4 * c + 3]);
    key.tableSize = kVMDCurveTableSize;
}

VMDBoneSample InterpolateBoneKeyFrame(const VMDBoneKeyFrame& prev, const VMDBoneKeyFrame& next, f32 s, i32 index,
                                      f32 fraction)
{
    const u32 entry = index < 0 ? 0u : static_cast<u32>(index);
    auto weight = [&](u32 channel) {
        // Without a usable table the channel runs linearly on s.
        if ((next.linearMask >> channel) & 1u || !next.tables[channel].Valid())
            return s;
        return next.tables[channel].Lookup(entry, fraction);
    };
    VMDBoneSample sample;
    for (u32 c = 0; c < 3; ++c)
        sample.position[c] = Blend(prev.position[c], next.position[c], weight(c));
    sample.position[3] = 0;
    const btQuaternion a(prev.rotation[0], prev.rotation[1], prev.rotation[2], prev.rotation[3]);
    const btQuaternion b(next.rotation[0], next.rotation[1], next.rotation[2], next.rotation[3]);
    const btQuaternion q = Slerp(a, b, weight(kChannelRotation));
    // A slerp component that is not finite falls back to the earlier key's.
    for (int c = 0; c < 4; ++c)
        sample.rotation[c] = std::isfinite(q[c]) ? static_cast<f32>(q[c]) : prev.rotation[c];
    // The physics switch is not blended: it keeps the earlier key's value up to the next key.
    sample.physicsOff = prev.physicsOff;
    return sample;
}

void VMDShowIKFrame::Merge(const VMDShowIKFrame& other)
{
    IKSwitchState folded;
    // `other` must be a different object, since this one is given up here before `other` is read.
    folded.Start(std::move(*this));
    folded.Merge(other);
    *this = folded.Take();
}

} // namespace VELMORA
