/*
 * Checks the contact pass that covers a simulated body with probe spheres and pushes it out of
 * kinematic shapes. BuildProbeSpheres fills a RigidBodyContactState with a probe radius and
 * centres in the body's frame, and TransformProbeSpheres places those centres in the world.
 * CollideProbeSpheres then moves the simulated body's transform and sets its `moved` flag. The
 * sphere-box and sphere-capsule routines are also tested alone, with centres given in the shape's
 * own frame. Sizes are half extents for a box, and radius then straight length for a capsule.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "model/physics/MMDRigidBody.h"
#include "model/physics/ProbeSpheres.h"
#include "model/PhysicsFixture.h"

namespace VELMORA {
namespace {

// Copies the centres into a standard vector, so the tests can use size(), front(), back() and
// plain indexing.
std::vector<btVector3> Probes(const RigidBodyContactState& set)
{
    return std::vector<btVector3>(set.probeCentres.begin(), set.probeCentres.end());
}

TEST(ProbeSpheres, BoxGridLiesAcrossTheSmallestExtent)
{
    RigidBodyContactState set;
    // The probe radius is the smallest half extent times the default radius scale: 0.3 x 0.99 =
    // 0.297.
    BuildProbeSpheres(set, kShapeBox, btVector3(1, 0.3f, 1));
    EXPECT_EQ(set.probeShape, kShapeBox);
    EXPECT_EQ(set.probeSize, btVector3(1, 0.3f, 1));
    EXPECT_FLOAT_EQ(set.probeRadius, 0.297f);
    EXPECT_FLOAT_EQ(set.probeRadiusSquared, 0.297f * 0.297f);
    EXPECT_FLOAT_EQ(set.probeDiameter, 0.594f);
    // trunc(1.98 / 0.594) + 1 = 4 per axis, spread so the outer ones touch.
    const std::vector<btVector3> probes = Probes(set);
    ASSERT_EQ(probes.size(), 16u);
    // Outermost centres lie one radius inside the scaled box, from -0.693 to 0.693, with three
    // gaps between four probes. The step of 0.462 is below the diameter of 0.594, so neighbours
    // overlap and leave no hole along an axis.
    const f32 step = (1.98f - 0.594f) / 3;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            const btVector3& p = probes[static_cast<size_t>(i * 4 + j)];
            // The outer loop runs over x, the inner over z; y is the dropped axis.
            EXPECT_NEAR(p.x(), -0.693f + step * static_cast<f32>(i), 1e-6f);
            EXPECT_EQ(p.y(), 0);
            EXPECT_NEAR(p.z(), -0.693f + step * static_cast<f32>(j), 1e-6f);
        }
    }
}

struct ProbeCountCase {
    const char* what;
    i32 shape;
    btVector3 size;
    f32 radiusScale;
    size_t count;
    int droppedAxis; // -1: not a grid
};

class ProbeCount : public ::testing::TestWithParam<ProbeCountCase> {};

TEST_P(ProbeCount, FollowsTheShape)
{
    const ProbeCountCase& c = GetParam();
    RigidBodyContactState set;
    // The scale has to be in place before the build, which derives the radius from it.
    set.radiusScale = c.radiusScale;
    BuildProbeSpheres(set, c.shape, c.size);
    const std::vector<btVector3> probes = Probes(set);
    EXPECT_EQ(probes.size(), c.count) << c.what;
    for (const btVector3& p : probes) {
        EXPECT_TRUE(IsFinite(p));
        if (c.droppedAxis >= 0) {
            EXPECT_EQ(p[c.droppedAxis], 0) << c.what;
        }
        // Capsule and sphere probes lie on the body's y axis, so the other two coordinates are
        // exactly 0.
        if (c.shape != kShapeBox) {
            EXPECT_EQ(p.x(), 0);
            EXPECT_EQ(p.z(), 0);
        }
    }
}

// Per axis the count is trunc(scaled length / diameter) + 1, with a minimum of 3 and a cap. Flat
// in z: 1.98 / 0.2376 = 8.33 gives 9 per axis, 81 in all. Long capsule: (2 x 0.5 + 3.5) x 0.99 /
// 0.99 = 4.5 gives 5. A cube has no smallest extent, and the tie drops x. An unknown shape or a
// zero radius gives an empty set.
INSTANTIATE_TEST_SUITE_P(
    Table, ProbeCount,
    ::testing::Values(
        // One probe would cover these; the minimum count still applies.
        ProbeCountCase{"small cube: 3 x 3 in the y-z plane", kShapeBox, {0.1f, 0.1f, 0.1f}, 0.99f, 9, 0},
        ProbeCountCase{"flat in z", kShapeBox, {1, 1, 0.12f}, 0.99f, 81, 2},
        ProbeCountCase{"flat in x", kShapeBox, {0.3f, 1, 1}, 0.99f, 16, 0},
        ProbeCountCase{"short capsule", kShapeCapsule, {1, 0, 0}, 0.99f, 3, -1},
        ProbeCountCase{"long capsule", kShapeCapsule, {0.5f, 3.5f, 0}, 0.99f, 5, -1},
        ProbeCountCase{"sphere", kShapeSphere, {2, 0, 0}, 0.99f, 1, -1},
        ProbeCountCase{"unknown shape", 3, {1, 1, 1}, 0.99f, 0, -1},
        ProbeCountCase{"radius scale 0", kShapeBox, {1, 1, 1}, 0.0f, 0, -1},
        ProbeCountCase{"sphere scale 0", kShapeSphere, {1, 0, 0}, 0.0f, 0, -1},
        // A 1e4 box with the smallest radius would ask for 1e16 probes.
        ProbeCountCase{"huge thin box: capped", kShapeBox, {1e4f, 1e-4f, 1e4f}, 0.99f,
                       static_cast<size_t>(kMaxProbesPerAxis * kMaxProbesPerAxis), 1},
        ProbeCountCase{"huge thin capsule: capped", kShapeCapsule, {1e-4f, 1e4f, 0}, 0.99f,
                       static_cast<size_t>(kMaxProbesPerAxis), -1}));

TEST(ProbeSpheres, CappedProbesStillSpanTheBody)
{
    RigidBodyContactState set;
    BuildProbeSpheres(set, kShapeCapsule, btVector3(1e-4f, 1e4f, 0));
    const std::vector<btVector3> probes = Probes(set);
    ASSERT_EQ(probes.size(), static_cast<size_t>(kMaxProbesPerAxis));
    // The end probes touch the ends of the scaled capsule: half its full length, caps included,
    // less one probe radius, about 4950. The cap therefore widens the spacing instead of
    // shortening the row. The tolerance of 0.01 allows for float precision at that size.
    const f32 half = (1e4f + 2e-4f) * 0.99f / 2 - set.probeRadius;
    EXPECT_NEAR(probes.front().y(), -half, 1e-2f);
    EXPECT_NEAR(probes.back().y(), half, 1e-2f);
}

TEST(ProbeSpheres, RebuildReplacesTheSet)
{
    RigidBodyContactState set;
    BuildProbeSpheres(set, kShapeBox, btVector3(1, 0.3f, 1));
    // The box left 16 centres behind; the sphere must end with its single one, not 17, and with
    // its own radius of 0.5 x 0.99.
    BuildProbeSpheres(set, kShapeSphere, btVector3(0.5f, 0, 0));
    EXPECT_EQ(set.probeCentres.Count(), 1u);
    EXPECT_FLOAT_EQ(set.probeRadius, 0.495f);
}

TEST(ProbeSpheres, TransformPlacesEveryProbe)
{
    RigidBodyContactState set;
    BuildProbeSpheres(set, kShapeCapsule, btVector3(0.5f, 3.5f, 0));
    btTransform t(btQuaternion(btVector3(0, 0, 1), SIMD_HALF_PI), btVector3(5, 6, 7));
    TransformProbeSpheres(set, t);
    ASSERT_EQ(set.worldCentres.Count(), 5u);
    for (u32 i = 0; i < 5; ++i) {
        EXPECT_TRUE(Near(set.worldCentres[i], t * set.probeCentres[i]));
        // btVector3 carries a fourth component besides x, y and z, and the transformed centres
        // must leave it at 0.
        EXPECT_EQ(set.worldCentres[i].w(), 0);
    }
    // Along the capsule's y, turned onto -x: the first probe touches the
    // end of the capsule, (2 x 0.5 + 3.5) x 0.99 / 2 from its centre.
    EXPECT_TRUE(Near(set.worldCentres[0], btVector3(5 + 2.2275f - 0.495f, 6, 7)));
}

// One row for either sphere routine. `push` points from the sphere into the shape, so the sphere
// gets clear by moving along its negative: a centre at z = 1.2 with push -0.3 ends at 1.5, one
// radius off the face at 1.
struct CollisionCase {
    const char* what;
    btVector3 centre;
    bool hit;
    btVector3 push;
};

class SphereBox : public ::testing::TestWithParam<CollisionCase> {};

TEST_P(SphereBox, PushesOutThroughTheNearestFace)
{
    const CollisionCase& c = GetParam();
    const f32 r = 0.5f;
    // The odd starting value makes a reported hit fail if the routine did not write its push.
    btVector3 push(9, 9, 9);
    EXPECT_EQ(CollideSphereBox(c.centre, r, r * r, btVector3(1, 1, 1), push), c.hit) << c.what;
    if (c.hit) {
        EXPECT_TRUE(Near(push, c.push)) << c.what;
    }
}

// The centre (1.2, 1.2, 1.2) lies 0.2 off the corner on each axis, a distance of sqrt(0.12) =
// 0.346. The missing 0.154 is divided by that distance, which turns the offset of 0.2 per axis
// into a push of about 0.089 per axis.
const f32 kCornerShare = (0.5f - std::sqrt(0.12f)) / std::sqrt(0.12f);

// From outside, the push length is the radius less the distance to the face. From inside, it is
// the depth below the face plus the radius: y = 0.9 gives 0.1 + 0.5 = 0.6. The face is chosen by
// the largest ratio of coordinate to half extent, so the exact centre, with every ratio 0, selects
// none.
INSTANTIATE_TEST_SUITE_P(
    Table, SphereBox,
    ::testing::Values(
        CollisionCase{"outside, over +z", {0, 0, 1.2f}, true, {0, 0, -0.3f}},
        CollisionCase{"outside, over -x", {-1.2f, 0.5f, 0}, true, {0.3f, 0, 0}},
        CollisionCase{"outside, out of reach", {0, 0, 1.6f}, false, {}},
        CollisionCase{"inside, nearest y", {0.2f, 0.9f, 0.1f}, true, {0, -0.6f, 0}},
        CollisionCase{"inside, nearest -z", {0.1f, 0.2f, -0.8f}, true, {0, 0, 0.7f}},
        CollisionCase{"inside on the x-y axis line: z", {0, 0, 0.5f}, true, {0, 0, -1}},
        CollisionCase{"inside on the x axis: y or z by ratio", {0, 0.7f, 0.3f}, true, {0, -0.8f, 0}},
        CollisionCase{"inside at the centre: no face, corner out of reach", {0, 0, 0}, false, {}},
        CollisionCase{"outside, at the corner", {1.2f, 1.2f, 1.2f}, true,
                      btVector3(-0.2f, -0.2f, -0.2f) * kCornerShare},
        CollisionCase{"outside, beside an edge (the octant's corner is far)", {1.2f, 1.2f, 0}, false, {}}));

TEST(SphereBoxCollision, FlatBoxIgnoresCentresInside)
{
    btVector3 push;
    // The centre is inside a box only 0.005 thick on either side, and no push is reported there.
    EXPECT_FALSE(CollideSphereBox(btVector3(0, 0, 0.001f), 0.5f, 0.25f, btVector3(1, 1, 0.005f), push));
    // Outside the flat box, its face still pushes.
    EXPECT_TRUE(CollideSphereBox(btVector3(0, 0, 0.3f), 0.5f, 0.25f, btVector3(1, 1, 0.005f), push));
    // The centre is 0.295 above the face, so 0.5 - 0.295 = 0.205 is left to push.
    EXPECT_TRUE(Near(push, btVector3(0, 0, -0.205f)));
}

class SphereCapsule : public ::testing::TestWithParam<CollisionCase> {};

TEST_P(SphereCapsule, PushesAwayFromTheAxisOrTheCap)
{
    const CollisionCase& c = GetParam();
    const f32 R = 0.5f;
    btVector3 push(9, 9, 9);
    // The argument 1 is half the straight length, so the cap centres are at y = 1 and y = -1, and
    // R is the reach around that segment. A centre at y = 1.2 is 0.2 past the upper cap centre,
    // which leaves a push of 0.3.
    EXPECT_EQ(CollideSphereCapsule(c.centre, 1, R, R * R, push), c.hit) << c.what;
    if (c.hit) {
        EXPECT_TRUE(Near(push, c.push)) << c.what;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SphereCapsule,
    ::testing::Values(CollisionCase{"beside the straight part", {0.3f, 0, 0}, true, {-0.2f, 0, 0}},
                      CollisionCase{"beside, on z", {0, 0.5f, -0.4f}, true, {0, 0, 0.1f}},
                      CollisionCase{"above the top cap", {0, 1.2f, 0}, true, {0, -0.3f, 0}},
                      CollisionCase{"below the bottom cap", {0, -1.3f, 0}, true, {0, 0.2f, 0}},
                      CollisionCase{"on the axis: no direction", {0, 0.5f, 0}, false, {}},
                      CollisionCase{"out of reach", {0.6f, 0, 0}, false, {}},
                      CollisionCase{"past the cap", {0, 1.6f, 0}, false, {}}));

// The obstacle's side of a contact: shape, size and pose, with no probes, since the simulated body
// is the one that carries them.
RigidBodyContactState Kinematic(i32 shape, const btVector3& size, const btVector3& origin)
{
    RigidBodyContactState k;
    k.shape = shape;
    k.size = size;
    k.kinematic = 1;
    k.transform = btTransform(btMatrix3x3::getIdentity(), origin);
    return k;
}

// The body to be pushed. Its probes are built with the default scale of 0.99, which is why the
// expected distances below use 0.99 or 0.495 rather than the full radius.
RigidBodyContactState Simulated(i32 shape, const btVector3& size, const btVector3& origin)
{
    RigidBodyContactState d;
    d.shape = shape;
    d.size = size;
    d.transform = btTransform(btMatrix3x3::getIdentity(), origin);
    BuildProbeSpheres(d, shape, size);
    return d;
}

TEST(CollideProbeSpheres, SphereAgainstSphereSeparatesAlongTheLine)
{
    RigidBodyContactState k = Kinematic(kShapeSphere, {1, 0, 0}, {0, 0, 0});
    RigidBodyContactState d = Simulated(kShapeSphere, {1, 0, 0}, {1.5f, 0, 0});
    EXPECT_TRUE(CollideProbeSpheres(d, k));
    EXPECT_EQ(d.moved, 1);
    // The radii add up to 1 + 0.99, so the centre moves from 1.5 to 1.99 along x.
    EXPECT_TRUE(Near(d.transform.getOrigin(), btVector3(1.99f, 0, 0)));

    RigidBodyContactState apart = Simulated(kShapeSphere, {1, 0, 0}, {2.5f, 0, 0});
    EXPECT_FALSE(CollideProbeSpheres(apart, k));
    EXPECT_TRUE(Near(apart.transform.getOrigin(), btVector3(2.5f, 0, 0)));
}

TEST(CollideProbeSpheres, BoxPushesInItsOwnFrame)
{
    // A box turned a quarter about z: its local x is the world's y.
    RigidBodyContactState k = Kinematic(kShapeBox, {1, 1, 1}, {0, 10, 0});
    // Only the basis changes; the origin stays at y = 10. The top face is thus at world y = 11,
    // and the sphere at 11.2 reaches into it.
    k.transform.setBasis(btMatrix3x3(btQuaternion(btVector3(0, 0, 1), SIMD_HALF_PI)));
    RigidBodyContactState d = Simulated(kShapeSphere, {0.5f, 0, 0}, {0, 11.2f, 0});
    EXPECT_TRUE(CollideProbeSpheres(d, k));
    // Pushed up until the probe (radius 0.495) rests on the face.
    EXPECT_TRUE(Near(d.transform.getOrigin(), btVector3(0, 11.495f, 0), 1e-5f));
}

TEST(CollideProbeSpheres, CapsulePushAccumulatesOverTheProbes)
{
    // Three probes of a capsule lying across a kinematic capsule: the
    // first push already moves the later probes clear.
    RigidBodyContactState k = Kinematic(kShapeCapsule, {0.5f, 2, 0}, {0, 0, 0});
    RigidBodyContactState d = Simulated(kShapeCapsule, {0.2f, 0.5f, 0}, {0.6f, 0, 0});
    ASSERT_EQ(d.probeCentres.Count(), 3u);
    EXPECT_TRUE(CollideProbeSpheres(d, k));
    // R = 0.5 + 0.198; the body ends exactly R off the axis.
    EXPECT_TRUE(Near(d.transform.getOrigin(), btVector3(0.698f, 0, 0), 1e-5f));
}

TEST(CollideProbeSpheres, TwoKinematicBodiesPushInTurn)
{
    RigidBodyContactState left = Kinematic(kShapeSphere, {1, 0, 0}, {-1, 0, 0});
    RigidBodyContactState below = Kinematic(kShapeBox, {5, 1, 5}, {0, -1.3f, 0});
    RigidBodyContactState d = Simulated(kShapeSphere, {0.5f, 0, 0}, {0.2f, 0, 0});
    EXPECT_TRUE(CollideProbeSpheres(d, left));
    // The flag is cleared between the two calls, while the transform is kept, so the second push
    // starts where the first ended.
    d.moved = 0;
    EXPECT_TRUE(CollideProbeSpheres(d, below));
    // Out of the sphere along x (1 + 0.495 from its centre), then from
    // there up off the box's top face at y = -0.3.
    EXPECT_TRUE(Near(d.transform.getOrigin(), btVector3(0.495f, 0.195f, 0), 1e-5f));
}

TEST(CollideProbeSpheres, UnknownKinematicShapeDoesNothing)
{
    // The sphere overlaps this body's origin, so the unknown shape number alone accounts for the
    // missing contact.
    RigidBodyContactState k = Kinematic(7, {1, 1, 1}, {0, 0, 0});
    RigidBodyContactState d = Simulated(kShapeSphere, {1, 0, 0}, {0.5f, 0, 0});
    EXPECT_FALSE(CollideProbeSpheres(d, k));
    EXPECT_EQ(d.moved, 0);
}

} // namespace
} // namespace VELMORA
