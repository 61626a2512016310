#include <gtest/gtest.h>

#include "model/records/MMDBone.h"
#include "model/records/MMDModel.h"
#include "model/PoseFixture.h"

namespace VELMORA {
namespace {

u64 WalkSum(const MMDBone& bone)
{
    u64 sum = 0;
    for (const MMDBone* b = &bone; b; b = b->parent)
        sum += b->changeCounter;
    return sum;
}

void ExpectSumsOfTheWalk(PoseModel& m, const char* when)
{
    for (const auto& bone : m.model->bones)
        ASSERT_EQ(bone->GetUpdateCount(), WalkSum(*bone)) << when << ", bone " << bone->index;
    ASSERT_EQ(m.model->rootBone->GetUpdateCount(), WalkSum(*m.model->rootBone)) << when;
}

// A small deterministic generator for the bump pattern.
struct Lcg {
    u32 state = 12345;
    u32 Next(u32 bound)
    {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % bound;
    }
};

TEST(BoneChainSums, EveryBoneSumsItsChainThroughStepsResetsAndTreeChanges)
{
    PoseModel m(kPmx);
    Lcg random;
    // A trunk deeper than a walk is worth, with branches anywhere on it.
    constexpr u32 kTrunk = BoneChainSums::kWalkedDepth + 6;
    for (u32 i = 0; i < kTrunk + 40; ++i)
        m.Add({0, static_cast<f32>(i), 0}, i < kTrunk ? static_cast<i32>(i) - 1 : static_cast<i32>(random.Next(i)));
    MMDBone outsider(m.model.get()); // a parent that is no bone of the model
    auto bumpSome = [&](u32 count) {
        for (u32 k = 0; k < count; ++k) {
            const u32 pick = random.Next(m.model->bones.Count() + 1);
            (pick == m.model->bones.Count() ? *m.model->rootBone : m[pick]).BumpCounters();
        }
    };

    bumpSome(200);
    ExpectSumsOfTheWalk(m, "after steps");
    for (u32 i = 0; i < m.model->bones.Count(); i += 3)
        m[i].ResetPose();
    m.model->rootBone->ResetPose();
    ExpectSumsOfTheWalk(m, "after some resets");
    bumpSome(100);

    // A parent listed after its child, a bone moved under another branch,
    // and a counter written behind the index's back: each seen on its own
    // bone first.
    // (Bones added later never parent earlier ones, so the last two are
    // childless once the last has moved.)
    MMDBone& last = m[kTrunk + 39];
    MMDBone& beforeLast = m[kTrunk + 38];
    last.parent = &m[kTrunk - 1];
    EXPECT_EQ(last.GetUpdateCount(), WalkSum(last));
    beforeLast.parent = &last;
    EXPECT_EQ(beforeLast.GetUpdateCount(), WalkSum(beforeLast));
    ExpectSumsOfTheWalk(m, "after a move");
    m[7].changeCounter += 9;
    EXPECT_EQ(m[7].GetUpdateCount(), WalkSum(m[7]));
    ExpectSumsOfTheWalk(m, "after a written counter");
    m[9].changeCounter = 4;
    m[9].ResetPose();
    ExpectSumsOfTheWalk(m, "after a written counter was reset");
    m.Add({0, 50, 0}, 12).BumpCounters();
    bumpSome(100);
    ExpectSumsOfTheWalk(m, "after a bone was added");

    // Outside the tour: under a bone of no model.
    m[kTrunk + 20].parent = &outsider;
    outsider.changeCounter = 3;
    m[kTrunk + 20].BumpCounters();
    bumpSome(100);
    ExpectSumsOfTheWalk(m, "with a subtree under an outsider");
    for (const auto& bone : m.model->sortedBones)
        bone->ResetPose();
    m.model->rootBone->ResetPose();
    for (const auto& bone : m.model->bones) {
        if (WalkSum(*bone) == 0) {
            EXPECT_EQ(bone->GetUpdateCount(), 0u) << bone->index;
        }
    }
}

TEST(BoneChainSums, AChainAsDeepAsAPmdAllowsSumsEachLevel)
{
    PoseModel m(kPmx);
    constexpr u32 kDepth = 65535;
    for (u32 i = 0; i < kDepth; ++i)
        m.Add({0, 0.001f * static_cast<f32>(i), 0}, static_cast<i32>(i) - 1);
    // Every level steps once: the sum at level i is i + 1.
    for (const auto& bone : m.model->bones)
        bone->BumpCounters();
    for (u32 i = 0; i < kDepth; i += 997)
        ASSERT_EQ(m[i].GetUpdateCount(), i + 1u) << i;
    m[kDepth / 2].BumpCounters();
    EXPECT_EQ(m[kDepth - 1].GetUpdateCount(), kDepth + 1u);
    EXPECT_EQ(m[kDepth / 2 - 1].GetUpdateCount(), kDepth / 2);
    // The world at the bottom is the one a recompute from the top gives.
    m[0].composedRotation = Rotation(AxisAngle(0, 0, 1, 0.5f));
    m[0].BumpCounters();
    btTransform eager = m.model->rootBone->GetWorldTransform();
    for (const auto& bone : m.model->bones)
        eager = eager * bone->GetLocalTransform();
    const btTransform lazy = m[kDepth - 1].GetWorldTransform();
    EXPECT_EQ(lazy.getOrigin(), eager.getOrigin());
}

} // namespace
} // namespace VELMORA
