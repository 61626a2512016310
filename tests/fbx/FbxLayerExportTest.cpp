/*
 * Builds small FBX scenes in memory, writes them with a binary or an ASCII writer and checks the
 * records and connections that come back from the reader. The fixture makes a manager and a scene
 * before a test; the test fills the scene, then calls Write(), which hands back the parsed
 * document kept in the fixture. The free helpers look up child records, properties and connections
 * in that document and turn an absent one into -1 or an empty list, so a failed lookup shows up as
 * a failed comparison. A change to the scene after Write() needs another Write(), which fills the
 * same member again.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>

#include "FbxTestScenes.h"
#include "support/FbxReader.h"

namespace VELMORA {
namespace {

// Every scene is written by both writers (0 binary, 1 ASCII) and read back.
class FbxLayerExport : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        // A manager per test keeps objects of one scene from reaching the next test.
        manager = FbxManager::Create();
        scene = FbxScene::Create(manager, "");
    }
    // Destroying the manager also destroys the scene and the objects created from it, so the scene
    // has no Destroy call of its own. It acts on whatever manager the member holds at the end,
    // which lets a test swap in a new one.
    void TearDown() override { manager->Destroy(); }

    // Writes the scene as it stands and reads the file back. The reference points into the
    // fixture, so a later call changes what an earlier result refers to; copy anything that has to
    // outlive it.
    const FbxDocument& Write()
    {
        // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and do
        // not compile in a function that returns one. After a failure the test goes on with
        // whatever document is there.
        EXPECT_TRUE(WriteAndRead(manager, scene, GetParam(), written));
        return written.doc;
    }

    FbxManager* manager = nullptr;
    FbxScene* scene = nullptr;
    // Result of the latest Write(): the raw bytes of the file and the document parsed from them.
    WrittenScene written;
};

// An object's id is its first value. A null object or a non-integer id gives -1, which stays
// distinct from 0, the parent id the tests expect for top-level models.
i64 IdOf(const FbxDocNode* object)
{
    return object ? object->Int(0).value_or(-1) : -1;
}

// The array stored as the first value of a child record. A null object, an absent child and a
// value of another type all come out as an empty vector, so callers can compare without a null
// check.
std::vector<f64> Numbers(const FbxDocNode* object, const std::string& child)
{
    const FbxDocNode* node = object ? object->Find(child) : nullptr;
    return node ? node->Numbers(0).value_or(std::vector<f64>{}) : std::vector<f64>{};
}

// Integer counterpart of Numbers(), with the same empty result for anything absent.
std::vector<i64> Ints(const FbxDocNode* object, const std::string& child)
{
    const FbxDocNode* node = object ? object->Find(child) : nullptr;
    return node ? node->Ints(0).value_or(std::vector<i64>{}) : std::vector<i64>{};
}

// The values of a P record from the fifth on, as numbers.
std::vector<f64> PValues(const FbxDocNode* object, const std::string& name)
{
    const FbxDocNode* p = object ? FindProperty(*object, name) : nullptr;
    std::vector<f64> values;
    // A value that is not a number becomes NaN, which is unequal even to itself, so a vector
    // holding one can't match any expected list.
    if (p)
        for (std::size_t i = 4; i < p->values.size(); ++i)
            values.push_back(p->Number(i).value_or(std::nan("")));
    return values;
}

// Looks for a whole connection record. Without a property the kind must be OO, with one it must be
// OP, so an object tied to a property is not found by a call that leaves the property out.
bool Connected(const FbxDocument& doc, i64 child, i64 parent, const std::string& property = "")
{
    const FbxConnection wanted{property.empty() ? "OO" : "OP", child, parent, property};
    const std::vector<FbxConnection> all = doc.Connections();
    return std::find(all.begin(), all.end(), wanted) != all.end();
}

// Position of a connection in the file; -1 when absent.
long ConnectionIndex(const FbxDocument& doc, i64 child, i64 parent)
{
    // Unlike Connected(), this ignores kind and property and returns the first match for the pair
    // of ids.
    const std::vector<FbxConnection> all = doc.Connections();
    for (std::size_t i = 0; i < all.size(); ++i)
        if (all[i].child == child && all[i].parent == parent)
            return static_cast<long>(i);
    return -1;
}

// A 4x4 matrix as sixteen numbers, in the order the Matrix, Transform and TransformLink records
// are compared.
std::vector<f64> Identity()
{
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

// The offset sits in elements 12 to 14: Translation(0, 2, 0) is the identity with a 2 at element
// 13.
std::vector<f64> Translation(double x, double y, double z)
{
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
}

// Checks the mesh records against a mesh of five points and two polygons, a quad and a triangle,
// with two materials.
TEST_P(FbxLayerExport, MeshGeometryLayersAndMaterials)
{
    BuildMeshScene(scene);
    const FbxDocument& doc = Write();

    const FbxDocNode* geometry = OnlyObjectNamed(doc, "Geometry", "U_CharMesh");
    const FbxDocNode* model = OnlyObjectNamed(doc, "Model", "U_Char");
    ASSERT_TRUE(geometry && model);
    EXPECT_EQ(geometry->String(2), "Mesh");
    EXPECT_EQ(model->String(2), "Mesh");
    EXPECT_EQ(Numbers(geometry, "Vertices"), (std::vector<f64>{0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0.5, 1.5, 0}));
    // The last corner of a polygon is stored as its bitwise complement to mark the end. -4 is ~3,
    // which closes the quad 0, 1, 2, 3, and -5 is ~4, which closes the triangle 3, 2, 4.
    EXPECT_EQ(Ints(geometry, "PolygonVertexIndex"), (std::vector<i64>{0, 1, 2, -4, 3, 2, -5}));

    // What one layer element record must hold: its name, its data array with the expected length,
    // its two mode strings and its index array.
    struct Element {
        const char* record;
        const char* data;
        std::size_t length;
        const char* mapping;
        const char* reference;
        const char* index; // null when Direct
    };
    // Lengths follow from the mapping: five points give 5 * 3 = 15 numbers for vectors, 5 * 4 = 20
    // for colours and 5 * 2 = 10 for UVs, and two polygons give two materials. The material row
    // has no index name although it is IndexToDirect, because its Materials array is itself the
    // list of indices.
    const Element elements[] = {
        {"LayerElementNormal", "Normals", 15, "ByVertice", "Direct", nullptr},
        {"LayerElementBinormal", "Binormals", 15, "ByVertice", "Direct", nullptr},
        {"LayerElementTangent", "Tangents", 15, "ByVertice", "Direct", nullptr},
        {"LayerElementColor", "Colors", 20, "ByVertice", "Direct", nullptr},
        {"LayerElementUV", "UV", 10, "ByPolygonVertex", "IndexToDirect", "UVIndex"},
        {"LayerElementMaterial", "Materials", 2, "ByPolygon", "IndexToDirect", nullptr},
    };
    const FbxDocNode* layer = geometry->Find("Layer");
    ASSERT_NE(layer, nullptr);
    // Types named by the Layer record, gathered first so the loop below can match them with the
    // element records.
    std::vector<std::string> listed;
    for (const FbxDocNode* entry : layer->FindAll("LayerElement")) {
        listed.push_back(entry->Find("Type")->String(0).value_or(""));
        EXPECT_EQ(entry->Find("TypedIndex")->Int(0), 0);
    }
    for (const Element& e : elements) {
        SCOPED_TRACE(e.record);
        const FbxDocNode* element = geometry->Find(e.record);
        ASSERT_NE(element, nullptr);
        EXPECT_EQ(element->Int(0), 0);
        EXPECT_EQ(element->Find("MappingInformationType")->String(0), e.mapping);
        EXPECT_EQ(element->Find("ReferenceInformationType")->String(0), e.reference);
        EXPECT_EQ(Numbers(element, e.data).size(), e.length);
        if (e.index) {
            // One UV per point makes the UV index equal to the point index, so this is the polygon
            // list with its end marks undone: seven corners, 4 + 3.
            EXPECT_EQ(Ints(element, e.index), (std::vector<i64>{0, 1, 2, 3, 3, 2, 4}));
        }
        EXPECT_NE(std::find(listed.begin(), listed.end(), e.record), listed.end());
    }
    // Together with the search in the loop this rules out extra or repeated entries: six different
    // names were found in a list of six.
    EXPECT_EQ(listed.size(), std::size(elements));
    // Element 9 is the v of the fifth UV, 2 * 4 + 1.
    EXPECT_EQ(Numbers(geometry->Find("LayerElementUV"), "UV")[9], 0.75); // v flipped by the caller
    EXPECT_EQ(Ints(geometry->Find("LayerElementMaterial"), "Materials"), (std::vector<i64>{0, 1}));
    // The w parts are kept in an array of their own, one per normal, which is why Normals has 15
    // numbers and not 20.
    EXPECT_EQ(Numbers(geometry->Find("LayerElementNormal"), "NormalsW"), (std::vector<f64>{1, 1, 1, 1, 1}));

    // Material indices follow the order of the material connections.
    const i64 red = IdOf(OnlyObjectNamed(doc, "Material", "Red"));
    const i64 blue = IdOf(OnlyObjectNamed(doc, "Material", "Blue"));
    EXPECT_TRUE(Connected(doc, IdOf(geometry), IdOf(model)));
    EXPECT_TRUE(Connected(doc, IdOf(model), 0));
    // Must come before the comparison: an absent red connection has index -1 and would pass as
    // being ahead of blue. An absent blue one fails the comparison by itself.
    ASSERT_GE(ConnectionIndex(doc, red, IdOf(model)), 0);
    EXPECT_LT(ConnectionIndex(doc, red, IdOf(model)), ConnectionIndex(doc, blue, IdOf(model)));
}

// Adds a second UV set to the mesh, plus a normal element without a mapping mode that must leave
// no trace in the file.
TEST_P(FbxLayerExport, ASecondUVSetGoesInTheSecondLayer)
{
    const MeshScene built = BuildMeshScene(scene);
    FbxGeometryElementUV* second = built.mesh->CreateElementUV("detail");
    second->SetMappingMode(FbxGeometryElement::eByControlPoint);
    for (int i = 0; i < 5; ++i)
        second->GetDirectArray().Add(FbxVector2(i, 0.0));
    built.mesh->CreateElementNormal(); // no mapping: not written
    const FbxDocument& doc = Write();

    const FbxDocNode* geometry = OnlyObjectNamed(doc, "Geometry", "U_CharMesh");
    ASSERT_NE(geometry, nullptr);
    const std::vector<const FbxDocNode*> uvs = geometry->FindAll("LayerElementUV");
    ASSERT_EQ(uvs.size(), 2u);
    // Elements of one type are numbered from 0, and the second UV set takes typed index 1. The
    // second Layer record below has to refer to that same number.
    EXPECT_EQ(uvs[1]->Int(0), 1);
    EXPECT_EQ(uvs[1]->Find("Name")->String(0), "detail");
    // The values were added one per control point with no index array, so no UVIndex record is
    // expected.
    EXPECT_EQ(uvs[1]->Find("UVIndex"), nullptr);
    EXPECT_EQ(geometry->FindAll("LayerElementNormal").size(), 1u);
    const std::vector<const FbxDocNode*> layers = geometry->FindAll("Layer");
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_EQ(layers[1]->Int(0), 1);
    const std::vector<const FbxDocNode*> entries = layers[1]->FindAll("LayerElement");
    // The second layer lists just the extra UV set; the other elements exist once and stay in the
    // first layer.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]->Find("Type")->String(0), "LayerElementUV");
    EXPECT_EQ(entries[0]->Find("TypedIndex")->Int(0), 1);
}

// Checks that the clusters, the bind pose and the bone models give the same matrices, and that the
// chain of connections runs from bone to cluster to skin to geometry.
TEST_P(FbxLayerExport, SkinClustersMatchTheBindPose)
{
    const SkinScene skin = BuildSkinScene(scene);
    const FbxDocument& doc = Write();

    const i64 geometry = IdOf(OnlyObjectNamed(doc, "Geometry", "U_CharMesh"));
    const i64 mesh = IdOf(OnlyObjectNamed(doc, "Model", "U_Char"));
    const FbxDocNode* hips = OnlyObjectNamed(doc, "Model", "Hips");
    const FbxDocNode* spine = OnlyObjectNamed(doc, "Model", "Spine");
    const FbxDocNode* skinRecord = OnlyObjectNamed(doc, "Deformer", "");
    ASSERT_TRUE(hips && spine && skinRecord);
    EXPECT_EQ(skinRecord->String(2), "Skin");
    // The root bone too is a limb: model and attribute say the same.
    EXPECT_EQ(hips->String(2), "LimbNode");
    EXPECT_EQ(spine->String(2), "LimbNode");
    EXPECT_EQ(PValues(hips, "RotationOrder"), (std::vector<f64>{4}));
    EXPECT_EQ(PValues(hips, "RotationActive"), (std::vector<f64>{1}));
    EXPECT_EQ(PValues(spine, "Lcl Translation"), (std::vector<f64>{0, 1, 0}));
    EXPECT_TRUE(Connected(doc, IdOf(spine), IdOf(hips)));
    EXPECT_TRUE(Connected(doc, IdOf(hips), 0));
    EXPECT_TRUE(Connected(doc, IdOf(skinRecord), geometry));
    for (const FbxDocNode* attribute : doc.FindAll("Objects/NodeAttribute"))
        EXPECT_EQ(attribute->String(2), "LimbNode");

    // Expected content of one cluster: the bone it follows, the points it moves with their
    // weights, and the bone's bind matrix.
    struct ClusterCase {
        const char* bone;
        std::vector<i64> indexes;
        std::vector<f64> weights;
        std::vector<f64> link;
    };
    // Link matrices are global: Spine has a local offset of 1 in y below Hips, which is itself at
    // 1, so its link is at 2. Point 2 is shared, and its weights 0.5 + 0.5 add up to 1.
    const ClusterCase clusters[] = {
        {"Hips", {0, 1, 2}, {1, 1, 0.5}, Translation(0, 1, 0)},
        {"Spine", {2, 3, 4}, {0.5, 1, 1}, Translation(0, 2, 0)},
    };
    const FbxDocNode* pose = OnlyObjectNamed(doc, "Pose", "BindPose");
    ASSERT_NE(pose, nullptr);
    // Bind matrices by model id. Two pose entries for one node would fall together here and make
    // the map smaller than the record count.
    std::map<i64, std::vector<f64>> poseMatrices;
    for (const FbxDocNode* node : pose->FindAll("PoseNode"))
        poseMatrices[node->Find("Node")->Int(0).value_or(-1)] = Numbers(node, "Matrix");
    EXPECT_EQ(pose->Find("NbPoseNodes")->Int(0), 3);
    // Check the size before the lookups below: operator[] adds an empty entry for an id it does
    // not find.
    EXPECT_EQ(poseMatrices.size(), 3u);
    EXPECT_EQ(poseMatrices[mesh], Identity());

    for (const ClusterCase& c : clusters) {
        SCOPED_TRACE(c.bone);
        const FbxDocNode* cluster = OnlyObjectNamed(doc, "Deformer", c.bone);
        const i64 bone = IdOf(OnlyObjectNamed(doc, "Model", c.bone));
        ASSERT_NE(cluster, nullptr);
        EXPECT_EQ(cluster->String(2), "Cluster");
        EXPECT_EQ(Ints(cluster, "Indexes"), c.indexes);
        EXPECT_EQ(Numbers(cluster, "Weights"), c.weights);
        EXPECT_EQ(Numbers(cluster, "TransformLink"), c.link);
        // Transform = inverse(link) x mesh bind matrix (identity here).
        std::vector<f64> inverse = c.link;
        // The inverse of a pure translation is the same matrix with the offset negated, so (0, 2,
        // 0) becomes (0, -2, 0). The zeros turn into -0.0, which compares equal to 0.0. A link
        // with rotation or scale would need a real inverse.
        for (int i = 12; i < 15; ++i)
            inverse[i] = -inverse[i];
        EXPECT_EQ(Numbers(cluster, "Transform"), inverse);
        EXPECT_EQ(poseMatrices[bone], c.link);
        EXPECT_TRUE(Connected(doc, IdOf(cluster), IdOf(skinRecord)));
        // The bone model is the child and the cluster the parent, which is how a cluster names the
        // bone it follows.
        EXPECT_TRUE(Connected(doc, bone, IdOf(cluster)));
    }
    (void)skin;
}

// Checks that shapes are stored sparsely, as the moved points with their offsets from the mesh,
// and that channels keep their order.
TEST_P(FbxLayerExport, BlendShapeChannelsCarryOffsets)
{
    BuildBlendShapeScene(scene);
    const FbxDocument& doc = Write();

    const i64 geometry = IdOf(OnlyObjectNamed(doc, "Geometry", "U_CharMesh"));
    const FbxDocNode* blendShape = OnlyObjectNamed(doc, "Deformer", "MorphBlends");
    ASSERT_NE(blendShape, nullptr);
    EXPECT_EQ(blendShape->String(2), "BlendShape");
    EXPECT_TRUE(Connected(doc, IdOf(blendShape), geometry));

    // Expected content of one shape: the moved point indices and three offset numbers for each of
    // them. Blink moves points 3 and 4 by 0.25 in x, which gives six numbers.
    struct ShapeCase {
        const char* name;
        std::vector<i64> indexes;
        std::vector<f64> offsets;
    };
    const ShapeCase shapes[] = {
        {"Smile", {1}, {0, 0.5, 0}},
        {"Blink", {3, 4}, {0.25, 0, 0, 0.25, 0, 0}},
    };
    // Starts at -1 so that an absent connection, whose index is also -1, fails the greater-than
    // check just as a wrong order does.
    long previous = -1;
    for (const ShapeCase& s : shapes) {
        SCOPED_TRACE(s.name);
        // Picked by name and class together, since the name alone need not single out one
        // deformer.
        const FbxDocNode* channel = nullptr;
        for (const FbxDocNode* d : ObjectsNamed(doc, "Deformer", s.name))
            if (d->String(2) == "BlendShapeChannel")
                channel = d;
        const FbxDocNode* shape = OnlyObjectNamed(doc, "Geometry", s.name);
        ASSERT_TRUE(channel && shape);
        EXPECT_EQ(shape->String(2), "Shape");
        EXPECT_EQ(Ints(shape, "Indexes"), s.indexes);
        EXPECT_EQ(Numbers(shape, "Vertices"), s.offsets);
        // Normal offsets are written as zeros, as many as there are position offsets.
        EXPECT_EQ(Numbers(shape, "Normals"), std::vector<f64>(s.offsets.size(), 0.0));
        EXPECT_EQ(Numbers(channel, "FullWeights"), (std::vector<f64>{100}));
        EXPECT_EQ(channel->Find("DeformPercent")->Number(0), 0.0);
        EXPECT_TRUE(Connected(doc, IdOf(shape), IdOf(channel)));
        const long order = ConnectionIndex(doc, IdOf(channel), IdOf(blendShape));
        EXPECT_GT(order, previous);
        previous = order;
    }
}

// A shape with the same points as the mesh has no offsets to store, yet the record must not be
// empty: point 0 is listed with a zero offset.
TEST_P(FbxLayerExport, AShapeThatMovesNothingStillListsOnePoint)
{
    const BlendShapeScene blend = BuildBlendShapeScene(scene);
    FbxShape* still = FbxShape::Create(scene, "Still");
    // Five is the number of points in the mesh, and the copy below gives the shape exactly those
    // positions.
    still->InitControlPoints(5);
    for (int i = 0; i < 5; ++i)
        still->SetControlPointAt(blend.mesh.mesh->GetControlPointAt(i), i);
    FbxBlendShapeChannel* channel = FbxBlendShapeChannel::Create(scene, "Still");
    blend.blendShape->AddBlendShapeChannel(channel);
    channel->AddTargetShape(still, 100.0);
    const FbxDocument& doc = Write();

    const FbxDocNode* shape = OnlyObjectNamed(doc, "Geometry", "Still");
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(Ints(shape, "Indexes"), (std::vector<i64>{0}));
    EXPECT_EQ(Numbers(shape, "Vertices"), (std::vector<f64>{0, 0, 0}));
    EXPECT_EQ(Numbers(shape, "Normals"), (std::vector<f64>{0, 0, 0}));
}

// Writes the same shapes three times, as dense, as sparse and as dense again after a conversion,
// and compares whole files.
TEST_P(FbxLayerExport, SparseShapesWriteWhatDenseShapesWrite)
{
    // The blend-shape scene with dense shapes, then the same shapes built
    // sparse over the mesh's points: the files must be the same bytes.
    BuildBlendShapeScene(scene);
    // The comma runs Write() first and then copies the bytes, before a later Write() replaces
    // them.
    const std::string dense = (Write(), written.bytes);

    // The second scene starts from a new manager, as the first one did, so that nothing left from
    // the first build can show in the bytes. Pointers into the first scene are dead from here on,
    // and TearDown destroys the new manager.
    manager->Destroy();
    manager = FbxManager::Create();
    scene = FbxScene::Create(manager, "");
    const BlendShapeScene blend = BuildBlendShapeScene(scene);
    // The mesh's own points, handed to both shapes as the base their offsets are added to, and
    // used below to work out expected positions.
    auto rest = std::make_shared<std::vector<FbxVector4>>();
    for (int i = 0; i < blend.mesh.mesh->GetControlPointsCount(); ++i)
        rest->push_back(blend.mesh.mesh->GetControlPointAt(i));
    // Offsets to add to one channel's shape, as pairs of point index and distance along one axis.
    struct Move {
        FbxBlendShapeChannel* channel;
        std::vector<std::pair<int, double>> x, y; // offsets, added in this order
    };
    // Blink's 0.25 on point 3 comes in two parts, and a zero offset on
    // point 0 moves nothing.
    const Move moves[] = {{blend.smile, {}, {{1, 0.5}}}, {blend.blink, {{4, 0.25}, {3, 0.125}, {0, 0.0}, {3, 0.125}}, {}}};
    for (const Move& move : moves) {
        FbxShape* shape = move.channel->GetTargetShape(0);
        shape->InitSparse(rest);
        for (const auto& [point, x] : move.x)
            shape->AddOffsetAt(point, x, 0.0, 0.0);
        for (const auto& [point, y] : move.y)
            shape->AddOffsetAt(point, 0.0, y, 0.0);
        shape->AddOffsetAt(99, 1.0, 1.0, 1.0); // no such point
        ASSERT_TRUE(shape->IsSparse());
        // Still five points: the offset for point 99 was dropped and did not make the shape grow.
        EXPECT_EQ(shape->GetControlPointsCount(), 5);
    }
    FbxShape* blink = blend.blink->GetTargetShape(0);
    // Offsets on one point add up: 0.125 + 0.125 = 0.25. These fractions are exact in binary, so
    // the test can compare without a tolerance.
    EXPECT_EQ(blink->GetControlPointAt(3)[0], (*rest)[3][0] + 0.25);
    EXPECT_EQ(blink->GetControlPointAt(2)[0], (*rest)[2][0]);
    // Point 0 counts as moved here because an offset was given, even though it was zero. The file
    // still has to match the dense one, so the writer must leave such a point out.
    EXPECT_EQ(blink->MovedPoints().size(), 3u); // points 0, 3 and 4
    const std::string sparse = (Write(), written.bytes);
    // Writing must read a sparse shape as it is, without turning it into a dense one.
    EXPECT_TRUE(blink->IsSparse());
    EXPECT_EQ(sparse, dense);

    // Asking for the point array makes the shape dense, with the same points.
    const FbxVector4* points = blink->GetControlPoints();
    EXPECT_FALSE(blink->IsSparse());
    EXPECT_EQ(points[3][0], (*rest)[3][0] + 0.25);
    // A third write, now from the converted shape, must still give the same bytes.
    EXPECT_EQ((Write(), written.bytes), dense);
}

// Puts control characters into a material name and a file path, then checks what each writer makes
// of them.
TEST_P(FbxLayerExport, ControlCharactersNeverBreakATextRecord)
{
    const MeshScene mesh = BuildMeshScene(scene);
    const std::string name = std::string("Line\nfeed\tand\x01\"quote\"");
    mesh.red->SetName(name.c_str());
    FbxFileTexture* texture = FbxFileTexture::Create(scene, "t");
    texture->SetFileName("dir\r/file.png");
    mesh.red->Diffuse.ConnectSrcObject(texture);
    const FbxDocument& doc = Write();

    // The text writer has no escapes for them; the binary one keeps every
    // byte.
    const bool ascii = GetParam() == 1;
    // In ASCII the newline, the tab and the 0x01 byte each become one underscore, while the quotes
    // come back unchanged. Binary returns the name as it was set.
    EXPECT_EQ(ObjectsNamed(doc, "Material", ascii ? "Line_feed_and_\"quote\"" : name).size(), 1u);
    const FbxDocNode* record = OnlyObjectNamed(doc, "Texture", "t");
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->Find("FileName")->String(0), ascii ? "dir_/file.png" : "dir\r/file.png");
    // Newlines and tabs are allowed because they lay out the text file itself. The cast matters
    // where char is signed: bytes from 0x80 up would be negative and look like control characters.
    if (ascii) {
        for (char c : written.bytes)
            EXPECT_TRUE(c == '\n' || c == '\t' || static_cast<unsigned char>(c) >= 0x20) << static_cast<int>(c);
    }
}

// Checks the path from video to texture to material: a texture joins a named material property
// through an OP connection, a video joins its texture through a plain OO one.
TEST_P(FbxLayerExport, TexturesConnectToMaterialChannels)
{
    BuildTextureScene(scene);
    const FbxDocument& doc = Write();

    const FbxDocNode* red = OnlyObjectNamed(doc, "Material", "Red");
    const FbxDocNode* body = OnlyObjectNamed(doc, "Texture", "body");
    const FbxDocNode* sphere = OnlyObjectNamed(doc, "Texture", "sphere");
    const FbxDocNode* video = OnlyObjectNamed(doc, "Video", "body");
    ASSERT_TRUE(red && body && sphere && video);
    EXPECT_TRUE(Connected(doc, IdOf(body), IdOf(red), "DiffuseColor"));
    EXPECT_TRUE(Connected(doc, IdOf(sphere), IdOf(red), "ReflectionColor"));
    EXPECT_TRUE(Connected(doc, IdOf(video), IdOf(body)));
    EXPECT_EQ(body->Find("FileName")->String(0), "tex/body.png");
    EXPECT_EQ(body->Find("RelativeFilename")->String(0), "tex/body.png");
    EXPECT_EQ(video->Find("RelativeFilename")->String(0), "tex/body.png");
    // Media holds class and name in one string, so it is split before comparing.
    EXPECT_EQ(SplitObjectName(body->Find("Media")->String(0).value_or("")), (FbxObjectName{"Video", "body"}));
    EXPECT_EQ(PValues(body, "CurrentMappingType"), (std::vector<f64>{6}));
    EXPECT_EQ(PValues(sphere, "TextureTypeUse"), (std::vector<f64>{4}));
    EXPECT_EQ(PValues(sphere, "CurrentMappingType"), (std::vector<f64>{2}));
    EXPECT_EQ(PValues(sphere, "CurrentTextureBlendMode"), (std::vector<f64>{1}));

    EXPECT_EQ(red->Find("ShadingModel")->String(0), "phong");
    EXPECT_EQ(PValues(red, "DiffuseColor"), (std::vector<f64>{1, 0, 0}));
    EXPECT_EQ(PValues(red, "TransparencyFactor"), (std::vector<f64>{0.25}));
    EXPECT_EQ(PValues(red, "ShininessExponent"), (std::vector<f64>{5}));
    // The SDK's derived outputs: colour times factor, and an opacity from the
    // (black) transparent colour.
    EXPECT_EQ(PValues(red, "Ambient"), (std::vector<f64>{0.5, 0.5, 0.5}));
    // Black times the factor 0.25 is 0, which leaves an opacity of 1 - 0 = 1 in spite of the
    // factor.
    EXPECT_EQ(PValues(red, "Opacity"), (std::vector<f64>{1}));
}

// The arrays of one curve. Times and values have one entry per key; flags and refCounts have one
// per attribute set, which a run of neighbouring keys may share.
struct CurveFacts {
    std::vector<i64> times;
    std::vector<f64> values;
    std::vector<i64> flags;
    std::vector<i64> refCounts;
};

// Reads a curve and checks the rules every reader relies on: all five key
// arrays present, one time per value, one flag, four data slots and one
// reference count per attribute set, reference counts adding up to the keys.
CurveFacts ReadCurve(const FbxDocument& doc, const FbxDocNode& curve)
{
    CurveFacts facts;
    // Names the absent array in the failure message, which the empty vectors below could not do.
    for (const char* name : {"KeyTime", "KeyValueFloat", "KeyAttrFlags", "KeyAttrDataFloat", "KeyAttrRefCount"})
        EXPECT_NE(curve.Find(name), nullptr) << name;
    facts.times = Ints(&curve, "KeyTime");
    facts.values = Numbers(&curve, "KeyValueFloat");
    facts.flags = Ints(&curve, "KeyAttrFlags");
    facts.refCounts = Ints(&curve, "KeyAttrRefCount");
    EXPECT_EQ(facts.times.size(), facts.values.size());
    EXPECT_TRUE(std::is_sorted(facts.times.begin(), facts.times.end()));
    EXPECT_EQ(facts.flags.size(), facts.refCounts.size());
    // Each count says how many keys in a row use that attribute set, so 2, 1 and 1 cover four
    // keys.
    i64 total = 0;
    for (i64 count : facts.refCounts)
        total += count;
    EXPECT_EQ(total, static_cast<i64>(facts.times.size()));

    // The packed default weights 0x0D050D05: a float in binary files, its
    // integer bit pattern in ASCII ones.
    const FbxDocNode* data = curve.Find("KeyAttrDataFloat");
    std::vector<i64> bits;
    // The two writers store the same 32 bits in different ways. Reinterpreting the floats as
    // integers brings both to one form, and comparing bits avoids any rounding.
    if (doc.binary) {
        for (f32 f : std::get<std::vector<f32>>(data->values.at(0)))
            bits.push_back(std::bit_cast<i32>(f));
    } else {
        bits = Ints(&curve, "KeyAttrDataFloat");
    }
    EXPECT_EQ(bits.size(), 4 * facts.flags.size());
    // Slots 4 * set to 4 * set + 3 belong to one attribute set. The third holds the packed
    // weights, 0x0D050D05 = 218434821, and the others are zero.
    for (std::size_t set = 0; set < facts.flags.size(); ++set)
        EXPECT_EQ(std::vector<i64>(bits.begin() + 4 * set, bits.begin() + 4 * set + 4),
                  (std::vector<i64>{0, 0, 218434821, 0}));
    return facts;
}

// Checks two stacks, one with moving bones and one with a single key, from the stack down to the
// keys of each curve.
TEST_P(FbxLayerExport, AnimationStacksLayersAndCurves)
{
    BuildAnimationScene(scene);
    const FbxDocument& doc = Write();

    const FbxDocNode* walk = OnlyObjectNamed(doc, "AnimationStack", "walk_vmd");
    const FbxDocNode* null = OnlyObjectNamed(doc, "AnimationStack", "Null");
    ASSERT_TRUE(walk && null);
    EXPECT_EQ(PValues(walk, "LocalStart"), (std::vector<f64>{0}));
    // The stop is the time of the last walk key: three steps of 1539538600 make 4618615800.
    EXPECT_EQ(PValues(walk, "LocalStop"), (std::vector<f64>{4618615800.0}));
    EXPECT_EQ(PValues(walk, "ReferenceStop"), (std::vector<f64>{4618615800.0}));
    EXPECT_EQ(PValues(null, "LocalStop"), (std::vector<f64>{0}));
    const std::vector<const FbxDocNode*> layers = ObjectsNamed(doc, "AnimationLayer", "Base Layer");
    // Both layers have the same name, so they are told apart by their order in the file, which the
    // two connections below confirm.
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_TRUE(layers[0]->hasBlock);
    EXPECT_TRUE(Connected(doc, IdOf(layers[0]), IdOf(walk)));
    EXPECT_TRUE(Connected(doc, IdOf(layers[1]), IdOf(null)));

    const FbxDocNode* hips = OnlyObjectNamed(doc, "Model", "Hips");
    const FbxDocNode* translation = FindProperty(*hips, "Lcl Translation");
    ASSERT_NE(translation, nullptr);
    // The plus marks a property that has animation; the mesh model, which does not move, has a
    // plain A further down.
    EXPECT_EQ(translation->String(3), "A+");
    EXPECT_EQ(PValues(OnlyObjectNamed(doc, "Model", "U_Char"), "Lcl Translation"), (std::vector<f64>{0, 0, 0}));
    EXPECT_EQ(FindProperty(*OnlyObjectNamed(doc, "Model", "U_Char"), "Lcl Translation")->String(3), "A");

    EXPECT_EQ(doc.FindAll("Objects/AnimationCurveNode").size(), 5u);
    // Four curve nodes on the walk layer with three curves each, and one on the other layer with
    // one: 4 * 3 + 1 = 13.
    EXPECT_EQ(doc.FindAll("Objects/AnimationCurve").size(), 13u);
    EXPECT_EQ(doc.Find("GlobalSettings/Properties70") ? PValues(doc.Find("GlobalSettings"), "TimeMode")
                                                        : std::vector<f64>{},
              (std::vector<f64>{6}));

    // Every curve node animates one property of a model on one layer, and
    // each of its curves is tied to a channel.
    const std::vector<FbxConnection> connections = doc.Connections();
    // Counted across all curve nodes, so the check after the loop can tell how many of the 13
    // curves belong to the walk.
    int walkCurves = 0;
    for (const FbxDocNode* curveNode : doc.FindAll("Objects/AnimationCurveNode")) {
        const i64 id = IdOf(curveNode);
        const std::string name = SplitObjectName(curveNode->String(1).value_or("")).name;
        EXPECT_TRUE(name == "T" || name == "R") << name;
        const std::string property = name == "T" ? "Lcl Translation" : "Lcl Rotation";
        const bool onWalk = Connected(doc, id, IdOf(layers[0]));
        EXPECT_TRUE(onWalk || Connected(doc, id, IdOf(layers[1])));
        int curves = 0;
        for (const FbxConnection& c : connections) {
            // A curve node is the child in its links upwards. The OP one goes to the animated
            // property and the OO one to the layer, so the kind check skips the layer link.
            if (c.kind == "OP" && c.child == id) {
                EXPECT_EQ(c.property, property);
            }
            // What remains are links where the curve node is the parent, which means its curves.
            if (c.parent != id)
                continue;
            ++curves;
            EXPECT_EQ(c.kind, "OP");
            EXPECT_TRUE(c.property == "d|X" || c.property == "d|Y" || c.property == "d|Z") << c.property;
            const CurveFacts facts = ReadCurve(doc, *ObjectById(doc, c.child));
            if (onWalk) {
                ++walkCurves;
                EXPECT_EQ(facts.times, (std::vector<i64>{0, 1539538600, 3079077200, 4618615800}));
                // One attribute set serves the four keys, since they share the same settings;
                // hence one flag and a reference count of 4.
                EXPECT_EQ(facts.flags, (std::vector<i64>{24836}));
                EXPECT_EQ(facts.refCounts, (std::vector<i64>{4}));
            } else {
                EXPECT_EQ(c.property, "d|Z");
                EXPECT_EQ(facts.times, (std::vector<i64>{0}));
                EXPECT_EQ(facts.values, (std::vector<f64>{0}));
                EXPECT_EQ(facts.flags, (std::vector<i64>{2}));
            }
        }
        // Walk nodes need X, Y and Z curves; the other stack has one curve on Z with a single key
        // at time 0.
        EXPECT_EQ(curves, onWalk ? 3 : 1);
    }
    EXPECT_EQ(walkCurves, 12);

    const FbxDocNode* takes = doc.Find("Takes");
    ASSERT_NE(takes, nullptr);
    EXPECT_EQ(takes->Find("Current")->String(0), "walk_vmd");
    const std::vector<const FbxDocNode*> take = takes->FindAll("Take");
    ASSERT_EQ(take.size(), 2u);
    EXPECT_EQ(take[0]->String(0), "walk_vmd");
    // LocalTime holds start and stop, and Int(1) is the stop, equal to the stack's LocalStop.
    EXPECT_EQ(take[0]->Find("LocalTime")->Int(1), 4618615800);
    EXPECT_EQ(take[1]->Find("FileName")->String(0), "Null.tak");
}

// Keys with different interpolation go in backwards and must come out in time order with their own
// value and mode.
TEST_P(FbxLayerExport, KeyValuesKeepTheirOrderAndInterpolation)
{
    FbxNode* node = FbxNode::Create(scene, "n");
    scene->GetRootNode()->AddChild(node);
    FbxAnimStack* stack = FbxAnimStack::Create(scene, "s");
    FbxAnimLayer* layer = FbxAnimLayer::Create(scene, "l");
    stack->AddMember(layer);
    // The last argument asks for the curve to be created, as the new node has none.
    FbxAnimCurve* curve = node->LclTranslation.GetCurve(layer, "X", true);
    // Indexed by position in time, not by the order of adding: modes[2] belongs to the key at 1.0
    // s.
    const FbxAnimCurveDef::EInterpolationType modes[] = {
        FbxAnimCurveDef::eInterpolationLinear, FbxAnimCurveDef::eInterpolationLinear,
        FbxAnimCurveDef::eInterpolationConstant, FbxAnimCurveDef::eInterpolationCubic};
    for (int k = 3; k >= 0; --k) { // added backwards: the curve sorts them
        FbxTime time;
        time.SetSecondDouble(k * 0.5);
        // KeyAdd returns where the key landed. Going backwards in time each new key sorts to the
        // front and shifts the earlier ones, so the index is good just until the next KeyAdd.
        const int key = curve->KeyAdd(time);
        curve->KeySetValue(key, 1.5f * static_cast<float>(k) + 0.1f);
        curve->KeySetInterpolation(key, modes[k]);
    }
    const FbxDocument& doc = Write();
    const std::vector<const FbxDocNode*> curves = doc.FindAll("Objects/AnimationCurve");
    ASSERT_EQ(curves.size(), 1u);
    const CurveFacts facts = ReadCurve(doc, *curves[0]);
    // Half a second is 23093079000 time units, so the four keys lie at 0, 1, 2 and 3 times that.
    EXPECT_EQ(facts.times, (std::vector<i64>{0, 23093079000, 46186158000, 69279237000}));
    ASSERT_EQ(facts.values.size(), 4u);
    // Values are compared as floats because they were set as floats; a double read from text need
    // not equal the widened float in its last digits.
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(static_cast<f32>(facts.values[k]), 1.5f * static_cast<float>(k) + 0.1f);
    // Neighbouring keys with equal attributes share a set: the two linear keys form one, the
    // constant and the cubic key one each, so four keys need three flags with counts 2, 1 and 1.
    EXPECT_EQ(facts.flags, (std::vector<i64>{24836, 2, 24840}));
    EXPECT_EQ(facts.refCounts, (std::vector<i64>{2, 1, 1}));
    // No time span was set on the stack, so the stop comes from the last key, 1.5 s or 3 *
    // 23093079000.
    EXPECT_EQ(PValues(OnlyObjectNamed(doc, "AnimationStack", "s"), "LocalStop"), (std::vector<f64>{69279237000.0}));
}

// Runs each test once per writer; the parameter is what GetParam() passes on in Write().
INSTANTIATE_TEST_SUITE_P(Writers, FbxLayerExport, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                             // The suffix replaces the bare parameter index in the test name.
                             // gtest accepts only letters, digits and underscores here, and the
                             // names must differ.
                             return info.param == 0 ? std::string("Binary") : std::string("Ascii");
                         });

} // namespace
} // namespace VELMORA
