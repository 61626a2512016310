/*
 * Checks the limits that hold a simulated rigid body to its bone, and the hand-over of poses
 * between the two. Within a step, the offset limit pulls the bone back towards its rest offset,
 * and the turn limit compares its rotation with poses kept in the bone's AntiJitterHistory; in
 * both, body and bone move together. PreBoneAlignment works on the library body directly, while
 * PostBoneAlignment works on `savedTransform` and leaves the write to EndContactPass. Further
 * tests cover velocity clamps, frozen bodies and recovery from non-finite poses. Lengths in the
 * limits are export units, converted through the model's scale.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "config/ConfigSetup.h"
#include "support/LogCapture.h"
#include "model/PhysicsFixture.h"

namespace VELMORA {
namespace {

constexpr f32 kDegrees = 0.017453292f;

// A simulated sphere on the fixture's "hair*" bone (rest (1, 15, 2), under
// "spine" at (0, 10, 0)), evaluated as a PMD model so that the bones keep
// the world transforms the tests give them.
class AlignmentTest : public PhysicsFixture {
protected:
    void SetUp() override
    {
        PhysicsFixture::SetUp();
        model->fileType = 1;
        for (const std::shared_ptr<MMDBone>& bone : model->bones)
            bone->ComputeOffset();
        PmdBodyRecord r;
        r.bone = 2;
        r.rotation = {0, 0.4f, 0};
        body = AddBody(r.Bytes());
        ASSERT_TRUE(body->body);
    }

    MMDBone& Bone() { return *model->bones[2]; }

    // The transform and its inverse are stored separately, so a test that changes one has to
    // change both.
    void SetLocal(const btTransform& local)
    {
        body->localTransform = local;
        body->inverseLocalTransform = local.inverse();
    }
    MMDBone& Parent() { return *model->bones[1]; }
    // The bone's rest position less its parent's: (1, 15, 2) - (0, 10, 0).
    const btVector3 rest{1, 5, 2};

    // Where the bone must be for a deviation `d` from its rest offset, in the
    // parent's frame.
    btTransform BoneAt(const btVector3& d)
    {
        const btTransform& w = Parent().worldTransform;
        return btTransform(btMatrix3x3::getIdentity(), w * (rest + d));
    }

    std::shared_ptr<MMDRigidBody> body;
};

// The angle in radians between two rotations. The shortest path is used because a quaternion and
// its negative stand for the same rotation.
f32 AngleBetween(const btMatrix3x3& a, const btMatrix3x3& b)
{
    btQuaternion qa, qb;
    a.getRotation(qa);
    b.getRotation(qb);
    return qa.angleShortestPath(qb);
}

btMatrix3x3 AboutY(f32 degrees) { return btMatrix3x3(btQuaternion(btVector3(0, 1, 0), degrees * kDegrees)); }

struct OffsetCase {
    const char* what;
    f64 vertexScale;
    f64 importScale;
    f32 loss;
    btVector3 deviation;
    bool moved;
    btVector3 expected;
};

class BoneOffsetLimit : public AlignmentTest, public ::testing::WithParamInterface<OffsetCase> {};

TEST_P(BoneOffsetLimit, PullsTheBoneBackTowardItsRestOffset)
{
    const OffsetCase& c = GetParam();
    // The scales are changed after the body was built, so these rows rely on the limit reading the
    // model's settings when it is called.
    model->settings.vertexScale = c.vertexScale;
    model->settings.importScale = c.importScale;
    btTransform B = BoneAt(c.deviation);
    btTransform S = B * body->localTransform;
    // The vector from bone to body is noted first, since the call changes both transforms in
    // place.
    const btVector3 shift = S.getOrigin() - B.getOrigin();
    EXPECT_EQ(body->LimitBoneAlignment(S, B, 0.01f, c.loss), c.moved) << c.what;
    EXPECT_TRUE(Near(B.getOrigin(), BoneAt(c.expected).getOrigin())) << c.what;
    // The body moves with its bone.
    EXPECT_TRUE(Near(S.getOrigin() - B.getOrigin(), shift)) << c.what;
}

// The allowed distance is 0.01 / (vertexScale x importScale), times 1 - loss with loss held
// between 0 and 1. A longer deviation is shortened to that length and keeps its direction: (0,
// 0.3, -0.4) is 0.5 long, so it is scaled by 0.125 / 0.5 = 0.25 to (0, 0.075, -0.1).
INSTANTIATE_TEST_SUITE_P(
    Table, BoneOffsetLimit,
    ::testing::Values(
        // vertexScale 8 x importScale 0.01: 0.01 export units are 0.125 model units.
        OffsetCase{"loss 0: exactly the limit", 8, 0.01, 0, {0.3f, 0, 0}, true, {0.125f, 0, 0}},
        OffsetCase{"loss 0, any direction", 8, 0.01, 0, {0, 0.3f, -0.4f}, true, {0, 0.075f, -0.1f}},
        OffsetCase{"loss 0.5: half the limit", 8, 0.01, 0.5f, {0.3f, 0, 0}, true, {0.0625f, 0, 0}},
        OffsetCase{"loss 1: back on the rest offset", 8, 0.01, 1, {0.3f, 0, 0}, true, {0, 0, 0}},
        OffsetCase{"loss above 1 as 1", 8, 0.01, 3, {0.3f, 0, 0}, true, {0, 0, 0}},
        OffsetCase{"negative loss as 0", 8, 0.01, -2, {0.3f, 0, 0}, true, {0.125f, 0, 0}},
        OffsetCase{"within the limit: unchanged", 8, 0.01, 0, {0.1f, 0, 0.05f}, false, {0.1f, 0, 0.05f}},
        OffsetCase{"unit scale: 0.01 model units", 1, 1, 0, {0.3f, 0, 0}, true, {0.01f, 0, 0}},
        OffsetCase{"scale product near 0: used unchanged", 1e-8, 1, 0, {0.3f, 0, 0}, true, {0.01f, 0, 0}}));

TEST_F(AlignmentTest, OffsetLimitWorksInTheParentsFrame)
{
    // After this quarter turn the parent's x is the world's y. The same 0.3 deviation must still
    // shrink to 0.125 along the parent's axis.
    Parent().worldTransform.setBasis(btMatrix3x3(btQuaternion(btVector3(0, 0, 1), SIMD_HALF_PI)));
    btTransform B = BoneAt({0.3f, 0, 0});
    btTransform S = B;
    EXPECT_TRUE(body->LimitBoneAlignment(S, B, 0.01f, 0));
    EXPECT_TRUE(Near(B.getOrigin(), BoneAt({0.125f, 0, 0}).getOrigin()));
}

// The run fixes the effective scale in the configuration after the model
// was read (here from vertexScaleByHeight: 80 units tall for a model of 20
// gives 4); the rebuild before a motion hands it to the limits.
TEST_F(AlignmentTest, LimitsUseTheScaleTheRunFixed)
{
    config.globalSettings.vertexScaleByHeight = 80;
    ApplyEffectiveScale(config, 20);
    ASSERT_EQ(config.globalSettings.vertexScale, 4.0);
    // The model still holds the scale it was read with. It keeps its own settings, and changing
    // the configuration does not reach it until SetupPhysics.
    ASSERT_EQ(model->settings.vertexScale, 8.0);
    model->SetupPhysics(config);
    ASSERT_TRUE(body->body);

    // 0.01 export units are 0.25 model units; the CCD threshold grows alike.
    btTransform B = BoneAt({0.3f, 0, 0});
    btTransform S = B;
    EXPECT_TRUE(body->LimitBoneAlignment(S, B, 0.01f, 0));
    EXPECT_TRUE(Near(B.getOrigin(), BoneAt({0.25f, 0, 0}).getOrigin()));
    // One export unit is 1 / (4 x 0.01) = 25 model units, hence the factor.
    EXPECT_FLOAT_EQ(body->body->getCcdMotionThreshold(),
                    static_cast<f32>(config.bulletPhysics.rigidBodyCcdMotionThreshold) * 25.0f);
}

TEST_F(AlignmentTest, BoneWithoutParentIsNeverLimited)
{
    Bone().parent = nullptr;
    btTransform B(btMatrix3x3::getIdentity(), btVector3(50, 50, 50));
    btTransform S = B;
    EXPECT_FALSE(body->LimitBoneAlignment(S, B, 0.01f, 0));
    // History and a quarter turn in one step would otherwise exceed the limit, so the missing
    // parent is what stops it.
    Bone().antiJitter = std::make_unique<AntiJitterHistory>();
    Bone().antiJitter->antiJitterValid = 1;
    B.setBasis(AboutY(90));
    EXPECT_FALSE(body->LimitAngularVelocity(S, B, 1.0f / 30));
}

// Turns are measured from the pose recorded last, which the test sets to the identity. `expected`
// is the turn that remains after the limit, so it equals `turn` in the rows that are not limited.
struct TurnCase {
    const char* what;
    f32 turn;                     // degrees about y since the last physics pose
    std::optional<f32> lastTurn;  // the step before, when its pose is known
    i32 accelerationRule;
    bool limited;
    f32 expected;
};

class TurnLimit : public AlignmentTest, public ::testing::WithParamInterface<TurnCase> {};

TEST_P(TurnLimit, LimitsTheTurnPerStep)
{
    const TurnCase& c = GetParam();
    MMDBone& bone = Bone();
    bone.antiJitter = std::make_unique<AntiJitterHistory>();
    AntiJitterHistory& history = *bone.antiJitter;
    history.antiJitterValid = 1;
    history.antiJitterTransform = btTransform(btMatrix3x3::getIdentity(), btVector3(1, 15, 2));
    if (c.lastTurn) {
        history.antiJitterPreviousValid = 1;
        // The older pose is turned back by the last step, so that going from it to the identity is
        // a turn of +lastTurn.
        history.antiJitterPreviousTransform = btTransform(AboutY(-*c.lastTurn), btVector3(1, 15, 2));
    }
    body->useForceAngularAccelerationLimit = c.accelerationRule;
    // The body's centre off the bone's head.
    SetLocal(btTransform(AboutY(23), btVector3(0.5f, 1, 0)));
    // 600 degrees per second over 1/30 s: 20 degrees per step.
    ASSERT_EQ(body->forceAngularVelocityLimit, 600.0f);
    // The bone has also moved up by 0.5 since the recorded pose; the limit must correct the
    // rotation and keep this position.
    const btVector3 origin(1, 15.5f, 2);
    btTransform B(AboutY(c.turn), origin);
    btTransform S = B * body->localTransform;
    const btVector3 bodyOrigin = S.getOrigin();
    EXPECT_EQ(body->LimitAngularVelocity(S, B, 1.0f / 30), c.limited) << c.what;
    EXPECT_NEAR(AngleBetween(B.getBasis(), AboutY(c.expected)), 0, 2e-4f) << c.what;
    EXPECT_EQ(B.getOrigin(), origin);
    // The body turns with its bone about the bone's head.
    EXPECT_NEAR(AngleBetween(S.getBasis(), B.getBasis() * body->localTransform.getBasis()), 0, 1e-5f);
    EXPECT_TRUE(Near(S.getOrigin(), (B * body->localTransform).getOrigin())) << c.what;
    if (!c.limited) {
        // Exact equality: a turn within the limit must leave the body's position untouched, not
        // recomputed with rounding.
        EXPECT_EQ(S.getOrigin(), bodyOrigin);
    }
}

// With the acceleration rule on and a known last step, the allowance is the larger of 20 degrees
// and twice that step, up to 90. A last step of 5 gives 10, so 20 stands; a last step of 30 gives
// 60, so 45 passes and 80 is cut to 60. With the rule off, the last step is ignored.
INSTANTIATE_TEST_SUITE_P(
    Table, TurnLimit,
    ::testing::Values(
        TurnCase{"slow turn: free", 10, std::nullopt, 1, false, 10},
        TurnCase{"fast turn: 20 degrees", 30, std::nullopt, 1, true, 20},
        TurnCase{"backwards: 20 degrees", -50, std::nullopt, 1, true, -20},
        TurnCase{"slow last step: 20 degrees", 30, 5.0f, 1, true, 20},
        TurnCase{"acceleration rule off", 30, 30.0f, 0, true, 20},
        // After a 30 degree step the next may reach 60.
        TurnCase{"fast last step allows twice it", 45, 30.0f, 1, false, 45},
        TurnCase{"beyond twice the last step", 80, 30.0f, 1, true, 60},
        // Twice 50 is past a quarter turn: the cosine floors at 0.
        TurnCase{"floored at a quarter turn", 80, 50.0f, 1, false, 80},
        TurnCase{"past a quarter turn snaps back", 120, 50.0f, 1, true, 0}));

// A 30 degree step against the limit of 20: the body keeps two thirds of
// its spin, and the bone's head, about which it turned back, its velocity.
TEST_F(AlignmentTest, TurnLimitSlowsTheSpinAboutTheBonesHead)
{
    MMDBone& bone = Bone();
    bone.antiJitter = std::make_unique<AntiJitterHistory>();
    bone.antiJitter->antiJitterValid = 1;
    body->useForceAngularAccelerationLimit = 0;
    SetLocal(btTransform(btMatrix3x3::getIdentity(), btVector3(0, 2, 1)));
    const btVector3 head(1, 15, 2);
    btTransform B(AboutY(30), head);
    btTransform S = B * body->localTransform;
    // 30 degrees per step at 30 steps per second, in radians per second: about 15.7.
    const btVector3 spin(0, 30 * kDegrees * 30, 0);
    const btVector3 headVelocity(1, -2, 0.5f);
    body->body->setAngularVelocity(spin);
    // For a rigid body the velocity at its centre is that of the head plus spin x arm. Building it
    // this way makes the head's velocity known, so it can be recovered after the call.
    body->body->setLinearVelocity(headVelocity + spin.cross(S.getOrigin() - head));

    ASSERT_TRUE(body->LimitAngularVelocity(S, B, 1.0f / 30));
    const btVector3 slowed = body->body->getAngularVelocity();
    EXPECT_TRUE(Near(slowed, spin * (2.0f / 3), 1e-4f));
    // S was updated by the call, so the arm here is the one after the turn back. The slower spin
    // needs a different linear velocity at the centre for the head to keep its own.
    EXPECT_TRUE(Near(body->body->getLinearVelocity() - slowed.cross(S.getOrigin() - head), headVelocity, 1e-4f));

    // Turned back onto the last pose: no spin is left.
    body->body->setAngularVelocity(spin);
    btTransform back(AboutY(120), head);
    btTransform backBody = back * body->localTransform;
    // A last step of 50 degrees caps the allowance at a quarter turn, and 120 lies beyond it. The
    // bone then returns to the recorded pose, so the share of spin kept is 0.
    body->useForceAngularAccelerationLimit = 1;
    bone.antiJitter->antiJitterPreviousValid = 1;
    bone.antiJitter->antiJitterPreviousTransform = btTransform(AboutY(-50), head);
    ASSERT_TRUE(body->LimitAngularVelocity(backBody, back, 1.0f / 30));
    EXPECT_TRUE(Near(body->body->getAngularVelocity(), btVector3(0, 0, 0), 1e-4f));
}

TEST_F(AlignmentTest, TurnLimitNeedsItsInputs)
{
    MMDBone& bone = Bone();
    // 60 degrees is three times what one step allows. The inputs are supplied one after another,
    // and each refusal has to leave B as it was, which the last line checks.
    btTransform B(AboutY(60), btVector3(0, 0, 0));
    btTransform S = B;
    EXPECT_FALSE(body->LimitAngularVelocity(S, B, 1.0f / 30)) << "no history";
    bone.antiJitter = std::make_unique<AntiJitterHistory>();
    EXPECT_FALSE(body->LimitAngularVelocity(S, B, 1.0f / 30)) << "history not yet recorded";
    bone.antiJitter->antiJitterValid = 1;
    EXPECT_FALSE(body->LimitAngularVelocity(S, B, 0)) << "no time";
    body->useForceAngularVelocityLimit = 0;
    EXPECT_FALSE(body->LimitAngularVelocity(S, B, 1.0f / 30)) << "switched off";
    EXPECT_NEAR(AngleBetween(B.getBasis(), AboutY(60)), 0, 1e-6f);
}

TEST_F(AlignmentTest, VelocityClampsPerComponent)
{
    // The model's scale turns this into 0.1 / (8 x 0.01) = 1.25.
    body->linearVelocityLimit = 0.1f; // export units: 1.25 model units per second
    body->angularVelocityLimit = 180;
    body->body->setLinearVelocity(btVector3(10, -10, 0.5f));
    body->body->setAngularVelocity(btVector3(5, -1, -4));
    body->LimitVelocity();
    // Each component is clamped alone, so the direction may change: x and y are cut to 1.25 in
    // size, while z = 0.5 is within the limit and stays.
    EXPECT_TRUE(Near(body->body->getLinearVelocity(), btVector3(1.25f, -1.25f, 0.5f)));
    // 180 degrees per second is pi radians per second; the -1 about y is below it and stays.
    EXPECT_TRUE(Near(body->body->getAngularVelocity(), btVector3(3.1415927f, -1, -3.1415927f)));

    // Negative limits switch the clamps off.
    body->linearVelocityLimit = -1;
    body->angularVelocityLimit = -1;
    body->body->setLinearVelocity(btVector3(100, 0, 0));
    body->body->setAngularVelocity(btVector3(0, 100, 0));
    body->LimitVelocity();
    EXPECT_EQ(body->body->getLinearVelocity(), btVector3(100, 0, 0));
    EXPECT_EQ(body->body->getAngularVelocity(), btVector3(0, 100, 0));
}

TEST_F(AlignmentTest, PreStepAlignmentMovesBodyAndSetsBone)
{
    // The body 0.3 units off its bone's rest offset, along x.
    const btTransform stray = BoneAt({0.3f, 0, 0}) * body->localTransform;
    // The stray pose goes into the library body, which is where PreBoneAlignment takes it from.
    body->body->setCenterOfMassTransform(stray);
    body->PreBoneAlignment();
    // The loss shortens the limit itself: 0.125 x (1 - 0.01) = 0.12375.
    EXPECT_TRUE(Near(Bone().worldTransform.getOrigin(), BoneAt({0.12375f, 0, 0}).getOrigin()))
        << "0.125 less the default loss of 0.01";
    EXPECT_TRUE(Near(body->body->getWorldTransform().getOrigin(),
                     (Bone().worldTransform * body->localTransform).getOrigin()));
}

TEST_F(AlignmentTest, FrozenOrKinematicBodiesAreNotAligned)
{
    const btTransform stray = BoneAt({0.3f, 0, 0}) * body->localTransform;
    body->body->setCenterOfMassTransform(stray);
    const btTransform boneBefore = Bone().worldTransform;
    body->frozen = 1;
    body->PreBoneAlignment();
    // PostBoneAlignment starts from the saved pose, so it too is given a deviation that would need
    // correcting if the body were not frozen.
    body->savedTransform = stray;
    body->PostBoneAlignment(1.0f / 60);
    EXPECT_EQ(Bone().worldTransform.getOrigin(), boneBefore.getOrigin());
    EXPECT_EQ(body->pendingBodyWrite, 0);
}

TEST_F(AlignmentTest, PostStepAlignmentSchedulesTheBodyWrite)
{
    // Only the saved pose strays. The library body keeps its place, so a write that came too early
    // would show.
    body->savedTransform = BoneAt({0.3f, 0, 0}) * body->localTransform;
    const btTransform inWorld = body->body->getWorldTransform();
    body->PostBoneAlignment(1.0f / 60);
    EXPECT_EQ(body->pendingBodyWrite, 1);
    EXPECT_TRUE(Near(Bone().worldTransform.getOrigin(), BoneAt({0.12375f, 0, 0}).getOrigin()));
    // The library body waits for the end of the contact pass.
    EXPECT_EQ(body->body->getWorldTransform().getOrigin(), inWorld.getOrigin());
    // The end of the pass copies the saved pose into the library body and clears the pending mark.
    body->EndContactPass();
    EXPECT_EQ(body->pendingBodyWrite, 0);
    EXPECT_TRUE(Near(body->body->getWorldTransform().getOrigin(), body->savedTransform.getOrigin()));
}

TEST_F(AlignmentTest, FrozenBodyFollowsItsBoneAtRest)
{
    body->frozen = 1;
    body->body->setLinearVelocity(btVector3(3, 4, 5));
    body->body->setAngularVelocity(btVector3(1, 1, 1));
    // The bone is moved and turned away from where the body was built, so the body has to be
    // carried to a new pose and not merely stopped.
    Bone().worldTransform = btTransform(AboutY(30), btVector3(2, 16, 3));
    body->SyncFrozenToBone();
    EXPECT_EQ(body->body->getLinearVelocity(), btVector3(0, 0, 0));
    EXPECT_EQ(body->body->getAngularVelocity(), btVector3(0, 0, 0));
    const btTransform expected = Bone().worldTransform * body->localTransform;
    EXPECT_TRUE(Near(body->body->getWorldTransform().getOrigin(), expected.getOrigin()));

    // Not frozen: the simulation keeps it.
    body->frozen = 0;
    body->body->setLinearVelocity(btVector3(3, 4, 5));
    body->SyncFrozenToBone();
    EXPECT_EQ(body->body->getLinearVelocity(), btVector3(3, 4, 5));
}

TEST_F(AlignmentTest, NonFinitePoseIsPutBackOnTheBoneOncePerRebuild)
{
    LogCapture log;
    const f32 nan = std::numeric_limits<f32>::quiet_NaN();
    // Spoils velocity and position in different ways, NaN in one and infinity in the other. It is
    // called again before each save, because a save repairs both.
    auto poison = [&] {
        body->body->setLinearVelocity(btVector3(nan, 0, 0));
        btTransform t = body->body->getWorldTransform();
        t.getOrigin().setY(std::numeric_limits<f32>::infinity());
        body->body->setCenterOfMassTransform(t);
    };
    // Counts over the whole log, so the figures below add up: the second save leaves the count at
    // 1, and the one after the rebuild brings it to 2.
    auto warnings = [&] {
        size_t n = 0;
        for (const std::string& line : log.lines)
            n += line.find("non-finite") != std::string::npos ? 1 : 0;
        return n;
    };
    poison();
    body->SaveTransform();
    EXPECT_TRUE(IsFinite(body->savedTransform));
    // The replacement pose is the bone's transform times the body's local one, and the velocity is
    // cleared with it, since a NaN velocity would spoil the pose again at the next step.
    EXPECT_TRUE(Near(body->savedTransform.getOrigin(), (Bone().worldTransform * body->localTransform).getOrigin()));
    EXPECT_EQ(body->body->getLinearVelocity(), btVector3(0, 0, 0));
    EXPECT_EQ(warnings(), 1u);

    poison();
    body->SaveTransform();
    EXPECT_TRUE(IsFinite(body->savedTransform));
    EXPECT_EQ(warnings(), 1u) << "once per body until the next rebuild";

    // Destroying and creating the body is what allows the warning to be logged once more.
    body->DestroyBody();
    ASSERT_TRUE(body->CreateBody());
    poison();
    body->SaveTransform();
    EXPECT_EQ(warnings(), 2u);
}

} // namespace
} // namespace VELMORA
