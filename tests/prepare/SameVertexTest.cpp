/*
 * Runs SnapSameVertices and StraightSnap on equal copies of the same positions and holds the two
 * results against each other. The random rounds and the loaded model need equal snap counts and
 * coordinates equal bit for bit, while the short hand-written rows also pin the expected values
 * themselves. Both functions change their array in place, so the copies are made before the first
 * call.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "config/XMLConfig.h"
#include "model/records/MMDModel.h"
#include "prepare/LoadedModel.h"
#include "prepare/SameVertex.h"
#include "prepare/StraightSnap.h"

namespace VELMORA {
namespace {

// w is set explicitly because StraightSnap compares it too: points equal in x, y and z but not in
// w still count as a snap.
btVector3 V(f32 x, f32 y, f32 z, f32 w = 0)
{
    btVector3 v(x, y, z);
    v.setW(w);
    return v;
}

// Index of the first position that differs bit for bit, or -1.
i64 FirstDifference(const Array<btVector3>& a, const Array<btVector3>& b)
{
    // Arrays of different length give index 0, even if one is empty, so a test that expects -1
    // fails.
    if (a.Count() != b.Count())
        return 0;
    // Bytes are compared rather than floats: a NaN left alone then matches itself, and 0.0 and
    // -0.0 count as different. w is included.
    for (u32 i = 0; i < a.Count(); ++i)
        if (std::memcmp(a[i].m_floats, b[i].m_floats, sizeof a[i].m_floats) != 0)
            return i;
    return -1;
}

// Clusters a few reaches wide around a handful of centres, with exact
// copies, signed zeros, other w values, far and non-finite coordinates.
Array<btVector3> RandomPositions(std::mt19937& rng, f32 length)
{
    std::uniform_int_distribution<int> countOf(0, 400);
    std::uniform_int_distribution<int> kindOf(0, 9);
    std::uniform_real_distribution<f32> unit(-1.0f, 1.0f);
    // A length of 0 or infinity gives no usable cluster size, so those rounds use 0.01. For length
    // 0.5 the spread is 1.5 and the centres lie within 15 of the origin on each axis.
    const f32 spread = length > 0 && std::isfinite(length) ? length * 3.0f : 0.01f;
    btVector3 centres[4];
    for (btVector3& c : centres)
        c = V(unit(rng) * 10 * spread, unit(rng) * 10 * spread, unit(rng) * 10 * spread);
    Array<btVector3> positions;
    const int count = countOf(rng);
    for (int k = 0; k < count; ++k) {
        const btVector3& c = centres[static_cast<u32>(kindOf(rng)) % 4];
        btVector3 p = V(c.x() + unit(rng) * spread, c.y() + unit(rng) * spread, c.z() + unit(rng) * spread);
        switch (kindOf(rng)) {
        case 0:
            // The first point has nothing to copy and keeps its random place; the check also keeps
            // the modulo from dividing by zero.
            if (positions.Count() > 0)
                p = positions[static_cast<u32>(rng() % positions.Count())];
            break;
        case 1:
            // 0.0 and -0.0 compare equal, so StraightSnap skips such a pair and leaves the sign as
            // it was. A version that rewrote or counted the pair would show up here.
            p = V(0.0f, -0.0f, (rng() & 1) ? 0.0f : -0.0f);
            break;
        case 2:
            p.setW(1.0f);
            break;
        case 3:
            // With length 0 or infinity this product is NaN, so those rounds get NaN x coordinates
            // here.
            p.setX(std::round(p.x() / length) * length); // on cell borders
            break;
        case 4:
            // A NaN makes the comparisons on its axis false, so the point neither moves nor pulls
            // others. The rest go a million units off in z.
            if (rng() % 8 == 0)
                p.setY((rng() & 1) ? std::numeric_limits<f32>::quiet_NaN() : std::numeric_limits<f32>::infinity());
            else
                p.setZ(p.z() + 1.0e6f);
            break;
        default:
            break;
        }
        positions.PushBack(p);
    }
    return positions;
}

TEST(SameVertex, GridMatchesThePairwiseWalkOnRandomModels)
{
    // At 0 only points that differ in w alone can snap; at infinity any two finite points are
    // within reach.
    const f32 lengths[] = {0.0f, 1e-7f, 0.001f, 0.5f, 3.0f, 1e30f, std::numeric_limits<f32>::infinity()};
    std::mt19937 rng(20261217);
    u32 snappedTotal = 0;
    for (int round = 0; round < 400; ++round) {
        const f32 length = lengths[static_cast<u32>(round) % std::size(lengths)];
        Array<btVector3> straight = RandomPositions(rng, length);
        Array<btVector3> grid = straight;
        const u32 expected = StraightSnap(straight, length);
        const u32 got = SnapSameVertices(grid, length);
        // Stops at the first bad round, with the round and length needed to find it again; the
        // fixed seed repeats the sequence.
        ASSERT_EQ(got, expected) << "round " << round << " length " << length;
        ASSERT_EQ(FirstDifference(grid, straight), -1) << "round " << round << " length " << length;
        snappedTotal += got;
    }
    EXPECT_GT(snappedTotal, 1000u); // the rounds did snap
}

TEST(SameVertex, ChainsAndOrderCases)
{
    struct Case { std::vector<f32> xs; f32 length; std::vector<f32> expected; u32 snapped; };
    // Rows are walked in order, and later vertices take the value of earlier ones. In the first,
    // 0.0 does not reach 0.6, then 0.6 pulls in 1.0, so the count is 1. In the second, 0.4 and 0.3
    // both become 0.0 and, now equal, are not counted again.
    const Case cases[] = {
        {{0.0f, 0.6f, 1.0f}, 0.5f, {0.0f, 0.6f, 0.6f}, 1},
        {{0.0f, 0.4f, 0.3f}, 0.5f, {0.0f, 0.0f, 0.0f}, 2},
        {{0.3f, 0.0f, 0.4f}, 0.5f, {0.3f, 0.3f, 0.3f}, 2},
        // The first vertex reaches both others although they are 0.8 apart.
        {{0.4f, 0.0f, 0.8f}, 0.5f, {0.4f, 0.4f, 0.4f}, 2},
        {{0.0f, 0.5f}, 0.5f, {0.0f, 0.0f}, 1},    // the reach is inclusive
        {{0.0f, 0.5001f}, 0.5f, {0.0f, 0.5001f}, 0},
        {{1.0f, 1.0f, 1.0f}, 0.5f, {1.0f, 1.0f, 1.0f}, 0},
    };
    for (const Case& c : cases) {
        Array<btVector3> positions;
        // y, z and w are the same for the whole row, so x alone decides what is in reach.
        for (f32 x : c.xs)
            positions.PushBack(V(x, 1, 2));
        Array<btVector3> reference = positions;
        EXPECT_EQ(SnapSameVertices(positions, c.length), c.snapped);
        EXPECT_EQ(StraightSnap(reference, c.length), c.snapped);
        for (u32 i = 0; i < c.expected.size(); ++i)
            EXPECT_EQ(positions[i].x(), c.expected[i]) << i;
    }
}

TEST(SameVertex, GeneAtAMillimetreMatchesThePairwiseWalk)
{
    if (!HaveTestData())
        GTEST_SKIP() << "No test data at " << TestDataPath();
    XMLConfig config;
    config.globalSettings.Validate();
    config.bulletPhysics.Validate();
    LoadedModel gene;
    ASSERT_TRUE(gene.Load("gene/Gene_light.pmx", config));
    Array<btVector3> straight = gene.model->positions;
    Array<btVector3> grid = gene.model->positions;
    const u32 expected = StraightSnap(straight, 0.001f);
    EXPECT_EQ(SnapSameVertices(grid, 0.001f), expected);
    EXPECT_EQ(FirstDifference(grid, straight), -1);
    // Without this, two functions that both snapped nothing would pass.
    EXPECT_GT(expected, 0u);
    std::printf("Gene_light.pmx, sameVertexLength 0.001: %u of %u vertices snapped\n", expected,
                gene.model->positions.Count());
}

} // namespace
} // namespace VELMORA
