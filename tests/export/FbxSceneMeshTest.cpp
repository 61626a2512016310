/*
 * Builds small models, exports them to an FBX scene and reads the scene back to check its nodes,
 * meshes, layer elements and materials. A scene test fills the model first, including any groups
 * and morphs, then calls Build, and only then looks at the scene and the log, which the fixture
 * shares between them. A model without group results gives one mesh called U_CharMesh; with them,
 * the names end in the group's index. Vertex remapping and material slots, which decide the
 * numbers a split mesh uses, are also tested directly without a scene.
 */
#include <gtest/gtest.h>

#include "SceneTestModel.h"
#include "export/MeshSelection.h"
#include "export/VertexRemap.h"

namespace VELMORA {
namespace {

using FbxSceneMesh = SceneBuildFixture;

// One of the 255 steps of a colour channel. Expected colours are a whole number of steps and are
// compared exactly, so they are written as a product with this constant.
constexpr double kStep = 1.0 / 255.0;

// A vertex with its flag set maps to the number of set flags before it, a vertex with a clear flag
// to -1, and the return value is the number kept. In the last case vertex 3 has the set flags of
// vertices 0 and 2 before it, so it maps to 2.
TEST(VertexRemap, CountsTheSetFlagsBeforeEachVertex)
{
    struct Case {
        std::vector<u8> flags;
        std::vector<i32> remap;
        i32 kept;
    };
    const Case cases[] = {
        {{}, {}, 0},
        {{0, 0}, {-1, -1}, 0},
        {{1, 0, 1, 1, 0}, {0, -1, 1, 2, -1}, 3},
    };
    for (const Case& c : cases) {
        Array<u8> flags;
        for (u8 f : c.flags)
            flags.PushBack(f);
        Array<i32> remap;
        EXPECT_EQ(BuildVertexRemap(remap, flags), c.kept);
        // Comparing whole vectors checks the length too: the remap has one entry for each flag,
        // and stays empty when there are no flags.
        EXPECT_EQ(std::vector<i32>(remap.begin(), remap.end()), c.remap);
    }
}

TEST_F(FbxSceneMesh, AnUnsplitModelIsOneMeshOnANodeUnderTheRoot)
{
    // The arguments are the vertex count, the triangles, and the number of triangles in each
    // material's run. Here one material covers both triangles.
    auto model = MakeSceneModel(4, {{0, 1, 2}, {2, 1, 3}}, {2});
    Build(model);

    FbxNode* root = scene->GetRootNode();
    ASSERT_EQ(root->GetChildCount(), 1);
    FbxNode* node = root->GetChild(0);
    EXPECT_STREQ(node->GetName(), "U_Char");
    FbxMesh* mesh = node->GetMesh();
    ASSERT_NE(mesh, nullptr);
    EXPECT_STREQ(mesh->GetName(), "U_CharMesh");
    EXPECT_EQ(All<FbxMesh>().size(), 1u);
    EXPECT_TRUE(log.Contains("Mesh ControlPointCount 4"));

    ASSERT_EQ(mesh->GetControlPointsCount(), 4);
    for (int v = 0; v < 4; ++v) {
        const FbxVector4 p = mesh->GetControlPointAt(v);
        // The exported positions are the model's times 2. Doubling a float is exact, so these
        // comparisons need no tolerance.
        const btVector3 expected = TestPosition(static_cast<u32>(v)) * 2.0f;
        EXPECT_EQ(p[0], expected.x());
        EXPECT_EQ(p[1], expected.y());
        EXPECT_EQ(p[2], expected.z());
        EXPECT_EQ(p[3], 1.0);
    }
    // The corners keep the model's order, so the winding of each triangle is unchanged. The extra
    // parentheses keep the preprocessor from splitting the braced list into macro arguments at its
    // commas.
    EXPECT_EQ(PolygonCorners(mesh), (std::vector<int>{0, 1, 2, 2, 1, 3}));
}

TEST_F(FbxSceneMesh, TheSceneCarriesTheDocumentInfo)
{
    Build(MakeSceneModel(3, {{0, 1, 2}}, {1}));
    const FbxDocumentInfo* info = scene->GetDocumentInfo();
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(info->GetName(), "SceneInfo");
    EXPECT_EQ(info->mTitle, "VELMORA Mesh for Unity");
    EXPECT_EQ(info->mSubject, "VELMORA Mesh for Unity");
    EXPECT_EQ(info->mAuthor, "VELMORA Development build.");
    EXPECT_EQ(info->mKeywords, "VELMORA");
    EXPECT_EQ(info->mRevision, "0.0.0");
    EXPECT_EQ(info->mComment, "No comments.");
}

TEST_F(FbxSceneMesh, LayerElementsCarryTheVertexData)
{
    // 300 vertices so that indices above 255 show in the green channel.
    auto model = MakeSceneModel(300, {{0, 258, 299}, {299, 258, 1}}, {2});
    model->uvs[258] = TexCoord{0.25f, 0.1f};
    model->normals[258] = btVector3(0.5f, -0.25f, 0.75f);
    Build(model);
    FbxMesh* mesh = Named<FbxMesh>("U_CharMesh");
    ASSERT_NE(mesh, nullptr);

    FbxGeometryElementUV* uv = mesh->GetElementUV();
    ASSERT_NE(uv, nullptr);
    EXPECT_EQ(uv->GetMappingMode(), FbxLayerElement::eByPolygonVertex);
    EXPECT_EQ(uv->GetReferenceMode(), FbxLayerElement::eIndexToDirect);
    EXPECT_EQ(uv->GetTextureType(), FbxLayerElement::eTextureDiffuse);
    EXPECT_STREQ(uv->GetName(), "");
    // The direct array has an entry for every vertex, although the two triangles use only four of
    // the 300.
    ASSERT_EQ(uv->GetDirectArray().GetCount(), 300);
    EXPECT_DOUBLE_EQ(uv->GetDirectArray().GetAt(258)[0], 0.25);
    // V is flipped on export: 0.1 becomes 1 - 0.1 = 0.9. Since 0.1f is not exactly 0.1, this needs
    // a tolerance, while the untouched U of 0.25 does not.
    EXPECT_NEAR(uv->GetDirectArray().GetAt(258)[1], 0.9, 1e-7);
    // Each corner's UV is its vertex's.
    EXPECT_EQ(uv->GetIndexArray().Items(), PolygonCorners(mesh));

    FbxGeometryElementNormal* normal = mesh->GetElementNormal();
    ASSERT_NE(normal, nullptr);
    EXPECT_EQ(normal->GetMappingMode(), FbxLayerElement::eByControlPoint);
    EXPECT_EQ(normal->GetReferenceMode(), FbxLayerElement::eDirect);
    // Normals keep their length: 0.5 stays 0.5, without the factor 2 that positions get. The
    // fourth component is filled with 1.
    const FbxVector4 n = normal->GetDirectArray().GetAt(258);
    EXPECT_EQ((std::array<double, 4>{n[0], n[1], n[2], n[3]}), (std::array<double, 4>{0.5, -0.25, 0.75, 1.0}));

    // Vertex 7 belongs to no triangle and still has a tangent along x and a binormal along y, so
    // these arrays are filled per control point and not from the triangles.
    const FbxVector4 t = mesh->GetElementTangent()->GetDirectArray().GetAt(7);
    const FbxVector4 b = mesh->GetElementBinormal()->GetDirectArray().GetAt(7);
    EXPECT_EQ((std::array<double, 4>{t[0], t[1], t[2], t[3]}), (std::array<double, 4>{1, 0, 0, 1}));
    EXPECT_EQ((std::array<double, 4>{b[0], b[1], b[2], b[3]}), (std::array<double, 4>{0, 1, 0, 1}));
    EXPECT_EQ(mesh->GetElementTangent()->GetMappingMode(), FbxLayerElement::eByControlPoint);
    EXPECT_EQ(mesh->GetElementBinormal()->GetMappingMode(), FbxLayerElement::eByControlPoint);

    FbxGeometryElementVertexColor* color = mesh->GetElementVertexColor();
    ASSERT_NE(color, nullptr);
    EXPECT_EQ(color->GetMappingMode(), FbxLayerElement::eByControlPoint);
    EXPECT_EQ(color->GetReferenceMode(), FbxLayerElement::eDirect);
    // The colour encodes the vertex index: 258 is 1 * 256 + 2, so red holds 2 steps and green
    // holds 1.
    const FbxColor c = color->GetDirectArray().GetAt(258);
    EXPECT_EQ(c.mRed, 2 * kStep);
    EXPECT_EQ(c.mGreen, 1 * kStep);
    EXPECT_EQ(c.mBlue, 0.0);
    EXPECT_EQ(c.mAlpha, 0.0);

    FbxGeometryElementMaterial* material = mesh->GetElementMaterial();
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->GetMappingMode(), FbxLayerElement::eByPolygon);
    EXPECT_EQ(material->GetReferenceMode(), FbxLayerElement::eIndexToDirect);
}

TEST_F(FbxSceneMesh, EachTriangleTakesTheMaterialOfItsFirstIndexEntry)
{
    // Runs: material 0 one triangle, material 1 two; the fourth triangle lies
    // beyond every run and takes the slot after the mesh's materials.
    auto model = MakeSceneModel(6, {{0, 1, 2}, {1, 2, 3}, {2, 3, 4}, {3, 4, 5}}, {1, 2});
    Build(model);
    EXPECT_EQ(PolygonMaterials(Named<FbxMesh>("U_CharMesh")), (std::vector<int>{0, 1, 1, 2}));
}

TEST_F(FbxSceneMesh, BadIndexDataNeverReachesTheMesh)
{
    // A triangle naming no vertex is left out; without materialOfIndex
    // entries a triangle has no material of the mesh (the fallback slot).
    auto model = MakeSceneModel(4, {{0, 1, 2}, {1, 2, 99}, {1, 2, 3}}, {3});
    // Three entries cover only the corners of triangle 0. Triangle 2 would start at entry 6, which
    // no longer exists.
    model->materialOfIndex.Resize(3);
    Build(model);
    FbxMesh* mesh = Named<FbxMesh>("U_CharMesh");
    EXPECT_EQ(PolygonCorners(mesh), (std::vector<int>{0, 1, 2, 1, 2, 3}));
    // Materials are listed per polygon that was kept, so the second value belongs to triangle 2.
    // The mesh has one material in slot 0, which makes 1 the fallback slot.
    EXPECT_EQ(PolygonMaterials(mesh), (std::vector<int>{0, 1}));
}

// Three groups over six vertices and four triangles: group 0 takes the
// first two triangles, group 1 nothing, group 2 the last two and also flags
// a triangle whose vertices it does not all own.
class FbxSceneSplit : public SceneBuildFixture {
protected:
    // The base SetUp has to come first because Build needs its scene. Everything is built here, so
    // the tests of this class only read the result.
    void SetUp() override
    {
        SceneBuildFixture::SetUp();
        model = MakeSceneModel(6, {{0, 1, 2}, {1, 2, 3}, {2, 3, 4}, {3, 4, 5}}, {1, 1, 2});
        // After the model, the first list names the group's materials, the second its triangles
        // and the last its vertices.
        model->meshGroupResults.PushBack(MakeGroup(*model, {0, 1}, {0, 1}, {}, {0, 1, 2, 3}));
        model->meshGroupResults.PushBack(MakeGroup(*model, {}, {}, {}, {}));
        model->meshGroupResults.PushBack(MakeGroup(*model, {0, 2}, {0, 2, 3}, {}, {2, 3, 4, 5}));
        Build(model);
    }

    std::shared_ptr<MMDModel> model;
};

TEST_F(FbxSceneSplit, EachGroupWithVerticesGetsANumberedNodeUnderUChar)
{
    FbxNode* root = scene->GetRootNode();
    ASSERT_EQ(root->GetChildCount(), 1);
    FbxNode* top = root->GetChild(0);
    EXPECT_STREQ(top->GetName(), "U_Char");
    EXPECT_EQ(top->GetNodeAttribute(), nullptr);
    ASSERT_EQ(top->GetChildCount(), 2);
    EXPECT_STREQ(top->GetChild(0)->GetName(), "U_Char_0");
    EXPECT_STREQ(top->GetChild(0)->GetMesh()->GetName(), "U_CharMesh_0");
    EXPECT_STREQ(top->GetChild(1)->GetName(), "U_Char_2");
    EXPECT_STREQ(top->GetChild(1)->GetMesh()->GetName(), "U_CharMesh_2");
    // The skipped group leaves a gap in the names: the second child is U_Char_2, not U_Char_1. The
    // log counts from one, so the same group appears there as 3/3.
    EXPECT_EQ(Named<FbxNode>("U_Char_1"), nullptr);

    EXPECT_TRUE(log.Contains("Mesh 1/3 ControlPointCount 4"));
    EXPECT_TRUE(log.Contains("Mesh 2/3 ControlPointCount 0 Skipped."));
    EXPECT_TRUE(log.Contains("Mesh 3/3 ControlPointCount 4"));
}

TEST_F(FbxSceneSplit, ControlPointsAreTheGroupsVerticesInOrder)
{
    FbxMesh* mesh = Named<FbxMesh>("U_CharMesh_2");
    ASSERT_EQ(mesh->GetControlPointsCount(), 4);
    for (int p = 0; p < 4; ++p) {
        // Group 2 owns vertices 2 to 5, so its control point 0 is vertex 2 and its control point 3
        // is vertex 5.
        const u32 v = static_cast<u32>(p) + 2;
        EXPECT_EQ(mesh->GetControlPointAt(p)[0], TestPosition(v).x() * 2.0f);
        // The colour still names the model's vertex.
        EXPECT_EQ(mesh->GetElementVertexColor()->GetDirectArray().GetAt(p).mRed, v * kStep);
        // The division is done in single precision and then widened, to match the stored float
        // exactly. Dividing as double would give a slightly different value for most vertices.
        EXPECT_EQ(mesh->GetElementUV()->GetDirectArray().GetAt(p)[0], static_cast<f64>(v / 1000.0f));
    }
    EXPECT_EQ(mesh->GetElementNormal()->GetDirectArray().GetCount(), 4);
}

TEST_F(FbxSceneSplit, TrianglesAreRemappedAndNumberTheGroupsMaterials)
{
    // Group 2 uses materials 0 and 2, so material 2 is its second; its
    // triangle 0 names vertices the group lacks and is left out.
    FbxMesh* mesh = Named<FbxMesh>("U_CharMesh_2");
    // Triangles {2, 3, 4} and {3, 4, 5} become {0, 1, 2} and {1, 2, 3} once the group's first
    // vertex, 2, is control point 0.
    EXPECT_EQ(PolygonCorners(mesh), (std::vector<int>{0, 1, 2, 1, 2, 3}));
    EXPECT_EQ(PolygonMaterials(mesh), (std::vector<int>{1, 1}));
    // The UV array holds only the group's vertices, so its indices must be the remapped ones as
    // well.
    EXPECT_EQ(mesh->GetElementUV()->GetIndexArray().Items(), PolygonCorners(mesh));

    FbxMesh* first = Named<FbxMesh>("U_CharMesh_0");
    EXPECT_EQ(PolygonCorners(first), (std::vector<int>{0, 1, 2, 1, 2, 3}));
    EXPECT_EQ(PolygonMaterials(first), (std::vector<int>{0, 1}));
}

TEST_F(FbxSceneMesh, ATriangleWhoseMaterialTheGroupLacksTakesTheFallbackSlot)
{
    auto model = MakeSceneModel(4, {{0, 1, 2}, {1, 2, 3}}, {1, 1});
    model->meshGroupResults.PushBack(MakeGroup(*model, {1}, {0, 1}, {}, {0, 1, 2, 3}));
    model->meshGroupResults.PushBack(MakeGroup(*model, {0}, {0}, {}, {0, 1, 2}));
    Build(model);
    // Group 0 has only material 1, which becomes its slot 0. Triangle 0 uses material 0, which the
    // group lacks, and so gets slot 1, the number of materials the group has. Triangle 1 gets slot
    // 0.
    EXPECT_EQ(PolygonMaterials(Named<FbxMesh>("U_CharMesh_0")), (std::vector<int>{1, 0}));
}

TEST_F(FbxSceneMesh, AMeshWithoutPolygonsIsSkippedWithItsBlendShape)
{
    // Group 1 holds vertex 4, moved by "Loose", but no triangle: readers
    // would drop such a mesh with a warning.
    auto model = MakeSceneModel(5, {{0, 1, 2}, {1, 2, 3}}, {2});
    AddVertexMorph(*model, "Loose", {4}, {btVector3(0, 1, 0)});
    model->meshGroupResults.PushBack(MakeGroup(*model, {0}, {0, 1}, {}, {0, 1, 2, 3}));
    model->meshGroupResults.PushBack(MakeGroup(*model, {0}, {}, {0}, {4}));
    Build(model);
    EXPECT_NE(Named<FbxNode>("U_Char_0"), nullptr);
    EXPECT_EQ(Named<FbxNode>("U_Char_1"), nullptr);
    EXPECT_EQ(All<FbxMesh>().size(), 1u);
    // Both searches go over the scene's objects, so a blend shape or shape that was created and
    // merely left unattached would be found here too.
    EXPECT_TRUE(All<FbxBlendShape>().empty());
    EXPECT_TRUE(All<FbxShape>().empty());
    EXPECT_TRUE(log.Contains("Mesh 2/2 ControlPointCount 1 has no polygons, skipped."));
    EXPECT_TRUE(log.Contains("Skipped Morph. 1"));

    // A model without triangles makes no mesh at all.
    TearDown();
    // Starting the fixture again gives the second build a new scene and log; otherwise the mesh
    // and messages of the first build would still be found. GoogleTest's own TearDown then ends
    // this second round.
    SetUp();
    auto bare = MakeSceneModel(3, {}, {});
    AddVertexMorph(*bare, "Loose", {1}, {btVector3(0, 1, 0)});
    Build(bare);
    EXPECT_TRUE(All<FbxMesh>().empty());
    EXPECT_TRUE(All<FbxBlendShape>().empty());
    EXPECT_TRUE(log.Contains("Mesh ControlPointCount 3 has no polygons, skipped."));
}

TEST_F(FbxSceneMesh, GroupFlagsBeyondTheModelAddNoControlPoints)
{
    auto model = MakeSceneModel(3, {{0, 1, 2}}, {1});
    MeshGroupResult group = MakeGroup(*model, {0}, {0}, {}, {0, 1, 2});
    group.vertices.PushBack(1); // names a vertex the model does not have
    model->meshGroupResults.PushBack(group);
    model->meshGroupResults.PushBack(MakeGroup(*model, {0}, {0}, {}, {0, 1, 2}));
    Build(model);
    // All four flags are set, so counting flags alone would give 4 control points. The model's
    // vertex count limits it to 3, for the UV array as well.
    EXPECT_EQ(Named<FbxMesh>("U_CharMesh_0")->GetControlPointsCount(), 3);
    EXPECT_EQ(Named<FbxMesh>("U_CharMesh_0")->GetElementUV()->GetDirectArray().GetCount(), 3);
}

TEST(MeshSelection, MaterialSlotsSkipEmptyAndUnusedMaterials)
{
    // The materials are given a pointer to the model, so it is declared before them and destroyed
    // after them.
    MMDModel model;
    Array<std::shared_ptr<MMDMaterial>> materials;
    materials.PushBack(std::make_shared<MMDMaterial>(&model));
    materials.PushBack(nullptr);
    materials.PushBack(std::make_shared<MMDMaterial>(&model));
    materials.PushBack(std::make_shared<MMDMaterial>(&model));
    // Without a group every material that is not null takes the next slot. The null at index 1
    // gets -1 and uses up no slot, so index 2 gets slot 1.
    const Array<i32> all = MeshMaterialSlots(nullptr, materials);
    EXPECT_EQ(std::vector<i32>(all.begin(), all.end()), (std::vector<i32>{0, -1, 1, 2}));

    MeshGroupResult group;
    for (u8 f : {1, 1, 0}) // shorter than the material list
        group.materials.PushBack(f);
    // A slot needs both a set flag and a material. Index 1 is flagged but null, index 2 is not
    // flagged, and index 3 lies beyond the flags, which counts as not flagged.
    const Array<i32> some = MeshMaterialSlots(&group, materials);
    EXPECT_EQ(std::vector<i32>(some.begin(), some.end()), (std::vector<i32>{0, -1, -1, -1}));
}

} // namespace
} // namespace VELMORA
