/*
 * Puts the planned nodes' recorded tracks onto six curves per node, three for translation and
 * three for rotation. WritePlannedKeys handles one frame index per call and gets its curves from
 * MakeCurves, which keeps them in plan_ for the current layer. Edits open on the call with `first`
 * and close on the one with `last`.
 */
#include "fbx/Fbx.h"
#include "foundation/Log.h"
#include "model/records/MMDBone.h"
#include "motion/AnimationBake.h"
#include "motion/TrackKeys.h"

namespace VELMORA {

FbxAnimCurve* AnimationBake::GetAnimCurve(FbxProperty& property, FbxAnimLayer* layer, const char* channel)
{
    return property.GetCurve(layer, property.GetName(), channel, true);
}

void AnimationBake::MakeCurves(FbxAnimLayer* layer)
{
    // Only the layer is compared, so a rebuilt plan_ with the same planLayer_ would keep its null
    // curves.
    if (planLayer_ == layer)
        return;
    planLayer_ = layer;
    // In walk order, as the nodes' keys are first written.
    for (PlannedNode& planned : plan_) {
        if (!planned.bone || planned.c != -1)
            continue;
        FbxNode* node = planned.node;
        FbxAnimCurve** curves = planned.curves;
        curves[0] = GetAnimCurve(node->LclTranslation, layer, FBXSDK_CURVENODE_COMPONENT_X);
        curves[1] = GetAnimCurve(node->LclTranslation, layer, FBXSDK_CURVENODE_COMPONENT_Y);
        curves[2] = GetAnimCurve(node->LclTranslation, layer, FBXSDK_CURVENODE_COMPONENT_Z);
        curves[3] = GetAnimCurve(node->LclRotation, layer, FBXSDK_CURVENODE_COMPONENT_X);
        curves[4] = GetAnimCurve(node->LclRotation, layer, FBXSDK_CURVENODE_COMPONENT_Y);
        curves[5] = GetAnimCurve(node->LclRotation, layer, FBXSDK_CURVENODE_COMPONENT_Z);
    }
}

void AnimationBake::WritePlannedKeys(FbxAnimLayer* layer, u32 index, bool first, bool last)
{
    MakeCurves(layer);
    for (PlannedNode& planned : plan_) {
        if (!planned.bone) {
            LogPrintf(kLogConsole, "Nothing bone. %s", planned.node->GetName());
            continue;
        }
        if (planned.c != -1)
            continue;
        FbxAnimCurve** curves = planned.curves;
        // A null curve is skipped here and at the end, so begin and end calls stay paired.
        if (first)
            for (FbxAnimCurve* curve : {curves[0], curves[3], curves[1], curves[4], curves[2], curves[5]})
                if (curve)
                    curve->KeyModifyBegin();
        // The range covers one frame: index 5 passes 5 and 6. Without a track the curves are still
        // opened and closed.
        if (planned.track)
            WriteTrackKeys(curves, *planned.track, index, index + 1);
        // A one-frame motion has both flags set and opens, writes and closes in one call.
        if (last)
            for (FbxAnimCurve* curve : {curves[0], curves[3], curves[1], curves[4], curves[2], curves[5]})
                if (curve)
                    curve->KeyModifyEnd();
    }
}

} // namespace VELMORA
