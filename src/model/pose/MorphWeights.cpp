/*
 * Turns morph weights into bone motion: every applied bone morph adds its scaled offset and turn
 * onto the morph slots of the bones it targets. For file type 2, group morphs first hand their
 * weight on to their targets, so a bone morph acts with its own weight plus what the groups gave
 * it. The bone slots accumulate and are not cleared here, so whoever starts a new pose must have
 * reset them before UpdateMorphs runs.
 */
#include "model/records/MMDMorph.h"

#include <cmath>

#include "model/records/MMDBone.h"
#include "model/records/MMDModel.h"
#include "model/pose/PoseMath.h"

namespace VELMORA {

namespace {

bool IsOne(f32 w)
{
    return std::fabs(w - 1.0f) < kPoseEpsilon;
}

// The product of two unit rotations is of unit length up to rounding;
// anything that is not (a slot built from unusable input) becomes the
// identity instead of NaN.
void NormaliseRotation(PoseValue& slot)
{
    const f32* v = slot.value;
    const f32 length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2] + v[3] * v[3]);
    // The negated comparison also catches a NaN length, which a plain "length <= epsilon" would
    // let through.
    if (!(length > kPoseEpsilon) || !std::isfinite(length)) {
        slot.SetIdentity();
        return;
    }
    for (f32& c : slot.value)
        c /= length;
}

} // namespace

void MMDModel::UpdateMorphs()
{
    if (fileType == 1) {
        for (const auto& morph : morphs)
            if (morph != baseMorph)
                morph->ApplyBone();
    } else if (fileType == 2) {
        // Cleared in a loop of its own because a group may target a morph anywhere in the list;
        // clearing inside the next loop would wipe shares already added.
        for (const auto& morph : morphs)
            morph->groupWeight = 0;
        for (const auto& morph : morphs)
            morph->ApplyGroup();
        for (const auto& morph : morphs)
            morph->ApplyBone();
    }
}

void MMDMorph::ApplyGroup()
{
    if (morphType != kGroup || !owner)
        return;
    const f32 w = weight;
    if (std::fabs(w) < kPoseEpsilon)
        return;
    const u32 morphCount = owner->morphs.Count();
    const u32 count = std::min(targetIndices.Count(), groupWeights.Count());
    for (u32 j = 0; j < count; ++j) {
        // A negative index becomes a huge unsigned value and fails the same bound check.
        const u32 target = static_cast<u32>(targetIndices[j]);
        if (target >= morphCount)
            continue;
        const f32 factor = groupWeights[j];
        // Shares add up over groups: weight 0.5 with factor 0.4 gives the target 0.2. Since w
        // leaves out groupWeight, a group reached through another group passes nothing further on.
        owner->morphs[target]->groupWeight += IsOne(w) ? factor : factor * w;
    }
}

void MMDMorph::ApplyBone()
{
    if (morphType != kBone || !owner || owner->settings.boneMorphFlag == 0)
        return;
    const f32 w = weight + groupWeight;
    if (std::fabs(w) < kPoseEpsilon)
        return;
    const bool one = IsOne(w);
    const u32 count = std::min({targetIndices.Count(), offsets.Count(), rotations.Count()});
    for (u32 j = 0; j < count; ++j) {
        const i32 index = targetIndices[j];
        if (static_cast<u32>(index) >= owner->bones.Count())
            continue;
        MMDBone& bone = *owner->bones[static_cast<u32>(index)];
        const btVector3& offset = offsets[j];
        AddBoneTranslation(bone, one ? offset : btVector3(offset.x() * w, offset.y() * w, offset.z() * w));
        const btQuaternion q = one ? rotations[j] : Slerp(btQuaternion::getIdentity(), rotations[j], w);
        bone.morphRotation.MultiplyInPlace(UsableRotation(RotationValue(q)));
        NormaliseRotation(bone.morphRotation);
        bone.hasMotion = 1;
    }
}

void MMDMorph::AddBoneTranslation(MMDBone& bone, const btVector3& t)
{
    bone.hasMotion = 1;
    if (t.x() == 0 && t.y() == 0 && t.z() == 0 && t.w() == 0)
        return;
    PoseValue& slot = bone.morphTranslation;
    // A flagged slot is replaced rather than added to, which also drops the flag; left set,
    // SumTranslations would skip the offset.
    if (slot.identity) {
        slot = PoseValue{{t.x(), t.y(), t.z(), t.w()}, 0};
        return;
    }
    slot.value[0] += t.x();
    slot.value[1] += t.y();
    slot.value[2] += t.z();
}

} // namespace VELMORA
