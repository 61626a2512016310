/*
 * Checks the IK solver on small hand-built chains whose reach, limits and step counts can be
 * worked out on paper. Arm supplies a two-link chain: its Solve() writes the goal as the IK bone's
 * motion and evaluates a whole frame, after which a test reads link rotations, world positions,
 * flags and counters. Tests that need a knee, a real leg shape or a very long chain build their
 * own PoseModel, and a few call the MMDIK methods directly. Settings, limits and axes have to be
 * in place before the frame is evaluated, because the solve happens inside it.
 */
#include <algorithm>
#include <climits>
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "foundation/RotationMath.h"
#include "model/PoseFixture.h"
#include "support/LogCapture.h"

namespace VELMORA {
namespace {

constexpr f32 kPi = 3.1415927f;
constexpr f32 kDeg = 0.017453292f;

// A two-link arm along +y: root link at the origin, middle link at y 1,
// target at y 2, and an IK bone placed by its motion translation.
struct Arm {
    // Links are listed from the target towards the root, so links[0] is the middle bone and
    // links[1] the root. The IK bone has no parent and rests at the origin, which makes its motion
    // translation equal to the goal in world space.
    explicit Arm(u32 fileType, u32 loops = 40, f32 limitAngle = 2.0f) : m(fileType)
    {
        root = &m.Add({0, 0, 0});
        middle = &m.Add({0, 1, 0}, 0);
        target = &m.Add({0, 2, 0}, 1);
        ikBone = &m.Add({0, 0, 0}, -1, kRotateMove | kBoneIK);
        ik = &m.AddIK(*ikBone, *target, {middle, root}, loops, limitAngle);
    }

    // Poses the goal and evaluates one frame.
    void Solve(const btVector3& goal)
    {
        ClearAllMotion(*m.model);
        ikBone->hasMotion = 1;
        ikBone->motionTranslation = Translation(goal.x(), goal.y(), goal.z());
        EvaluateFrame(*m.model);
    }

    btVector3 Effector() { return target->GetWorldTransform().getOrigin(); }

    // Owns the bones and the chain; the pointers below refer into it and are valid only as long as
    // it lives.
    PoseModel m;
    MMDBone* root;
    MMDBone* middle;
    MMDBone* target;
    MMDBone* ikBone;
    MMDIK* ik;
};

// The goals lie about 1.41, 1.32 and 1.61 from the root, all inside the reach of 2. One arm serves
// all three, so later goals are solved on a model that has been solved before. Links are marked by
// movedByIK, while the target carries ikHandled instead.
TEST(IKSolver, BringsTheEffectorOntoAReachableGoal)
{
    for (u32 fileType : {kPmd, kPmx}) {
        SCOPED_TRACE(fileType);
        Arm arm(fileType);
        for (const btVector3& goal : {btVector3(1, 1, 0), btVector3(0.5f, 0.2f, -1.2f), btVector3(-1.5f, 0.5f, 0.3f)}) {
            arm.Solve(goal);
            EXPECT_LT(arm.Effector().distance(goal), 0.01f);
            EXPECT_EQ(arm.root->movedByIK, 1);
            EXPECT_EQ(arm.target->ikHandled, 1);
            EXPECT_EQ(arm.target->movedByIK, 0);
        }
    }
}

TEST(IKSolver, StretchesStraightTowardAGoalOutOfReach)
{
    Arm arm(kPmx);
    // About 5.1 from the root against a reach of 2, so the best pose is a straight arm: middle
    // joint one unit along the direction, effector two.
    const btVector3 goal(5, 1, 0);
    arm.Solve(goal);
    const btVector3 direction = goal.normalized();
    ExpectNear(arm.middle->GetWorldTransform().getOrigin(), direction, 1e-2f);
    ExpectNear(arm.Effector(), direction * 2, 1e-2f);
}

// The goal equals the rest position of the effector, so the links must keep the identity mark
// itself, not merely a rotation close to none.
TEST(IKSolver, AnEffectorOnTheGoalRotatesNothing)
{
    Arm arm(kPmx);
    arm.Solve({0, 2, 0});
    EXPECT_EQ(arm.root->composedRotation.identity, 1);
    EXPECT_EQ(arm.middle->composedRotation.identity, 1);
    ExpectNear(arm.Effector(), {0, 2, 0});
}

// The larger of the file's loop count and the model's minimum decides the iterations, and a
// minimum of INT_MAX must still end after 1000. With two links, 3 iterations give 1 + 3 * 2 = 7
// target updates.
TEST(IKSolver, IterationsFollowTheLoopCountsAndAreBounded)
{
    struct Case {
        u32 loops;
        i32 minimum;
        f32 limitAngle;
        u64 targetUpdates; // one before solving, one per link step
    };
    const Case cases[] = {
        {0, 0, 2.0f, 1},          // nothing to run
        {3, 0, 0.0f, 1 + 3 * 2},  // a zero step still counts as rotated
        {0, 5, 0.0f, 1 + 5 * 2},  // the minimum raises the file's count
        {1000, INT_MAX, 0.0f, 1 + 1000 * 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.minimum);
        // A new arm for each case, so the counter holds the updates of one solve only. A limit
        // angle of 0 keeps the effector away from the goal, so no early arrival can shorten the
        // count.
        Arm arm(kPmx, c.loops, c.limitAngle);
        arm.m.model->ikLoopMinIterations = c.minimum;
        arm.Solve({1, 1, 0});
        // The target's counter grows once per world update the solver asks.
        EXPECT_EQ(arm.target->changeCounter - 1, c.targetUpdates) << arm.target->changeCounter;
        if (c.limitAngle == 0) {
            EXPECT_EQ(arm.root->composedRotation.identity, 1);
            EXPECT_EQ(arm.middle->composedRotation.identity, 1);
        }
    }
}

// ikEnabled stops IK for the whole model, disabled stops a single chain. Either way the effector
// stays at its rest position although a goal is set.
TEST(IKSolver, SwitchesTurnTheSolverOff)
{
    Arm off(kPmx);
    off.m.model->ikEnabled = 0;
    off.Solve({1, 1, 0});
    ExpectNear(off.Effector(), {0, 2, 0});
    EXPECT_EQ(off.root->ikHandled, 0);

    Arm disabled(kPmd);
    disabled.ik->disabled = 1;
    disabled.Solve({1, 1, 0});
    ExpectNear(disabled.Effector(), {0, 2, 0});
}

TEST(IKSolver, KeepAndResetFlags)
{
    // keepIKTargetBoneFlag: the target keeps its own rotation.
    Arm keep(kPmx);
    keep.m.model->settings.keepIKTargetBoneFlag = 1;
    keep.target->composedRotation = Rotation(AxisAngle(0, 1, 0, 0.5f));
    keep.target->ikHandled = 1; // solved before: holds its rotation without motion
    // Solve() is called directly here, without a frame evaluation before it, so the pass is set by
    // hand.
    keep.m.model->pmxAfterPhysicsPass = 0;
    keep.ik->Solve();
    ExpectRotation(AsQuaternion(keep.target->composedRotation), AxisAngle(0, 1, 0, 0.5f));

    // forceIKResetBoneFlag: the links start from rest, whatever they held.
    Arm plain(kPmx), reset(kPmx);
    reset.m.model->settings.forceIKResetBoneFlag = 1;
    plain.Solve({1, 1, 0.5f});
    reset.Solve({1, 1, 0.5f});
    reset.root->composedRotation = Rotation(AxisAngle(1, 1, 0, 2.0f));
    // The rotation was written straight into the field; bumping the counters lets world transforms
    // that depend on the root notice the change.
    reset.root->BumpCounters();
    // No motion is cleared before this second solve, so it would start from the 2 rad turn if the
    // flag did not put the links back to rest. Matching the plain arm shows that it did.
    reset.ik->Solve();
    ExpectRotation(AsQuaternion(reset.root->composedRotation), AsQuaternion(plain.root->composedRotation), 1e-5f);
    EXPECT_LT(reset.Effector().distance(btVector3(1, 1, 0.5f)), 0.01f);
}

TEST(IKSolver, PmdKneeTurnsAboutXWithinItsLimits)
{
    PoseModel m(kPmd);
    MMDBone& leg = m.Add({0, 10, 0});
    MMDBone& knee = m.Add({0, 5, 0}, 0);
    // The name is all that tells this bone from the leg as a knee, so it is set before SetupPMD()
    // receives the bone.
    knee.nameJp = StringW(u"左ひざ");
    knee.SetNameBytes();
    MMDBone& ankle = m.Add({0, 0, 0}, 1);
    MMDBone& ikBone = m.Add({0, 0, 0}, -1, kRotateMove | kBoneIK);
    MMDIK& ik = m.AddIK(ikBone, ankle, {&knee, &leg});
    ik.links[0].SetupPMD(&knee);
    ik.links[1].SetupPMD(&leg);
    // All goals are nearer to the hip than the full length of 10, so the knee has to bend. For (0,
    // 2, 2) the squared distance is 68, and 68 = 50 + 50 cos(bend) gives a bend of about 69
    // degrees. Goals before, behind and beside the leg must all bend it the same way.
    for (const btVector3& goal : {btVector3(0, 2, 2), btVector3(0, 2, -2), btVector3(1, 3, 0.5f), btVector3(0.5f, 3, 1.5f)}) {
        ClearAllMotion(*m.model);
        ikBone.hasMotion = 1;
        ikBone.motionTranslation = Translation(goal.x(), goal.y(), goal.z());
        EvaluateFrame(*m.model);
        EXPECT_LT(ankle.worldTransform.getOrigin().distance(goal), 0.01f) << goal.y() << " " << goal.z();
        btMatrix3x3 basis;
        basis.setRotation(AsQuaternion(knee.composedRotation));
        const f32 x = ExtractBasisAngle1(basis);
        // The lower limit is about half a degree, so the knee never becomes quite straight; the
        // small margin absorbs rounding.
        EXPECT_GE(x, 0.0087266f - 1e-6f);
        EXPECT_LE(x, kPi);
        EXPECT_NEAR(knee.composedRotation.value[1], 0, 1e-6f);
        EXPECT_NEAR(knee.composedRotation.value[2], 0, 1e-6f);
    }
}

TEST(IKSolver, LockedAxesAndFixedAxesRestrictTheTurn)
{
    // Limited to x in [0, 1] (y and z locked).
    Arm hinge(kPmx);
    // links[1] is the root. Equal minimum and maximum on y and z leave x as its only free axis.
    hinge.ik->links[1].hasLimit = 1;
    hinge.ik->links[1].minAngles = btVector3(0, 0, 0);
    hinge.ik->links[1].maxAngles = btVector3(1, 0, 0);
    // A fixed axis on the middle link (IK fixed-axis rule on by default).
    hinge.middle->flags |= kBoneFixedAxis;
    // The raw axis has length 2 on purpose, with the unit axis stored beside it. The goal lies off
    // both permitted planes, so only the axis restrictions are checked, not arrival.
    hinge.middle->MakeAxes().fixedAxis = btVector3(0, 0, 2);
    hinge.middle->MakeAxes().unitFixedAxis = btVector3(0, 0, 1);
    hinge.Solve({1.2f, 0.8f, 0.9f});
    const btQuaternion root = AsQuaternion(hinge.root->composedRotation);
    EXPECT_NEAR(root.y(), 0, 1e-6f);
    EXPECT_NEAR(root.z(), 0, 1e-6f);
    EXPECT_GE(root.x(), -1e-6f);
    EXPECT_LE(root.getAngle(), 1.0f + 1e-5f);
    const btQuaternion middle = AsQuaternion(hinge.middle->composedRotation);
    EXPECT_NEAR(middle.x(), 0, 1e-6f);
    EXPECT_NEAR(middle.y(), 0, 1e-6f);
}

TEST(IKSolver, AHingeTurnsByTheAngleAcrossItsAxis)
{
    // A leg shaped like a real model's (z mirrored): the knee slightly bent,
    // a hinge about x that may also straighten by 10 degrees, a free hip. The
    // goal is moved sideways, off the knee's plane; the whole angle about x
    // would bend the knee by several degrees in the first step and leave the
    // chain 0.03 short after 40 iterations.
    PoseModel m(kPmx);
    MMDBone& hip = m.Add({0.88f, 10.48f, 0.373f});
    MMDBone& knee = m.Add({0.88f, 5.77f, 0.533f}, 0);
    MMDBone& ankle = m.Add({0.88f, 1.33f, -0.162f}, 1);
    MMDBone& ikBone = m.Add({0, 0, 0}, -1, kRotateMove | kBoneIK);
    MMDIK& ik = m.AddIK(ikBone, ankle, {&knee, &hip});
    ik.links[0].hasLimit = 1;
    // From -10 to 165 degrees about x; y and z are locked.
    ik.links[0].minAngles = btVector3(-0.17453294f, 0, 0);
    ik.links[0].maxAngles = btVector3(2.8797934f, 0, 0);
    // Each goal is 0.3 to one side of the resting ankle. That raises the hip-to-goal distance from
    // about 9.166 to 9.171, with a full leg length of 9.207, so the goal is reachable but the knee
    // must open slightly.
    for (const btVector3& goal : {btVector3(0.58f, 1.33f, -0.162f), btVector3(1.18f, 1.33f, -0.162f)}) {
        ClearAllMotion(*m.model);
        ikBone.hasMotion = 1;
        ikBone.motionTranslation = Translation(goal.x(), goal.y(), goal.z());
        EvaluateFrame(*m.model);
        EXPECT_LT(ankle.GetWorldTransform().getOrigin().distance(goal), 0.01f) << goal.x() << " " << goal.z();
        EXPECT_NEAR(knee.composedRotation.value[1], 0, 1e-6f);
        EXPECT_NEAR(knee.composedRotation.value[2], 0, 1e-6f);
    }
}

TEST(IKSolver, TheFixedAxisRuleTakesTheUnitAxis)
{
    // A PMD twist bone carries its axis only as the unit fixed axis.
    Arm arm(kPmd);
    arm.middle->flags |= kBoneFixedAxis;
    arm.middle->MakeAxes().unitFixedAxis = btVector3(0, 0, 1);
    arm.Solve({1.2f, 0.8f, 0.9f});
    const btQuaternion middle = AsQuaternion(arm.middle->composedRotation);
    // The link has to turn at all; otherwise the two axis checks below would pass on a link that
    // stood still.
    EXPECT_GT(middle.getAngle(), 1e-3f);
    EXPECT_NEAR(middle.x(), 0, 1e-6f);
    EXPECT_NEAR(middle.y(), 0, 1e-6f);
}

TEST(IKSolver, SecondPassStoresTheSolveAndTriggersOnALargeJump)
{
    Arm arm(kPmx);
    arm.m.model->settings.enableIKSecondPassFlag = 1;
    arm.Solve({1, 1, 0});
    EXPECT_EQ(arm.ik->solvedOnce, 1);
    const MMDIKLink& rootLink = arm.ik->links[1];
    ExpectRotation(rootLink.lastRotation, AsQuaternion(arm.root->composedRotation));
    ExpectNear(rootLink.lastWorldZAxis, arm.root->GetWorldTransform().getBasis().getColumn(2));
    btMatrix3x3 basis;
    basis.setRotation(rootLink.lastRotation);
    f32 z, y, x;
    // Bullet returns the angles in the order z, y, x, while the link stores them as x, y, z.
    basis.getEulerZYX(z, y, x);
    ExpectNear(rootLink.lastEulerAngles, {x, y, z});

    // A nearby goal solves as usual; a far jump is held to within the
    // window around the last solve (20 degrees per axis).
    arm.Solve({1.05f, 1, 0});
    EXPECT_LT(arm.Effector().distance(btVector3(1.05f, 1, 0)), 0.01f);
    // Taken by value, since the next solve overwrites the stored angles.
    const btVector3 before = arm.ik->links[1].lastEulerAngles;
    // About 1.58 from the root and so within reach: the miss checked below comes from the window,
    // not from the arm's length.
    const btVector3 far(0, 0.5f, 1.5f);
    arm.Solve(far);
    EXPECT_GT(arm.Effector().distance(far), 0.1f);
    const btVector3 after = arm.ik->links[1].lastEulerAngles;
    for (int a = 0; a < 3; ++a)
        EXPECT_LE(std::fabs(after[a] - before[a]), 20 * kDeg + 1e-4f) << a;
}

// The goal is the origin, where the root sits, and the middle link shares its position with the
// target. Both give zero-length directions, which would spread NaN through the worlds if they were
// normalised unchecked.
TEST(IKSolver, DegenerateChainsStayFinite)
{
    // The middle link sits on the target, the root on the goal.
    PoseModel m(kPmx);
    MMDBone& root = m.Add({0, 0, 0});
    MMDBone& middle = m.Add({0, 1, 0}, 0);
    MMDBone& target = m.Add({0, 1, 0}, 1);
    MMDBone& ikBone = m.Add({0, 0, 0}, -1, kRotateMove | kBoneIK);
    m.AddIK(ikBone, target, {&middle, &root});
    EvaluateFrame(*m.model);
    for (const auto& bone : m.model->bones)
        EXPECT_TRUE(IsFinite(bone->GetWorldTransform()));
    EXPECT_EQ(middle.composedRotation.identity, 1);
}

TEST(IKSolver, MuscleLimitsByLegSide)
{
    PoseModel m(kPmx);
    GlobalSettings& s = m.model->settings;
    s.enableIKMuscleHipFlag = 1;
    s.enableIKMuscleFootFlag = 1;
    struct Case {
        const char16_t* name;
        bool limited;
        f32 lo[3], hi[3]; // degrees
    };
    // The right side mirrors the left in y and z: a range of -45 to 90 becomes -90 to 45, while x
    // stays the same. The knee has no muscle limit even with both flags on.
    const Case cases[] = {
        {u"左足", true, {-176, -45, -30}, {86, 90, 90}},
        {u"右足", true, {-176, -90, -90}, {86, 45, 30}},
        {u"左足首", true, {-70, -25, -12.5f}, {90, 25, 0}},
        {u"右足首", true, {-70, -25, 0}, {90, 25, 12.5f}},
        {u"左ひざ", false, {}, {}},
    };
    MMDIK ik(m.model.get());
    for (const Case& c : cases) {
        MMDBone& bone = m.Add({0, 0, 0});
        bone.nameJp = StringW(c.name);
        bone.SetNameBytes();
        MMDIKLink link;
        link.bone = &bone;
        btVector3 lo, hi;
        ASSERT_EQ(ik.GetMuscleLimit(link, lo, hi), c.limited);
        if (!c.limited)
            continue;
        for (int a = 0; a < 3; ++a) {
            EXPECT_NEAR(lo[a], c.lo[a] * kDeg, 1e-6f);
            EXPECT_NEAR(hi[a], c.hi[a] * kDeg, 1e-6f);
        }
    }
    s.enableIKMuscleFootFlag = 0;
    MMDIKLink ankle;
    // Bones were added in case order, so index 2 is the left ankle, which was limited until the
    // foot flag was cleared.
    ankle.bone = m.model->bones[2].get();
    btVector3 lo, hi;
    EXPECT_FALSE(ik.GetMuscleLimit(ankle, lo, hi));
}

// The ratio compares squared distances. At scale 1, a goal at 1.05 uses half of the upper margin,
// (0.1 - 0.05) / 0.1 = 0.5, and one at 0.8 half of the lower, (0.4 - 0.2) / 0.4 = 0.5. Scale 8
// lifts such values past 1, where they are capped; outside the margins the ratio is 0.
TEST(IKSolver, InnerLockKneeRatio)
{
    PoseModel m(kPmx);
    MMDBone& root = m.Add({0, 0, 0});
    MMDBone& target = m.Add({0, -1, 0}, 0);
    MMDBone& ikBone = m.Add({0, 0, 0});
    MMDIK& ik = m.AddIK(ikBone, target, {&root});
    struct Case {
        f32 goalDistance;
        f32 expected;
    };
    // d2 = 1; U 0.1, L 0.4, scale 8.
    for (const Case& c : {Case{1.0f, 1.0f}, Case{std::sqrt(1.05f), 1.0f}, Case{2.0f, 0.0f},
                          Case{std::sqrt(0.7f), 1.0f}, Case{std::sqrt(0.5f), 0.0f}}) {
        ikBone.worldTransform.setOrigin(btVector3(0, -c.goalDistance, 0));
        EXPECT_NEAR(ik.GetInnerLockKneeRatio(0.4f, 0.1f, 8.0f), c.expected, 1e-5f) << c.goalDistance;
    }
    ikBone.worldTransform.setOrigin(btVector3(0, -std::sqrt(1.05f), 0));
    EXPECT_NEAR(ik.GetInnerLockKneeRatio(0.4f, 0.1f, 1.0f), 0.5f, 1e-5f);
    ikBone.worldTransform.setOrigin(btVector3(0, -std::sqrt(0.8f), 0));
    EXPECT_NEAR(ik.GetInnerLockKneeRatio(0.4f, 0.1f, 1.0f), 0.5f, 1e-5f);
}

// Chains up to the longest a PMD holds turn every link; a longer one turns
// the 255 links nearest its target and says so once.
TEST(IKSolver, AChainLongerThanAPmdHoldsIsCutOnceWithAWarning)
{
    const std::string cut = "Warning: IK chain of Bone(reach) has 300 links; only the 255 nearest its target are solved.";
    for (u32 length : {255u, 300u}) {
        SCOPED_TRACE(length);
        PoseModel m(kPmx);
        m.model->ikLoopMinIterations = 0;
        for (u32 i = 0; i <= length; ++i)
            m.Add({0, 0.01f * static_cast<f32>(i), 0}, static_cast<i32>(i) - 1);
        MMDBone& ikBone = m.Add({0, 0, 0}, -1, kRotateMove | kBoneIK);
        ikBone.nameJp = StringW(u"reach");
        // One iteration with tiny steps: 255 links move the effector only about 0.16 towards a
        // goal 0.5 away, so the solve cannot arrive early and leave links unturned.
        MMDIK& ik = m.AddIK(ikBone, m[length], {}, 1, 0.0005f);
        ik.links.Resize(length);
        // Link 0 is the target's parent. With 300 links, links 0 to 254 are bones 299 down to 45,
        // and bones 44 to 0 must stay unturned.
        for (u32 k = 0; k < length; ++k)
            ik.links[k].bone = &m[length - 1 - k];

        LogCapture log;
        // Two frames, so that a warning repeated on each solve would be counted twice.
        for (u32 frame = 0; frame < 2; ++frame) {
            ClearAllMotion(*m.model);
            ikBone.hasMotion = 1;
            ikBone.motionTranslation = Translation(0.5f, 0.01f * static_cast<f32>(length), 0);
            EvaluateFrame(*m.model);
        }
        const u32 turned = std::min(length, kMaxIKSolvedLinks);
        for (u32 k = 0; k < length; ++k) {
            // A zero vector part means the link was not turned.
            const f32* q = m[length - 1 - k].composedRotation.value;
            ASSERT_EQ(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] > 0, k < turned) << "link " << k;
        }
        EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), cut), length > kMaxIKSolvedLinks ? 1 : 0);
    }
}

} // namespace
} // namespace VELMORA
