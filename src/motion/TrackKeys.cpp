/*
 * Writes recorded bone frames into FBX animation curves. Each frame is visited once for
 * translation and once for rotation, and NodeKeeps decides for the whole triple whether it becomes
 * a key.
 */
#include "motion/TrackKeys.h"

#include "fbx/Fbx.h"
#include "motion/BoneRecorder.h"

namespace VELMORA {

namespace {

constexpr f64 kSecondsPerFrame = 0.03333333333333333;

// Whether any channel of the node keeps frame `index`.
bool NodeKeeps(const BoneRecorder& track, u32 firstChannel, u32 index)
{
    for (u32 channel = firstChannel; channel < firstChannel + 3; ++channel) {
        const Array<u8>& keep = track.keep[channel];
        // A keep array that ends before `index` counts as not keeping the frame.
        if (index < keep.Count() && keep[index])
            return true;
    }
    return false;
}

} // namespace

void WriteTrackKeys(FbxAnimCurve* const* curves, const BoneRecorder& track, u32 first, u32 end)
{
    for (u32 index = first; index < end; ++index) {
        FbxTime time;
        // Computed from the absolute index, not summed up, so rounding does not build up: frame 45
        // lands at 1.5 s whatever `first` is.
        time.SetSecondDouble(static_cast<f64>(index) * kSecondsPerFrame);
        for (u32 node : {u32{BoneRecorder::kTranslationX}, u32{BoneRecorder::kRotationX}}) {
            const Array<btVector3>& values = node == BoneRecorder::kTranslationX ? track.translations : track.angles;
            // A track shorter than `end` gets no keys past its last value.
            if (index >= values.Count() || !NodeKeeps(track, node, index))
                continue;
            for (u32 axis = 0; axis < 3; ++axis) {
                FbxAnimCurve* curve = curves[node + axis];
                if (!curve)
                    continue;
                const int key = curve->KeyAdd(time);
                curve->KeySetValue(key, values[index][static_cast<int>(axis)]);
                curve->KeySetInterpolation(key, FbxAnimCurveDef::eInterpolationLinear);
            }
        }
    }
}

} // namespace VELMORA
