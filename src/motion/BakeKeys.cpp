#include "fbx/Fbx.h"
#include "foundation/Log.h"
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
    PlanNodes(top, recorder);
    WritePlannedKeys(layer, index, first, last);
}

void AnimationBake::WritePlannedKeys(FbxAnimLayer* layer, u32 index, bool first, bool last)
{
    FbxTime time;
    time.SetSecondDouble(static_cast<f64>(index) * kSecondsPerFrame);

    // The curves are made on the first call, in walk order.
    const bool findCurves = planLayer_ != layer;
    planLayer_ = layer;
    for (PlannedNode& planned : plan_) {
        if (!planned.bone) {
            LogPrintf(kLogConsole, "Nothing bone. %s", planned.node->GetName());
            continue;
        }
        if (planned.c != -1)
            continue;
        FbxAnimCurve** curves = planned.curves;
        if (findCurves) {
            FbxNode* node = planned.node;
            curves[0] = GetAnimCurve(node->LclTranslation, layer, FBXSDK_CURVENODE_COMPONENT_X);
            curves[1] = GetAnimCurve(node->LclTranslation, layer, FBXSDK_CURVENODE_COMPONENT_Y);
            curves[2] = GetAnimCurve(node->LclTranslation, layer, FBXSDK_CURVENODE_COMPONENT_Z);
            curves[3] = GetAnimCurve(node->LclRotation, layer, FBXSDK_CURVENODE_COMPONENT_X);
            curves[4] = GetAnimCurve(node->LclRotation, layer, FBXSDK_CURVENODE_COMPONENT_Y);
            curves[5] = GetAnimCurve(node->LclRotation, layer, FBXSDK_CURVENODE_COMPONENT_Z);
        }
        if (first)
            for (FbxAnimCurve* curve : {curves[0], curves[3], curves[1], curves[4], curves[2], curves[5]})
                if (curve)
                    curve->KeyModifyBegin();

        if (const BoneRecorder* track = planned.track) {
            for (u32 channel = 0; channel < BoneRecorder::kChannelCount; ++channel) {
                const bool isTranslation = channel < BoneRecorder::kRotationX;
                const u32 axis = isTranslation ? channel : channel - BoneRecorder::kRotationX;
                FbxAnimCurve* curve = curves[channel];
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
            for (FbxAnimCurve* curve : {curves[0], curves[3], curves[1], curves[4], curves[2], curves[5]})
                if (curve)
                    curve->KeyModifyEnd();
    }
}

} // namespace VELMORA
