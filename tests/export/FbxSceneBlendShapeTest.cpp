/*
 * Builds scenes from small models and checks how vertex morphs become blend shapes. Each mesh that
 * has morphs to show gets one blend shape with a channel per morph, and each channel holds one
 * shape with a position for every control point of the mesh. In a split model the groups' morph
 * flags decide which channels a mesh gets, and vertex numbers are translated into the mesh's own.
 * The helpers Point() and Rest() give actual and unmoved positions in the same form, so that they
 * can be compared exactly.
 */
#include <gtest/gtest.h>

#include "SceneTestModel.h"

namespace VELMORA {
namespace {

using FbxSceneBlendShape = SceneBuildFixture;

// The shape's control point p as (x, y, z, w).
std::array<double, 4> Point(FbxShape* shape, int p)
{
    const FbxVector4 v = shape->GetControlPointAt(p);
    return {v[0], v[1], v[2], v[3]};
}

// Where vertex v stands unmoved: its test position times 2, the factor the offsets get too. The
// product is taken in float before widening, so the comparisons need no tolerance.
std::array<double, 4> Rest(u32 v)
{
    const btVector3 p = TestPosition(v) * 2.0f;
    return {p.x(), p.y(), p.z(), 1.0};
}

TEST_F(FbxSceneBlendShape, EveryQualifyingVertexMorphIsAChannelWithOneShape)
{
    auto model = MakeSceneModel(4, {{0, 1, 2}, {1, 2, 3}}, {2});
    // Vertex 1 is named twice: (0, 1, 0) + (0.5, 1, 0) = (0.5, 2, 0), doubled to (1, 4, 0). Vertex
    // 3 moves by 0.25 x 2 = 0.5 along z.
    AddVertexMorph(*model, "Smile", {1, 1, 3}, {btVector3(0, 1, 0), btVector3(0.5f, 1, 0), btVector3(0, 0, 0.25f)});
    // Not shapes: a bone morph, a vertex morph without offsets, and the PMD
    // base skin that repeats the model.
    AddVertexMorph(*model, "Bone", {1}, {btVector3(1, 1, 1)})->morphType = MMDMorph::kBone;
    AddVertexMorph(*model, "Empty", {}, {});
    // This one has an offset, so it is not left out for being empty; the two flags below have to
    // exclude it.
    auto base = AddVertexMorph(*model, "Base", {0}, {btVector3(0, 0, 0)});
    base->isBase = 1;
    base->baseMatchesModel = 1;
    // Placed after the three that are left out: as channel 1 it shows that they leave no empty
    // channel.
    AddVertexMorph(*model, "Blink", {0}, {btVector3(0, -1, 0)});
    Build(model);

    // -1 is the mesh ID of a model that is not split.
    EXPECT_TRUE(log.Contains("Processing Morph. -1"));
    ASSERT_EQ(All<FbxBlendShape>().size(), 1u);
    FbxBlendShape* blendShape = All<FbxBlendShape>()[0];
    EXPECT_STREQ(blendShape->GetName(), "MorphBlends");
    FbxMesh* mesh = Named<FbxMesh>("U_CharMesh");
    ASSERT_EQ(mesh->GetDeformerCount(), 1);
    EXPECT_EQ(mesh->GetDeformer(0), blendShape);

    ASSERT_EQ(blendShape->GetBlendShapeChannelCount(), 2);
    FbxBlendShapeChannel* smile = blendShape->GetBlendShapeChannel(0);
    EXPECT_STREQ(smile->GetName(), "Smile");
    EXPECT_STREQ(blendShape->GetBlendShapeChannel(1)->GetName(), "Blink");
    ASSERT_EQ(smile->GetTargetShapeCount(), 1);
    // The shape is fully reached at 100, as the weights are percentages.
    EXPECT_EQ(smile->GetTargetShapeFullWeights()[0], 100.0);
    FbxShape* shape = smile->GetTargetShape(0);
    EXPECT_STREQ(shape->GetName(), "Smile");

    // Offsets are scaled and add up on a vertex named twice.
    ASSERT_EQ(shape->GetControlPointsCount(), 4);
    EXPECT_EQ(Point(shape, 0), Rest(0));
    const std::array<double, 4> rest1 = Rest(1);
    EXPECT_EQ(Point(shape, 1), (std::array<double, 4>{rest1[0] + 1.0, rest1[1] + 4.0, rest1[2], 1.0}));
    EXPECT_EQ(Point(shape, 2), Rest(2));
    const std::array<double, 4> rest3 = Rest(3);
    EXPECT_EQ(Point(shape, 3), (std::array<double, 4>{rest3[0], rest3[1], rest3[2] + 0.5, 1.0}));
}

TEST_F(FbxSceneBlendShape, AModelWithoutVertexMorphsGetsNoBlendShape)
{
    auto model = MakeSceneModel(3, {{0, 1, 2}}, {1});
    // The vertex type is what counts: this morph has an offset, but it is a bone morph.
    AddVertexMorph(*model, "Bone", {1}, {btVector3(1, 1, 1)})->morphType = MMDMorph::kBone;
    Build(model);
    EXPECT_TRUE(log.Contains("Skipped Morph. -1"));
    EXPECT_TRUE(All<FbxBlendShape>().empty());
    EXPECT_TRUE(All<FbxShape>().empty());
}

TEST_F(FbxSceneBlendShape, OffsetsNamingNoVertexAreSkippedSilently)
{
    auto model = MakeSceneModel(3, {{0, 1, 2}}, {1});
    // The large offset belongs to vertex -1 and would show at once if it landed on vertex 0. The
    // valid one still applies: 1 x 2 = 2 along x.
    AddVertexMorph(*model, "Odd", {-1, 2}, {btVector3(9, 9, 9), btVector3(1, 0, 0)});
    Build(model);
    FbxShape* shape = Named<FbxShape>("Odd");
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(Point(shape, 0), Rest(0));
    EXPECT_EQ(Point(shape, 2)[0], Rest(2)[0] + 2.0);
    // That warning counts offsets whose vertex is not in the mesh, as in the split test below; an
    // index that names no vertex at all does not raise it.
    for (const std::string& line : log.lines)
        EXPECT_EQ(line.find("Invalid Mapped index"), std::string::npos) << line;
}

TEST_F(FbxSceneBlendShape, RepeatedNamesInOneMeshAreReportedOnce)
{
    auto model = MakeSceneModel(3, {{0, 1, 2}}, {1});
    // "brow" comes three times, "smile" twice and "blink" once, so the line must name the first
    // two, each once, and leave "blink" out.
    for (const char* name : {"brow", "smile", "brow", "blink", "brow", "smile"})
        AddVertexMorph(*model, name, {0}, {btVector3(0, 1, 0)});
    Build(model);
    // The names stay as they are; one line names the repeated ones.
    ASSERT_EQ(All<FbxBlendShapeChannel>().size(), 6u);
    EXPECT_STREQ(All<FbxBlendShapeChannel>()[2]->GetName(), "brow");
    size_t lines = 0;
    for (const std::string& line : log.lines)
        lines += line.find("more than one blend shape") != std::string::npos ? 1 : 0;
    EXPECT_EQ(lines, 1u);
    EXPECT_TRUE(log.Contains(
        "[Warning] CreateBlendShapes(): meshID=-1: more than one blend shape named \"brow\", \"smile\""));
}

// Split: group 0 owns vertices 0-2 and flags both morphs, group 1 owns
// vertices 2-4 and flags none, group 2 owns vertices 3-5 and flags "Far".
TEST_F(FbxSceneBlendShape, SplitMeshesEachGetTheirOwnFlaggedMorphs)
{
    auto model = MakeSceneModel(6, {{0, 1, 2}, {2, 3, 4}, {3, 4, 5}}, {3});
    AddVertexMorph(*model, "Near", {1}, {btVector3(0, 0.5f, 0)});
    AddVertexMorph(*model, "Far", {4, 5}, {btVector3(1, 0, 0), btVector3(0, 1, 0)});
    // After the model, MakeGroup() takes the group's materials, triangles, flagged morphs and
    // vertices.
    model->meshGroupResults.PushBack(MakeGroup(*model, {0}, {0}, {0, 1}, {0, 1, 2}));
    model->meshGroupResults.PushBack(MakeGroup(*model, {0}, {1}, {}, {2, 3, 4}));
    model->meshGroupResults.PushBack(MakeGroup(*model, {0}, {2}, {1}, {3, 4, 5}));
    Build(model);

    EXPECT_TRUE(log.Contains("Processing Morph. 0"));
    EXPECT_TRUE(log.Contains("Skipped Morph. 1"));
    EXPECT_TRUE(log.Contains("Processing Morph. 2"));
    // "Far" moves nothing in mesh 0: its shape is the rest shape and both
    // offsets are counted.
    EXPECT_TRUE(log.Contains("!!! Warning: CreateBlendShapes(): Invalid Mapped index. "
                             "meshID=0/morphID=1/vertexCount=2/invalid=2"));

    FbxMesh* mesh0 = Named<FbxMesh>("U_CharMesh_0");
    FbxMesh* mesh1 = Named<FbxMesh>("U_CharMesh_1");
    FbxMesh* mesh2 = Named<FbxMesh>("U_CharMesh_2");
    ASSERT_EQ(mesh0->GetDeformerCount(), 1);
    // Mesh 1 owns vertex 4, which "Far" moves, but its group flags no morph. The flags decide, not
    // the vertices.
    EXPECT_EQ(mesh1->GetDeformerCount(), 0);
    ASSERT_EQ(mesh2->GetDeformerCount(), 1);

    auto* blend0 = static_cast<FbxBlendShape*>(mesh0->GetDeformer(0));
    ASSERT_EQ(blend0->GetBlendShapeChannelCount(), 2);
    FbxShape* far0 = blend0->GetBlendShapeChannel(1)->GetTargetShape(0);
    ASSERT_EQ(far0->GetControlPointsCount(), 3);
    for (int p = 0; p < 3; ++p)
        EXPECT_EQ(Point(far0, p), Rest(static_cast<u32>(p)));

    auto* blend2 = static_cast<FbxBlendShape*>(mesh2->GetDeformer(0));
    // "Near" is not flagged here, so morph 1 becomes channel 0.
    ASSERT_EQ(blend2->GetBlendShapeChannelCount(), 1);
    FbxShape* far2 = blend2->GetBlendShapeChannel(0)->GetTargetShape(0);
    ASSERT_EQ(far2->GetControlPointsCount(), 3);
    // Control points are numbered within the mesh: points 0, 1 and 2 are vertices 3, 4 and 5.
    // "Far" therefore moves point 1 along x and point 2 along y, each by 1 x 2 = 2.
    EXPECT_EQ(Point(far2, 0), Rest(3));
    EXPECT_EQ(Point(far2, 1)[0], Rest(4)[0] + 2.0);
    EXPECT_EQ(Point(far2, 2)[1], Rest(5)[1] + 2.0);
}

} // namespace
} // namespace VELMORA
