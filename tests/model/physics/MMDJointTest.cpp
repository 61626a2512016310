/*
 * Tests joint records from their bytes in the PMD and PMX layouts to the Bullet spring constraints
 * built from them, and the life of those constraints in the physics world. The fixture supplies
 * three bodies, AddJoint runs a PMD record through parsing, adding to the world and storing in the
 * model, and the PMX tests parse from a ByteStream. Bodies must exist before a joint is parsed,
 * because parsing also builds the constraint. Later tests destroy, freeze or rebuild bodies and
 * check that no constraint outlives the body it refers to.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "foundation/ByteStream.h"
#include "model/records/EulerBasis.h"
#include "model/read/PhysicsSections.h"
#include "support/LogCapture.h"
#include "model/PhysicsFixture.h"

namespace VELMORA {
namespace {

// Two simulated bodies (0 and 1) and a bone-following one (2), in the world.
class JointTest : public PhysicsFixture {
protected:
    void SetUp() override
    {
        // The base goes first, as AddBodies needs the model it prepares.
        PhysicsFixture::SetUp();
        AddBodies();
    }

    void AddBodies()
    {
        PmdBodyRecord r;
        r.bone = 1;
        r.position = {0, 1, 0};
        AddBody(r.Bytes());
        r.bone = 2;
        r.position = {0, -1, 0};
        AddBody(r.Bytes());
        // Mode 0 makes this the bone-following body. The record is reused, so it keeps the
        // position of body 1.
        r.bone = 3;
        r.mode = 0;
        AddBody(r.Bytes());
    }

    // expectBuilt is compared with the result of ParsePMD, which is not the same as having a
    // constraint: a body index that matches nothing still gives true with no constraint, while an
    // existing body without its library body gives false. The joint is stored in the model in each
    // case, so its index matches its place there.
    std::shared_ptr<MMDJoint> AddJoint(const PmdJointRecord& r, bool expectBuilt = true)
    {
        auto joint = std::make_shared<MMDJoint>(model.get());
        const std::vector<u8> bytes = r.Bytes();
        EXPECT_EQ(joint->ParsePMD(config, static_cast<i32>(model->joints.Count()), bytes.data()), expectBuilt);
        joint->AddToWorld();
        model->joints.PushBack(joint);
        return joint;
    }

    static btVector3 Lower(const btGeneric6DofConstraint& c, bool angular)
    {
        // Bullet hands the limits back through a reference argument, hence the local vector.
        btVector3 v(0, 0, 0);
        angular ? c.getAngularLowerLimit(v) : c.getLinearLowerLimit(v);
        return v;
    }
    static btVector3 Upper(const btGeneric6DofConstraint& c, bool angular)
    {
        btVector3 v(0, 0, 0);
        angular ? c.getAngularUpperLimit(v) : c.getLinearUpperLimit(v);
        return v;
    }
};

// The values differ from axis to axis so that swapped axes or fields show up. The zeros test the
// sign of a mirrored zero and springs that must stay off.
JointVectors SampleVectors()
{
    JointVectors v;
    v.position = {1, 12, 2};
    v.rotation = {0.1f, 0.2f, 0.3f};
    v.linearLower = {-1, -2, -3};
    v.linearUpper = {1, 2, 0};
    v.angularLower = {-0.5f, -0.25f, -0.125f};
    v.angularUpper = {0.5f, 0, 0.75f};
    v.linearSpring = {0, 10, 0};
    v.angularSpring = {-5, 0, 20};
    return v;
}

// The held values: z of positions and x, y of rotations mirrored, the limit
// pairs exchanged where a mirror turns lower into upper; zeros stay +0.
void ExpectSampleFields(const MMDJoint& joint)
{
    // Mirroring an axis negates both limits and swaps them. The linear z range -3 to 0 becomes 0
    // to 3, and the angular y range -0.25 to 0 becomes 0 to 0.25.
    EXPECT_EQ(joint.position, btVector3(1, 12, -2));
    EXPECT_EQ(joint.rotation, btVector3(-0.1f, -0.2f, 0.3f));
    EXPECT_EQ(joint.linearLower, btVector3(-1, -2, 0));
    // -0 compares equal to 0, so the check above cannot tell them apart; only the sign bit can.
    EXPECT_FALSE(std::signbit(joint.linearLower.z()));
    EXPECT_EQ(joint.linearUpper, btVector3(1, 2, 3));
    EXPECT_EQ(joint.angularLower, btVector3(-0.5f, 0, -0.125f));
    EXPECT_FALSE(std::signbit(joint.angularLower.y()));
    EXPECT_EQ(joint.angularUpper, btVector3(0.5f, 0.25f, 0.75f));
    EXPECT_EQ(joint.linearSpring, btVector3(0, 10, 0));
    EXPECT_EQ(joint.angularSpring, btVector3(-5, 0, 20));
}

TEST_F(JointTest, PmdRecordFieldsAndConstraint)
{
    PmdJointRecord r;
    r.name = "\x8d\xb6\x91\xab"; // 左足
    r.bodyA = 0;
    r.bodyB = 1;
    r.v = SampleVectors();
    // Set before the joint is read, since the frames are computed when the constraint is built.
    // The joint's own position stays at y 12, while its place in the world becomes 12 + 0.5 =
    // 12.5.
    model->rootBone->worldTransform.setOrigin(btVector3(0, 0.5f, 0));
    auto joint = AddJoint(r);

    EXPECT_EQ(joint->index, 0);
    EXPECT_EQ(NameUtf8(joint->nameJp), "左足");
    EXPECT_TRUE(joint->nameEn.Empty());
    EXPECT_EQ(joint->type, 0u);
    EXPECT_EQ(joint->rigidBodyIndexA, 0);
    EXPECT_EQ(joint->rigidBodyIndexB, 1);
    EXPECT_EQ(joint->bodyA, model->rigidBodies[0]);
    EXPECT_EQ(joint->bodyB, model->rigidBodies[1]);
    ExpectSampleFields(*joint);

    ASSERT_TRUE(joint->constraint);
    const btGeneric6DofSpringConstraint& c = *joint->constraint;
    EXPECT_EQ(joint->world, &Dynamics());
    EXPECT_EQ(Dynamics().getNumConstraints(), 1);
    EXPECT_TRUE(c.getUseLinearReferenceFrameA());
    EXPECT_EQ(&c.getRigidBodyA(), model->rigidBodies[0]->body.get());
    EXPECT_EQ(&c.getRigidBodyB(), model->rigidBodies[1]->body.get());

    // Both frames put the joint at its place in the world (plus the root's origin).
    const btTransform expected(MakeRotationMatrixFromEuler(-0.1f, -0.2f, 0.3f), btVector3(1, 12.5f, -2));
    // A body's world transform times its frame offset is the joint frame in the world. Both bodies
    // must arrive at the same one, or the constraint would start out pulling them.
    for (const btTransform& t : {c.getRigidBodyA().getWorldTransform() * c.getFrameOffsetA(),
                                 c.getRigidBodyB().getWorldTransform() * c.getFrameOffsetB()}) {
        EXPECT_TRUE(Near(t.getOrigin(), expected.getOrigin(), 1e-4f));
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(Near(t.getBasis()[i], expected.getBasis()[i], 1e-5f));
    }

    EXPECT_EQ(Lower(c, false), joint->linearLower);
    EXPECT_EQ(Upper(c, false), joint->linearUpper);
    EXPECT_EQ(Lower(c, true), joint->angularLower);
    EXPECT_EQ(Upper(c, true), joint->angularUpper);
    // Springs only where a stiffness is given; a negative one is passed on.
    const f32 stiffness[6] = {0, 10, 0, -5, 0, 20};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(c.isSpringEnabled(i), stiffness[i] != 0);
        EXPECT_EQ(c.getStiffness(i), stiffness[i]);
        EXPECT_EQ(c.getDamping(i), 1);
        EXPECT_EQ(c.getEquilibriumPoint(i), 0);
    }
    // The type and the user pointer lead from a constraint found in the world back to its joint
    // record.
    EXPECT_EQ(c.getUserConstraintType(), kJointConstraintType);
    EXPECT_EQ(joint->constraint->getUserConstraintPtr(), joint.get());
}

class PmxJointRead : public JointTest, public ::testing::WithParamInterface<std::tuple<u32, u32>> {};

// Two records lie back to back in one stream. The second can only be read correctly if the first
// consumed exactly its own bytes, which shift with index size and text encoding.
TEST_P(PmxJointRead, EveryFieldAtEveryIndexSizeAndEncoding)
{
    const auto [indexSize, encoding] = GetParam();
    SetPmxGlobals(static_cast<u8>(encoding), static_cast<u8>(indexSize), static_cast<u8>(indexSize));
    PmxJointRecord r;
    r.name = u"左足";
    r.nameEn = u"Left leg";
    r.type = 3;
    r.bodyA = 2;
    r.bodyB = 1;
    r.v = SampleVectors();
    PmxJointRecord missing = r;
    // -1 has to survive at 1, 2 and 4 bytes, so the read must extend the sign of the narrow index.
    missing.bodyA = -1;
    ByteWriter w;
    r.Write(w, indexSize, encoding);
    missing.Write(w, indexSize, encoding);
    ByteStream stream = w.Stream();

    LogCapture log;
    MMDJoint joint(model.get());
    ASSERT_TRUE(joint.ParsePMX(config, 4, stream));
    EXPECT_EQ(joint.index, 4);
    EXPECT_EQ(NameUtf8(joint.nameJp), "左足");
    EXPECT_EQ(NameUtf8(joint.nameEn), "Left leg");
    EXPECT_EQ(joint.type, 3u);
    EXPECT_EQ(joint.rigidBodyIndexA, 2);
    EXPECT_EQ(joint.rigidBodyIndexB, 1);
    EXPECT_EQ(joint.bodyA, model->rigidBodies[2]);
    ExpectSampleFields(joint);
    EXPECT_TRUE(joint.constraint);

    MMDJoint second(model.get());
    // Naming no body is not a read error: parsing returns true and the stream does not fail, but a
    // warning is logged and no constraint is built.
    ASSERT_TRUE(second.ParsePMX(config, 5, stream));
    EXPECT_EQ(second.rigidBodyIndexA, -1);
    EXPECT_FALSE(second.constraint);
    EXPECT_EQ(stream.Remaining(), 0u);
    EXPECT_EQ(stream.failed, 0);
    EXPECT_EQ(log.lines,
              (std::vector<std::string>{"   4:左足", "   5:左足", "MMDJoint: Warning: Not found RigidBody -1"}));
}

// Three index sizes times two encodings make six runs.
INSTANTIATE_TEST_SUITE_P(IndexSizesAndEncodings, PmxJointRead,
                         ::testing::Combine(::testing::Values(1u, 2u, 4u), ::testing::Values(0u, 1u)));

TEST_F(JointTest, PmxRecordCutShortFails)
{
    LogCapture log;
    SetPmxGlobals(0, 2, 2);
    ByteWriter w;
    PmxJointRecord().Write(w, 2, 0);
    // One missing byte at the very end is enough: the read must report failure and leave no
    // half-made constraint.
    w.bytes.pop_back();
    ByteStream stream = w.Stream();
    MMDJoint joint(model.get());
    EXPECT_FALSE(joint.ParsePMX(config, 0, stream));
    EXPECT_FALSE(joint.constraint);
}

TEST_F(JointTest, AdditionalAngularLimits)
{
    // 30 degrees in radians, about 0.5236, in single precision.
    constexpr f32 l30 = 30 * 0.017453292f;
    // Each row gives the settings, the limits the joint should hold and those the constraint
    // should get. In the first row ±4 lies outside ±pi and is wrapped by a full turn, so -4
    // becomes about 2.283 and 4 about -2.283. A lower limit above the upper one means a free axis
    // in Bullet. The locked row has 0.7 on both sides, beyond 0.5236, and is still left alone.
    const struct {
        const char* what;
        f64 limitAngle;
        f64 rootLimitAngle;
        i32 forcibly;
        u32 bodyB;
        btVector3 lower, upper;
        btVector3 expectedLower, expectedUpper;
    } cases[] = {
        {"180 leaves them, wrapped", 180, 180, 0, 1, {-1, 0, -4}, {1, 0, 4},
         {-1, 0, -4 + SIMD_2_PI}, {1, 0, 4 - SIMD_2_PI}},
        {"30 narrows", 30, 180, 0, 1, {-1, -0.1f, 0}, {1, 0.2f, 0}, {-l30, -0.1f, 0}, {l30, 0.2f, 0}},
        {"locked axis stays", 30, 180, 0, 1, {0.7f, 0, 0}, {0.7f, 0, 0}, {0.7f, 0, 0}, {0.7f, 0, 0}},
        {"free axis stays free", 30, 180, 0, 1, {1, 0, 0}, {-1, 0, 0}, {1, 0, 0}, {-1, 0, 0}},
        {"forcibly limits a free axis", 30, 180, 1, 1, {1, 0, 0}, {-1, 0, 0}, {-l30, 0, 0}, {l30, 0, 0}},
        {"bone-following body takes the root angle", 180, 30, 0, 2, {-1, 0, 0}, {1, 0, 0}, {-l30, 0, 0},
         {l30, 0, 0}},
        {"root angle ignored between simulated bodies", 180, 30, 0, 1, {-1, 0, 0}, {1, 0, 0}, {-1, 0, 0},
         {1, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Set before AddJoint, because the limits are applied while the constraint is built.
        config.bulletPhysics.jointAdditionalLimitAngle = c.limitAngle;
        config.bulletPhysics.jointRootAdditionalLimitAngle = c.rootLimitAngle;
        config.bulletPhysics.jointAdditionalLimitForcibly = c.forcibly;
        PmdJointRecord r;
        r.bodyB = c.bodyB;
        // The file holds angular limits mirrored on x and y.
        r.v.angularLower = btVector3(-c.upper.x(), -c.upper.y(), c.lower.z());
        r.v.angularUpper = btVector3(-c.lower.x(), -c.lower.y(), c.upper.z());
        auto joint = AddJoint(r);
        // The record keeps the angles of the file; the narrowing shows only in the constraint.
        EXPECT_TRUE(Near(joint->angularLower, c.lower));
        EXPECT_TRUE(Near(joint->angularUpper, c.upper));
        ASSERT_TRUE(joint->constraint);
        EXPECT_TRUE(Near(Lower(*joint->constraint, true), c.expectedLower));
        EXPECT_TRUE(Near(Upper(*joint->constraint, true), c.expectedUpper));
    }
}

TEST_F(JointTest, BodiesThatDoNotExistOrRepeat)
{
    // Bodies 0 to 2 exist. 0xFFFFFFFF is -1 and means no body, so it sets no fault, while 9 and
    // 0x80000000 are kept as -1 and do set kFaultBodyIndex. A joint from a body to itself keeps
    // its indexes and has no fault, yet gets no constraint either.
    const struct {
        const char* what;
        u32 bodyA, bodyB;
        i32 indexA, indexB;
        u8 fault;
        std::vector<std::string> log;
    } cases[] = {
        // The message names the index the file gave, not the -1 kept.
        {"none", 0xFFFFFFFF, 1, -1, 1, 0, {"MMDJoint: Warning: Not found RigidBody -1"}},
        {"out of range", 0, 9, 0, -1, kFaultBodyIndex, {"MMDJoint: Warning: Not found RigidBody 9"}},
        {"both", 0x80000000, 0xFFFFFFFF, -1, -1, kFaultBodyIndex,
         {"MMDJoint: Warning: Not found RigidBody 2147483648", "MMDJoint: Warning: Not found RigidBody -1"}},
        {"itself", 1, 1, 1, 1, 0, {"MMDJoint: Warning: Joint 0 joins RigidBody 1 to itself"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Empties the list so that the next joint gets index 0 again, as the message in the last
        // row expects.
        model->joints.Release();
        PmdJointRecord r;
        r.bodyA = c.bodyA;
        r.bodyB = c.bodyB;
        LogCapture log;
        auto joint = AddJoint(r);
        EXPECT_EQ(joint->rigidBodyIndexA, c.indexA);
        EXPECT_EQ(joint->rigidBodyIndexB, c.indexB);
        EXPECT_EQ(joint->readFaults, c.fault);
        EXPECT_FALSE(joint->constraint);
        EXPECT_EQ(log.lines, c.log);
        EXPECT_EQ(Dynamics().getNumConstraints(), 0);
    }
}

TEST_F(JointTest, CreateConstraintRefusals)
{
    auto joint = AddJoint(PmdJointRecord());
    ASSERT_TRUE(joint->constraint);
    // The refusals protect what is already there: a second build would replace a constraint the
    // world still points at, and a second add would enter it twice.
    EXPECT_FALSE(joint->CreateConstraint(config)); // already built
    EXPECT_FALSE(joint->AddToWorld());              // already in

    // A body without its library body.
    model->rigidBodies[1]->DestroyBody();
    EXPECT_FALSE(joint->constraint); // taken down with the body
    // Here parsing itself returns false, hence the second argument.
    EXPECT_FALSE(AddJoint(PmdJointRecord(), false)->constraint);
    EXPECT_EQ(Dynamics().getNumConstraints(), 0);
}

TEST_F(JointTest, FrozenOrRebuiltBodiesKeepTheJointOutOfTheWorld)
{
    // Set before the joint is added: a frozen body does not stop the constraint from being built,
    // only from entering the world.
    model->rigidBodies[1]->frozen = 1;
    auto joint = AddJoint(PmdJointRecord());
    EXPECT_TRUE(joint->constraint);
    EXPECT_EQ(joint->world, nullptr);
    EXPECT_EQ(Dynamics().getNumConstraints(), 0);

    // Body 1 is rebuilt while the joint's constraint is out of the world:
    // the constraint now names a deleted body and must not go in.
    model->rigidBodies[1]->frozen = 0;
    model->rigidBodies[1]->DestroyBody();
    ASSERT_TRUE(model->rigidBodies[1]->CreateBody());
    model->rigidBodies[1]->AddToWorld();
    EXPECT_FALSE(joint->AddToWorld());

    // Rebuilt in the order of the physics rebuild, it goes in again.
    joint->DestroyConstraint();
    // The old constraint has to be destroyed first, since CreateConstraint refuses while one
    // exists.
    ASSERT_TRUE(joint->CreateConstraint(config));
    EXPECT_TRUE(joint->AddToWorld());
    EXPECT_EQ(Dynamics().getNumConstraints(), 1);
}

// Whatever order the records go in, no constraint is left pointing at a
// deleted body (the sanitizers would see it) and the world ends up empty.
TEST_F(JointTest, DestructionOrder)
{
    const struct {
        const char* what;
        // Each entry takes the model down in another order. The last does nothing, leaving the
        // work to the model's destructor.
        void (*tearDown)(MMDModel&);
    } cases[] = {
        {"Clear", [](MMDModel& m) { m.Clear(); }},
        {"bodies before joints",
         [](MMDModel& m) {
             m.rigidBodies.Release();
             m.joints.Release();
         }},
        {"library bodies destroyed first",
         [](MMDModel& m) {
             for (auto& body : m.rigidBodies)
                 body->DestroyBody();
             for (auto& joint : m.joints)
                 EXPECT_FALSE(joint->constraint);
             m.Clear();
         }},
        {"model released", [](MMDModel&) {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The previous round destroyed the model, so each round sets up a new one with its bodies.
        SetUp();
        AddJoint(PmdJointRecord{});
        PmdJointRecord second;
        // Body 1 now belongs to both joints, so destroying it has to take down two constraints.
        second.bodyA = 1;
        second.bodyB = 2;
        AddJoint(second);
        ASSERT_EQ(Dynamics().getNumConstraints(), 2);
        // Three bodies and the floor.
        ASSERT_EQ(Dynamics().getNumCollisionObjects(), 4);
        // A few steps, so the bodies hold contact and constraint state.
        for (int i = 0; i < 3; ++i)
            Dynamics().stepSimulation(world->FixedStep(), 1, world->FixedStep());
        c.tearDown(*model);
        // Releases the model before the counts are read, so they cover whatever its destructor
        // removes too.
        model.reset();
        EXPECT_EQ(Dynamics().getNumCollisionObjects(), 1); // the floor
        EXPECT_EQ(Dynamics().getNumConstraints(), 0);
    }
}

TEST_F(JointTest, PmdSectionSkipsJointsWithoutConstraint)
{
    // Done before the section is read, so the second record meets a body that is in the list but
    // cannot be joined.
    model->rigidBodies[1]->DestroyBody();
    ByteWriter w;
    PmdJointRecord good;
    good.bodyB = 2;
    PmdJointRecord bad; // body 1 has no library body
    w.Raw(good.Bytes().data(), kPmdJointRecordSize);
    w.Raw(bad.Bytes().data(), kPmdJointRecordSize);
    ByteStream stream = w.Stream();
    LogCapture log;
    // The PMD section carries on past a joint it cannot build. That joint stays in the list, so
    // later positions do not shift, but only the first one enters the world.
    ASSERT_TRUE(ReadPmdJoints(*model, stream, 2, config));
    ASSERT_EQ(model->joints.Count(), 2u);
    EXPECT_TRUE(model->joints[0]->constraint);
    EXPECT_FALSE(model->joints[1]->constraint);
    EXPECT_EQ(Dynamics().getNumConstraints(), 1);
    EXPECT_EQ(log.lines, std::vector<std::string>{"MMDImporter: Don't setup constraint 1."});
    // The stream is used up by now; a count of 0 must succeed without reading from it.
    EXPECT_TRUE(ReadPmdJoints(*model, stream, 0, config));
}

TEST_F(JointTest, PmxSectionAddsAfterReadingAndStopsAtAFailure)
{
    LogCapture log;
    SetPmxGlobals(1, 2, 2);
    ByteWriter w;
    PmxJointRecord r;
    r.Write(w, 2, 1);
    // The same record object is written again with another body, so the second joint alone depends
    // on body 2, the one destroyed further down.
    r.bodyB = 2;
    r.Write(w, 2, 1);
    ByteStream stream = w.Stream();
    ASSERT_TRUE(ReadPmxJoints(*model, stream, 2, config));
    EXPECT_EQ(Dynamics().getNumConstraints(), 2);

    // A body without library body makes the PMX section fail at once.
    model->rigidBodies[2]->DestroyBody();
    // The read above used up the stream, so a new one over the same bytes is needed.
    stream = w.Stream();
    EXPECT_FALSE(ReadPmxJoints(*model, stream, 2, config));
    // The first record is still valid, yet nothing is in the world: joints go in only after the
    // whole section has been read. The joints of the earlier read are gone from it as well.
    EXPECT_EQ(Dynamics().getNumConstraints(), 0);

    // This entry holds the size of rigid body indexes, as the message below shows. With 0 the
    // records cannot be split into fields, so the section is refused.
    model->pmxGlobals[7] = 0;
    stream = w.Stream();
    EXPECT_FALSE(ReadPmxJoints(*model, stream, 2, config));
    EXPECT_TRUE(log.Contains("Error: MMDImporter: Unsupported rigid body index size 0"));
}

} // namespace
} // namespace VELMORA
