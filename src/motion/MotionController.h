#pragma once

#include <unordered_map>
#include <vector>

#include "foundation/Array.h"
#include "foundation/Types.h"
#include "motion/IKSwitchState.h"
#include "motion/VMDMotion.h"

namespace VELMORA {

class MMDBone;
class MMDIK;
class MMDModel;
class MMDMorph;
class XMLConfig;

// Poses a model from one motion at any (fractional) frame: the bound bones'
// motion translation and rotation, the bound morphs' weights, the physics-off
// switch of the bones' simulated bodies and the IK chains' on/off switches.
// Made per motion by the bake; the model and the motion outlive it and do not
// change while it exists.
class MotionController {
public:
    struct BoneBinding {
        MMDBone* bone = nullptr;
        const VMDBoneMotion* keys = nullptr;
        u32 nextKey = 0; // where the last key search ended
        u8 constant = 0; // every frame gives `held`
        VMDBoneSample held{};
    };
    struct MorphBinding {
        MMDMorph* morph = nullptr;
        const VMDMorphMotion* keys = nullptr;
        u32 nextKey = 0;
        u8 constant = 0;
        f32 held = 0;
    };

    // Binds every bone and morph motion to the model's record of that name
    // (a name that filled its 15-byte field also binds by prefix); each name
    // without a record is logged. Null model or motion: nothing is bound and
    // Update does nothing.
    MotionController(const XMLConfig& configuration, MMDModel* model, const VMDMotion* motion);

    // Poses the model at frame t, clamped to 0 .. the motion's maxFrame.
    void Update(f64 t);

    MMDModel* model = nullptr;
    const VMDMotion* motion = nullptr;
    u8 supportVMDIKDisabled = 0;
    u8 supportVMDPhysicsDisabled = 0;
    Array<BoneBinding> boneBindings;
    Array<MorphBinding> morphBindings;

private:
    void UpdateIKSwitches(f64 t);

    // The IK switch state of the first `ikFramesMerged_` show-IK frames: the
    // bake asks frame after frame, and the state changes only where a frame
    // is passed, so it is merged on from where it stood, and only the
    // entries a passed frame changed are written to their chains.
    IKSwitchState ikSwitches_;
    u32 ikFramesMerged_ = 0;
    std::vector<MMDIK*> ikChains_; // per state entry; null: no bone or no chain
    // Per chain the last entry naming it, whose switch is the one in force.
    std::unordered_map<MMDIK*, u32> ikLastEntry_;
    std::vector<u32> ikChanged_;
};

} // namespace VELMORA
