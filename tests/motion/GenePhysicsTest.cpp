#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "model/physics/MMDRigidBody.h"
#include "model/PoseFixture.h"
#include "motion/GeneFrames.h"

namespace VELMORA {
namespace {

constexpr u32 kFrames = 300;

std::string Utf8(const StringW& s) { return std::string(ToUtf8(s).CStr()); }

// True when the bone or one of its ancestors is moved by a simulated body.
bool DrivenByPhysics(const MMDBone& bone)
{
    for (const MMDBone* b = &bone; b; b = b->parent)
        if (b->dynamicRigidBody && b->dynamicRigidBody->mode != 0 && !b->dynamicRigidBody->freezeListed)
            return true;
    return false;
}

class GenePhysics : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!GeneFrames::DataPresent())
            GTEST_SKIP() << "test data not present";
    }
};

// Hair and skirt stay on their bones through a whole dance, and the bones
// that bodies only follow are the same as without physics.
TEST_F(GenePhysics, BodiesKeepTheirBonesAndLeaveTheRestAlone)
{
    GeneFrames on, off;
    ASSERT_TRUE(on.Load(true));
    ASSERT_TRUE(off.Load(false));
    MMDModel& model = *on.model;
    ASSERT_EQ(model.bones.Count(), off.model->bones.Count());

    // Bones that physics moves, and the bones physics must leave alone:
    // every other bone evaluated before physics (head, arms, legs).
    std::vector<u32> driven, others;
    for (u32 i = 0; i < model.bones.Count(); ++i) {
        const MMDBone& bone = *model.bones[i];
        if (DrivenByPhysics(bone))
            driven.push_back(i);
        else if (!(bone.flags & kBoneTransformAfterPhysics))
            others.push_back(i);
    }
    ASSERT_FALSE(driven.empty());
    u32 kinematicBodies = 0;
    for (u32 i : others)
        kinematicBodies += model.bones[i]->hasKinematicRigidBody;
    EXPECT_GT(kinematicBodies, 10u);
    for (const char16_t* name : {u"頭", u"左腕", u"右腕", u"左ひじ", u"右ひじ", u"左足", u"右足", u"左ひざ", u"右ひざ"}) {
        bool found = false;
        for (u32 i : others)
            found = found || model.bones[i]->nameJp == StringW(name);
        EXPECT_TRUE(found) << Utf8(StringW(name));
    }

    // Several hair and cloak bones sit almost on their parent (under 0.01
    // units): for those the distance gained is measured instead of a ratio.
    f64 worst = 0, worstGap = 0;
    std::string worstAt, worstGapAt;
    u32 nonFinite = 0, othersDiffer = 0;
    for (u32 f = 0; f < kFrames; ++f) {
        on.Frame(f);
        off.Frame(f);
        for (const std::shared_ptr<MMDBone>& bone : model.bones)
            nonFinite += IsFinite(bone->GetWorldTransform()) ? 0 : 1;
        for (u32 i : driven) {
            MMDBone& bone = *model.bones[i];
            if (!bone.parent)
                continue;
            const f64 rest = bone.offsetFromParent.length();
            const f64 now = (bone.GetWorldTransform().getOrigin() - bone.parent->GetWorldTransform().getOrigin()).length();
            const std::string at = Utf8(bone.nameJp) + " at frame " + std::to_string(f);
            if (rest >= 0.01 && now / rest > worst) {
                worst = now / rest;
                worstAt = at;
            } else if (rest < 0.01 && now - rest > worstGap) {
                worstGap = now - rest;
                worstGapAt = at;
            }
        }
        for (u32 i : others)
            othersDiffer += SameBits(model.bones[i]->GetWorldTransform(), off.model->bones[i]->GetWorldTransform()) ? 0 : 1;
    }
    std::printf("Gene, 26_mortifying, %u frames: %zu physics-driven bones, largest stretch %.4f (%s); "
                "bones on their parent moved off it by at most %.4f units (%s); %zu bones left to the motion\n",
                kFrames, driven.size(), worst, worstAt.c_str(), worstGap, worstGapAt.c_str(), others.size());
    EXPECT_EQ(nonFinite, 0u);
    EXPECT_LE(worst, 1.5) << worstAt;
    EXPECT_LE(worstGap, 0.1) << worstGapAt; // half a percent of Gene's height
    EXPECT_EQ(othersDiffer, 0u);
}

// Without physics the frame update is the plain pose evaluation with IK,
// the after-physics bones included.
TEST_F(GenePhysics, PhysicsOffGivesThePoseWithIK)
{
    GeneFrames run, plain;
    ASSERT_TRUE(run.Load(false));
    ASSERT_TRUE(plain.Load(false));
    ASSERT_EQ(run.model->physicsEnabled, 0);
    ASSERT_EQ(run.model->ikEnabled, 1);
    MMDModel& model = *plain.model;
    u32 afterPhysics = 0;
    for (const std::shared_ptr<MMDBone>& bone : model.bones)
        afterPhysics += (bone->flags & kBoneTransformAfterPhysics) ? 1 : 0;
    ASSERT_GT(afterPhysics, 0u);

    u32 differs = 0, movedAfterPhysics = 0;
    std::vector<btTransform> rest;
    for (const std::shared_ptr<MMDBone>& bone : model.bones)
        rest.push_back(bone->GetWorldTransform());
    for (u32 f = 0; f < kFrames; ++f) {
        run.Frame(f);
        // The same sub-step times as the frame update.
        for (u32 s = 0; s < plain.rate.subSteps; ++s) {
            const f64 t = f == 0 ? 0.0 : f - 1.0 + (s + 1.0) / plain.rate.subSteps;
            ClearAllMotion(model);
            plain.controller->Update(t);
            EvaluateFrame(model);
        }
        for (u32 i = 0; i < model.bones.Count(); ++i) {
            MMDBone& bone = *model.bones[i];
            differs += SameBits(run.model->bones[i]->GetWorldTransform(), bone.GetWorldTransform()) ? 0 : 1;
            if ((bone.flags & kBoneTransformAfterPhysics) && !SameBits(rest[i], bone.GetWorldTransform()))
                ++movedAfterPhysics;
        }
    }
    EXPECT_EQ(differs, 0u);
    EXPECT_GT(movedAfterPhysics, 0u);
}

// The same model, motion and binary give the same bones bit for bit.
TEST_F(GenePhysics, TwoRunsInOneProcessAgreeBitForBit)
{
    std::vector<u64> first, second;
    for (std::vector<u64>* hashes : {&first, &second}) {
        GeneFrames run;
        ASSERT_TRUE(run.Load(true));
        for (u32 f = 0; f < 120; ++f) {
            run.Frame(f);
            hashes->push_back(HashBoneWorlds(*run.model));
        }
    }
    EXPECT_EQ(first, second);
}

} // namespace
} // namespace VELMORA
