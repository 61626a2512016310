/*
 * Checks how a physics world is built from the configuration, how it simulates and how it is torn
 * down. The first tests read back the time step, solver settings, gravity and floor that Create
 * derives, and a sphere dropped into the world then shows whether the floor holds. The last tests
 * crowd many overlapping bodies together and count the broadphase pairs and logged warnings. The
 * bodies belong to the tests while the world refers to them by pointer, so they are removed from
 * the world before they are destroyed.
 */
#include <gtest/gtest.h>

#include <memory>

#include "config/XMLConfig.h"
#include "model/physics/PhysicsWorld.h"
#include "support/LogCapture.h"

#include <string>
#include <vector>

namespace VELMORA {
namespace {

// Every key at its default, as the entry hands the configuration over.
XMLConfig DefaultConfig()
{
    XMLConfig config;
    config.bulletPhysics.Validate();
    return config;
}

TEST(PhysicsWorld, FrameRateAndSolverIterations)
{
    // An iteration count of 0 asks for one derived from the frame rate, 600 / fps in whole
    // numbers: 60 gives 10, 30 gives 20, 1 gives 600, and 601 truncates to 0. A frame rate of 0 or
    // below falls back to 60 before that division. A non-zero count such as 7 is taken as it
    // stands.
    const struct {
        i32 framePerSecond;
        i32 numIterations;
        i32 expectedFps;
        i32 expectedIterations;
    } cases[] = {
        {60, 0, 60, 10},
        {30, 0, 30, 20},
        {0, 0, 60, 10},
        {-5, 0, 60, 10},
        {601, 0, 601, 0},
        {1, 0, 1, 600},
        {60, 7, 60, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.framePerSecond);
        XMLConfig config = DefaultConfig();
        config.bulletPhysics.framePerSecond = c.framePerSecond;
        config.bulletPhysics.worldSolverInfoNumIterations = c.numIterations;
        PhysicsWorld world;
        world.Create(config);
        EXPECT_EQ(world.FramesPerSecond(), c.expectedFps);
        // Exact comparison works because the expectation is the same single-precision reciprocal.
        EXPECT_EQ(world.FixedStep(), 1.0f / static_cast<f32>(c.expectedFps));
        ASSERT_NE(world.DynamicsWorld(), nullptr);
        EXPECT_EQ(world.DynamicsWorld()->getSolverInfo().m_numIterations, c.expectedIterations);
    }
}

TEST(PhysicsWorld, GravitySplitImpulseAndFloor)
{
    XMLConfig config = DefaultConfig();
    PhysicsWorld world;
    world.Create(config);
    btDiscreteDynamicsWorld* dynamics = world.DynamicsWorld();
    ASSERT_NE(dynamics, nullptr);
    // The product is formed in double precision and narrowed once, which matters because btVector3
    // compares exactly.
    EXPECT_EQ(dynamics->getGravity(), btVector3(0, static_cast<f32>(-9.8 * 10.0), 0));
    EXPECT_NE(dynamics->getSolverInfo().m_splitImpulse, 0);

    btRigidBody* floor = world.FloorBody();
    ASSERT_NE(floor, nullptr);
    EXPECT_EQ(dynamics->getNumCollisionObjects(), 1);
    EXPECT_TRUE(floor->getCollisionFlags() & btCollisionObject::CF_KINEMATIC_OBJECT);
    EXPECT_EQ(floor->getActivationState(), DISABLE_DEACTIVATION);
    // With all bits set in both group and mask, the floor passes the filter against any body whose
    // own group and mask are non-zero.
    EXPECT_EQ(floor->getBroadphaseProxy()->m_collisionFilterGroup, -1);
    EXPECT_EQ(floor->getBroadphaseProxy()->m_collisionFilterMask, -1);
    // The floor sits at y = -1, the height the dropped sphere's expected resting place is worked
    // out from.
    EXPECT_EQ(floor->getWorldTransform().getOrigin(), btVector3(0, -1, 0));
    EXPECT_EQ(floor->getInvMass(), 0);

    config.bulletPhysics.worldSolverInfoSplitImpulse = 0;
    config.bulletPhysics.worldAddFloorPlane = 0;
    // Create runs here on a world that is already built. The pointers from the first build are not
    // used again; the world is asked for its current ones.
    world.Create(config);
    EXPECT_EQ(world.DynamicsWorld()->getSolverInfo().m_splitImpulse, 0);
    EXPECT_EQ(world.FloorBody(), nullptr);
    EXPECT_EQ(world.DynamicsWorld()->getNumCollisionObjects(), 0);
}

// Drops a sphere from y = 3 and steps the world for two seconds.
class DroppedSphere : public ::testing::Test {
protected:
    static constexpr f32 kRadius = 0.5f;

    // Returns the height of the sphere's centre after two simulated seconds. The shape, motion
    // state and body live on this stack frame, so the body has to leave the world before the
    // function returns.
    f32 DropAndSettle(PhysicsWorld& world)
    {
        btDiscreteDynamicsWorld* dynamics = world.DynamicsWorld();
        btSphereShape shape(kRadius);
        btVector3 inertia(0, 0, 0);
        shape.calculateLocalInertia(1, inertia);
        btDefaultMotionState state(btTransform(btQuaternion::getIdentity(), btVector3(0, 3, 0)));
        btRigidBody body(btRigidBody::btRigidBodyConstructionInfo(1, &state, &shape, inertia));
        dynamics->addRigidBody(&body, 1, -1);
        // Each call advances by exactly one fixed step with at most one substep, so twice the
        // frame rate makes two seconds: 120 calls at 60 fps.
        for (i32 i = 0; i < world.FramesPerSecond() * 2; ++i)
            dynamics->stepSimulation(world.FixedStep(), 1, world.FixedStep());
        const f32 y = body.getCenterOfMassPosition().y();
        dynamics->removeRigidBody(&body);
        return y;
    }
};

TEST_F(DroppedSphere, LandsOnTheFloorPlane)
{
    PhysicsWorld world;
    world.Create(DefaultConfig());
    // At rest the sphere touches y = -1 with its underside, so its centre is one radius higher, at
    // -0.5.
    EXPECT_NEAR(DropAndSettle(world), -1.0f + kRadius, 0.05f);
}

TEST_F(DroppedSphere, FallsThroughWithoutAFloor)
{
    XMLConfig config = DefaultConfig();
    config.bulletPhysics.worldAddFloorPlane = 0;
    PhysicsWorld world;
    world.Create(config);
    // Free fall at 98 units per second squared covers about 196 units in two seconds, so -10
    // leaves a wide margin.
    EXPECT_LT(DropAndSettle(world), -10.0f);
}

TEST(PhysicsWorld, DestroyEmptiesAndMayRepeat)
{
    // Destroy has to cope with a world on which Create was never called.
    PhysicsWorld never;
    never.Destroy();
    EXPECT_EQ(never.DynamicsWorld(), nullptr);

    PhysicsWorld world;
    world.Create(DefaultConfig());
    world.Destroy();
    world.Destroy();
    EXPECT_EQ(world.DynamicsWorld(), nullptr);
    EXPECT_EQ(world.FloorBody(), nullptr);
    EXPECT_EQ(world.FramesPerSecond(), 0);
    EXPECT_EQ(world.FixedStep(), 0);

    // Created again after a teardown, and released through a shared owner.
    auto shared = std::make_shared<PhysicsWorld>();
    shared->Create(DefaultConfig());
    EXPECT_NE(shared->FloorBody(), nullptr);
    // This drops the sole owner, so the destructor runs on a world that still holds its floor and
    // was not destroyed by hand.
    shared.reset();
}

} // namespace
} // namespace VELMORA

namespace VELMORA {
namespace {

// Counts the log lines that begin with `start`; rfind with position 0 can match at the very
// beginning only.
size_t Warnings(const LogCapture& log, const std::string& start)
{
    size_t count = 0;
    for (const std::string& line : log.lines)
        count += line.rfind(start, 0) == 0 ? 1 : 0;
    return count;
}

// Bodies in `clusters` groups of `perCluster` at one point each, the groups
// far apart; every body collides with every other.
class Crowds {
public:
    Crowds(u32 clusters, u32 perCluster)
    {
        XMLConfig config;
        config.bulletPhysics.Validate();
        // Without the floor, each counted pair is a pair of the test's own bodies.
        config.bulletPhysics.worldAddFloorPlane = 0;
        world.Create(config);
        for (u32 c = 0; c < clusters; ++c)
            for (u32 i = 0; i < perCluster; ++i) {
                bodies.push_back(std::make_unique<btRigidBody>(1.0f, nullptr, &shape, btVector3(1, 1, 1)));
                // The pose is set before the body is added, because the broadphase box is computed
                // from it at that moment. Groups are 10 units apart and the spheres have radius 1,
                // so boxes of different groups do not overlap.
                bodies.back()->setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(10.0f * c, 0, 0)));
                world.DynamicsWorld()->addRigidBody(bodies.back().get(), 1, -1);
            }
    }
    ~Crowds()
    {
        // `world` is declared first and so destroyed last; without this loop it would still point
        // at bodies already freed.
        for (auto& body : bodies)
            world.DynamicsWorld()->removeRigidBody(body.get());
    }

    u64 Pairs() const
    {
        return static_cast<u64>(world.DynamicsWorld()->getBroadphase()->getOverlappingPairCache()->getNumOverlappingPairs());
    }

    PhysicsWorld world;
    btSphereShape shape{1};
    std::vector<std::unique_ptr<btRigidBody>> bodies;
};

// Thousands of bodies at one point would each be tested against all the
// others, when added and at every step: beyond a fixed number in one place
// they stay out of the broadphase, with one warning, and still move.
TEST(PhysicsWorld, BodiesBeyondTheCrowdLimitCollideWithNothing)
{
    LogCapture log;
    constexpr u32 kBodies = 3000;
    Crowds crowds(1, kBodies);
    constexpr u64 kLimit = CrowdLimit::kCrowdLimit;
    // Admitted bodies all overlap one another, giving n(n - 1) / 2 pairs: 128 bodies would make
    // 8128.
    EXPECT_EQ(crowds.Pairs(), kLimit * (kLimit - 1) / 2);
    const auto* broadphase = static_cast<const CrowdLimit*>(crowds.world.DynamicsWorld()->getBroadphase());
    EXPECT_EQ(broadphase->CrowdedCount(), kBodies - kLimit);
    EXPECT_EQ(Warnings(log, "[Warning] PhysicsWorld: more than 128 rigid bodies overlap in one place"), 1u);

    // The last body falls, and the broadphase follows its box.
    btRigidBody& last = *crowds.bodies.back();
    const auto step = [&] {
        crowds.world.DynamicsWorld()->stepSimulation(crowds.world.FixedStep(), 1, crowds.world.FixedStep());
    };
    btVector3 low;
    btVector3 before;
    // One step is taken before the first reading, so the two boxes compared are both ones the
    // simulation has updated.
    step();
    // getAabb writes the lower corner and then the upper one; `before` and `after` hold upper
    // corners, and `low` is not examined.
    broadphase->getAabb(last.getBroadphaseHandle(), low, before);
    step();
    EXPECT_LT(last.getWorldTransform().getOrigin().y(), 0.0f);
    btVector3 after;
    broadphase->getAabb(last.getBroadphaseHandle(), low, after);
    EXPECT_LT(after.y(), before.y());
    // Falling bodies may lose pairs, but stepping must not let the count climb past the limit.
    EXPECT_LE(crowds.Pairs(), kLimit * (kLimit - 1) / 2);
}

// Crowds below the limit, many of them: the pairs stop at a limit linear in
// the body count, with one warning.
TEST(PhysicsWorld, OverlappingBodiesMakeALinearNumberOfPairs)
{
    LogCapture log;
    constexpr u32 kClusters = 30;
    constexpr u32 kPerCluster = 100; // 148,500 pairs without the limit
    Crowds crowds(kClusters, kPerCluster);
    const u64 bodies = kClusters * kPerCluster;
    EXPECT_LE(crowds.Pairs(), PairLimit::kPairsPerBody * bodies + PairLimit::kPairAllowance);
    // The lower bound shows that pairs are accepted up to the per-body share rather than refused
    // wholesale.
    EXPECT_GE(crowds.Pairs(), PairLimit::kPairsPerBody * bodies);
    // The shorter prefix matches a PhysicsWorld warning of either kind, so this also rules out a
    // crowd warning next to the pair warning.
    EXPECT_EQ(Warnings(log, "[Warning] PhysicsWorld:"), 1u);
}

} // namespace
} // namespace VELMORA
