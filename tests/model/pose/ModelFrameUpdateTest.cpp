#include <gtest/gtest.h>

#include <cmath>
#include <tuple>
#include <vector>

#include "model/records/MMDIK.h"
#include "model/pose/ModelFrameDriver.h"
#include "model/physics/PhysicsStep.h"
#include "model/physics/RigidBodyContact.h"
#include "support/PmdBuilder.h"
#include "support/PmxBuilder.h"
#include "model/ImportFixture.h"
#include "model/PhysicsFixture.h"

namespace VELMORA {
namespace {

using Body = PmxBuilder::RigidBody;

// A PMX model read the way the import reads it, with physics on.
class FrameUpdateTest : public ImportFixture {
protected:
    void Read(const PmxBuilder& pmx)
    {
        world->Create(config);
        ASSERT_TRUE(ReadPmx(pmx.Build()));
        model->physicsEnabled = 1;
        model->ikEnabled = 1;
    }

    // "base" at the origin and "hair" above it.
    static PmxBuilder TwoBones()
    {
        PmxBuilder pmx;
        PmxBuilder::Bone base;
        base.name = u"base";
        PmxBuilder::Bone hair;
        hair.name = u"hair";
        hair.position = {0, 3, 0};
        hair.parent = 0;
        pmx.bones = {base, hair};
        return pmx;
    }

    MMDRigidBody& BodyAt(u32 i) { return *model->rigidBodies[i]; }
};

TEST_F(FrameUpdateTest, SetupPhysicsRebuildsBodiesJointsAndRestPose)
{
    PmxBuilder pmx = TwoBones();
    Body still;
    still.bone = 0;
    Body swinging;
    swinging.bone = 1;
    swinging.mode = 1;
    swinging.position = {0, 3, 0};
    pmx.rigidBodies = {still, swinging};
    pmx.joints.resize(1);
    Read(pmx);
    MMDJoint& joint = *model->joints[0];
    ASSERT_TRUE(joint.world);
    const u32 generation = BodyAt(1).bodyGeneration;
    MMDBone& hair = *model->bones[1];
    hair.SetWorldTransform(btTransform(btMatrix3x3::getIdentity(), btVector3(5, 5, 5)));

    model->SetupPhysics(config);
    EXPECT_EQ(BodyAt(1).bodyGeneration, generation + 1);
    EXPECT_TRUE(BodyAt(0).world && BodyAt(1).world);
    EXPECT_TRUE(joint.world);
    EXPECT_EQ(hair.GetWorldTransform().getOrigin(), btVector3(0, 3, 0));
    EXPECT_TRUE(Near(BodyAt(1).body->getWorldTransform().getOrigin(), btVector3(0, 3, 0)));

    // A joint whose body is frozen at the rebuild stays out for the motion.
    BodyAt(1).frozen = 1;
    model->SetupPhysics(config);
    EXPECT_FALSE(joint.world);
    EXPECT_TRUE(joint.constraint);
    BodyAt(1).frozen = 0;
    model->SetupPhysics(config);
    EXPECT_TRUE(joint.world);
}

// A chain of two simulated bodies: each bone is smoothed against its own
// body's last pose, never through its parent's smoothing, and keeps that
// pose as its history.
TEST_F(FrameUpdateTest, ChainBonesAreSmoothedAgainstTheirOwnBodies)
{
    PmxBuilder pmx = TwoBones();
    PmxBuilder::Bone tip;
    tip.name = u"tip";
    tip.position = {0, 5, 0};
    tip.parent = 1;
    pmx.bones.push_back(tip);
    Body base;
    base.bone = 0;
    Body hair;
    hair.bone = 1;
    hair.mode = 1;
    hair.position = {0, 3, 0};
    Body end = hair;
    end.bone = 2;
    end.position = {0, 5.5f, 0};
    pmx.rigidBodies = {base, hair, end};
    Read(pmx);
    model->SetupPhysics(config);
    model->UpdateBones();
    for (u32 i : {1u, 2u})
        BodyAt(i).useForceAngularVelocityLimit = 0;
    MMDBone& hairBone = *model->bones[1];
    MMDBone& tipBone = *model->bones[2];

    // The chain bent about z: the hair by `hairTurn` at its head, the tip by
    // `tipTurn` more at its own. Each body sits on its bone's pose.
    auto bend = [&](f32 hairTurn, f32 tipTurn) {
        const btTransform h(btQuaternion(btVector3(0, 0, 1), hairTurn), btVector3(0, 3, 0));
        const btTransform t = h * btTransform(btQuaternion(btVector3(0, 0, 1), tipTurn), btVector3(0, 2, 0));
        BodyAt(1).body->setCenterOfMassTransform(h * BodyAt(1).localTransform);
        BodyAt(2).body->setCenterOfMassTransform(t * BodyAt(2).localTransform);
        model->UpdatePhysics(1.0f / 60);
        return std::make_pair(h, t);
    };
    const auto [hairFirst, tipFirst] = bend(0.1f, 0.2f);
    const auto [hairNext, tipNext] = bend(0.3f, 0.5f);

    for (auto [bone, first, next] :
         {std::tuple{&hairBone, hairFirst, hairNext}, std::tuple{&tipBone, tipFirst, tipNext}}) {
        SCOPED_TRACE(bone->index);
        const btTransform expected = BlendTransform(next, first, 0.5f);
        const btTransform& world = bone->GetWorldTransform();
        EXPECT_TRUE(Near(world.getOrigin(), expected.getOrigin(), 1e-4f));
        btQuaternion q, e;
        world.getBasis().getRotation(q);
        expected.getBasis().getRotation(e);
        EXPECT_NEAR(q.angleShortestPath(e), 0, 1e-4f);
        ASSERT_NE(bone->antiJitter, nullptr);
        EXPECT_TRUE(Near(bone->antiJitter->antiJitterTransform.getOrigin(), next.getOrigin(), 1e-4f));
        bone->antiJitter->antiJitterTransform.getBasis().getRotation(q);
        EXPECT_NEAR(q.angleShortestPath(next.getRotation()), 0, 1e-4f);
    }
    // The tip's head stays by where the smoothed hair puts it (blended
    // origins run on the chord of the hair's arc).
    EXPECT_TRUE(
        Near(tipBone.GetWorldTransform().getOrigin(), hairBone.GetWorldTransform() * btVector3(0, 2, 0), 0.01f));
}

// A body without a bone is never aligned, so it falls freely: its drop
// counts the fixed steps the warm-up took.
struct WarmUpCase {
    const char* what;
    i32 framePerSecond;
    i32 waitingTime;
    u8 physics;
    int steps;
    f64 step;
};

class WarmUpSteps : public FrameUpdateTest, public ::testing::WithParamInterface<WarmUpCase> {};

TEST_P(WarmUpSteps, FollowTheWorldStepRule)
{
    const WarmUpCase& c = GetParam();
    config.bulletPhysics.framePerSecond = c.framePerSecond;
    config.bulletPhysics.worldAddFloorPlane = 0;
    config.bulletPhysics.rigidBodyIsAdditionalDamping = 0;
    config.globalSettings.animAwakeWaitingTime = c.waitingTime;
    PmxBuilder pmx = TwoBones();
    Body loose;
    loose.bone = -1;
    loose.mode = 1;
    loose.linearDamping = 0;
    loose.position = {0, 100, 0};
    pmx.rigidBodies = {loose};
    Read(pmx);
    model->physicsEnabled = c.physics;
    model->SetupPhysics(config);
    const f32 start = BodyAt(0).body->getWorldTransform().getOrigin().y();

    model->BeginWarmUp();
    model->WarmUpPhysics(config);
    const f64 n = c.steps;
    const f64 drop = 98.0 * c.step * c.step * n * (n + 1) / 2;
    const f32 y = BodyAt(0).body->getWorldTransform().getOrigin().y();
    EXPECT_NEAR(start - y, drop, 1e-3 * drop + 1e-6) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Table, WarmUpSteps,
    ::testing::Values(
        // The first step and 3 x 30 warm-up frames of two sub-steps each.
        WarmUpCase{"60 fps: two sub-steps a frame", 60, 3, 1, 182, 1.0 / 60},
        WarmUpCase{"30 fps: one sub-step of 1/30", 30, 3, 1, 91, 1.0 / 30},
        WarmUpCase{"24 fps: no advance", 24, 3, 1, 0, 1.0 / 24},
        WarmUpCase{"no waiting: the first step only", 60, 0, 1, 2, 1.0 / 60},
        // Physics off: the first step does not step the world, the rest do.
        WarmUpCase{"physics off still steps", 60, 1, 0, 60, 1.0 / 60}));

TEST_F(FrameUpdateTest, WarmUpEndsOnTheCapturedPose)
{
    Read(TwoBones());
    config.globalSettings.animAwakeWaitingTime = 1;
    model->SetupPhysics(config);
    MMDBone& hair = *model->bones[1];
    const btQuaternion turn(btVector3(0, 0, 1), 0.5f);
    hair.motionRotation = PoseValue{{turn.x(), turn.y(), turn.z(), turn.w()}, 0};
    hair.hasMotion = 1;
    model->BeginWarmUp();
    // The first step is the rest pose; the last reaches the start pose.
    EXPECT_NEAR(hair.composedRotation.value[3], 1, 1e-6f);
    model->WarmUpPhysics(config);
    btQuaternion q;
    hair.GetWorldTransform().getBasis().getRotation(q);
    EXPECT_NEAR(q.angleShortestPath(turn), 0, 1e-5f);
}

TEST_F(FrameUpdateTest, AfterPhysicsPassRunsWithPhysicsOff)
{
    PmxBuilder pmx = TwoBones();
    pmx.bones[1].flags = PmxBuilder::kBoneDefaultFlags | kBoneTransformAfterPhysics;
    Read(pmx);
    model->physicsEnabled = 0;
    MMDBone& hair = *model->bones[1];
    const btQuaternion turn(btVector3(1, 0, 0), 0.25f);
    for (f32 dt : {1.0f / 60, 0.0f}) {
        for (const auto& bone : model->sortedBones)
            bone->ClearMotion();
        hair.motionRotation = PoseValue{{turn.x(), turn.y(), turn.z(), turn.w()}, 0};
        hair.hasMotion = 1;
        for (const auto& bone : model->sortedBones)
            bone->ComposeMotion();
        model->UpdateBones();
        model->UpdatePhysics(dt);
        btQuaternion q;
        hair.GetWorldTransform().getBasis().getRotation(q);
        EXPECT_NEAR(q.angleShortestPath(turn), 0, 1e-6f) << "dt " << dt;
        // Back to rest for the next round.
        for (const auto& bone : model->sortedBones)
            bone->ClearMotion();
        model->UpdateBones();
        model->UpdatePhysics(dt);
    }
}

TEST_F(FrameUpdateTest, PmdBonePassesFollowTheIKSwitch)
{
    const PmdBuilder pmd = PmdBuilder::Small();
    ASSERT_TRUE(ReadPmd(pmd.Build()));
    for (u8 ik : {0, 1}) {
        model->ikEnabled = ik;
        model->pmdAfterIKPass = 7;
        model->UpdateBones();
        EXPECT_EQ(model->pmdAfterIKPass, ik) << "one pass without IK, two with";
    }
}

// A simulated ball resting half inside a kinematic box.
class ContactPassTest : public FrameUpdateTest {
protected:
    void SetUp() override
    {
        FrameUpdateTest::SetUp();
        config.bulletPhysics.worldAddFloorPlane = 0;
        config.bulletPhysics.rigidBodyIsAdditionalCollider = 1;
        PmxBuilder pmx = TwoBones();
        pmx.bones[1].position = {0, 1.2f, 0};
        Body box;
        box.bone = 0;
        box.shape = 1;
        box.size = {2, 1, 2};
        Body ball;
        ball.bone = 1;
        ball.mode = 1;
        ball.size = {0.5f, 0, 0};
        ball.position = {0, 1.2f, 0};
        pmx.rigidBodies = {box, ball};
        Read(pmx);
        model->SetupPhysics(config);
        model->UpdateBones();
        StepWorldFixed(*world);
    }
};

TEST_F(ContactPassTest, PushesTheBallOutAndMarksIt)
{
    for (const auto& body : model->rigidBodies)
        body->SaveTransform();
    MMDRigidBody& ball = BodyAt(1);
    RunContactPass(*model);
    EXPECT_EQ(ball.onKinematic, 1);
    EXPECT_EQ(BodyAt(0).onKinematic, 0);
    EXPECT_EQ(ball.pendingBodyWrite, 1);
    EXPECT_EQ(ball.pendingBoneWrite, 1);
    // Its probe (radius 0.495) now rests on the box's top face at y = 1.
    EXPECT_NEAR(ball.savedTransform.getOrigin().y(), 1.495f, 1e-4f);
    ball.EndContactPass();
    EXPECT_EQ(ball.pendingBodyWrite + ball.pendingBoneWrite, 0);
    EXPECT_NEAR(ball.body->getWorldTransform().getOrigin().y(), 1.495f, 1e-4f);
    EXPECT_NEAR(model->bones[1]->GetWorldTransform().getOrigin().y(), 1.495f, 1e-4f);
}

TEST_F(ContactPassTest, FrameUpdateClearsTheMarkAfterSmoothing)
{
    model->UpdatePhysics(1.0f / 60);
    EXPECT_EQ(BodyAt(1).onKinematic, 0);
    EXPECT_GT(BodyAt(1).savedTransform.getOrigin().y(), 1.49f);
    ASSERT_NE(model->bones[1]->antiJitter, nullptr);
    EXPECT_EQ(model->bones[1]->antiJitter->antiJitterValid, 1);
    // The box is kinematic: its bone keeps no history.
    EXPECT_EQ(model->bones[0]->antiJitter, nullptr);
}

TEST_F(ContactPassTest, SwitchedOffMarksNothing)
{
    model->physicsSettings.rigidBodyIsAdditionalCollider = 0;
    BodyAt(1).onKinematic = 0;
    btTransform away = BodyAt(1).body->getWorldTransform();
    away.getOrigin() += btVector3(1, 0, 0);
    BodyAt(1).body->setCenterOfMassTransform(away);
    model->UpdatePhysics(1.0f / 60);
    EXPECT_EQ(BodyAt(1).onKinematic, 0);
    // The alignment's write still reaches the body: a deviation of 1 is
    // pulled back to 0.125 less the loss of 0.01.
    EXPECT_EQ(BodyAt(1).pendingBodyWrite, 0);
    EXPECT_NEAR(BodyAt(1).body->getWorldTransform().getOrigin().x(), 0.12375f, 1e-3f);
}

TEST_F(ContactPassTest, PairsOfOneKindChangeNothing)
{
    MMDRigidBody& box = BodyAt(0);
    MMDRigidBody& ball = BodyAt(1);
    for (const auto& body : model->rigidBodies) {
        body->SaveTransform();
        body->BeginContactPass();
    }
    const btVector3 before = ball.savedTransform.getOrigin();
    // Both simulated: the probes are built, nothing moves.
    box.contactState.kinematic = 0;
    ball.ResolveContact(box);
    EXPECT_NE(box.contactState.probeShape, -1);
    EXPECT_EQ(ball.onKinematic + box.onKinematic, 0);
    EXPECT_EQ(ball.pendingBodyWrite, 0);
    // Both kinematic.
    box.contactState.kinematic = 1;
    ball.contactState.kinematic = 1;
    ball.ResolveContact(box);
    EXPECT_EQ(ball.onKinematic + box.onKinematic, 0);
    EXPECT_EQ(ball.savedTransform.getOrigin(), before);
}

struct SubStepCase {
    i32 framePerSecond;
    u32 frame;
    std::vector<f64> times;
    bool supported;
};

class FrameDriverTimes : public FrameUpdateTest, public ::testing::WithParamInterface<SubStepCase> {};

TEST_P(FrameDriverTimes, PoseBetweenThePreviousFrameAndThisOne)
{
    const SubStepCase& c = GetParam();
    config.bulletPhysics.framePerSecond = c.framePerSecond;
    Read(TwoBones());
    const MotionStepRate rate = GetMotionStepRate(config, *model);
    EXPECT_EQ(rate.supported, c.supported);
    EXPECT_EQ(rate.subSteps, c.times.size());
    EXPECT_FLOAT_EQ(rate.stepTime, 1.0f / static_cast<f32>(c.framePerSecond));
    std::vector<f64> times;
    const FramePoser pose = [&](f64 t) { times.push_back(t); };
    RunModelFrame(*model, pose, rate, c.frame, 3);
    ASSERT_EQ(times.size(), c.times.size());
    for (size_t i = 0; i < times.size(); ++i)
        EXPECT_DOUBLE_EQ(times[i], c.times[i]) << i;
}

INSTANTIATE_TEST_SUITE_P(
    Table, FrameDriverTimes,
    ::testing::Values(SubStepCase{60, 8, {7.5, 8}, true}, SubStepCase{90, 8, {7 + 1.0 / 3, 7 + 2.0 / 3, 8}, true},
                      SubStepCase{45, 8, {8}, true}, SubStepCase{20, 8, {8}, false},
                      // Every sub-step of the start frame poses the start frame.
                      SubStepCase{60, 3, {3, 3}, true}));

TEST_F(FrameUpdateTest, WarmUpPosesTheStartFrameThenHoldsIt)
{
    config.globalSettings.animAwakeWaitingTime = 1;
    Read(TwoBones());
    model->SetupPhysics(config);
    std::vector<f64> times;
    WarmUpModel(config, *model, [&](f64 t) { times.push_back(t); }, 12);
    // The start pose, then 30 x 1 + 1 frames of pre-roll.
    ASSERT_EQ(times.size(), 32u);
    for (f64 t : times)
        EXPECT_EQ(t, 12.0);
}

} // namespace
} // namespace VELMORA
