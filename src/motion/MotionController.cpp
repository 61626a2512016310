/*
 * Binds the tracks of one motion to a model's bones and morphs once, in the constructor, and then
 * writes the pose of any requested frame straight into those records. Update walks the two binding
 * lists and, when the setting asks for it, hands over to UpdateIKSwitches. Tracks that hold one
 * value skip key evaluation; the others carry a key index from call to call. The IK switches are
 * carried along as well, so moving forward merges just the newly passed frames, while going back
 * rebuilds the state from the first one.
 */
#include "motion/MotionController.h"

#include <cmath>

#include "config/XMLConfig.h"
#include "foundation/Log.h"
#include "model/records/MMDBone.h"
#include "model/records/MMDIK.h"
#include "model/records/MMDModel.h"
#include "model/records/MMDMorph.h"
#include "model/physics/MMDRigidBody.h"

namespace VELMORA {

namespace {

void SetSlot(PoseValue& slot, const f32* value, bool identity)
{
    for (int c = 0; c < 4; ++c)
        slot.value[c] = value[c];
    slot.identity = identity ? 1 : 0;
}

} // namespace

MotionController::MotionController(const XMLConfig& configuration, MMDModel* model_, const VMDMotion* motion_)
    : model(model_), motion(motion_)
{
    supportVMDIKDisabled = configuration.globalSettings.supportVMDIKDisabled != 0 ? 1 : 0;
    supportVMDPhysicsDisabled = configuration.globalSettings.supportVMDPhysicsDisabled != 0 ? 1 : 0;
    if (!model || !motion)
        return;

    // The bindings keep raw pointers to the records and to the motion's own tracks, so neither may
    // be moved or freed while the controller is in use.
    boneBindings.Reserve(motion->boneMotions.Count());
    for (const VMDBoneMotion& keys : motion->boneMotions) {
        const StringW name = keys.name.ToString();
        if (auto bone = model->FindBone(name, keys.fullLength)) {
            BoneBinding binding{bone.get(), &keys};
            binding.constant = keys.HoldsConstant(binding.held) ? 1 : 0;
            boneBindings.PushBack(binding);
        }
        else
            LogPrintfW(kLogConsole, u"MotionController: Not found bone. %s", name.CStr());
    }
    morphBindings.Reserve(motion->morphMotions.Count());
    for (const VMDMorphMotion& keys : motion->morphMotions) {
        const StringW name = keys.name.ToString();
        if (auto morph = model->FindMorph(name, keys.fullLength)) {
            MorphBinding binding{morph.get(), &keys};
            binding.constant = keys.HoldsConstant(binding.held) ? 1 : 0;
            morphBindings.PushBack(binding);
        }
        else
            LogPrintfW(kLogConsole, u"MotionController: Not found morph. %s", name.CStr());
    }
}

void MotionController::Update(f64 t)
{
    if (!model || !motion)
        return;
    // Written as a negated test so that NaN, which fails every comparison, also becomes 0; `t < 0`
    // would let it through to the key search.
    if (!(t >= 0))
        t = 0;
    if (t > static_cast<f64>(motion->maxFrame))
        t = static_cast<f64>(motion->maxFrame);

    for (BoneBinding& binding : boneBindings) {
        // Most tracks of a motion hold one pose: their sample is kept.
        VMDBoneSample sample;
        if (binding.constant)
            sample = binding.held;
        else
            binding.keys->Evaluate(t, sample, binding.nextKey);
        MMDBone& bone = *binding.bone;
        MMDRigidBody* body = bone.dynamicRigidBody;
        // The motion has no say over a body marked freezeListed: its frozen flag stays as it was
        // set elsewhere.
        if (supportVMDPhysicsDisabled && body && !body->freezeListed)
            body->frozen = sample.physicsOff;
        const f32* p = sample.position;
        SetSlot(bone.motionTranslation, p, p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 0);
        const f32* r = sample.rotation;
        // The comparison is exact: (0, 0, 0, 1) sets the flag, while (0, 0, 0, -1) is stored as an
        // ordinary value.
        SetSlot(bone.motionRotation, r, r[0] == 0 && r[1] == 0 && r[2] == 0 && r[3] == 1);
        bone.hasMotion = 1;
    }

    for (MorphBinding& binding : morphBindings) {
        f32 weight = binding.held;
        if (!binding.constant)
            binding.keys->Evaluate(t, weight, binding.nextKey);
        binding.morph->weight = weight;
    }

    if (supportVMDIKDisabled)
        UpdateIKSwitches(t);
}

void MotionController::UpdateIKSwitches(f64 t)
{
    const Array<VMDShowIKFrame>& frames = motion->showIKFrames;
    const u32 walked = CountShowIKFramesAt(frames, t);
    if (walked == 0)
        return;
    ikChanged_.clear();
    // A state cannot be unmerged, so a step back starts over: with 5 frames merged and 3 wanted,
    // frame 0 is loaded and frames 1 and 2 are merged again. Every entry then counts as changed,
    // because the chains still hold the later switches.
    if (walked < ikFramesMerged_ || ikFramesMerged_ == 0) {
        ikSwitches_.Start(frames[0]);
        ikFramesMerged_ = 1;
        ikChains_.clear();
        ikLastEntry_.clear();
        for (u32 i = 0; i < ikSwitches_.State().states.Count(); ++i)
            ikChanged_.push_back(i);
    }
    for (; ikFramesMerged_ < walked; ++ikFramesMerged_)
        ikSwitches_.Merge(frames[ikFramesMerged_], &ikChanged_);

    // Entries are only ever appended to the state, so the chains found for
    // the earlier ones still hold. Written entry by entry in state order,
    // the last entry naming a chain would decide it; only that entry's
    // switch is written here.
    const Array<VMDIKState>& states = ikSwitches_.State().states;
    for (const u32 i : ikChanged_) {
        // Chains are looked up in state order up to i, and a failed lookup is stored as null, so
        // that ikChains_ and the state share their indices.
        while (ikChains_.size() <= i) {
            const VMDIKState& state = states[static_cast<u32>(ikChains_.size())];
            auto bone = model->FindBone(state.name.ToString(), state.fullLength);
            ikChains_.push_back(bone ? bone->ik.get() : nullptr);
        }
        MMDIK* chain = ikChains_[i];
        if (!chain)
            continue;
        u32& last = ikLastEntry_.try_emplace(chain, i).first->second;
        if (i > last)
            last = i;
        // If entries 0 and 3 name one chain, a change to entry 0 alone is dropped here, since
        // entry 3 decides.
        if (i == last)
            chain->disabled = states[i].enabled == 0 ? 1 : 0;
    }
}

} // namespace VELMORA
