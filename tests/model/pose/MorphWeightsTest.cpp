/*
 * Checks how morph weights reach bones and other morphs. A two-bone PMX model gets its morphs from
 * the helpers, which return references through which the tests set weights; UpdateMorphs then
 * spreads group weights and writes bone morphs into the bones' morph slots. Tests read those slots
 * directly or carry them through ComposeMotion and the bone passes to a world position. Weights
 * must be set before UpdateMorphs runs, and group targets rely on morph indices following the
 * order of adding.
 */
#include <memory>

#include <gtest/gtest.h>

#include "model/records/MMDMorph.h"
#include "model/PoseFixture.h"

namespace VELMORA {
namespace {

constexpr f32 kPi = 3.1415927f;

class MorphWeights : public ::testing::Test {
protected:
    void SetUp() override
    {
        m.Add({0, 1, 0});
        m.Add({0, 2, 0}, 0);
    }

    // The reference stays valid while more morphs are added, because the list holds shared
    // pointers and the morph itself does not move.
    MMDMorph& AddMorph(u32 kind)
    {
        auto morph = std::make_shared<MMDMorph>(m.model.get());
        // Counted before the push, so the index equals the slot the morph is about to take.
        morph->index = static_cast<i32>(m.model->morphs.Count());
        morph->morphType = kind;
        m.model->morphs.PushBack(morph);
        return *morph;
    }

    MMDMorph& AddBoneMorph(i32 bone, const btVector3& t, const btQuaternion& q)
    {
        MMDMorph& morph = AddMorph(MMDMorph::kBone);
        morph.targetIndices.PushBack(bone);
        morph.offsets.PushBack(t);
        morph.rotations.PushBack(q);
        return morph;
    }

    MMDMorph& AddGroup(std::initializer_list<std::pair<i32, f32>> targets)
    {
        MMDMorph& morph = AddMorph(MMDMorph::kGroup);
        for (const auto& [target, factor] : targets) {
            morph.targetIndices.PushBack(target);
            morph.groupWeights.PushBack(factor);
        }
        return morph;
    }

    static btVector3 MorphTranslation(const MMDBone& bone)
    {
        return btVector3(bone.morphTranslation.value[0], bone.morphTranslation.value[1], bone.morphTranslation.value[2]);
    }

    void ComposeAndRun()
    {
        for (const auto& bone : m.model->sortedBones)
            bone->ComposeMotion();
        RunBonePasses(*m.model);
    }

    PoseModel m{kPmx};
};

TEST_F(MorphWeights, GroupsPassTheirWeightToTheirDirectTargets)
{
    // These take indices 0 to 7, so the first group becomes morph 8 and the outer one morph 9.
    for (u32 i = 0; i < 8; ++i)
        AddMorph(MMDMorph::kVertex);
    // At weight 0.5 morph 7 receives 0.5 * 0.4 = 0.2 and morph 3 receives 0.5 * 1.0; target 99
    // names no morph and has to be passed over.
    MMDMorph& group = AddGroup({{7, 0.4f}, {3, 1.0f}, {99, 1.0f}});
    MMDMorph& outer = AddGroup({{8, 1.0f}});
    group.weight = 0.5f;
    outer.weight = 1.0f;
    m.model->morphs[7]->groupWeight = 5; // stale from the last frame
    m.model->UpdateMorphs();
    EXPECT_FLOAT_EQ(m.model->morphs[7]->groupWeight, 0.2f);
    EXPECT_FLOAT_EQ(m.model->morphs[3]->groupWeight, 0.5f);
    // A group inside a group receives a weight but passes nothing on.
    EXPECT_FLOAT_EQ(group.groupWeight, 1.0f);
    EXPECT_FLOAT_EQ(m.model->morphs[0]->groupWeight, 0.0f);
}

TEST_F(MorphWeights, BoneMorphsApplyAtTheirWeightPlusTheGroupWeight)
{
    const btQuaternion q(btVector3(0, 0, 1), kPi / 2);
    MMDMorph& morph = AddBoneMorph(1, {2, 0, 4}, q);
    MMDMorph& group = AddGroup({{0, 0.4f}});
    // The effective weight is 0.3 + 0.5 * 0.4 = 0.5, which halves (2, 0, 4) to (1, 0, 2) and the
    // quarter turn to 45 degrees.
    morph.weight = 0.3f;
    group.weight = 0.5f;
    m.model->UpdateMorphs();
    MMDBone& bone = m[1];
    EXPECT_EQ(bone.hasMotion, 1);
    ExpectNear(MorphTranslation(bone), {1, 0, 2});
    ExpectRotation(AsQuaternion(bone.morphRotation), btQuaternion(btVector3(0, 0, 1), kPi / 4));
    EXPECT_EQ(m[0].hasMotion, 0);

    // The bone-morph slots feed the composed pose.
    ComposeAndRun();
    // Bone 1 rests at (0, 2, 0) in model space, and its slot adds (1, 0, 2).
    ExpectNear(bone.GetWorldTransform().getOrigin(), {1, 2, 2});
}

TEST_F(MorphWeights, WeightOneIsExactAndWeightZeroDoesNothing)
{
    // The squares sum to 1 (0.01 + 0.04 + 0.09 + 0.86), so q can be compared without normalizing.
    const btQuaternion q(0.1f, 0.2f, 0.3f, 0.9273618f);
    MMDMorph& morph = AddBoneMorph(0, {1, 2, 3}, q);
    morph.weight = 0;
    m.model->UpdateMorphs();
    EXPECT_EQ(m[0].hasMotion, 0);
    EXPECT_EQ(m[0].morphTranslation.identity + m[0].morphRotation.identity, 2);

    morph.weight = 1;
    m.model->UpdateMorphs();
    EXPECT_EQ(MorphTranslation(m[0]), btVector3(1, 2, 3));
    ExpectRotation(AsQuaternion(m[0].morphRotation), q, 1e-6f);

    // Two morphs on one bone add up.
    AddBoneMorph(0, {1, 0, 0}, btQuaternion::getIdentity()).weight = 1;
    // Empties the slots filled by the previous update, so the sum is (1, 2, 3) + (1, 0, 0) alone.
    m[0].ClearMotion();
    m.model->UpdateMorphs();
    EXPECT_EQ(MorphTranslation(m[0]), btVector3(2, 2, 3));
}

TEST_F(MorphWeights, BoneMorphsOffLeaveTheBonesAlone)
{
    AddBoneMorph(0, {1, 2, 3}, btQuaternion(btVector3(1, 0, 0), 1)).weight = 1;
    m.model->settings.boneMorphFlag = 0;
    m.model->UpdateMorphs();
    EXPECT_EQ(m[0].hasMotion, 0);
    EXPECT_EQ(m[0].morphTranslation.identity + m[0].morphRotation.identity, 2);
}

// hasMotion records that a morph touched the bone, while identity records whether the slot still
// has no effect; a zero translation changes only the first.
TEST_F(MorphWeights, AddBoneTranslationMarksTheBoneEvenForZero)
{
    MMDBone& bone = m[0];
    MMDMorph::AddBoneTranslation(bone, btVector3(0, 0, 0));
    EXPECT_EQ(bone.hasMotion, 1);
    EXPECT_EQ(bone.morphTranslation.identity, 1);
    MMDMorph::AddBoneTranslation(bone, btVector3(1, 0, 0));
    MMDMorph::AddBoneTranslation(bone, btVector3(0, 2, 0));
    EXPECT_EQ(bone.morphTranslation.identity, 0);
    EXPECT_EQ(MorphTranslation(bone), btVector3(1, 2, 0));
}

TEST_F(MorphWeights, PmdModelsSkipTheBaseSkin)
{
    m.model->fileType = kPmd;
    // A bone morph stands in for the base skin here because a run of it would show up at once as
    // motion on bone 0.
    MMDMorph& base = AddBoneMorph(0, {1, 0, 0}, btQuaternion::getIdentity());
    m.model->baseMorph = m.model->morphs[0];
    base.weight = 1;
    AddBoneMorph(1, {0, 1, 0}, btQuaternion::getIdentity()).weight = 1;
    m.model->UpdateMorphs();
    EXPECT_EQ(m[0].hasMotion, 0);
    EXPECT_EQ(m[1].hasMotion, 1);
}

} // namespace
} // namespace VELMORA
