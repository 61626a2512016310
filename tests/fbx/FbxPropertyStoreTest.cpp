/*
 * Checks how property values are held: a declaration is shared by the objects of a kind, and an
 * object gets state of its own only once something is set on or connected to one of its
 * properties. The tests go through the public objects, then look at the store's counts, at the
 * values read back and at the ASCII text a writer would make. A fixture gives each test its own
 * manager and scene, and destroying the manager ends the test. The last test covers cluster
 * matrices and node materials, and builds its own manager.
 */
#include <gtest/gtest.h>

#include <string>

#include "fbx/Fbx.h"
#include "fbx/FbxAsciiWriter.h"
#include "fbx/FbxBuildContext.h"
#include "fbx/FbxPropertyStore.h"

namespace VELMORA {
namespace {

class FbxPropertyStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager = FbxManager::Create();
        scene = FbxScene::Create(manager, "");
    }
    void TearDown() override { manager->Destroy(); }

    // The "P" record a writer makes of `property`, as ASCII text.
    static std::string PText(const FbxProperty& property)
    {
        FbxSanitizer clean;
        FbxRecord document;
        // Sanitizer, record and output are new for each call, so two texts can be compared without
        // traces of an earlier one.
        document.Add(FbxPropertyRecord(*property.Data(), clean));
        FbxMemoryOutput out;
        EXPECT_TRUE(WriteFbxAscii(document, out));
        return out.Bytes();
    }

    FbxManager* manager = nullptr;
    FbxScene* scene = nullptr;
};

TEST_F(FbxPropertyStoreTest, ObjectsShareDeclarationsAndOnlyChangedPropertiesHoldState)
{
    // Taken after the scene exists, so what its root node declared is already counted and only the
    // additions show up below.
    const std::size_t before = scene->PropertyStore().DeclarationCount();
    for (int i = 0; i < 1000; ++i) {
        FbxNode* node = FbxNode::Create(scene, "bone");
        node->SetNodeAttribute(FbxSkeleton::Create(scene, "bone"));
        // One set per node gives the 1000 states expected below. The first pass sets (0, 0, 0) and
        // has to count as well.
        node->LclTranslation.Set(FbxDouble3(i, 0, 0));
    }
    // The root node declared the node's properties already; skeletons add two.
    EXPECT_EQ(scene->PropertyStore().DeclarationCount(), before + 2);
    EXPECT_EQ(scene->PropertyStore().StateCount(), 1000u);
}

TEST_F(FbxPropertyStoreTest, AValueSetOnOneObjectLeavesTheOthersAtTheirDeclaredValue)
{
    FbxNode* a = FbxNode::Create(scene, "a");
    FbxNode* b = FbxNode::Create(scene, "b");
    b->LclScaling.Set(FbxDouble3(2, 3, 4));
    b->InheritType.Set(2);
    // The sets on b must not reach a, although both read the same declaration.
    EXPECT_EQ(a->LclScaling.Get(), FbxDouble3(1, 1, 1));
    EXPECT_EQ(a->InheritType.Get(), 1);
    EXPECT_FALSE(a->LclScaling.Modified());
    EXPECT_EQ(b->LclScaling.Get(), FbxDouble3(2, 3, 4));
    EXPECT_EQ(b->InheritType.Get(), 2);

    FbxSkeleton* skeleton = FbxSkeleton::Create(scene, "s");
    EXPECT_EQ(skeleton->Size.Get(), 100.0);
    EXPECT_EQ(skeleton->LimbLength.Get(), 1.0);
}

TEST_F(FbxPropertyStoreTest, ANeverSetPropertyIsWrittenLikeOneSetBackToItsDeclaredValue)
{
    FbxNode* untouched = FbxNode::Create(scene, "untouched");
    FbxNode* reset = FbxNode::Create(scene, "reset");
    reset->LclScaling.Set(FbxDouble3(5, 5, 5));
    // Setting the declared value again does not undo the first set: the property still counts as
    // written, which the checks below rely on.
    reset->LclScaling.Set(FbxDouble3(1, 1, 1));
    reset->InheritType.Set(0);
    reset->InheritType.Set(1);

    EXPECT_FALSE(FbxPropertyIsWritten(*untouched->LclScaling.Data()));
    EXPECT_TRUE(FbxPropertyIsWritten(*reset->LclScaling.Data()));
    EXPECT_EQ(PText(untouched->LclScaling), PText(reset->LclScaling));
    EXPECT_EQ(PText(untouched->InheritType), PText(reset->InheritType));
    // Equal texts alone would also pass if both lacked the value, so the declared 1,1,1 is looked
    // for too.
    EXPECT_NE(PText(untouched->LclScaling).find("1,1,1"), std::string::npos) << PText(untouched->LclScaling);
}

TEST_F(FbxPropertyStoreTest, TextDefaultsConnectionsAndCurvesStartFromTheDeclaredValue)
{
    FbxSurfaceLambert* lambert = FbxSurfaceLambert::Create(scene, "l");
    FbxSurfacePhong* phong = FbxSurfacePhong::Create(scene, "p");
    EXPECT_EQ(lambert->ShadingModel.Get(), "Lambert");
    EXPECT_EQ(phong->ShadingModel.Get(), "Phong");

    // A connection makes state but neither changes nor writes the value.
    FbxFileTexture* texture = FbxFileTexture::Create(scene, "t");
    EXPECT_EQ(texture->UVSet.Get(), "default");
    const std::string diffuseBefore = PText(lambert->Diffuse);
    ASSERT_TRUE(lambert->Diffuse.ConnectSrcObject(texture));
    EXPECT_FALSE(lambert->Diffuse.Modified());
    EXPECT_EQ(lambert->Diffuse.Get(), FbxDouble3(0.8, 0.8, 0.8));
    EXPECT_EQ(PText(lambert->Diffuse), diffuseBefore);
    // The phong material also has Diffuse, but the connection belongs to the lambert's property
    // alone.
    EXPECT_EQ(phong->Diffuse.GetSrcObjectCount(), 0);

    // Setting a number keeps the declared text; setting the text keeps it apart.
    texture->UVSet.Set(std::string("uv1"));
    EXPECT_EQ(texture->UVSet.Get(), "uv1");
    // A texture created after the set still starts from the declared text.
    EXPECT_EQ(FbxFileTexture::Create(scene, "u")->UVSet.Get(), "default");

    // A curve node's channels take the property's value.
    FbxAnimStack* stack = FbxAnimStack::Create(scene, "take");
    FbxAnimLayer* layer = FbxAnimLayer::Create(scene, "layer");
    stack->AddMember(layer);
    FbxNode* node = FbxNode::Create(scene, "n");
    FbxAnimCurveNode* scaling = node->LclScaling.GetCurveNode(layer, true);
    ASSERT_NE(scaling, nullptr);
    // Channel 2 is the third component, the z of the declared (1, 1, 1).
    EXPECT_EQ(scaling->GetChannelValue(2), 1.0);
    EXPECT_FALSE(node->LclScaling.Modified());
    // The curve node alone makes the property one to write, though its value was not modified. The
    // plain texture connection above left the written text as it was.
    EXPECT_TRUE(FbxPropertyIsWritten(*node->LclScaling.Data()));

    // Destroying the texture drops the connection.
    texture->Destroy();
    EXPECT_EQ(lambert->Diffuse.GetSrcObjectCount(), 0);
}

} // namespace
} // namespace VELMORA

namespace VELMORA {
namespace {

TEST(FbxLayerLazyParts, ClusterTransformIsTheIdentityUntilSetAndNodeMaterialsStayOnce)
{
    FbxManager* manager = FbxManager::Create();
    FbxScene* scene = FbxScene::Create(manager, "");
    FbxCluster* cluster = FbxCluster::Create(scene, "c");
    FbxAMatrix matrix;
    cluster->GetTransformMatrix(matrix);
    EXPECT_EQ(matrix, FbxAMatrix());
    FbxAMatrix moved;
    moved.SetT(FbxVector4(1, 2, 3));
    cluster->SetTransformMatrix(moved);
    EXPECT_EQ(cluster->TransformMatrix(), moved);
    cluster->SetTransformMatrix(FbxAMatrix());
    // Going back to the identity must replace the moved matrix, not be taken for "nothing set".
    EXPECT_EQ(cluster->TransformMatrix(), FbxAMatrix());

    FbxNode* node = FbxNode::Create(scene, "n");
    FbxSurfaceLambert* material = FbxSurfaceLambert::Create(scene, "m");
    EXPECT_EQ(node->AddMaterial(material), 0);
    // The second add is refused with -1 and leaves no second entry, so destroying the material
    // empties the list.
    EXPECT_EQ(node->AddMaterial(material), -1);
    material->Destroy();
    EXPECT_EQ(node->GetMaterialCount(), 0);
    manager->Destroy();
}

} // namespace
} // namespace VELMORA
