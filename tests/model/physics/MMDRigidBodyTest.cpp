/*
 * Feeds hand-built PMD and PMX rigid body records through the parsers and checks the stored
 * fields, the Bullet body made from them and its place in the dynamics world. AddBody takes the
 * bytes of a PMD record and leaves the body in the model's list and, if it could be built, in the
 * world; the PMX tests parse from a ByteStream, and parsing alone does not add to the world. Tests
 * that change the bulletPhysics settings call SyncSettings before the next body is made, since the
 * body takes its values while it is being built. The fixture's world already holds one object, so
 * object counts start from there. The last tests run the section readers, which fill
 * model->rigidBodies from a counted run of records.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "foundation/ByteStream.h"
#include "model/records/EulerBasis.h"
#include "model/physics/PhysicsInputs.h"
#include "model/read/PhysicsSections.h"
#include "model/physics/RigidBodyMotionState.h"
#include "support/LogCapture.h"
#include "model/PhysicsFixture.h"

namespace VELMORA {
namespace {

constexpr f32 kNaN = std::numeric_limits<f32>::quiet_NaN();
constexpr f32 kInf = std::numeric_limits<f32>::infinity();

// Shift-JIS bytes, two per character, as PMD stores names. The tests compare the decoded name with
// its UTF-8 form, so the reader has to convert and not just copy.
const std::string kSjisLeftLeg = "\x8d\xb6\x91\xab"; // 左足

using RigidBodyTest = PhysicsFixture;

// Uses a different value for nearly every field, so that two fields read in the wrong order show
// up. The values are exact in binary or pass through unchanged, which is why plain equality works.
TEST_F(RigidBodyTest, PmdRecordFields)
{
    PmdBodyRecord r;
    r.name = kSjisLeftLeg;
    r.bone = 2;
    r.group = 5;
    r.mask = 0x1234;
    r.shape = kShapeBox;
    r.size = {1, 2, 3};
    r.position = {0.5f, -1, 0};
    r.rotation = {0, 0.2f, 0.3f};
    r.mass = 2;
    r.linearDamping = 0.25f;
    r.angularDamping = 0.75f;
    r.restitution = 0.125f;
    r.friction = 0.625f;
    r.mode = 1;
    auto body = AddBody(r.Bytes());

    EXPECT_EQ(body->index, 0);
    EXPECT_EQ(NameUtf8(body->nameJp), "左足");
    // A PMD record carries a single name, so the English one stays empty.
    EXPECT_TRUE(body->nameEn.Empty());
    EXPECT_EQ(body->boneIndex, 2);
    EXPECT_EQ(body->group, 5u);
    EXPECT_EQ(body->mask, 0x1234u);
    EXPECT_EQ(body->shape, 1u);
    EXPECT_EQ(body->size, btVector3(1, 2, 3));
    EXPECT_EQ(body->scaledSize, btVector3(1, 2, 3));
    // Mirrored axes: position z and rotation x, y negated, a zero kept +0.
    EXPECT_EQ(body->position, btVector3(0.5f, -1, 0));
    // Vector equality treats -0 and +0 as equal, so only the sign bit shows whether mirroring
    // turned a stored 0 into -0.
    EXPECT_FALSE(std::signbit(body->position.z()));
    EXPECT_EQ(body->rotation, btVector3(0, -0.2f, 0.3f));
    EXPECT_FALSE(std::signbit(body->rotation.x()));
    EXPECT_EQ(body->mass, 2);
    EXPECT_EQ(body->linearDamping, 0.25f);
    EXPECT_EQ(body->angularDamping, 0.75f);
    EXPECT_EQ(body->restitution, 0.125f);
    EXPECT_EQ(body->friction, 0.625f);
    EXPECT_EQ(body->mode, 1u);
    EXPECT_EQ(body->noBone, 0);
    EXPECT_EQ(body->readFaults, 0);

    MMDBone* bone = model->bones[2].get();
    EXPECT_EQ(body->bone, bone);
    EXPECT_EQ(bone->hasRigidBody, 1);
    // Mode 1 is simulated, so the bone gets a pointer to the body but not the kinematic flag.
    EXPECT_EQ(bone->hasKinematicRigidBody, 0);
    EXPECT_EQ(bone->dynamicRigidBody, body.get());
    // The local frame: rotation basis and the bone-relative position.
    EXPECT_TRUE(Near(body->localTransform.getOrigin(), btVector3(0.5f, -1, 0)));
    // A transform times its inverse is the identity, so the origin must come back to zero. This
    // catches an inverse that was not recomputed with the local frame.
    EXPECT_TRUE(Near((body->localTransform * body->inverseLocalTransform).getOrigin(), btVector3(0, 0, 0)));
}

// The parameters are the index size in bytes and the PMX text encoding, where 0 is UTF-16 and 1 is
// UTF-8.
class PmxRigidBodyRead : public PhysicsFixture, public ::testing::WithParamInterface<std::tuple<u32, u32>> {};

TEST_P(PmxRigidBodyRead, EveryFieldAtEveryIndexSizeAndEncoding)
{
    const auto [indexSize, encoding] = GetParam();
    SetPmxGlobals(static_cast<u8>(encoding), static_cast<u8>(indexSize), static_cast<u8>(indexSize));
    PmxBodyRecord r;
    r.name = u"左足";
    r.nameEn = u"Left leg";
    r.bone = 3; // "tip", rest position (1, 17, 2)
    r.group = 15;
    r.mask = 0xFFFE;
    r.shape = kShapeCapsule;
    r.size[0] = 0.5f;
    r.size[1] = 2;
    r.size[2] = 0;
    r.position = {1, 18, 3};
    r.rotation = {0.1f, -0.2f, 0.3f};
    r.mass = 3;
    r.linearDamping = 0.125f;
    r.angularDamping = 0.25f;
    r.restitution = 0.375f;
    r.friction = 0.5f;
    r.mode = 2;
    PmxBodyRecord noBone = r;
    // -1 has to survive every index width: a one-byte 0xFF must be read as -1 and not as 255.
    noBone.bone = -1;
    ByteWriter w;
    r.Write(w, indexSize, encoding);
    // The second record follows directly, so the first parse must use up exactly its own bytes or
    // the second reads garbage.
    noBone.Write(w, indexSize, encoding);
    ByteStream stream = w.Stream();

    MMDRigidBody body(model.get());
    ASSERT_TRUE(body.ParsePMX(7, stream, config));
    EXPECT_EQ(body.index, 7);
    EXPECT_EQ(NameUtf8(body.nameJp), "左足");
    EXPECT_EQ(NameUtf8(body.nameEn), "Left leg");
    EXPECT_EQ(body.boneIndex, 3);
    EXPECT_EQ(body.bone, model->bones[3].get());
    EXPECT_EQ(body.group, 15u);
    EXPECT_EQ(body.mask, 0xFFFEu);
    EXPECT_EQ(body.shape, 2u);
    // The capsule uses only x as radius and y as height, yet z is kept as read.
    EXPECT_EQ(body.size, btVector3(0.5f, 2, 0));
    // Model space (1, 18, -3) made relative to the bone's rest position.
    EXPECT_TRUE(Near(body.position, btVector3(0, 1, -5)));
    // Only x and y change sign, so (0.1, -0.2, 0.3) becomes (-0.1, 0.2, 0.3).
    EXPECT_EQ(body.rotation, btVector3(-0.1f, 0.2f, 0.3f));
    EXPECT_EQ(body.mass, 3);
    EXPECT_EQ(body.linearDamping, 0.125f);
    EXPECT_EQ(body.angularDamping, 0.25f);
    EXPECT_EQ(body.restitution, 0.375f);
    EXPECT_EQ(body.friction, 0.5f);
    EXPECT_EQ(body.mode, 2u);
    ASSERT_TRUE(body.body);
    // Adding the bone's rest position (1, 17, 2) back to the relative (0, 1, -5) gives the model
    // space start again.
    EXPECT_TRUE(Near(body.body->getWorldTransform().getOrigin(), btVector3(1, 18, -3)));

    MMDRigidBody second(model.get());
    ASSERT_TRUE(second.ParsePMX(8, stream, config));
    EXPECT_EQ(second.boneIndex, -1);
    EXPECT_EQ(second.noBone, 1);
    // A body without a bone is still bound to the first bone, while boneIndex stays -1. Code that
    // needs to tell the two cases apart must look at noBone, not at the bone pointer.
    EXPECT_EQ(second.bone, model->bones[0].get());
    EXPECT_EQ(stream.Remaining(), 0u);
    EXPECT_EQ(stream.failed, 0);
}

INSTANTIATE_TEST_SUITE_P(IndexSizesAndEncodings, PmxRigidBodyRead,
                         ::testing::Combine(::testing::Values(1u, 2u, 4u), ::testing::Values(0u, 1u)));

TEST_F(RigidBodyTest, PmxRecordCutShortFails)
{
    SetPmxGlobals(0, 2, 2);
    ByteWriter w;
    PmxBodyRecord().Write(w, 2, 0);
    // One missing byte at the end is enough: the parse must report failure and leave no Bullet
    // body behind, even though nearly all fields were present.
    w.bytes.pop_back();
    ByteStream stream = w.Stream();
    MMDRigidBody body(model.get());
    EXPECT_FALSE(body.ParsePMX(0, stream, config));
    EXPECT_FALSE(body.body);
}

TEST_F(RigidBodyTest, ShapesAreBuiltAtTheScaledSize)
{
    // The sizes are multiplied by the shape scale before the shape is made: a box of (1, 2, 3) at
    // 0.5 becomes (0.5, 1, 1.5). The sphere row puts 7 in y and z to show that only x sets its
    // radius. In each row the expected CCD radius is the scaled x.
    const struct {
        u8 shape;
        btVector3 size;
        f64 shapeScale;
        int proxyType;
        btVector3 scaled;
        f32 ccdRadius;
    } cases[] = {
        {kShapeSphere, {0.5f, 7, 7}, 1.0, SPHERE_SHAPE_PROXYTYPE, {0.5f, 7, 7}, 0.5f},
        {kShapeBox, {1, 2, 3}, 0.5, BOX_SHAPE_PROXYTYPE, {0.5f, 1, 1.5f}, 0.5f},
        {kShapeCapsule, {0.5f, 2, 0}, 1.0, CAPSULE_SHAPE_PROXYTYPE, {0.5f, 2, 0}, 0.5f},
        {kShapeCapsule, {0.5f, 2, 0}, 0.5, CAPSULE_SHAPE_PROXYTYPE, {0.25f, 1, 0}, 0.25f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "shape " << int(c.shape) << " scale " << c.shapeScale);
        config.bulletPhysics.rigidBodyShapeScale = c.shapeScale;
        SyncSettings();
        PmdBodyRecord r;
        r.shape = c.shape;
        r.size = c.size;
        auto body = AddBody(r.Bytes());
        ASSERT_TRUE(body->body);
        // The size as read stays untouched by the scale; only scaledSize changes.
        EXPECT_EQ(body->size, c.size);
        EXPECT_TRUE(Near(body->scaledSize, c.scaled));
        EXPECT_EQ(body->shapeScale, static_cast<f32>(c.shapeScale));
        const btCollisionShape* shape = body->body->getCollisionShape();
        // Ends the test on a wrong type, because the casts below do no checking of their own.
        ASSERT_EQ(shape->getShapeType(), c.proxyType);
        if (c.shape == kShapeSphere) {
            EXPECT_EQ(static_cast<const btSphereShape*>(shape)->getRadius(), c.scaled.x());
        }
        if (c.shape == kShapeBox) {
            // Bullet stores a box's half extents less its collision margin, so the value with the
            // margin is the one that matches the size passed in.
            EXPECT_TRUE(Near(static_cast<const btBoxShape*>(shape)->getHalfExtentsWithMargin(), c.scaled));
        }
        if (c.shape == kShapeCapsule) {
            const auto* capsule = static_cast<const btCapsuleShape*>(shape);
            // Axis 1 is y, so the capsule stands upright in its local frame.
            EXPECT_EQ(capsule->getUpAxis(), 1);
            EXPECT_FLOAT_EQ(capsule->getRadius(), c.scaled.x());
            // The y size is the full length of the cylinder part without the caps, so a height of
            // 2 gives a half height of 1.
            EXPECT_FLOAT_EQ(capsule->getHalfHeight(), c.scaled.y() / 2);
        }
        EXPECT_FLOAT_EQ(body->body->getCcdSweptSphereRadius(), c.ccdRadius);
        EXPECT_EQ(body->contactState.radiusScale, 0.99f);
    }
}

TEST_F(RigidBodyTest, GroupMaskAndKinematicFlags)
{
    // The group bit is 1 shifted by the group number modulo 32, then cut to 16 bits. Group 3 gives
    // 8 and 15 gives 0x8000; 16 and 31 shift past the low 16 bits and give 0, while 32 wraps round
    // to 1.
    const struct {
        u8 group;
        u16 mask;
        u8 mode;
        i32 groupBits;
        bool kinematic;
    } cases[] = {
        {0, 0xFFFF, 1, 1, false},  {3, 0x00F0, 0, 8, true},   {15, 0xFFFF, 2, 0x8000, false},
        {16, 0xFFFF, 1, 0, false}, {31, 0x0001, 0, 0, true}, {32, 0xFFFF, 1, 1, false},
    };
    // The model's list keeps each body alive after the loop variable is gone, so the count must
    // rise by one per row.
    int objects = Dynamics().getNumCollisionObjects();
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "group " << int(c.group) << " mode " << int(c.mode));
        PmdBodyRecord r;
        r.group = c.group;
        r.mask = c.mask;
        r.mode = c.mode;
        r.mass = 4;
        auto body = AddBody(r.Bytes());
        ASSERT_TRUE(body->body);
        EXPECT_EQ(Dynamics().getNumCollisionObjects(), ++objects);
        EXPECT_EQ(body->world, &Dynamics());
        const btBroadphaseProxy* proxy = body->body->getBroadphaseHandle();
        ASSERT_NE(proxy, nullptr);
        EXPECT_EQ(proxy->m_collisionFilterGroup, c.groupBits);
        // The mask is widened without a sign: 0xFFFF must arrive as 65535, not as -1.
        EXPECT_EQ(proxy->m_collisionFilterMask, static_cast<i32>(c.mask));
        EXPECT_EQ(body->body->isKinematicObject(), c.kinematic);
        // Mass 4 gives an inverse mass of 0.25. A bone-following body has an inverse mass of 0,
        // which Bullet takes as immovable by forces.
        EXPECT_EQ(body->body->getInvMass(), c.kinematic ? 0.0f : 0.25f);
        // Applies to both kinds of body, so a resting body is not put to sleep while its bones go
        // on moving.
        EXPECT_EQ(body->body->getActivationState(), DISABLE_DEACTIVATION);
        EXPECT_EQ(body->body->getUserPointer(), body.get());
        // Only bone-following bodies get the motion state that reads the pose from the bone.
        EXPECT_EQ(dynamic_cast<KinematicMotionState*>(body->motionState.get()) != nullptr, c.kinematic);
        EXPECT_EQ(body->AddToWorld(), false); // already in
    }
}

TEST_F(RigidBodyTest, RatesScaleTheRecordValues)
{
    config.bulletPhysics.rigidBodyMassRate = 2;
    config.bulletPhysics.rigidBodyLinearDampingRate = 0.5;
    config.bulletPhysics.rigidBodyAngularDampingRate = 2; // 1.5 is held to 1
    config.bulletPhysics.rigidBodyRestitutionRate = 3;
    config.bulletPhysics.rigidBodyFrictionRate = 0.5;
    SyncSettings();
    PmdBodyRecord r;
    r.shape = kShapeSphere;
    r.size = {1, 0, 0};
    r.mass = 1;
    r.linearDamping = 0.5f;
    r.angularDamping = 0.75f;
    r.restitution = 0.25f;
    r.friction = 0.5f;
    auto body = AddBody(r.Bytes());
    ASSERT_TRUE(body->body);
    EXPECT_EQ(body->mass, 1); // the record keeps what was read
    // Mass 1 at rate 2 is 2, so the inverse is 0.5.
    EXPECT_FLOAT_EQ(body->body->getInvMass(), 0.5f);
    // The inertia has to come from the scaled mass: a solid sphere has 2/5 x mass x radius
    // squared, here 0.4 x 2 x 1 = 0.8. The unscaled mass would give 0.4.
    EXPECT_TRUE(Near(body->body->getLocalInertia(), btVector3(0.8f, 0.8f, 0.8f)));
    EXPECT_EQ(body->body->getLinearDamping(), 0.25f);
    EXPECT_EQ(body->body->getAngularDamping(), 1.0f);
    EXPECT_EQ(body->body->getRestitution(), 0.75f);
    EXPECT_EQ(body->body->getFriction(), 0.25f);
}

TEST_F(RigidBodyTest, DampingLossRatesAndLimits)
{
    // The loss rate takes away its share of the damping: 0.5 x (1 - 0.5) = 0.25, and with a loss
    // of 2 the result of -0.5 is held to 0. A limit of -1 means no limit. Linear and angular
    // damping follow the same rule, so each row sets both alike.
    const struct {
        f32 damping;
        f64 lossRate;
        f64 limit;
        f32 expected;
    } cases[] = {
        {0.5f, 0.5, -1, 0.25f}, // lost
        {1.0f, 0.5, -1, 1.0f},  // 1 or more is not reduced
        {0.5f, 2.0, -1, 0.0f},  // a loss above 1 leaves nothing
        {0.8f, 0.0, 0.3, 0.3f}, // the limit caps
        {0.2f, 0.0, 0.3, 0.2f},
        {1.0f, 0.0, 0.4, 0.4f}, // the limit applies to any value
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.damping << " loss " << c.lossRate << " limit " << c.limit);
        config.bulletPhysics.rigidBodyLinearDampingLossRate = c.lossRate;
        config.bulletPhysics.rigidBodyLinearDampingLimit = c.limit;
        config.bulletPhysics.rigidBodyAngularDampingLossRate = c.lossRate;
        config.bulletPhysics.rigidBodyAngularDampingLimit = c.limit;
        SyncSettings();
        PmdBodyRecord r;
        r.linearDamping = c.damping;
        r.angularDamping = c.damping;
        auto body = AddBody(r.Bytes());
        ASSERT_TRUE(body->body);
        EXPECT_FLOAT_EQ(body->body->getLinearDamping(), c.expected);
        EXPECT_FLOAT_EQ(body->body->getAngularDamping(), c.expected);
    }
}

TEST_F(RigidBodyTest, CcdAndSleepingFollowTheSettings)
{
    PmdBodyRecord r;
    auto defaults = AddBody(r.Bytes());
    // Threshold 1 in export units: 1 / (8 x 0.01) model units.
    EXPECT_FLOAT_EQ(defaults->body->getCcdMotionThreshold(), 12.5f);
    EXPECT_EQ(defaults->body->getLinearSleepingThreshold(), 0.8f);

    // Turning CCD off gives a motion threshold of 0, which Bullet treats as disabled. Without
    // sleeping both velocity thresholds are 0 instead of Bullet's defaults.
    config.bulletPhysics.rigidBodyIsUseCcd = 0;
    config.bulletPhysics.rigidBodyIsEnableSleeping = 0;
    SyncSettings();
    auto off = AddBody(r.Bytes());
    EXPECT_EQ(off->body->getCcdMotionThreshold(), 0);
    EXPECT_EQ(off->body->getLinearSleepingThreshold(), 0);
    EXPECT_EQ(off->body->getAngularSleepingThreshold(), 0);

    // Scales too small to divide by leave the threshold in model units.
    config.bulletPhysics.rigidBodyIsUseCcd = 1;
    SyncSettings();
    // Set directly on the model after the sync, so that the product of the scales is 0. Dividing
    // by it would give an infinite threshold; the plain 1 is expected instead.
    model->settings.importScale = 0;
    auto unscaled = AddBody(r.Bytes());
    EXPECT_EQ(unscaled->body->getCcdMotionThreshold(), 1.0f);
}

TEST_F(RigidBodyTest, StartTransforms)
{
    // Moves the root by 1 in y to show which of the two start paths below includes the root
    // transform.
    model->rootBone->worldTransform.setOrigin(btVector3(0, 1, 0));
    PmdBodyRecord r;
    r.bone = 1; // "spine", rest (0, 10, 0)
    r.position = {1, 2, 3};
    r.rotation = {0, 0, 0.5f};
    r.mode = 1;
    auto simulated = AddBody(r.Bytes());
    // The record position (1, 2, 3) is mirrored to (1, 2, -3). Adding the bone's rest position and
    // the root offset gives y = 10 + 2 + 1 = 13.
    EXPECT_TRUE(Near(simulated->body->getWorldTransform().getOrigin(), btVector3(1, 13, -3)));
    // Compares one row of the basis. A rotation about z keeps its sign under the mirroring, so the
    // angle goes in as stored.
    EXPECT_TRUE(Near(simulated->body->getWorldTransform().getBasis()[1],
                     MakeRotationMatrixFromEuler(0, 0, 0.5f)[1]));

    // A bone-following body reads its pose from the bone's world transform.
    r.mode = 0;
    auto kinematic = AddBody(r.Bytes());
    // The spine's own world transform was not updated after the root moved, so y is 10 + 2 = 12
    // and lacks the root's 1.
    EXPECT_TRUE(Near(kinematic->body->getWorldTransform().getOrigin(), btVector3(1, 12, -3)));
    model->bones[1]->worldTransform.setOrigin(btVector3(5, 5, 5));
    // Bullet asks the motion state of a kinematic body for its pose during a step, so the moved
    // bone shows up only after stepping: (5, 5, 5) + (1, 2, -3) = (6, 7, 2).
    Dynamics().stepSimulation(world->FixedStep(), 1, world->FixedStep());
    EXPECT_TRUE(Near(kinematic->body->getWorldTransform().getOrigin(), btVector3(6, 7, 2)));
}

TEST(MakeRotationMatrixFromEuler, IsYThenXThenZ)
{
    const btMatrix3x3 m = MakeRotationMatrixFromEuler(0.3f, 0.5f, 0.7f);
    btMatrix3x3 rx, ry, rz;
    // With a single nonzero angle setEulerZYX gives a plain rotation about that axis, so the
    // expected product does not depend on Bullet's own Euler order.
    rx.setEulerZYX(0.3f, 0, 0);
    ry.setEulerZYX(0, 0.5f, 0);
    rz.setEulerZYX(0, 0, 0.7f);
    // Bullet multiplies matrices with column vectors, so a vector is turned about z first, then x,
    // then y.
    const btMatrix3x3 expected = ry * rx * rz;
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(Near(m[i], expected[i]));
    // Right-handed about x: y goes to z.
    EXPECT_TRUE(Near(MakeRotationMatrixFromEuler(SIMD_HALF_PI, 0, 0) * btVector3(0, 1, 0), btVector3(0, 0, 1)));
}

TEST_F(RigidBodyTest, BoneBinding)
{
    // 0xFFFF is the PMD form of "no bone" and becomes -1. Index 50 lies outside the model's bones
    // and is treated the same way, but also leaves a fault flag. Both end up bound to bone 0
    // without taking its dynamicRigidBody pointer.
    const struct {
        u16 bone;
        u8 mode;
        i32 boneIndex;
        u8 noBone;
        u32 boundBone;
        bool dynamicPointer;
        u8 fault;
    } cases[] = {
        {0xFFFF, 1, -1, 1, 0, false, 0},
        {2, 0, 2, 0, 2, false, 0},
        {2, 1, 2, 0, 2, true, 0},
        {50, 1, -1, 1, 0, false, kFaultBoneIndex},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "bone " << c.bone << " mode " << int(c.mode));
        // Starts each row with a fresh model, because the flags a body sets on its bone would
        // otherwise carry over into the next row.
        SetUp();
        PmdBodyRecord r;
        r.bone = c.bone;
        r.mode = c.mode;
        auto body = AddBody(r.Bytes());
        EXPECT_EQ(body->boneIndex, c.boneIndex);
        EXPECT_EQ(body->noBone, c.noBone);
        EXPECT_EQ(body->readFaults, c.fault);
        MMDBone* bone = model->bones[c.boundBone].get();
        EXPECT_EQ(body->bone, bone);
        EXPECT_EQ(bone->hasRigidBody, 1);
        EXPECT_EQ(bone->hasKinematicRigidBody, c.mode == 0 ? 1 : 0);
        EXPECT_EQ(bone->dynamicRigidBody, c.dynamicPointer ? body.get() : nullptr);
        EXPECT_TRUE(body->body);

        // Letting go of the body clears the bone's pointer to it.
        body->Reset();
        EXPECT_EQ(bone->dynamicRigidBody, nullptr);
        EXPECT_EQ(body->bone, nullptr);
    }
}

TEST_F(RigidBodyTest, ModelWithoutBonesStillBuildsBodies)
{
    // With no bones there is no first bone to fall back on, so the bone pointer stays null and
    // building must cope with that.
    Build({});
    PmdBodyRecord r;
    r.bone = 0xFFFF;
    r.position = {0, 4, 0};
    for (u8 mode : {0, 1}) {
        r.mode = mode;
        auto body = AddBody(r.Bytes());
        EXPECT_EQ(body->bone, nullptr);
        EXPECT_EQ(body->noBone, 1);
        ASSERT_TRUE(body->body);
    }
    // The bone-following body without a bone stays where it started.
    for (int i = 0; i < 5; ++i)
        Dynamics().stepSimulation(world->FixedStep(), 1, world->FixedStep());
    EXPECT_TRUE(Near(model->rigidBodies[0]->body->getWorldTransform().getOrigin(), btVector3(0, 4, 0)));
    // The second body was read with mode 1, so gravity pulls it below its start height.
    EXPECT_LT(model->rigidBodies[1]->body->getWorldTransform().getOrigin().y(), 4);
}

TEST_F(RigidBodyTest, CreateBodyRefusals)
{
    PmdBodyRecord r;
    auto body = AddBody(r.Bytes());
    EXPECT_FALSE(body->CreateBody()); // exists and in a world

    // Shape numbers above the capsule's have no Bullet shape, so the record is read but no body is
    // made.
    r.shape = 3;
    EXPECT_FALSE(AddBody(r.Bytes())->body);

    r.shape = kShapeSphere;
    // The start pose depends on the root bone, so building without one is refused.
    model->rootBone.reset();
    EXPECT_FALSE(AddBody(r.Bytes())->body);

    // Without a model the parse itself fails, not just the building of the body.
    MMDRigidBody orphan(nullptr);
    EXPECT_FALSE(orphan.ParsePMD(0, r.Bytes().data(), config));
    EXPECT_FALSE(orphan.body);
}

TEST_F(RigidBodyTest, DestroyBodyLeavesTheWorld)
{
    const int floorOnly = Dynamics().getNumCollisionObjects();
    auto body = AddBody(PmdBodyRecord().Bytes());
    EXPECT_EQ(Dynamics().getNumCollisionObjects(), floorOnly + 1);
    // Must take the body out of the world before freeing it, as the world keeps only raw pointers.
    // The record values stay, which is what lets CreateBody run again below.
    body->DestroyBody();
    EXPECT_EQ(Dynamics().getNumCollisionObjects(), floorOnly);
    EXPECT_FALSE(body->body);
    EXPECT_FALSE(body->motionState);
    EXPECT_FALSE(body->shapeObject);
    EXPECT_EQ(body->world, nullptr);

    // Rebuilt as the physics rebuild does, and parsed again over a live body.
    ASSERT_TRUE(body->CreateBody());
    EXPECT_TRUE(body->AddToWorld());
    // The count goes up with each body built: the first came from the parse, the second from
    // CreateBody.
    EXPECT_EQ(body->bodyGeneration, 2u);
    // Parsing over a live body must first remove the old one from the world. The new one is not
    // added by the parse, so the count falls back to the start value.
    body->ParsePMD(0, PmdBodyRecord().Bytes().data(), config);
    EXPECT_EQ(Dynamics().getNumCollisionObjects(), floorOnly);
    // Drops the model's share of the body, so that the reset below destroys it.
    model->rigidBodies.Release();
    body.reset();
    EXPECT_EQ(Dynamics().getNumCollisionObjects(), floorOnly);
}

TEST_F(RigidBodyTest, FreezeList)
{
    // Bones: root <- spine <- "hair*" <- tip.
    const struct {
        std::u16string entryName;
        i32 recursively;
        u16 bone;
        u8 mode;
        bool frozen;
    } cases[] = {
        {u"spine", 1, 3, 1, true},    // an ancestor matches
        {u"spine", -1, 3, 1, true},   // absent `recursively` also walks up
        {u"spine", 0, 3, 1, false},   // only the named bone
        {u"spine", 0, 1, 1, true},
        {u"hair*", 0, 2, 1, true},    // the asterisk is a plain character
        {u"hai*", 1, 3, 1, false},
        {u"Spine", 1, 1, 1, false},   // case-sensitive
        {u"spine", 1, 3, 0, false},   // bone-following bodies are not listed
        {u"root", 1, 0xFFFF, 1, false}, // nor bodies without a bone
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << NameUtf8(StringW(c.entryName.c_str())) << " rec " << c.recursively
                                        << " bone " << c.bone << " mode " << int(c.mode));
        // Without a new start the entries pushed for earlier rows would still match: "spine" with
        // 1 from the first row would freeze the body in the third.
        SetUp();
        NameEntry entry = NameEntry::FreezeBone();
        entry.name = StringW(c.entryName.c_str());
        entry.value = c.recursively;
        // An entry that matches nothing comes first, so the search has to go on past it.
        config.freezeRigidBodyList.PushBack(NameEntry{StringW(u"nothing"), 1});
        config.freezeRigidBodyList.PushBack(entry);
        PmdBodyRecord r;
        r.bone = c.bone;
        r.mode = c.mode;
        r.mass = 2;
        auto body = AddBody(r.Bytes());
        EXPECT_EQ(body->frozen, c.frozen ? 1 : 0);
        EXPECT_EQ(body->freezeListed, c.frozen ? 1 : 0);
        ASSERT_TRUE(body->body);
        // A frozen simulated body follows its bone but keeps its mass.
        EXPECT_EQ(body->body->isKinematicObject(), c.frozen || c.mode == 0);
        if (c.mode != 0) {
            // Mass 2 gives 0.5. Bodies that follow their bone by mode are left out because their
            // inverse mass is 0.
            EXPECT_EQ(body->body->getInvMass(), 0.5f);
        }
    }
}

TEST(MatchFreezeEntry, WithoutABone)
{
    EXPECT_FALSE(MatchFreezeEntry(nullptr, NameEntry{StringW(u"x"), 1}));
}

// PMX records whose physics values would make Bullet produce NaNs.
TEST_F(RigidBodyTest, HostileValuesAreHeldToSafeRanges)
{
    // NaN and negative values fall to the lower bound and values that are too large to the upper
    // one. The lower bound of a size depends on the shape: a box needs a minimum on all three
    // axes, a sphere or capsule only for the radius in x, so a capsule of (-1, -2, -3) becomes
    // (kMinShapeSize, 0, 0).
    const struct {
        const char* what;
        u8 shape;
        f32 size[3];
        f32 mass, linearDamping, angularDamping, restitution, friction;
        btVector3 expectedSize;
        f32 expectedMass, expectedLinear, expectedAngular, expectedRestitution, expectedFriction;
    } cases[] = {
        {"NaN everywhere", kShapeBox, {kNaN, kNaN, kNaN}, kNaN, kNaN, kNaN, kNaN, kNaN,
         {kMinShapeSize, kMinShapeSize, kMinShapeSize}, 0, 0, 0, 0, 0},
        {"infinities", kShapeSphere, {kInf, -kInf, kInf}, kInf, kInf, -kInf, kInf, kInf,
         {kMaxShapeSize, 0, kMaxShapeSize}, kMaxRigidBodyMass, 1, 0, kMaxSurfaceCoefficient, kMaxSurfaceCoefficient},
        {"negatives", kShapeCapsule, {-1, -2, -3}, -5, -0.5f, -1, -1, -2,
         {kMinShapeSize, 0, 0}, 0, 0, 0, 0, 0},
        {"huge", kShapeBox, {1e30f, 2, 1e-9f}, 1e30f, 3, 2, 1e30f, 1e30f,
         {kMaxShapeSize, 2, kMinShapeSize}, kMaxRigidBodyMass, 1, 1, kMaxSurfaceCoefficient, kMaxSurfaceCoefficient},
    };
    SetPmxGlobals(0, 2, 2);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PmxBodyRecord r;
        r.shape = c.shape;
        std::copy(std::begin(c.size), std::end(c.size), r.size);
        r.mass = c.mass;
        r.linearDamping = c.linearDamping;
        r.angularDamping = c.angularDamping;
        r.restitution = c.restitution;
        r.friction = c.friction;
        // All the bodies start at the same point, and are left in the world to be stepped together
        // after the loop.
        r.position = {0, 30, 0};
        ByteWriter w;
        r.Write(w, 2, 0);
        ByteStream stream = w.Stream();
        auto body = std::make_shared<MMDRigidBody>(model.get());
        ASSERT_TRUE(body->ParsePMX(0, stream, config));
        EXPECT_EQ(body->size, c.expectedSize);
        EXPECT_EQ(body->mass, c.expectedMass);
        EXPECT_EQ(body->linearDamping, c.expectedLinear);
        EXPECT_EQ(body->angularDamping, c.expectedAngular);
        EXPECT_EQ(body->restitution, c.expectedRestitution);
        EXPECT_EQ(body->friction, c.expectedFriction);
        ASSERT_TRUE(body->AddToWorld());
        model->rigidBodies.PushBack(body);
    }
    // Stepped together, nothing turns into a NaN.
    for (int i = 0; i < 30; ++i)
        Dynamics().stepSimulation(world->FixedStep(), 1, world->FixedStep());
    for (const auto& body : model->rigidBodies) {
        EXPECT_TRUE(IsFinite(body->body->getWorldTransform()));
        EXPECT_TRUE(IsFinite(body->body->getLinearVelocity()));
        EXPECT_TRUE(std::isfinite(body->body->getInvMass()));
    }
}

TEST_F(RigidBodyTest, GuardedPositionsAndRotationsReadAsZero)
{
    // Written field by field so that exact bit patterns reach the reader: name, bone, group, mask,
    // shape, size, position, rotation, five physics values and the mode.
    ByteWriter w;
    w.Fixed("body", 20).U16(0).U8(0).U16(0xFFFF).U8(kShapeSphere).F32s({1, 1, 1});
    w.Bits(0x7F800000).F32(2).Bits(0x7F000000); // inf, 2, 2^127
    w.Bits(0x7FC00000).F32(0.5f).Bits(0xFF800000);
    w.F32s({1, 0, 0, 0, 0}).U8(1);
    auto body = AddBody(w.bytes);
    // Each component is judged alone: the infinity and the finite but enormous 2^127 read as 0,
    // while the 2 between them is kept. The same holds for the rotation, where the NaN and the
    // negative infinity go and 0.5 is mirrored to -0.5.
    EXPECT_EQ(body->position, btVector3(0, 2, 0));
    EXPECT_EQ(body->rotation, btVector3(0, -0.5f, 0));
    EXPECT_TRUE(body->body);
}

class PhysicsSectionTest : public PhysicsFixture {};

TEST_F(PhysicsSectionTest, PmdBodiesAreAddedAsRead)
{
    ByteWriter w;
    PmdBodyRecord a;
    a.bone = 50; // no such bone
    PmdBodyRecord b;
    b.bone = 60;
    PmdBodyRecord c;
    c.shape = 9; // cannot be built
    for (const PmdBodyRecord* r : {&a, &b, &c})
        w.Raw(r->Bytes().data(), kPmdRigidBodyRecordSize);
    ByteStream stream = w.Stream();
    const int before = Dynamics().getNumCollisionObjects();
    LogCapture log;
    // Starts as true so that the check below proves the reader cleared it.
    bool built = true;
    // A body that cannot be built does not make the PMD section fail: the call still returns true
    // and reports it through the last argument. The body keeps its place in the list, so later
    // indices do not shift, but it is not in the world.
    ASSERT_TRUE(ReadPmdRigidBodies(*model, stream, 3, config, built));
    EXPECT_FALSE(built);
    ASSERT_EQ(model->rigidBodies.Count(), 3u);
    EXPECT_EQ(Dynamics().getNumCollisionObjects(), before + 2);
    EXPECT_EQ(model->rigidBodies[1]->index, 1);
    // Index faults are reported once per section.
    EXPECT_EQ(log.lines, std::vector<std::string>{"MMDRigidBody: Warning: 2 rigid bodies name a bone that does not "
                                                  "exist; they are bound like bodies without a bone."});
}

TEST_F(PhysicsSectionTest, CountsThatCannotFitAreRefusedBeforeAllocating)
{
    // The stream holds a single record, so even a count of 2 must be refused. The huge counts also
    // check that the size test does not wrap in 32 bits: 0x10000000 x 16 is already 2^32, which
    // would be cut to 0 and seem to fit.
    SetPmxGlobals(0, 4, 4);
    ByteWriter w;
    PmxBodyRecord().Write(w, 4, 0);
    const struct {
        const char* what;
        u32 count;
        bool (*read)(MMDModel&, ByteStream&, u32, const XMLConfig&);
    } cases[] = {
        {"PMD bodies", 0xFFFFFFFF,
         [](MMDModel& m, ByteStream& s, u32 n, const XMLConfig& c) {
             // The PMD reader takes an extra output argument, so it is wrapped to share one
             // function pointer type with the others.
             bool built = true;
             return ReadPmdRigidBodies(m, s, n, c, built);
         }},
        {"PMD bodies, one too many", 2,
         [](MMDModel& m, ByteStream& s, u32 n, const XMLConfig& c) {
             bool built = true;
             return ReadPmdRigidBodies(m, s, n, c, built);
         }},
        {"PMD joints", 0x7FFFFFFF, ReadPmdJoints},
        {"PMX bodies", 0xFFFFFFFF, ReadPmxRigidBodies},
        {"PMX bodies, one too many", 2, ReadPmxRigidBodies},
        {"PMX joints", 0x10000000, ReadPmxJoints},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row needs a new stream, because a refused count marks the stream as failed.
        ByteStream stream = w.Stream();
        LogCapture log;
        EXPECT_FALSE(c.read(*model, stream, c.count, config));
        EXPECT_EQ(log.lines.size(), 1u);
        EXPECT_TRUE(stream.failed);
        EXPECT_EQ(model->rigidBodies.Count(), 0u);
        EXPECT_EQ(model->joints.Count(), 0u);
    }
    EXPECT_EQ(Dynamics().getNumCollisionObjects(), 1);
}

TEST_F(PhysicsSectionTest, PmxBodiesStopAtTheFirstFailure)
{
    SetPmxGlobals(1, 1, 1);
    ByteWriter w;
    PmxBodyRecord good;
    PmxBodyRecord bad;
    bad.shape = 4;
    good.Write(w, 1, 1);
    bad.Write(w, 1, 1);
    good.Write(w, 1, 1);
    ByteStream stream = w.Stream();
    EXPECT_FALSE(ReadPmxRigidBodies(*model, stream, 3, config));
    // The list gets its full length before any record is read, so it has three entries although
    // reading stopped at the second.
    ASSERT_EQ(model->rigidBodies.Count(), 3u);
    EXPECT_TRUE(model->rigidBodies[0]->body);
    EXPECT_EQ(model->rigidBodies[2]->index, -1); // never read
    // The first body was built, but PMX bodies enter the world only once the whole section has
    // been read, so just the fixture's own object is there.
    EXPECT_EQ(Dynamics().getNumCollisionObjects(), 1);

    stream = w.Stream();
    // Index sizes other than 1, 2 and 4 are refused. The count of 1 covers only the good record,
    // so the failure can come only from the index size.
    model->pmxGlobals[5] = 3;
    LogCapture log;
    EXPECT_FALSE(ReadPmxRigidBodies(*model, stream, 1, config));
    EXPECT_TRUE(log.Contains("Error: MMDImporter: Unsupported bone index size 3"));
}

TEST_F(PhysicsSectionTest, PmxBodiesAreAddedAfterTheSection)
{
    SetPmxGlobals(0, 2, 2);
    ByteWriter w;
    PmxBodyRecord r;
    r.Write(w, 2, 0);
    r.mode = 0;
    r.Write(w, 2, 0);
    ByteStream stream = w.Stream();
    ASSERT_TRUE(ReadPmxRigidBodies(*model, stream, 2, config));
    // The fixture's own object plus both bodies; the second follows its bone and is added just the
    // same.
    EXPECT_EQ(Dynamics().getNumCollisionObjects(), 3);
    for (const auto& body : model->rigidBodies)
        EXPECT_EQ(body->world, &Dynamics());
    // An empty section succeeds and still replaces the earlier list. The old bodies must leave the
    // world as they go, which brings the count back to 1.
    EXPECT_TRUE(ReadPmxRigidBodies(*model, stream, 0, config));
    EXPECT_EQ(model->rigidBodies.Count(), 0u);
    EXPECT_EQ(Dynamics().getNumCollisionObjects(), 1);
}

} // namespace
} // namespace VELMORA
