#include "motion/TrackKeys.h"

#include "fbx/Fbx.h"
#include "motion/BoneRecorder.h"

namespace VELMORA {

namespace {

constexpr f64 kSecondsPerFrame = 0.03333333333333333;

} // namespace

void WriteTrackKeys(FbxAnimCurve* const* curves, const BoneRecorder& track, u32 first, u32 end)
{
    for (u32 index = first; index < end; ++index) {
        FbxTime time;
        time.SetSecondDouble(static_cast<f64>(index) * kSecondsPerFrame);
        for (u32 channel = 0; channel < BoneRecorder::kChannelCount; ++channel) {
            const bool isTranslation = channel < BoneRecorder::kRotationX;
            const u32 axis = isTranslation ? channel : channel - BoneRecorder::kRotationX;
            FbxAnimCurve* curve = curves[channel];
            const Array<btVector3>& values = isTranslation ? track.translations : track.angles;
            const Array<u8>& keep = track.keep[channel];
            if (!curve || index >= keep.Count() || !keep[index] || index >= values.Count())
                continue;
            const int key = curve->KeyAdd(time);
            curve->KeySetValue(key, values[index][static_cast<int>(axis)]);
            curve->KeySetInterpolation(key, FbxAnimCurveDef::eInterpolationLinear);
        }
    }
}

} // namespace VELMORA
