/*
 * Gives the file bones their romanized names, export numbers, evaluation places and node names,
 * then handles the generated root, character bone and thumb bones; a separate helper opens a gap
 * in the evaluation order.
 */
#include "config/XMLConfig.h"
#include "model/records/MMDBone.h"
#include "model/records/MMDModel.h"
#include "prepare/ExportNames.h"
#include "prepare/GeneratedBones.h"
#include "prepare/MecabNames.h"

namespace VELMORA {

void PrepareBoneNames(MMDModel& model, const XMLConfig& config)
{
    // The generated root and the character bone come first in the
    // evaluation order.
    const i32 shift = (HasGeneratedRoot(model) ? 1 : 0) + (config.globalSettings.dummyCharBoneFlag ? 1 : 0);
    NameReading reading{"bone"};
    for (u32 i = 0; i < model.bones.Count(); ++i) {
        MMDBone& bone = *model.bones[i];
        bone.translatedName = RomanizeBoneName(bone.nameJp, config, &reading);
        bone.exportBoneID = static_cast<i32>(i);
        // With both the generated root and the character bone present the shift is 2, so original
        // place 0 becomes 2.
        bone.sortedBoneID = bone.originalSortedBoneID + shift;
        FinalizeBoneNodeName(bone, config);
    }
    NameGeneratedRoot(model, config);
    MakeCharBone(model, config);
    MakeThumbBones(model, config);
}

void ShiftSortedBoneIds(MMDModel& model, i32 n)
{
    const auto shift = [n](MMDBone* bone) {
        // For n = 3, place 2 stays and 3 becomes 4; absent bones are skipped.
        if (bone && bone->sortedBoneID >= n)
            ++bone->sortedBoneID;
    };
    for (const std::shared_ptr<MMDBone>& bone : model.bones)
        shift(bone.get());
    shift(model.leftThumb0MBone.get());
    shift(model.rightThumb0MBone.get());
}

} // namespace VELMORA
