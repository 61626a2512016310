/*
 * Turns the roles found for each bone into one humanType number, and holds the accessors through
 * which the passes reach a bone's per-kind level and match mode. A model run names every bone
 * first, then lets the chain passes clear roles the hierarchy does not support, and numbers what
 * is left. The order matters: the chain passes read the levels of other bones, and the numbering
 * reads levels they may still clear.
 */
#include "model/humanoid/HumanoidClassification.h"

#include <string_view>

#include "model/humanoid/HumanoidPasses.h"
#include "model/records/MMDBone.h"
#include "model/records/MMDModel.h"

namespace VELMORA {

namespace {

constexpr i32 kLeft = 1;

// A template so that the const and the mutable HumanLevel share one switch; the reference it
// returns is const for a const bone.
template <typename Bone>
auto& LevelField(Bone& bone, HumanKind kind)
{
    switch (kind) {
    case HumanKind::kBody:
        return bone.bodyBoneType;
    case HumanKind::kArm:
        return bone.armBoneType;
    case HumanKind::kLeg:
        return bone.legBoneType;
    case HumanKind::kHand:
        return bone.handBoneType;
    case HumanKind::kHead:
        break;
    }
    return bone.headBoneType;
}

bool IsJawName(const StringW& name)
{
    const std::u16string_view n(name.CStr(), name.Length());
    return n == u"アゴ" || n == u"あご" || n == u"顎";
}

} // namespace

i32 MaxHumanLevel(HumanKind kind)
{
    switch (kind) {
    case HumanKind::kArm:
    case HumanKind::kLeg:
        return 5;
    case HumanKind::kBody:
    case HumanKind::kHand:
        return 4;
    case HumanKind::kHead:
        break;
    }
    return 3;
}

i8& HumanLevel(MMDBone& bone, HumanKind kind)
{
    return LevelField(bone, kind);
}

i32 HumanLevel(const MMDBone& bone, HumanKind kind)
{
    return LevelField(bone, kind);
}

i8& HumanMatchMode(MMDBone& bone, HumanKind kind)
{
    switch (kind) {
    case HumanKind::kBody:
        return bone.bodyMatchMode;
    case HumanKind::kArm:
        return bone.armMatchMode;
    case HumanKind::kLeg:
        return bone.legMatchMode;
    case HumanKind::kHand:
        return bone.handMatchMode;
    case HumanKind::kHead:
        break;
    }
    return bone.headMatchMode;
}

// The level is zeroed before the loop, which also looks at `kind` itself. Body is not in
// kChainKinds, so a body type alone does not keep the side.
void ClearHumanKind(MMDBone& bone, HumanKind kind)
{
    HumanLevel(bone, kind) = 0;
    HumanMatchMode(bone, kind) = 0;
    if (kind == HumanKind::kHand)
        bone.finger = 0;
    for (HumanKind other : kChainKinds)
        if (HumanLevel(bone, other) != 0)
            return;
    bone.side = 0;
}

// A chain pass run from here builds its child tables for this one bone, so for a whole model
// ClassifyHumanoidBones is the cheaper way.
void MMDBone::SetupHumanoid(i32 pass, u32 thumbOption)
{
    switch (pass) {
    case 0:
        ClassifyBoneByName(*this, thumbOption);
        break;
    case 2:
    case 3:
    case 4:
        RunHumanoidChainPass(*this, pass);
        break;
    default:
        break;
    }
}

// The first kind that fits wins, so a left wrist with arm level 5 and hand level 1 becomes 18.
// When nothing fits, humanType keeps its earlier value.
void MMDBone::ComputeHumanType()
{
    // Any side other than 1 takes the right-hand numbers.
    const bool left = side == kLeft;
    if (bodyBoneType >= 1 && bodyBoneType <= 4) {
        constexpr i32 kBody[] = {1, 8, 9, 10};
        humanType = kBody[bodyBoneType - 1];
        return;
    }
    if (legBoneType >= 2 && legBoneType <= 5) {
        constexpr i32 kLeftLeg[] = {2, 4, 6, 20};
        constexpr i32 kRightLeg[] = {3, 5, 7, 21};
        humanType = (left ? kLeftLeg : kRightLeg)[legBoneType - 2];
        return;
    }
    if (armBoneType >= 2 && armBoneType <= 5) {
        constexpr i32 kLeftArm[] = {12, 14, 16, 18};
        constexpr i32 kRightArm[] = {13, 15, 17, 19};
        humanType = (left ? kLeftArm : kRightArm)[armBoneType - 2];
        return;
    }
    // Left finger 2 at level 3 gives 3 + 23 + 3 * 1 = 29.
    if (handBoneType >= 2 && handBoneType <= 4) {
        // Three joints per finger, thumb first; left hand 25..39, right 40..54.
        if (finger >= 1 && finger <= 5)
            humanType = handBoneType + (left ? 23 : 38) + 3 * (finger - 1);
        return;
    }
    if (headBoneType == 2) {
        humanType = 11;
        return;
    }
    if (headBoneType == 3) {
        humanType = left ? 22 : 23;
        return;
    }
    if (IsJawName(nameJp))
        humanType = 24;
}

void ClassifyHumanoidBones(MMDModel& model, u32 thumbOption)
{
    for (const std::shared_ptr<MMDBone>& bone : model.sortedBones)
        bone->SetupHumanoid(0, thumbOption);
    // Pass 1 does nothing; the chain passes share their tables per pass.
    for (i32 pass = 2; pass <= 4; ++pass)
        RunHumanoidChainPass(model, pass);
    for (const std::shared_ptr<MMDBone>& bone : model.sortedBones)
        bone->ComputeHumanType();
}

} // namespace VELMORA
