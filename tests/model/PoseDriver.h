#pragma once

#include <memory>

#include "model/records/MMDBone.h"
#include "model/records/MMDIK.h"
#include "model/records/MMDModel.h"

namespace VELMORA {

// The bone passes of one frame without physics, as the model update runs
// them: PMD: a pass, every IK chain, then the pass for the bones IK moved;
// PMX: the pass before physics (chains solve inside it), then the
// after-physics pass.
inline void RunBonePasses(MMDModel& model)
{
    if (model.fileType == 1) {
        model.pmdAfterIKPass = 0;
        for (const auto& bone : model.sortedBones)
            bone->UpdateTransform();
        if (model.ikEnabled) {
            for (const auto& ik : model.iks)
                ik->Solve();
            model.pmdAfterIKPass = 1;
            for (const auto& bone : model.sortedBones)
                bone->UpdateTransform();
        }
    } else if (model.fileType == 2) {
        model.pmxAfterPhysicsPass = 0;
        for (const auto& bone : model.sortedBones)
            bone->UpdateTransform();
        model.pmxAfterPhysicsPass = 1;
        for (const auto& bone : model.sortedBones)
            bone->UpdateTransform();
    }
}

inline void ClearAllMotion(MMDModel& model)
{
    for (const auto& bone : model.sortedBones)
        bone->ClearMotion();
}

// A frame whose motion slots and morph weights the caller has set: morphs,
// composition, bone passes.
inline void EvaluateFrame(MMDModel& model)
{
    model.UpdateMorphs();
    for (const auto& bone : model.sortedBones)
        bone->ComposeMotion();
    RunBonePasses(model);
}

} // namespace VELMORA
