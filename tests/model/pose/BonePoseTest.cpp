/*
 * Drives bones through the pose passes and checks how motion, morph, IK and inheritance inputs
 * become a composed local pose and then a world transform, for PMD and PMX models. The tests build
 * a small model, write the bones' input slots by hand, run the passes or single updates, and
 * compare the result with hand-worked positions and angles. PMD worlds are stored during
 * evaluation, while PMX worlds are resolved when read. Several tests therefore plant an impossible
 * value in a stored slot to see whether it was recomputed. The later tests cover clearing and
 * resetting bone state, warm-up capture, and blending a physics pose with the previous one.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "model/PoseFixture.h"

namespace VELMORA {
namespace {

constexpr f32 kPi = 3.1415927f;
constexpr f32 kDeg = kPi / 180.0f;

// ---------------------------------------------------------------- world

TEST(BoneWorld, PmxWorldIsComputedOnDemandAndCachedUntilTheChainChanges)
{
    PoseModel m(kPmx);
    MMDBone& a = m.Add({0, 1, 0});
    MMDBone& b = m.Add({0, 2, 0}, 0);
    MMDBone& other = m.Add({5, 0, 0});
    a.hasMotion = 1;
    // The quarter turn about z carries b's offset (0, 1, 0) to (-1, 0, 0), so b lands at (0, 1, 0)
    // + (-1, 0, 0) = (-1, 1, 0).
    a.motionRotation = Rotation(AxisAngle(0, 0, 1, kPi / 2));
    RunBonePasses(*m.model);
    ExpectNear(b.GetWorldTransform().getOrigin(), {-1, 1, 0});

    // Nothing changed: the stored transform comes back as it is.
    b.worldTransform.setOrigin({7, 7, 7});
    // The pose cannot give this planted origin, so reading it back proves that no recomputation
    // took place.
    ExpectNear(b.GetWorldTransform().getOrigin(), {7, 7, 7});
    // A change elsewhere in the model does not touch b's chain.
    other.UpdateWorldTransform();
    ExpectNear(b.GetWorldTransform().getOrigin(), {7, 7, 7});

    // The parent's evaluation makes the child's world stale.
    m.model->pmxAfterPhysicsPass = 0;
    // Only a is evaluated here. The next read of b has to notice by itself that its stored world
    // is out of date and replace the planted origin.
    a.UpdateTransform();
    ExpectNear(b.GetWorldTransform().getOrigin(), {-1, 1, 0});

    // A world set from outside holds exactly until the chain changes.
    const btTransform t(btQuaternion(btVector3(0, 1, 0), 0.3f), btVector3(1, 2, 3));
    b.SetWorldTransform(t);
    // Read twice on purpose: the first read must not swap the set world for one rebuilt from the
    // local pose, which could differ in the last bits.
    EXPECT_TRUE(SameBits(b.GetWorldTransform(), t));
    EXPECT_TRUE(SameBits(b.GetWorldTransform(), t));
    // ...and its local pose reproduces it from the parent.
    ExpectNear(a.GetWorldTransform()(b.GetLocalTransform().getOrigin()), t.getOrigin());
    // The turn now goes the other way, so b, carried along by its local pose, cannot end up at t
    // again.
    a.motionRotation = Rotation(AxisAngle(0, 0, 1, -kPi / 2));
    a.UpdateTransform();
    EXPECT_FALSE(SameBits(b.GetWorldTransform(), t));
}

// PMD bones write worldTransform during evaluation, so the field itself can be checked right after
// the passes. The change counters belong to the PMX scheme and must stay at zero through updates
// and outside sets alike.
TEST(BoneWorld, PmdComputesEagerlyAndNeverCountsChanges)
{
    PoseModel m(kPmd);
    MMDBone& a = m.Add({0, 1, 0});
    MMDBone& b = m.Add({0, 2, 0}, 0);
    a.hasMotion = 1;
    a.motionRotation = Rotation(AxisAngle(0, 0, 1, kPi / 2));
    RunBonePasses(*m.model);
    ExpectNear(b.worldTransform.getOrigin(), {-1, 1, 0});
    // A planted value survives the read, since GetWorldTransform hands back what is stored.
    b.worldTransform.setOrigin({7, 7, 7});
    ExpectNear(b.GetWorldTransform().getOrigin(), {7, 7, 7});
    b.UpdateWorldTransform();
    b.SetWorldTransform(btTransform::getIdentity());
    EXPECT_EQ(m.model->changeCounter, 0u);
    for (const auto& bone : m.model->bones) {
        EXPECT_EQ(bone->changeCounter, 0u);
        EXPECT_EQ(bone->chainStamp, 0u);
        EXPECT_EQ(bone->GetUpdateCount(), 0u);
    }
}

// The chain has a branch: bones 2 and 4 both hang under bone 1. Each world read on demand must
// equal, to the last bit, the plain product of the parent's world and the local pose.
TEST(BoneWorld, LazyAndEagerWorldsAgreeBitForBit)
{
    PoseModel m(kPmx);
    m.Add({0, 1, 0});
    m.Add({0, 2, 0}, 0);
    m.Add({1, 2, 0}, 1);
    m.Add({1, 3, 0}, 2);
    m.Add({-1, 2, 0}, 1);
    for (u32 frame = 0; frame < 5; ++frame) {
        ClearAllMotion(*m.model);
        for (u32 i = 0; i < m.model->bones.Count(); ++i) {
            m[i].hasMotion = 1;
            // Axis and angle change with both bone and frame (0.2 radians for bone 0 in frame 0,
            // 1.8 for bone 4 in frame 4), so a world left over from the previous frame would show
            // up.
            m[i].motionRotation = Rotation(AxisAngle(1, i + 1.0f, frame + 0.5f, 0.2f * (i + frame + 1)));
            m[i].motionTranslation = Translation(0.1f * i, 0.05f * frame, 0);
        }
        EvaluateFrame(*m.model);
        for (const auto& bone : m.model->bones) {
            const btTransform lazy = bone->GetWorldTransform();
            // The parent's field is read raw, without a freshness check. That works because
            // parents come first in this model, so an earlier turn of the loop has already
            // resolved them.
            const btTransform eager = bone->parent->worldTransform * bone->GetLocalTransform();
            EXPECT_TRUE(SameBits(lazy, eager)) << bone->index;
        }
    }
}

// One stack frame per bone could exhaust the stack at this depth. Only the last bone is read, so
// that a single call has to cope with the whole chain.
TEST(BoneWorld, AVeryDeepChainIsWalkedWithoutRecursion)
{
    PoseModel m(kPmx);
    constexpr u32 kDepth = 10000;
    // Bone i sits at height i under bone i - 1. The first one gets -1, which means no parent bone.
    for (u32 i = 0; i < kDepth; ++i)
        m.Add({0, static_cast<f32>(i), 0}, static_cast<i32>(i) - 1);
    m[0].hasMotion = 1;
    m[0].motionRotation = Rotation(AxisAngle(0, 0, 1, kPi / 2));
    RunBonePasses(*m.model);
    // The last bone rests at (0, 9999, 0), and the quarter turn at the origin carries it to
    // (-9999, 0, 0). Neighbouring f32 values are about 0.001 apart at this size, hence the wider
    // tolerance.
    ExpectNear(m[kDepth - 1].GetWorldTransform().getOrigin(), {-(kDepth - 1.0f), 0, 0}, 1e-2f);
    ExpectNear(m[kDepth - 1].GetBindTransform()(btVector3(0, kDepth - 1.0f, 0)), {-(kDepth - 1.0f), 0, 0}, 1e-2f);
}

// A bind transform takes a point given in rest coordinates to where the posed bone carries it, so
// it has to undo the bone's rest position before applying its world.
TEST(BoneWorld, BindTransformCarriesRestPointsToTheirPosedPlace)
{
    for (u32 fileType : {kPmd, kPmx}) {
        SCOPED_TRACE(fileType);
        PoseModel m(fileType);
        MMDBone& a = m.Add({0, 1, 0});
        a.hasMotion = 1;
        a.motionRotation = Rotation(AxisAngle(0, 0, 1, kPi / 2));
        a.motionTranslation = Translation(0, 0, 2);
        RunBonePasses(*m.model);
        // The point lies (0, 1, 0) above the bone. The turn makes that (-1, 0, 0), and the bone
        // itself now stands at (0, 1, 2), which gives (-1, 1, 2). The point on the bone in the
        // next check feels only the translation.
        ExpectNear(a.GetBindTransform()(btVector3(0, 2, 0)), {-1, 1, 2});
        ExpectNear(a.GetBindTransform()(btVector3(0, 1, 0)), {0, 1, 2});
        // Derived from the current world, so it follows a new pose.
        a.motionRotation = Rotation(btQuaternion::getIdentity());
        // The translation is still set and only the turn is gone, so the point ends at (0, 2, 0) +
        // (0, 0, 2).
        RunBonePasses(*m.model);
        ExpectNear(a.GetBindTransform()(btVector3(0, 2, 0)), {0, 2, 2});
    }
}

// ---------------------------------------------------------------- PMD bones

TEST(PmdPose, FollowBoneTakesTheTailRotationAtItsRate)
{
    struct Case {
        f32 rate;
        btQuaternion expected;
    };
    // The tail turns by 90 degrees. A rate of 0.5 gives 45, -1 gives the reverse turn, and 2 runs
    // past the tail to 180, so the rate must not be clamped to the range 0 to 1.
    const Case cases[] = {
        {0.5f, AxisAngle(0, 1, 0, 45 * kDeg)},
        {1.0f, AxisAngle(0, 1, 0, 90 * kDeg)},
        {-1.0f, AxisAngle(0, 1, 0, -90 * kDeg)},
        {2.0f, AxisAngle(0, 1, 0, 180 * kDeg)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        PoseModel m(kPmd);
        MMDBone& tail = m.Add({0, 1, 0});
        // The two bones are not parent and child, so the tail's turn can reach this bone only
        // through tailBone.
        MMDBone& follow = m.Add({1, 1, 0});
        follow.boneType = 9;
        follow.flags = PmdBoneTypeFlags(9);
        follow.tailBone = &tail;
        follow.followCoef = c.rate;
        tail.hasMotion = 1;
        tail.motionRotation = Rotation(AxisAngle(0, 1, 0, 90 * kDeg));
        follow.hasMotion = 1;
        follow.motionRotation = Rotation(AxisAngle(1, 0, 0, 30 * kDeg)); // dropped
        RunBonePasses(*m.model);
        ExpectRotation(AsQuaternion(follow.composedRotation), c.expected);
    }
}

// The source turns by 40 degrees and the follower by 20 about the same z axis, so their product is
// simply 60. With a shared axis the order of the factors does not show.
TEST(PmdPose, RotateFollowerMultipliesTheSourceRotationIntoItsOwn)
{
    PoseModel m(kPmd);
    MMDBone& source = m.Add({0, 1, 0});
    MMDBone& under = m.Add({1, 1, 0});
    under.boneType = 5;
    under.flags = PmdBoneTypeFlags(5);
    under.targetBone = &source;
    source.hasMotion = 1;
    source.motionRotation = Rotation(AxisAngle(0, 0, 1, 40 * kDeg));
    under.hasMotion = 1;
    under.motionRotation = Rotation(AxisAngle(0, 0, 1, 20 * kDeg));
    RunBonePasses(*m.model);
    ExpectRotation(AsQuaternion(under.composedRotation), AxisAngle(0, 0, 1, 60 * kDeg));

    // Once the source was solved, its IK result is what follows.
    source.ikHandled = 1;
    // The source keeps its 40 degree motion. A result of 10 + 20 = 30 instead of 60 therefore
    // shows that the composed slot is read once ikHandled is set.
    source.composedRotation = Rotation(AxisAngle(0, 0, 1, 10 * kDeg));
    // The source has ikHandled but not movedByIK, so the pass after IK would have no reason to
    // evaluate the follower. The first pass evaluates it regardless.
    m.model->pmdAfterIKPass = 0;
    under.UpdateTransform();
    ExpectRotation(AsQuaternion(under.composedRotation), AxisAngle(0, 0, 1, 30 * kDeg));
}

// Two routes lead into the second pass: following a bone that IK moved, as under does and
// belowUnder does through its parent, and hanging below a solved link, as belowLink does.
// Everything else must be left as the first pass stored it.
TEST(PmdPose, SecondPassEvaluatesOnlyWhatIKMoved)
{
    PoseModel m(kPmd);
    MMDBone& source = m.Add({0, 1, 0});
    MMDBone& under = m.Add({1, 1, 0});
    MMDBone& belowUnder = m.Add({1, 2, 0}, 1);
    MMDBone& unrelated = m.Add({3, 1, 0});
    MMDBone& link = m.Add({5, 1, 0});
    MMDBone& belowLink = m.Add({5, 2, 0}, 4);
    under.boneType = 5;
    under.flags = PmdBoneTypeFlags(5);
    under.targetBone = &source;
    source.movedByIK = 1;
    m.model->pmdAfterIKPass = 1;
    // The solver turned the link; the first pass left the bone below it
    // where the unsolved link held it.
    link.ikHandled = link.movedByIK = 1;
    link.composedRotation = Rotation(AxisAngle(0, 0, 1, kPi / 2));
    // The second pass does not evaluate the link itself, so its world has to be current before the
    // bone below it is derived from it.
    link.UpdateWorldTransform();
    // The planted origin marks a bone as not evaluated: whoever still holds (9, 9, 9) after the
    // loop was skipped.
    for (MMDBone* bone : {&under, &belowUnder, &unrelated, &belowLink})
        bone->worldTransform.setOrigin({9, 9, 9});
    for (const auto& bone : m.model->sortedBones)
        bone->UpdateTransform();
    ExpectNear(under.worldTransform.getOrigin(), {1, 1, 0});
    ExpectNear(belowUnder.worldTransform.getOrigin(), {1, 2, 0});
    ExpectNear(unrelated.worldTransform.getOrigin(), {9, 9, 9});
    // The offset (0, 1, 0) turns into (-1, 0, 0) at the solved link, so the bone moves from (5, 2,
    // 0) to (5, 1, 0) + (-1, 0, 0) = (4, 1, 0).
    ExpectNear(belowLink.worldTransform.getOrigin(), {4, 1, 0});
    ExpectNear(link.worldTransform.getOrigin(), {5, 1, 0});
    // belowUnder has no follow target of its own. It qualifies through its parent, whose target
    // was moved.
    EXPECT_TRUE(belowUnder.HasIKMovedFollowAncestor());
    EXPECT_FALSE(unrelated.HasIKMovedFollowAncestor());
}

// PMD bones need not come after their parents: the bones below a solved
// link are found wherever they sit in the file, and a later frame whose IK
// state changed asks again.
TEST(PmdPose, SecondPassFindsBonesBelowASolvedLinkInAnyOrder)
{
    PoseModel m(kPmd);
    // The file order is child before parent all the way up, so a single forward sweep that looks
    // only at already visited parents would miss bottom.
    MMDBone& bottom = m.Add({0, 3, 0});
    MMDBone& middle = m.Add({0, 2, 0});
    MMDBone& link = m.Add({0, 1, 0});
    MMDBone& aside = m.Add({2, 1, 0});
    bottom.parent = &middle;
    middle.parent = &link;
    const PoseValue junk = Rotation(AxisAngle(1, 0, 0, 0.3f));
    auto secondPass = [&] {
        for (MMDBone* bone : {&bottom, &middle, &link, &aside})
            bone->composedRotation = junk;
        m.model->pmdAfterIKPass = 1;
        for (const auto& bone : m.model->sortedBones)
            bone->UpdateTransform();
    };
    // None of these bones has motion, so an evaluation overwrites the planted rotation with rest.
    // An unchanged first component therefore means that the bone was skipped.
    auto evaluated = [&](const MMDBone& bone) { return bone.composedRotation.value[0] != junk.value[0]; };

    link.ikHandled = link.movedByIK = 1;
    secondPass();
    EXPECT_TRUE(evaluated(bottom));
    EXPECT_TRUE(evaluated(middle));
    // The link already holds its solver result, and evaluating it again could lose that.
    EXPECT_FALSE(evaluated(link));
    EXPECT_FALSE(evaluated(aside));

    ClearAllMotion(*m.model);
    // No link counts as moved any more. An answer remembered from the first call would still
    // evaluate bottom and middle here.
    secondPass();
    for (const MMDBone* bone : {&bottom, &middle, &link, &aside})
        EXPECT_FALSE(evaluated(*bone)) << bone->index;
}

// Both bones get the same movement by (1, 0, 0), but only the one with the move flag may use it:
// fixed stays at (0, 1, 0), while moving goes from (0, 2, 0) to (1, 2, 0).
TEST(PmdPose, TranslationNeedsTheMoveFlag)
{
    PoseModel m(kPmd);
    MMDBone& fixed = m.Add({0, 1, 0}, -1, kBoneRotate);
    MMDBone& moving = m.Add({0, 2, 0}, -1, kRotateMove);
    for (MMDBone* bone : {&fixed, &moving}) {
        bone->hasMotion = 1;
        bone->motionTranslation = Translation(1, 0, 0);
    }
    RunBonePasses(*m.model);
    ExpectNear(fixed.worldTransform.getOrigin(), {0, 1, 0});
    ExpectNear(moving.worldTransform.getOrigin(), {1, 2, 0});
}

// ---------------------------------------------------------------- PMX bones

TEST(PmxPose, MotionAndBoneMorphSlotsCompose)
{
    PoseModel m(kPmx);
    MMDBone& a = m.Add({0, 1, 0});
    a.hasMotion = 1;
    a.motionRotation = Rotation(AxisAngle(0, 1, 0, 30 * kDeg));
    a.morphRotation = Rotation(AxisAngle(1, 0, 0, 20 * kDeg));
    a.motionTranslation = Translation(1, 0, 0);
    a.morphTranslation = Translation(0, 2, 0);
    a.ComposeMotion();
    // The two axes differ, so the product depends on its order: motion on the left, morph on the
    // right. Translations are simply added, (1, 0, 0) + (0, 2, 0).
    ExpectRotation(AsQuaternion(a.composedRotation), AxisAngle(0, 1, 0, 30 * kDeg) * AxisAngle(1, 0, 0, 20 * kDeg));
    ExpectNear(btVector3(a.composedTranslation.value[0], a.composedTranslation.value[1], a.composedTranslation.value[2]),
               {1, 2, 0});

    // Without motion a bone returns to rest in the pass.
    ClearAllMotion(*m.model);
    RunBonePasses(*m.model);
    EXPECT_EQ(a.composedRotation.identity, 1);
    EXPECT_EQ(a.composedTranslation.identity, 1);
    ExpectNear(a.GetWorldTransform().getOrigin(), {0, 1, 0});
}

// The source's 60 degree turn is scaled by the rate, also beyond the range 0 to 1 and below zero:
// 0.5 gives 30, 2 gives 120, -0.5 gives -30.
TEST(PmxPose, InheritedRotationIsScaledByTheRate)
{
    const btQuaternion sourceRotation = AxisAngle(0, 1, 0, 60 * kDeg);
    const btQuaternion own = AxisAngle(1, 0, 0, 10 * kDeg);
    struct Case {
        f32 rate;
        f32 degrees;
    };
    for (const Case& c : {Case{0.5f, 30}, Case{2.0f, 120}, Case{-1.0f, -60}, Case{1.0f, 60}, Case{-0.5f, -30}}) {
        SCOPED_TRACE(c.rate);
        PoseModel m(kPmx);
        MMDBone& source = m.Add({0, 1, 0});
        MMDBone& heir = m.Add({1, 1, 0}, -1, kBoneRotate | kBoneInherenceRotate);
        heir.inherenceParentBone = &source;
        heir.inherenceWeight = c.rate;
        source.hasMotion = 1;
        source.motionRotation = Rotation(sourceRotation);
        heir.hasMotion = 1;
        heir.motionRotation = Rotation(own);
        RunBonePasses(*m.model);
        // The bone's own rotation stands on the left. Since it turns about x and the source about
        // y, swapped factors would fail.
        ExpectRotation(AsQuaternion(heir.composedRotation), own * AxisAngle(0, 1, 0, c.degrees * kDeg));
    }
}

TEST(PmxPose, AHelperThatOnlyInheritsFollowsWithoutPilingUp)
{
    // Inherits rotation and movement without taking either itself.
    PoseModel m(kPmx);
    MMDBone& source = m.Add({0, 1, 0});
    MMDBone& helper = m.Add({1, 1, 0}, -1, kBoneInherenceRotate | kBoneInherenceTranslate);
    helper.inherenceParentBone = &source;
    helper.inherenceWeight = 0.5f;
    // The same input is repeated for three frames. If the inherited part were added to the last
    // composed value, the turn would grow to 20, 40 and 60 degrees instead of staying at 20.
    for (int frame = 0; frame < 3; ++frame) {
        ClearAllMotion(*m.model);
        source.hasMotion = 1;
        source.motionRotation = Rotation(AxisAngle(0, 0, 1, 40 * kDeg));
        source.motionTranslation = Translation(2, 0, 0);
        EvaluateFrame(*m.model);
        ExpectRotation(AsQuaternion(helper.composedRotation), AxisAngle(0, 0, 1, 20 * kDeg));
        // Half of the source's (2, 0, 0) is added to the rest position (1, 1, 0).
        ExpectNear(helper.GetWorldTransform().getOrigin(), {2, 1, 0});
    }
}

TEST(PmxPose, LocalInheritanceTakesTheSourceWorldPose)
{
    PoseModel m(kPmx);
    MMDBone& parent = m.Add({0, 0, 0});
    // The source has no motion of its own. What the heir receives comes from the parent's turn,
    // which the source's own motion slots do not contain.
    MMDBone& source = m.Add({0, 1, 0}, 0);
    MMDBone& heir = m.Add({3, 0, 0}, -1,
                          kRotateMove | kBoneInherenceRotate | kBoneInherenceTranslate | kBoneInherenceLocal);
    heir.inherenceParentBone = &source;
    heir.inherenceWeight = 0.5f;
    parent.hasMotion = 1;
    parent.motionRotation = Rotation(AxisAngle(0, 0, 1, 90 * kDeg));
    RunBonePasses(*m.model);
    // The source sits at (-1, 0, 0), moved by (-1, -1, 0) from its rest.
    ExpectNear(btVector3(heir.composedTranslation.value[0], heir.composedTranslation.value[1],
                         heir.composedTranslation.value[2]),
               {-0.5f, -0.5f, 0});
    // In the world the source is turned by its parent's 90 degrees, and half of that remains.
    ExpectRotation(AsQuaternion(heir.composedRotation), AxisAngle(0, 0, 1, 45 * kDeg));
}

// A negative rate reverses the inherited movement and a size above 1 enlarges it: (1, 0, 0.5)
// times -2 is (-2, 0, -1). Rest position and own motion come on top, so (3, 0, 0) + (0, 1, 0) +
// (-2, 0, -1) = (1, 1, -1).
TEST(PmxPose, InheritedTranslationAddsTheSourceSlotTimesTheRate)
{
    PoseModel m(kPmx);
    MMDBone& source = m.Add({0, 1, 0});
    MMDBone& heir = m.Add({3, 0, 0}, -1, kRotateMove | kBoneInherenceTranslate);
    heir.inherenceParentBone = &source;
    heir.inherenceWeight = -2.0f;
    source.hasMotion = 1;
    source.motionTranslation = Translation(1, 0, 0.5f);
    heir.hasMotion = 1;
    heir.motionTranslation = Translation(0, 1, 0);
    RunBonePasses(*m.model);
    ExpectNear(heir.GetWorldTransform().getOrigin(), {3 - 2, 1, -1});
}

// A bone without motion normally returns to rest when evaluated, which would wipe out the solved
// rotation. ikHandled is what prevents this, in the pass before physics as well as in the one
// after it.
TEST(PmxPose, AnIKSolvedBoneWithoutMotionKeepsTheSolverResult)
{
    PoseModel m(kPmx);
    MMDBone& link = m.Add({0, 1, 0});
    MMDBone& late = m.Add({0, 2, 0}, 0, kRotateMove | kBoneTransformAfterPhysics);
    const PoseValue solved = Rotation(AxisAngle(1, 0, 0, 0.7f));
    for (MMDBone* bone : {&link, &late}) {
        bone->ikHandled = 1;
        bone->composedRotation = solved;
    }
    RunBonePasses(*m.model);
    ExpectRotation(AsQuaternion(link.composedRotation), AsQuaternion(solved));
    // A bone that was skipped altogether would pass this check too. The change counter below shows
    // that late really was evaluated.
    ExpectRotation(AsQuaternion(late.composedRotation), AsQuaternion(solved));
    // Evaluated in its own pass only.
    EXPECT_GT(late.changeCounter, 0u);
}

TEST(PmxPose, AfterPhysicsBonesWaitForTheirPass)
{
    PoseModel m(kPmx);
    MMDBone& late = m.Add({0, 1, 0}, -1, kRotateMove | kBoneTransformAfterPhysics);
    late.hasMotion = 1;
    late.motionRotation = Rotation(AxisAngle(0, 0, 1, 1.0f));
    m.model->pmxAfterPhysicsPass = 0;
    late.UpdateTransform();
    // The identity mark is still set, so the call returned without composing the motion that is
    // already waiting in the slot.
    EXPECT_EQ(late.composedRotation.identity, 1);
    m.model->pmxAfterPhysicsPass = 1;
    late.UpdateTransform();
    EXPECT_EQ(late.composedRotation.identity, 0);
}

TEST(PmxPose, FixedAxisKeepsTheAngleAndTheCloserDirection)
{
    struct Case {
        btQuaternion rotation;
        btQuaternion expected;
        f32 tolerance = 1e-5f;
    };
    // The angle is kept and the axis becomes +x or -x, whichever lies closer to the original.
    // (-0.6, 0.8, 0) leans towards -x and gives -x, while (0, 0.6, 0.8) is perpendicular to x and
    // falls to the positive side. No turn stays no turn.
    const Case cases[] = {
        {AxisAngle(0, 0.6f, 0.8f, 30 * kDeg), AxisAngle(1, 0, 0, 30 * kDeg)},
        {AxisAngle(-1, 0, 0, 30 * kDeg), AxisAngle(-1, 0, 0, 30 * kDeg)},
        {AxisAngle(-0.6f, 0.8f, 0, 50 * kDeg), AxisAngle(-1, 0, 0, 50 * kDeg)},
        {btQuaternion::getIdentity(), btQuaternion::getIdentity()},
        // Too small a turn to normalise its axis keeps its direction (the
        // angle itself is only as exact as acos near 1).
        {AxisAngle(-0.8f, 0.6f, 0, 0.002f), AxisAngle(-1, 0, 0, 0.002f), 1e-4f},
        {AxisAngle(0.8f, -0.6f, 0, 0.002f), AxisAngle(1, 0, 0, 0.002f), 1e-4f},
    };
    for (const Case& c : cases) {
        PoseModel m(kPmx);
        MMDBone& bone = m.Add({0, 1, 0}, -1, kRotateMove | kBoneFixedAxis);
        bone.MakeAxes().unitFixedAxis = btVector3(1, 0, 0);
        bone.composedRotation = Rotation(c.rotation);
        bone.ApplyFixedAxis();
        ExpectRotation(AsQuaternion(bone.composedRotation), c.expected, c.tolerance);
    }

    // Off with the setting or a zero axis.
    PoseModel m(kPmx);
    MMDBone& bone = m.Add({0, 1, 0}, -1, kRotateMove | kBoneFixedAxis);
    const btQuaternion q = AxisAngle(0, 1, 0, 0.5f);
    bone.composedRotation = Rotation(q);
    // The test has not given this bone an axis yet, so there is nothing to project onto.
    bone.ApplyFixedAxis();
    ExpectRotation(AsQuaternion(bone.composedRotation), q);
    bone.MakeAxes().unitFixedAxis = btVector3(1, 0, 0);
    // The axis is valid now, so the setting alone has to hold the projection back.
    m.model->settings.fixedAxisFlag = 0;
    bone.ApplyFixedAxis();
    ExpectRotation(AsQuaternion(bone.composedRotation), q);
}

TEST(PmxPose, UnusableRotationsAndTranslationsNeverReachThePose)
{
    const f32 nan = std::numeric_limits<f32>::quiet_NaN();
    const f32 inf = std::numeric_limits<f32>::infinity();
    // These are a zero quaternion, a NaN, an infinity, and a value so small that its squared
    // length underflows to zero in f32. Their identity mark is 0, so the numbers themselves have
    // to be examined.
    const PoseValue rotations[] = {{{0, 0, 0, 0}, 0}, {{nan, 0, 0, 1}, 0}, {{0, inf, 0, 1}, 0}, {{1e-30f, 0, 0, 0}, 0}};
    for (u32 fileType : {kPmd, kPmx}) {
        for (const PoseValue& bad : rotations) {
            PoseModel m(fileType);
            MMDBone& a = m.Add({0, 1, 0});
            // The fixed axis adds another step that normalises, where a bad rotation could bring
            // in a NaN.
            MMDBone& b = m.Add({0, 2, 0}, 0, kRotateMove | kBoneFixedAxis);
            b.MakeAxes().unitFixedAxis = btVector3(0, 1, 0);
            for (MMDBone* bone : {&a, &b}) {
                bone->hasMotion = 1;
                bone->motionRotation = bad;
                bone->morphRotation = bad;
                bone->motionTranslation = Translation(nan, 0, inf);
            }
            EvaluateFrame(*m.model);
            EXPECT_TRUE(IsFinite(b.GetWorldTransform()));
            EXPECT_TRUE(IsFinite(b.GetBindTransform()));
            // Being finite is not enough. Bad input in both bones has to count as no input, so the
            // child stands exactly at its rest position.
            ExpectNear(b.GetWorldTransform().getOrigin(), {0, 2, 0});
        }
    }
}

// ---------------------------------------------------------------- state

TEST(BonePoseState, ClearMotionAndResetPose)
{
    PoseModel m(kPmx);
    MMDBone& a = m.Add({0, 1, 0});
    a.hasMotion = a.ikHandled = a.movedByIK = a.warmUpCaptured = 1;
    a.motionRotation = a.morphRotation = a.composedRotation = Rotation(AxisAngle(0, 1, 0, 1));
    a.motionTranslation = a.morphTranslation = a.composedTranslation = Translation(1, 2, 3);
    // This drops the frame's inputs and the IK marks. The composed pose and the warm-up mark are
    // not inputs and outlive the call.
    a.ClearMotion();
    EXPECT_EQ(a.hasMotion + a.ikHandled + a.movedByIK, 0);
    EXPECT_EQ(a.warmUpCaptured, 1);
    EXPECT_EQ(a.motionRotation.identity + a.morphRotation.identity, 2);
    EXPECT_EQ(a.motionTranslation.identity + a.morphTranslation.identity, 2);
    EXPECT_EQ(a.composedRotation.identity + a.composedTranslation.identity, 0);

    // Every slot checked below gets a value unlike rest first, so that the checks can tell what
    // was kept from what was cleared.
    a.antiJitter = std::make_unique<AntiJitterHistory>();
    a.antiJitter->antiJitterValid = 1;
    a.antiJitter->antiJitterTransform.setOrigin({4, 4, 4});
    a.worldStamp = 17;
    a.changeCounter = a.chainStamp = 5;
    a.worldTransform = btTransform(AxisAngle(0, 1, 0, 1), btVector3(3, 3, 3));
    // The pose, the warm-up mark, changeCounter and chainStamp go back to their start, and the
    // world returns to the rest position. worldStamp and the anti-jitter history must survive.
    a.ResetPose();
    EXPECT_EQ(a.composedRotation.identity + a.composedTranslation.identity, 2);
    EXPECT_EQ(a.warmUpCaptured, 0);
    EXPECT_EQ(a.changeCounter + a.chainStamp, 0u);
    EXPECT_EQ(a.worldStamp, 17u);
    ExpectNear(a.worldTransform.getOrigin(), {0, 1, 0});
    ExpectRotation(a.worldTransform.getRotation(), btQuaternion::getIdentity());
    ASSERT_NE(a.antiJitter, nullptr);
    EXPECT_EQ(a.antiJitter->antiJitterValid, 1);
    ExpectNear(a.antiJitter->antiJitterTransform.getOrigin(), {4, 4, 4});
}

TEST(BonePoseState, WarmUpCapturesThePosedFrameAndScalesIt)
{
    PoseModel m(kPmx);
    MMDBone& a = m.Add({0, 1, 0});
    const btQuaternion motion = AxisAngle(0, 1, 0, 0.8f);
    const btQuaternion morph = AxisAngle(1, 0, 0, 0.4f);
    a.hasMotion = 1;
    a.motionRotation = Rotation(motion);
    a.morphRotation = Rotation(morph);
    a.motionTranslation = Translation(2, 0, 0);
    a.morphTranslation = Translation(0, 4, 0);
    // Capturing moves motion and morph together into one target, (2, 0, 0) + (0, 4, 0) = (2, 4, 0)
    // for the translation, and puts the input slots back to rest. hasMotion stays set.
    a.CaptureWarmUpPose();
    EXPECT_EQ(a.warmUpCaptured, 1);
    EXPECT_EQ(a.hasMotion, 1);
    EXPECT_EQ(a.motionRotation.identity + a.morphRotation.identity + a.motionTranslation.identity, 3);
    ASSERT_NE(a.warmUp, nullptr);
    ExpectRotation(AsQuaternion(a.warmUp->warmUpRotation), motion * morph);

    a.ClearMotion();
    // The captured target outlives ClearMotion. A weight of 0 still marks the bone as having
    // motion, only with a rest pose in the slots.
    a.ApplyWarmUpPose(0);
    EXPECT_EQ(a.hasMotion, 1);
    EXPECT_EQ(a.motionTranslation.identity, 1);
    ExpectRotation(AsQuaternion(a.motionRotation), btQuaternion::getIdentity());
    // Each call scales the stored target anew and replaces the slots, so 0.5 followed by 1 ends at
    // the full pose and does not add up.
    a.ApplyWarmUpPose(0.5f);
    EXPECT_FLOAT_EQ(a.motionTranslation.value[1], 2);
    ExpectRotation(AsQuaternion(a.motionRotation), btQuaternion::getIdentity().slerp(motion * morph, 0.5f));
    a.ApplyWarmUpPose(1);
    ExpectRotation(AsQuaternion(a.motionRotation), motion * morph);
    EXPECT_FLOAT_EQ(a.motionTranslation.value[0], 2);

    // The rest pose drops the target; nothing is applied after it.
    a.ResetPose();
    EXPECT_EQ(a.warmUp, nullptr);
    a.ApplyWarmUpPose(1);
    EXPECT_EQ(a.hasMotion, 0);
    EXPECT_EQ(a.motionRotation.identity + a.motionTranslation.identity, 2);

    // Nothing captured without motion.
    MMDBone& still = m.Add({1, 1, 0});
    still.CaptureWarmUpPose();
    still.ApplyWarmUpPose(1);
    EXPECT_EQ(still.warmUpCaptured + still.hasMotion, 0);
    EXPECT_EQ(still.warmUp, nullptr);
}

// ---------------------------------------------------------------- anti-jitter

TEST(AntiJitter, BlendsTheNewPhysicsPoseWithThePreviousOne)
{
    const btTransform previous(btQuaternion::getIdentity(), btVector3(0, 0, 0));
    const btTransform next(AxisAngle(0, 0, 1, 60 * kDeg), btVector3(2, 0, 0));
    struct Case {
        f64 rate;
        u8 onKinematic;
        f32 newWeight;
    };
    // The weight of the new pose is 1 - rate / 2, with the rate held between 0 and 1: 0.2 gives
    // 0.9, 3.0 counts as 1 and gives 0.5, and zero or less turns smoothing off. With x going from
    // 0 to 2, a weight of 0.9 puts the bone at 1.8.
    for (const Case& c : {Case{1.0, 0, 0.5f}, Case{0.2, 0, 0.9f}, Case{3.0, 0, 0.5f}, Case{0.2, 1, 0.9f},
                          Case{0.0, 0, 1.0f}, Case{-1.0, 0, 1.0f}}) {
        SCOPED_TRACE(c.rate);
        PoseModel m(kPmx);
        // The setting that does not apply is put at 1.0, which would give the weight 0.5. Reading
        // the wrong one therefore fails in the cases with 0.2.
        m.model->physicsSettings.rigidBodyAntiJitterRate = c.onKinematic ? 1.0 : c.rate;
        m.model->physicsSettings.rigidBodyAntiJitterRateOnKinematic = c.onKinematic ? c.rate : 1.0;
        MMDBone& bone = m.Add({0, 0, 0});
        bone.SetWorldTransform(previous);
        bone.ApplyAntiJitter(previous, c.onKinematic); // the first call only records
        EXPECT_TRUE(SameBits(bone.GetWorldTransform(), previous));
        bone.SetWorldTransform(next);
        bone.ApplyAntiJitter(next, c.onKinematic);
        const btTransform& world = bone.GetWorldTransform();
        EXPECT_NEAR(world.getOrigin().x(), 2 * c.newWeight, 1e-6f);
        // The exact comparison with the blend is waived at full weight, because there the pose has
        // to come through bit for bit, as the next check demands.
        EXPECT_TRUE(SameBits(world, BlendTransform(next, previous, c.newWeight)) || c.newWeight == 1.0f);
        if (c.newWeight == 1.0f) {
            EXPECT_TRUE(SameBits(world, next));
        }
        // The history holds the unsmoothed pose.
        EXPECT_TRUE(SameBits(bone.antiJitter->antiJitterTransform, next));
        // The local pose follows the smoothed world.
        ExpectNear(bone.GetLocalTransform().getOrigin(), world.getOrigin());
    }
}

TEST(AntiJitter, BlendTransformIsOrthonormalAndFallsBackWhenItCollapses)
{
    const btTransform a(AxisAngle(1, 2, 3, 0.7f), btVector3(1, 2, 3));
    const btTransform same = BlendTransform(a, a, 0.3f);
    ExpectRotation(same.getRotation(), a.getRotation());
    ExpectNear(same.getOrigin(), a.getOrigin());

    const btTransform half = BlendTransform(a, btTransform::getIdentity(), 0.5f);
    // A plain average of two rotation matrices has shortened axes, so the result needs unit length
    // and right angles restored.
    const btMatrix3x3& basis = half.getBasis();
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(basis.getColumn(i).length(), 1.0f, 1e-6f);
        EXPECT_NEAR(basis.getColumn(i).dot(basis.getColumn((i + 1) % 3)), 0.0f, 1e-6f);
    }

    // Half a turn about z negates the x and y axes, so an even average with the identity
    // practically cancels them and leaves no direction to normalise. The first argument is then
    // returned unchanged.
    const btTransform turned(AxisAngle(0, 0, 1, kPi), btVector3(4, 0, 0));
    EXPECT_TRUE(SameBits(BlendTransform(turned, btTransform::getIdentity(), 0.5f), turned));
}

TEST(AntiJitter, ResetRecordsWithoutSmoothing)
{
    PoseModel m(kPmx);
    MMDBone& bone = m.Add({0, 0, 0});
    const btTransform t(AxisAngle(0, 1, 0, 1), btVector3(1, 0, 0));
    bone.SetWorldTransform(t);
    bone.ResetAntiJitter();
    ASSERT_NE(bone.antiJitter, nullptr);
    EXPECT_EQ(bone.antiJitter->antiJitterValid, 1);
    EXPECT_TRUE(SameBits(bone.antiJitter->antiJitterTransform, t));
    EXPECT_TRUE(SameBits(bone.GetWorldTransform(), t));

    // A bone without parent has no history.
    MMDBone orphan(m.model.get());
    // Both calls have to return before they create a history, and so leave the pointer empty.
    orphan.ResetAntiJitter();
    orphan.ApplyAntiJitter(t, 0);
    EXPECT_EQ(orphan.antiJitter, nullptr);
}

} // namespace
} // namespace VELMORA
