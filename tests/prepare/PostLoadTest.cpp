/*
 * Checks the steps that complete a model after reading: giving each index its material, snapping
 * close vertices together, building tangent frames and measuring the bounding box. The first three
 * are called directly on models that hold just the arrays they read. The last test goes through
 * MMDModel::PostLoad with default settings, which also shows that snapping is off unless asked
 * for.
 */
#include <gtest/gtest.h>

#include <memory>

#include "config/XMLConfig.h"
#include "model/records/MMDMaterial.h"
#include "model/records/MMDModel.h"
#include "prepare/PostLoad.h"
#include "prepare/SameVertex.h"
#include "support/LogCapture.h"

namespace VELMORA {
namespace {

btVector3 V(f32 x, f32 y = 0, f32 z = 0)
{
    btVector3 v(x, y, z);
    // The tangent test compares four floats per vector, so w needs a known value.
    v.setW(0);
    return v;
}

// Each material takes the next numIndex places of the index list. With counts 3, 6, 3 and six
// indices, the second material gets places 3 to 5 and the third gets none; places that no material
// covers hold -1.
TEST(PostLoad, MaterialOfIndexWalksTheIndexCounts)
{
    struct Case { std::vector<u32> counts; u32 indices; std::vector<i32> expected; };
    const Case cases[] = {
        {{3, 3}, 9, {0, 0, 0, 1, 1, 1, -1, -1, -1}}, // counts short of the indices
        {{3, 6, 3}, 6, {0, 0, 0, 1, 1, 1}},          // the crossing material is cut
        {{}, 3, {-1, -1, -1}},
    };
    for (const Case& c : cases) {
        MMDModel model;
        for (u32 n : c.counts) {
            auto material = std::make_shared<MMDMaterial>(&model);
            material->numIndex = n;
            model.materials.PushBack(material);
        }
        for (u32 i = 0; i < c.indices; ++i)
            model.indices.PushBack(i);
        ComputeMaterialOfIndex(model);
        ASSERT_EQ(model.materialOfIndex.Count(), c.expected.size());
        for (u32 i = 0; i < c.expected.size(); ++i)
            EXPECT_EQ(model.materialOfIndex[i], c.expected[i]) << i;
    }
}

// The reach is 0.5. In the first row 0.6 is too far from 0 and stays, while 1.0 moves to 0.6. In
// the second, 0.4 moves to 0 first, so 0.3 then lands on 0 as well and not on 0.4. Vertices that
// already coincide are not counted as processed.
TEST(PostLoad, SameVertexSnapsToTheLastEarlierVertexInReach)
{
    struct Case { std::vector<f32> xs; std::vector<f32> expected; const char* line; };
    const Case cases[] = {
        {{0.0f, 0.6f, 1.0f}, {0.0f, 0.6f, 0.6f}, "  SameVertex Processed 1 (VertexCount 3)"},
        {{0.0f, 0.4f, 0.3f}, {0.0f, 0.0f, 0.0f}, "  SameVertex Processed 2 (VertexCount 3)"},
        {{0.0f, 0.0f}, {0.0f, 0.0f}, "  SameVertex No processed (VertexCount 2)"},
        {{5.0f}, {5.0f}, "  SameVertex No processed (VertexCount 1)"},
    };
    for (const Case& c : cases) {
        MMDModel model;
        for (f32 x : c.xs)
            model.positions.PushBack(V(x, 1, 2));
        LogCapture log;
        ProcessSameVertex(model, 0.5f);
        for (u32 i = 0; i < c.expected.size(); ++i)
            EXPECT_EQ(model.positions[i].x(), c.expected[i]) << i;
        EXPECT_TRUE(log.Contains(c.line)) << c.line;
    }
}

TEST(PostLoad, TangentFrames)
{
    struct Case { btVector3 normal, tangent, binormal; };
    // The binormal is normal x tangent: (0, 1, 0) x (1, 0, 0) = (0, 0, -1). A zero normal would
    // make that product zero, so its row expects a fixed pair of unit vectors instead.
    const Case cases[] = {
        {V(0, 1, 0), V(1, 0, 0), V(0, 0, -1)},
        {V(0, -1, 0), V(1, 0, 0), V(0, 0, 1)},
        {V(0, 0, 0), V(1, 0, 0), V(0, 0, 1)},
        {V(1, 0, 0), V(0, 0, -1), V(0, 1, 0)},
    };
    MMDModel model;
    for (const Case& c : cases)
        model.normals.PushBack(c.normal);
    ComputeTangentFrames(model);
    ASSERT_EQ(model.tangents.Count(), 4u);
    for (u32 i = 0; i < 4; ++i) {
        for (int k = 0; k < 4; ++k) {
            EXPECT_FLOAT_EQ(model.tangents[i].m_floats[k], cases[i].tangent.m_floats[k]) << i;
            EXPECT_FLOAT_EQ(model.binormals[i].m_floats[k], cases[i].binormal.m_floats[k]) << i;
        }
    }
}

TEST(PostLoad, BoundingBoxAndTheSnappingSwitch)
{
    XMLConfig config;
    config.globalSettings.Validate();
    MMDModel model;
    model.positions.PushBack(V(1, 2, 3));
    model.positions.PushBack(V(-1, 22, 3.0000001f));
    model.normals.Resize(2);
    LogCapture log;
    model.PostLoad(config);
    EXPECT_EQ(model.boundingBoxSize.y(), 20.0f);
    EXPECT_EQ(model.boundingBoxMin.x(), -1.0f);
    EXPECT_EQ(model.boundingBoxMax.x(), 1.0f);
    EXPECT_EQ(model.boundingBoxSize.w(), 0.0f);
    EXPECT_EQ(model.tangents.Count(), 2u);
    // The snapping step logs a line even when it moves nothing, so the absence of its name shows
    // that it did not run.
    for (const std::string& line : log.lines)
        EXPECT_EQ(line.find("SameVertex"), std::string::npos); // off by default

    // Without positions there is nothing to measure, and the box must come out with size 0, not
    // with leftover starting extremes.
    MMDModel empty;
    empty.PostLoad(config);
    EXPECT_EQ(empty.boundingBoxSize.y(), 0.0f);
    EXPECT_EQ(empty.tangents.Count(), 0u);
}

} // namespace
} // namespace VELMORA
