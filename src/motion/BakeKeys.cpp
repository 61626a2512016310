#include "fbx/Fbx.h"
#include "model/MMDBone.h"
#include "motion/AnimationBake.h"
#include "motion/MotionRecorder.h"

namespace VELMORA {

namespace {

constexpr f64 kSecondsPerFrame = 0.03333333333333333;

} // namespace

FbxAnimCurve* AnimationBake::GetAnimCurve(FbxProperty& property, FbxAnimLayer* layer, const char* channel)
{
    return property.GetCurve(layer, property.GetName(), channel, true);
}

void AnimationBake::WriteKeys(FbxAnimLayer* layer, MotionRecorder& recorder, FbxNode* top, u32 index, bool first,
                              bool last)
{
    FbxTime time;
    time.SetSecondDouble(static_cast<f64>(index) * kSecondsPerFrame);

    WalkNodes(top, true, [&](FbxNode* node, MMDBone* bone, i32 c) {
        if (c != -1)
            return;
        FbxAnimCurve* translation[3] = {
            GetAnimCurve(node->LclTranslation, layer, FBXSDK_CURVENODE_COMPONENT_X),
            GetAnimCurve(node->LclTranslation, layer, FBXSDK_CURVENODE_COMPONENT_Y),
            GetAnimCurve(node->LclTranslation, layer, FBXSDK_CURVENODE_COMPONENT_Z),
        };
        FbxAnimCurve* rotation[3] = {
            GetAnimCurve(node->LclRotation, layer, FBXSDK_CURVENODE_COMPONENT_X),
            GetAnimCurve(node->LclRotation, layer, FBXSDK_CURVENODE_COMPONENT_Y),
            GetAnimCurve(node->LclRotation, layer, FBXSDK_CURVENODE_COMPONENT_Z),
        };
        FbxAnimCurve* const curves[6] = {translation[0], rotation[0], translation[1],
                                         rotation[1],    translation[2], rotation[2]};
        if (first)
            for (FbxAnimCurve* curve : curves)
                if (curve)
                    curve->KeyModifyBegin();

        const std::shared_ptr<BoneRecorder> track =
            node->GetParent() ? recorder.GetTrack(bone->index) : recorder.root;
        if (track) {
            for (u32 channel = 0; channel < BoneRecorder::kChannelCount; ++channel) {
                const bool isTranslation = channel < BoneRecorder::kRotationX;
                const u32 axis = isTranslation ? channel : channel - BoneRecorder::kRotationX;
                FbxAnimCurve* curve = isTranslation ? translation[axis] : rotation[axis];
                const Array<btVector3>& values = isTranslation ? track->translations : track->angles;
                const Array<u8>& keep = track->keep[channel];
                if (!curve || index >= keep.Count() || !keep[index] || index >= values.Count())
                    continue;
                const int key = curve->KeyAdd(time);
                curve->KeySetValue(key, values[index][static_cast<int>(axis)]);
                curve->KeySetInterpolation(key, FbxAnimCurveDef::eInterpolationLinear);
            }
        }

        if (last)
            for (FbxAnimCurve* curve : curves)
                if (curve)
                    curve->KeyModifyEnd();
    });
}

} // namespace VELMORA
