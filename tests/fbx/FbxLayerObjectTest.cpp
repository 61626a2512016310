/*
 * Exercises the object layer in memory, without writing a file: object ids, the node tree,
 * attributes and materials, polygon building, animation curves, time conversion, matrices and
 * manager settings. Objects are created in a scene or directly in a manager, linked through calls
 * on nodes, meshes and properties, and then queried from both ends of the link. Many checks pin
 * down the answer to bad input, which is a null, a false, a -1 or an ignored call. The time and
 * matrix tests need no manager at all.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

#include "fbx/Fbx.h"

namespace VELMORA {
namespace {

// Gives each test an empty scene in its own manager. Destroying the manager is the only cleanup,
// so tests leave the objects they create to it.
class FbxLayerObjects : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager = FbxManager::Create();
        scene = FbxScene::Create(manager, "");
    }
    void TearDown() override { manager->Destroy(); }

    FbxManager* manager = nullptr;
    FbxScene* scene = nullptr;
};

TEST_F(FbxLayerObjects, IdsAreUniqueNonZeroAndRepeatFromSceneToScene)
{
    FbxScene* other = FbxScene::Create(manager, "");
    std::set<u64> ids;
    for (FbxScene* s : {scene, other}) {
        FbxNode* node = FbxNode::Create(s, "a");
        FbxMesh* mesh = FbxMesh::Create(s, "b");
        EXPECT_NE(node->GetUniqueID(), 0u);
        EXPECT_NE(mesh->GetUniqueID(), node->GetUniqueID());
        // Four ids are inserted over the two passes. The set ends with two because the second
        // scene repeats the first one's ids, which also means an id identifies an object only
        // within its scene.
        ids.insert(node->GetUniqueID());
        ids.insert(mesh->GetUniqueID());
    }
    // Each scene counts on its own: the same build gives the same ids.
    EXPECT_EQ(ids.size(), 2u);
    // Manager-level objects never share an id with scene content.
    FbxIOSettings* settings = FbxIOSettings::Create(manager, "IOSRoot");
    EXPECT_EQ(ids.count(settings->GetUniqueID()), 0u);
    // Scenes are created in the manager, so their own ids must differ even though the ids of their
    // contents repeat.
    EXPECT_NE(scene->GetUniqueID(), other->GetUniqueID());
}

TEST_F(FbxLayerObjects, ChildrenKeepOrderAndMoveBetweenParents)
{
    FbxNode* root = scene->GetRootNode();
    FbxNode* a = FbxNode::Create(scene, "a");
    FbxNode* b = FbxNode::Create(scene, "b");
    FbxNode* c = FbxNode::Create(scene, "c");
    // Creating a node in a scene does not attach it to the root; it has no parent until AddChild.
    EXPECT_EQ(a->GetParent(), nullptr);
    ASSERT_TRUE(root->AddChild(a));
    ASSERT_TRUE(root->AddChild(b));
    ASSERT_TRUE(a->AddChild(c));
    EXPECT_EQ(root->GetChildCount(), 2);
    // With true the count covers the whole subtree: a and b directly below the root, plus c below
    // a, makes 3.
    EXPECT_EQ(root->GetChildCount(true), 3);
    EXPECT_EQ(root->GetChild(1), b);
    EXPECT_EQ(a->GetParent(), root);
    EXPECT_EQ(root->FindChild("c"), c);
    // Passing false limits the search to direct children, and c is a grandchild.
    EXPECT_EQ(root->FindChild("c", false), nullptr);

    // Re-parenting moves the node.
    ASSERT_TRUE(b->AddChild(c));
    EXPECT_EQ(a->GetChildCount(), 0);
    EXPECT_EQ(c->GetParent(), b);

    FbxScene* other = FbxScene::Create(manager, "");
    FbxNode* foreign = FbxNode::Create(other, "f");
    struct Refused {
        FbxNode* parent;
        FbxNode* child;
    };
    // In order: b is already the parent of c, so this would close a cycle; a node under itself;
    // the root under its own child; a null child; and a node from another scene.
    for (const Refused& r : {Refused{c, b}, Refused{c, c}, Refused{a, root}, Refused{a, nullptr}, Refused{a, foreign}})
        EXPECT_FALSE(r.parent->AddChild(r.child));
    EXPECT_EQ(c->GetParent(), b);
}

TEST_F(FbxLayerObjects, AttributesMaterialsAndUserData)
{
    FbxNode* node = FbxNode::Create(scene, "n");
    FbxMesh* mesh = FbxMesh::Create(scene, "m");
    FbxSkeleton* skeleton = FbxSkeleton::Create(scene, "s");
    // SetNodeAttribute returns the attribute it replaces: null the first time, then the mesh when
    // the skeleton takes its place. The replaced mesh must also forget the node, as the
    // GetNodeCount check shows.
    EXPECT_EQ(node->SetNodeAttribute(mesh), nullptr);
    EXPECT_EQ(node->GetMesh(), mesh);
    EXPECT_EQ(mesh->GetNode(), node);
    EXPECT_EQ(node->SetNodeAttribute(skeleton), mesh);
    EXPECT_EQ(node->GetMesh(), nullptr);
    EXPECT_EQ(node->GetSkeleton(), skeleton);
    EXPECT_EQ(mesh->GetNodeCount(), 0);

    FbxSurfacePhong* first = FbxSurfacePhong::Create(scene, "first");
    FbxSurfacePhong* second = FbxSurfacePhong::Create(scene, "second");
    EXPECT_EQ(node->AddMaterial(first), 0);
    EXPECT_EQ(node->AddMaterial(second), 1);
    // A material already on the node is refused with -1, not added a second time, so indices stay
    // unique per material.
    EXPECT_EQ(node->AddMaterial(first), -1);
    EXPECT_EQ(node->GetMaterialIndex("second"), 1);

    int bone = 0;
    node->SetUserDataPtr(node->GetUniqueID(), &bone);
    EXPECT_EQ(node->GetUserDataPtr(node->GetUniqueID()), &bone);
    // User data is looked up by key; a key that was not set gives null, not the data stored under
    // another key.
    EXPECT_EQ(node->GetUserDataPtr(node->GetUniqueID() + 1), nullptr);

    // Destroying a material also takes it off the nodes that use it, and later materials move
    // down: "second" goes from index 1 to 0. Polygon indices that refer to node materials depend
    // on this order.
    first->Destroy();
    EXPECT_EQ(node->GetMaterialCount(), 1);
    EXPECT_EQ(node->GetMaterial(0), second);
}

TEST_F(FbxLayerObjects, PolygonsFillTheMaterialAndUVIndexArrays)
{
    FbxMesh* mesh = FbxMesh::Create(scene, "m");
    // Valid control points are 0 to 3, which makes 4 the first one out of range.
    mesh->InitControlPoints(4);
    FbxGeometryElementMaterial* material = mesh->CreateElementMaterial();
    material->SetMappingMode(FbxGeometryElement::eByPolygon);
    material->SetReferenceMode(FbxGeometryElement::eIndexToDirect);
    FbxGeometryElementUV* uv = mesh->CreateElementUV("");
    uv->SetMappingMode(FbxGeometryElement::eByPolygonVertex);
    uv->SetReferenceMode(FbxGeometryElement::eIndexToDirect);

    // The argument is the polygon's material index, and it ends up in the material element's index
    // array.
    mesh->BeginPolygon(1);
    // The second argument is the UV index. Adding 10 makes it differ from the control point, so a
    // mix-up of the two would show in the UV array.
    for (int v : {0, 1, 2})
        mesh->AddPolygon(v, v + 10);
    mesh->EndPolygon();
    mesh->BeginPolygon(-1); // no material covers it
    mesh->AddPolygon(4, 4); // no such control point: ignored
    mesh->EndPolygon();     // so the polygon is empty and dropped
    mesh->BeginPolygon(0);
    for (int v : {2, 3, 0})
        mesh->AddPolygon(v, v);
    mesh->EndPolygon();

    EXPECT_EQ(mesh->GetPolygonCount(), 2);
    EXPECT_EQ(mesh->GetPolygonSize(1), 3);
    EXPECT_EQ(mesh->GetPolygonVertex(1, 1), 3);
    // By-polygon mapping keeps one entry for each polygon that survives. The dropped polygon began
    // with -1 and must leave no entry, or the materials of later polygons would shift by one.
    EXPECT_EQ(material->GetIndexArray().Items(), (std::vector<int>{1, 0}));
    // By-polygon-vertex mapping keeps one entry per corner, in polygon order: 3 + 3 = 6, with
    // nothing from the ignored corner.
    EXPECT_EQ(uv->GetIndexArray().Items(), (std::vector<int>{10, 11, 12, 2, 3, 0}));
}

TEST_F(FbxLayerObjects, CurvesAreMadeOncePerPropertyLayerAndChannel)
{
    FbxNode* node = FbxNode::Create(scene, "n");
    // These values become the starting values of the curve node's channels; channel 2 is read back
    // as 3.0 below.
    node->LclRotation.Set(FbxDouble3(1.0, 2.0, 3.0));
    FbxAnimLayer* layer = FbxAnimLayer::Create(scene, "Base Layer");
    FbxAnimLayer* other = FbxAnimLayer::Create(scene, "Other");

    // Without the create flag a lookup only reports what exists and makes nothing.
    EXPECT_EQ(node->LclRotation.GetCurve(layer, "Y"), nullptr);
    // This form also names the property, and the name has to match: "Lcl Translation" on the
    // rotation property gives null below, even with the create flag. An unknown channel such as
    // "W" is refused in the same way.
    FbxAnimCurve* y = node->LclRotation.GetCurve(layer, "Lcl Rotation", "Y", true);
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(node->LclRotation.GetCurve(layer, "Y", true), y);
    EXPECT_NE(node->LclRotation.GetCurve(other, "Y", true), y);
    EXPECT_EQ(node->LclRotation.GetCurve(layer, "Lcl Translation", "Y", true), nullptr);
    EXPECT_EQ(node->LclRotation.GetCurve(layer, "W", true), nullptr);

    FbxAnimCurveNode* curveNode = node->LclRotation.GetCurveNode(layer);
    ASSERT_NE(curveNode, nullptr);
    EXPECT_STREQ(curveNode->GetName(), "R");
    ASSERT_EQ(curveNode->GetChannelsCount(), 3);
    EXPECT_STREQ(curveNode->GetChannelName(1), "Y");
    EXPECT_EQ(curveNode->GetChannelValue(2), 3.0);
    EXPECT_EQ(curveNode->GetCurve(1), y);
    // Repeated requests for the same property and layer share one curve node, so the layer gains a
    // single member.
    EXPECT_EQ(layer->GetMemberCount(), 1);

    FbxBlendShapeChannel* channel = FbxBlendShapeChannel::Create(scene, "c");
    // This property has a single channel, so the curve can be requested without naming one. Naming
    // it explicitly must lead to the same curve.
    FbxAnimCurve* weight = channel->DeformPercent.GetCurve(layer, true);
    ASSERT_NE(weight, nullptr);
    EXPECT_EQ(channel->DeformPercent.GetCurve(layer, "DeformPercent", true), weight);
    EXPECT_STREQ(channel->DeformPercent.GetCurveNode(layer)->GetName(), "DeformPercent");

    // Only animatable types get curves.
    EXPECT_EQ(node->RotationOrder.GetCurve(layer, true), nullptr);
}

TEST_F(FbxLayerObjects, KeysStaySortedByTime)
{
    FbxAnimCurve* curve = FbxAnimCurve::Create(scene, "");
    EXPECT_EQ(curve->KeyAdd(FbxTime(10)), 0);
    EXPECT_EQ(curve->KeyAdd(FbxTime(30)), 1);
    int last = -1;
    // Time 20 goes between 10 and 30 and pushes the key at 30 to index 2. An index held across
    // KeyAdd can therefore point to another key afterwards.
    EXPECT_EQ(curve->KeyAdd(FbxTime(20), &last), 1);
    EXPECT_EQ(last, 1);
    // Value and interpolation are changed from their defaults so that the repeated KeyAdd below
    // can be seen to keep them.
    curve->KeySetValue(1, 2.5f);
    curve->KeySetInterpolation(1, FbxAnimCurveDef::eInterpolationConstant);
    // A key at an existing time is that key.
    EXPECT_EQ(curve->KeyAdd(FbxTime(20)), 1);
    EXPECT_EQ(curve->KeyGetCount(), 3);
    EXPECT_EQ(curve->KeyTimes(), (std::vector<i64>{10, 20, 30}));
    EXPECT_EQ(curve->KeyGetValue(1), 2.5f);
    EXPECT_EQ(curve->KeyGetInterpolation(1), FbxAnimCurveDef::eInterpolationConstant);
    EXPECT_EQ(curve->KeyGetInterpolation(2), FbxAnimCurveDef::eInterpolationCubic);
    curve->KeySetValue(7, 1.0f); // out of range: ignored
    // Reading outside the key range gives 0, just as writing there has no effect.
    EXPECT_EQ(curve->KeyGetValue(7), 0.0f);
}

TEST(FbxLayerTime, SecondsRoundToTheNearestTick)
{
    struct Case {
        double seconds;
        i64 ticks;
    };
    // One second is 46186158000 ticks, so a thirtieth is 1539538600. Rounding matters in the third
    // row, where cutting off the fraction would lose a tick. NaN and infinity give 0, while finite
    // values too large for 64 bits are clamped to the nearest limit.
    const Case cases[] = {
        {0.0, 0},
        {0.03333333333333333, 1539538600},
        {3 * 0.03333333333333333, 4618615800},     // the product is 0.09999999999999999
        {30000 * 0.03333333333333333, 46186158000000},
        {1.0 / 29.97, 1541079680},                  // 1541079679.68 ticks
        {-0.5, -23093079000},
        {std::numeric_limits<double>::quiet_NaN(), 0},
        {std::numeric_limits<double>::infinity(), 0},
        {1e300, std::numeric_limits<i64>::max()},
        {-1e300, std::numeric_limits<i64>::min()},
    };
    for (const Case& c : cases) {
        FbxTime time;
        time.SetSecondDouble(c.seconds);
        EXPECT_EQ(time.Get(), c.ticks) << c.seconds;
    }
    FbxTime frame;
    // Frames convert through the same tick rate: 3 frames at 30 per second are 3 * 1539538600 =
    // 4618615800 ticks, and one frame at 24 per second is 46186158000 / 24 = 1924423250.
    frame.SetFrame(3, FbxTime::eFrames30);
    EXPECT_EQ(frame.Get(), 4618615800);
    frame.SetFrame(1, FbxTime::eFrames24);
    EXPECT_EQ(frame.Get(), 1924423250);
}

void ExpectNear(const FbxAMatrix& a, const FbxAMatrix& b)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(a[r][c], b[r][c], 1e-12) << r << "," << c;
}

TEST(FbxLayerMatrix, ComposesLikeColumnVectorTransforms)
{
    // The constructor takes translation, rotation in degrees and scale. This parent turns 90
    // degrees about Z, which sends +X to +Y.
    const FbxAMatrix parent(FbxVector4(1, 2, 3), FbxVector4(0, 0, 90), FbxVector4(1, 1, 1));
    const FbxAMatrix child(FbxVector4(1, 0, 0), FbxVector4(0, 0, 0), FbxVector4(2, 2, 2));
    // With column vectors the right-hand matrix applies first. In the opposite order the child's
    // offset would not be turned by the parent.
    const FbxAMatrix global = parent * child;
    // The child's origin, one unit along the parent's X (turned to +Y).
    const FbxVector4 origin = global.GetT();
    EXPECT_NEAR(origin[0], 1.0, 1e-12);
    EXPECT_NEAR(origin[1], 3.0, 1e-12);
    EXPECT_NEAR(origin[2], 3.0, 1e-12);
    // The child scales (1, 0, 0) to (2, 0, 0) and moves it to (3, 0, 0); the parent turns that
    // into (0, 3, 0) and adds (1, 2, 3), giving (1, 5, 3).
    const FbxVector4 p = global.MultT(FbxVector4(1, 0, 0));
    EXPECT_NEAR(p[0], 1.0, 1e-12);
    EXPECT_NEAR(p[1], 5.0, 1e-12);
    ExpectNear(global.Inverse() * global, FbxAMatrix());
    ExpectNear(global * global.Inverse(), FbxAMatrix());
}

TEST(FbxLayerMatrix, EulerAnglesRoundTrip)
{
    const FbxVector4 angles[] = {FbxVector4(10, 20, 30), FbxVector4(-45, 60, 170), FbxVector4(0, 90, 30),
                                 FbxVector4(25, -90, 0)};
    for (const FbxVector4& r : angles) {
        FbxAMatrix m;
        m.SetR(r);
        FbxAMatrix back;
        // Matrices are compared, not angles: at a Y angle of 90 or -90 degrees, different X and Z
        // angles describe the same rotation, so GetR may return another triple and still be right.
        back.SetR(m.GetR());
        ExpectNear(back, m);
    }
    FbxAMatrix m;
    m.SetR(FbxVector4(10, 20, 30));
    const FbxVector4 r = m.GetR();
    EXPECT_NEAR(r[0], 10.0, 1e-9);
    EXPECT_NEAR(r[1], 20.0, 1e-9);
    EXPECT_NEAR(r[2], 30.0, 1e-9);
}

TEST(FbxLayerManager, SettingsRegistryAndVersion)
{
    FbxManager* manager = FbxManager::Create();
    FbxIOSettings* settings = FbxIOSettings::Create(manager, "IOSRoot");
    manager->SetIOSettings(settings);
    EXPECT_EQ(manager->GetIOSettings(), settings);
    // The fallback passed to GetBoolProp below is the opposite of the stored value, so the
    // expected result can only come from the setting.
    settings->SetBoolProp("Export|AdvOptGrp|Fbx|EMBEDDED", false);
    settings->SetBoolProp("Export|AdvOptGrp|Fbx|Material", true);
    EXPECT_FALSE(settings->GetBoolProp("Export|AdvOptGrp|Fbx|EMBEDDED", true));
    EXPECT_TRUE(settings->GetBoolProp("Export|AdvOptGrp|Fbx|Material", false));
    EXPECT_TRUE(settings->GetBoolProp("Export|AdvOptGrp|Fbx|Shape", true));
    EXPECT_TRUE(manager->LoadPluginsDirectory(FbxGetApplicationDirectory().c_str(), "dll"));
    EXPECT_FALSE(FbxGetApplicationDirectory().empty());

    // Starting at -1 exposes an output that is not written: 7 and 4 with an untouched revision
    // would add up to 739, not 740.
    int major = 0, minor = 0, revision = -1;
    FbxManager::GetFileFormatVersion(major, minor, revision);
    EXPECT_EQ(major * 100 + minor * 10 + revision, 740);

    const FbxIOPluginRegistry* registry = manager->GetIOPluginRegistry();
    ASSERT_EQ(registry->GetWriterFormatCount(), 2);
    EXPECT_STREQ(registry->GetWriterFormatDescription(0), "FBX binary (*.fbx)");
    EXPECT_STREQ(registry->GetWriterFormatDescription(1), "FBX ascii (*.fbx)");
    EXPECT_EQ(registry->GetWriterFormatDescription(2), nullptr);
    EXPECT_TRUE(registry->WriterIsFBX(1));
    EXPECT_FALSE(registry->WriterIsFBX(2));
    EXPECT_EQ(registry->GetNativeWriterFormat(), 0);
    EXPECT_EQ(registry->FindWriterIDByDescription("FBX ascii (*.fbx)"), 1);

    settings->Destroy();
    // Destroying the settings must clear the manager's pointer, which would otherwise refer to a
    // destroyed object.
    EXPECT_EQ(manager->GetIOSettings(), nullptr);
    manager->Destroy();
}

} // namespace
} // namespace VELMORA
