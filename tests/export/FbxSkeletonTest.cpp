/*
 * Builds FBX skeletons and skin clusters from small bone models and checks the nodes, weights and
 * bind transforms that come out. The fixture owns the FBX manager, a scene, the bone model and the
 * builder; a test adds bones, settings and vertices, then calls Build, which makes meshes by hand
 * and runs CreateSkeleton. Bones and vertices must be added before Build, because it sizes the
 * meshes from the vertices present at that moment. Vertex slots name bones by the order in which
 * they were added, counting from 0, and the root bone is not part of that count.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include <LinearMath/btQuaternion.h>

#include "NodeTransforms.h"
#include "SkeletonFixture.h"
#include "export/FbxSceneBuilder.h"
#include "export/SkinClusters.h"
#include "fbx/Fbx.h"

namespace VELMORA {
namespace {

// A scene with the model's mesh (or split meshes) made by hand, so that
// only the skeleton build is under test.
class FbxSkeletonBuild : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager = FbxManager::Create();
        scene = FbxScene::Create(manager, "");
    }
    // Destroying the manager also destroys the scene, nodes and meshes created through it, so
    // nothing else is released by hand.
    void TearDown() override { manager->Destroy(); }

    // Each pair is a bone index and its weight, and goes into the slot at the same position. Pass
    // at most four pairs, since they are written straight into the vertex's slot arrays.
    void AddVertex(u32 kind, std::vector<std::pair<i32, f32>> slots)
    {
        VertexSkin skin;
        skin.boneTransform = kind;
        for (u32 i = 0; i < slots.size(); ++i) {
            skin.boneIndices[i] = slots[i].first;
            skin.weights[i] = slots[i].second;
        }
        // Skins and positions grow together so that both have one entry per vertex. The position
        // can be the origin because these tests look only at weights and bones.
        m.model->vertexSkins.PushBack(skin);
        m.model->positions.PushBack(btVector3(0, 0, 0));
    }

    // Returns the mesh and hands its node back through the reference. The node belongs to the
    // scene but is not hung under the scene's root.
    FbxMesh* MakeMesh(const char* name, int points, FbxNode*& node)
    {
        FbxMesh* mesh = FbxMesh::Create(scene, name);
        mesh->InitControlPoints(points);
        node = FbxNode::Create(scene, name);
        node->SetNodeAttribute(mesh);
        return mesh;
    }

    // One mesh per group of vertex flags, or the single mesh without groups.
    FbxNode* Build(const std::vector<std::vector<u8>>& groups = {})
    {
        builder.model = m.model;
        builder.configuration = &m.config;
        builder.scene = scene;
        if (groups.empty()) {
            builder.mesh = MakeMesh("U_CharMesh", static_cast<int>(m.model->vertexSkins.Count()), builder.node);
        } else {
            // Sized before the loop, so the reference to an entry taken below stays valid while
            // the entry is filled.
            builder.meshEntries.Resize(static_cast<u32>(groups.size()));
            for (u32 g = 0; g < groups.size(); ++g) {
                MeshGroupResult result;
                int kept = 0;
                for (u8 flag : groups[g]) {
                    result.vertices.PushBack(flag);
                    // Flags are 0 or 1, so their sum is the number of vertices the group keeps.
                    // The mesh needs exactly that many control points for the remapped cluster
                    // indices to fit.
                    kept += flag;
                }
                // The model gets the same flags the mesh was sized from, since CreateSkeleton
                // finds each vertex's control point through them.
                m.model->meshGroupResults.PushBack(result);
                MeshEntry& entry = builder.meshEntries[g];
                entry.mesh = MakeMesh("U_CharMesh_", kept, entry.node);
            }
        }
        return builder.CreateSkeleton();
    }

    // Declared before the builder, which holds a pointer to its config, and therefore destroyed
    // after it.
    SkeletonModel m;
    FbxManager* manager = nullptr;
    FbxScene* scene = nullptr;
    FbxSceneBuilder builder;
};

using Weights = std::vector<std::pair<int, double>>;

// Pairs each control point index with the weight at the same position, in the order the cluster
// stores them.
Weights WeightsOf(const FbxCluster& cluster)
{
    Weights weights;
    for (int i = 0; i < cluster.GetControlPointIndicesCount(); ++i)
        weights.emplace_back(cluster.GetControlPointIndices()[i], cluster.GetControlPointWeights()[i]);
    return weights;
}

void ExpectWeights(const FbxCluster& cluster, const Weights& expected)
{
    const Weights actual = WeightsOf(cluster);
    // A failed ASSERT leaves only this helper, not the calling test. It is needed here because the
    // loop below indexes both lists up to the length of the first.
    ASSERT_EQ(actual.size(), expected.size()) << cluster.GetName();
    for (std::size_t i = 0; i < actual.size(); ++i) {
        EXPECT_EQ(actual[i].first, expected[i].first) << cluster.GetName();
        // The weights start as floats and are stored as doubles, so 0.6f reads back as about
        // 0.60000002 and needs a tolerance.
        EXPECT_NEAR(actual[i].second, expected[i].second, 1e-6) << cluster.GetName();
    }
}

// A bone's weight is the sum over the slots that name it, taken only from slots the vertex's kind
// uses. With BDEF4 and bones {1, 2, 3, 1}, bone 1 gets 0.1 + 0.4 = 0.5. Negative weights are left
// out and not subtracted, which gives 0.6 and not 0.4, and an unknown kind weighs nothing.
TEST(SkinWeights, EachKindReadsItsOwnSlots)
{
    struct Case {
        const char* name;
        u32 kind;
        i32 bones[4];
        f32 weights[4];
        i32 bone;
        f32 expected;
    };
    const Case cases[] = {
        {"BDEF1 slot 0", VertexSkin::kBDEF1, {3, 3, 3, 3}, {1, 0.5f, 0.5f, 0.5f}, 3, 1.0f},
        {"BDEF1 ignores slot 1", VertexSkin::kBDEF1, {0, 3, 3, 3}, {1, 0.5f, 0.5f, 0.5f}, 3, 0.0f},
        {"BDEF2 same bone twice", VertexSkin::kBDEF2, {2, 2, 0, 0}, {0.5f, 0.5f, 0, 0}, 2, 1.0f},
        {"BDEF2 second slot", VertexSkin::kBDEF2, {1, 2, 2, 2}, {0.75f, 0.25f, 0.5f, 0.5f}, 2, 0.25f},
        {"SDEF uses slots 0 and 1 only", VertexSkin::kSDEF, {1, 2, 3, 3}, {0.6f, 0.4f, 0.3f, 0.3f}, 3, 0.0f},
        {"SDEF", VertexSkin::kSDEF, {1, 2, 3, 3}, {0.6f, 0.4f, 0.3f, 0.3f}, 1, 0.6f},
        {"BDEF4 all slots", VertexSkin::kBDEF4, {1, 2, 3, 1}, {0.1f, 0.2f, 0.3f, 0.4f}, 1, 0.5f},
        {"QDEF all slots", VertexSkin::kQDEF, {1, 2, 3, 3}, {0.1f, 0.2f, 0.3f, 0.4f}, 3, 0.7f},
        {"negative weight", VertexSkin::kBDEF4, {1, 1, 2, 2}, {0.6f, -0.2f, 0.3f, 0.3f}, 1, 0.6f},
        {"unknown kind", 7, {1, 1, 1, 1}, {1, 1, 1, 1}, 1, 0.0f},
    };
    for (const Case& c : cases) {
        VertexSkin skin;
        skin.boneTransform = c.kind;
        for (int i = 0; i < 4; ++i) {
            skin.boneIndices[i] = c.bones[i];
            skin.weights[i] = c.weights[i];
        }
        EXPECT_FLOAT_EQ(VertexBoneWeight(skin, c.bone), c.expected) << c.name;
    }
}

TEST_F(FbxSkeletonBuild, SingleMeshHasOneClusterPerBoneWithItsWeights)
{
    // The reference is still used as a parent after more bones are added, so Add must not move
    // bones that already exist. A, B, C and Unweighted get the indices 0 to 3.
    MMDBone& a = m.Add("A");
    m.Add("B", &a);
    m.Add("C", &a);
    m.Add("Unweighted", &a);
    // The 0.7 for B sits in a slot that BDEF1 does not use, so vertex 0 must be missing from B's
    // list below.
    AddVertex(VertexSkin::kBDEF1, {{0, 1.0f}, {1, 0.7f}});
    AddVertex(VertexSkin::kBDEF2, {{0, 0.5f}, {0, 0.5f}});
    AddVertex(VertexSkin::kSDEF, {{0, 0.6f}, {1, 0.4f}, {2, 0.3f}});
    // A appears in the first and last slot, so its weight here is 0.1 + 0.4 = 0.5, stored as a
    // single entry.
    AddVertex(VertexSkin::kQDEF, {{0, 0.1f}, {1, 0.2f}, {2, 0.3f}, {0, 0.4f}});
    // Index -1 names no bone. Its weight is dropped and does not fall back to the root.
    AddVertex(VertexSkin::kBDEF4, {{1, 1.0f}, {-1, 0.5f}});
    AddVertex(7, {{0, 1.0f}});
    FbxNode* root = Build();

    ASSERT_NE(root, nullptr);
    ASSERT_NE(builder.skin, nullptr);
    ASSERT_EQ(builder.mesh->GetDeformerCount(), 1);
    EXPECT_EQ(builder.mesh->GetDeformer(0), builder.skin);
    // The root and the four bones each get a cluster, even those without weights, so Root and
    // Unweighted are expected to be empty.
    ASSERT_EQ(builder.skin->GetClusterCount(), 5);

    const char* names[] = {"Root", "A", "B", "C", "Unweighted"};
    const Weights expected[] = {
        {},
        {{0, 1.0}, {1, 1.0}, {2, 0.6}, {3, 0.5}},
        {{2, 0.4}, {3, 0.2}, {4, 1.0}},
        {{3, 0.3}},
        {},
    };
    for (int i = 0; i < 5; ++i) {
        const FbxCluster& cluster = *builder.skin->GetCluster(i);
        EXPECT_STREQ(cluster.GetName(), names[i]);
        ASSERT_NE(cluster.GetLink(), nullptr);
        EXPECT_STREQ(cluster.GetLink()->GetName(), names[i]);
        EXPECT_EQ(cluster.GetLinkMode(), FbxCluster::eNormalize);
        ExpectWeights(cluster, expected[i]);
    }
}

TEST_F(FbxSkeletonBuild, SplitMeshesGetClustersWhereTheBoneWeighs)
{
    m.Add("OnlyInLast");
    m.Add("Nowhere");
    m.Add("Both");
    AddVertex(VertexSkin::kBDEF2, {{2, 0.5f}, {-1, 0.5f}});
    AddVertex(VertexSkin::kBDEF1, {{2, 1.0f}});
    AddVertex(VertexSkin::kBDEF1, {{-1, 1.0f}});
    AddVertex(VertexSkin::kBDEF1, {{0, 1.0f}});
    AddVertex(VertexSkin::kBDEF2, {{0, 0.25f}, {2, 0.75f}});
    m.Generate(m.model->leftThumb0MBone, "Thumb", u"左親指０Ｍ", 9);
    // Reached through a wrist, so that the thumb base gets a node.
    MMDBone& wrist = m.Add("Wrist", nullptr, u"左手首");
    wrist.handBoneType = 1;
    // The meshes hold vertices 0 and 1, vertex 2, and vertices 3 and 4. The sixth flag is clear in
    // every group and adds no control point.
    Build({{1, 1, 0, 0, 0, 0}, {0, 0, 1, 0, 0, 0}, {0, 0, 0, 1, 1, 0}});

    FbxSkin* first = builder.meshEntries[0].skin;
    FbxSkin* last = builder.meshEntries[2].skin;
    ASSERT_NE(first, nullptr);
    ASSERT_NE(last, nullptr);
    // The middle mesh's only vertex weighs nothing: its skin is dropped.
    EXPECT_EQ(builder.meshEntries[1].skin, nullptr);
    // Dropping the skin also takes it off the mesh, so no empty deformer is left behind.
    EXPECT_EQ(builder.meshEntries[1].mesh->GetDeformerCount(), 0);
    EXPECT_EQ(builder.meshEntries[0].mesh->GetDeformer(0), first);
    EXPECT_EQ(builder.meshEntries[2].mesh->GetDeformer(0), last);

    std::vector<std::string> firstNames, lastNames;
    for (int i = 0; i < first->GetClusterCount(); ++i)
        firstNames.push_back(first->GetCluster(i)->GetName());
    for (int i = 0; i < last->GetClusterCount(); ++i)
        lastNames.push_back(last->GetCluster(i)->GetName());
    // A bone with weights gets clusters only in the meshes it moves, which is why OnlyInLast is
    // absent here. A bone that weighs in no mesh, such as Nowhere or Thumb, gets one empty cluster
    // in the first mesh, so it is still linked to a skin.
    EXPECT_EQ(firstNames, (std::vector<std::string>{"Root", "Nowhere", "Both", "Wrist", "Thumb"}));
    EXPECT_EQ(lastNames, (std::vector<std::string>{"OnlyInLast", "Both"}));

    // Indices are control points of the split mesh, not model vertices: vertex 3 is control point
    // 0 of the last mesh and vertex 4 is control point 1.
    ExpectWeights(*last->GetCluster(0), {{0, 1.0}, {1, 0.25}});
    ExpectWeights(*last->GetCluster(1), {{1, 0.75}});
    ExpectWeights(*first->GetCluster(1), {});
    ExpectWeights(*first->GetCluster(2), {{0, 0.5}, {1, 1.0}});
    ExpectWeights(*first->GetCluster(4), {});
}

// The node's global transform from the Lcl properties down the skeleton.
RigidTransform GlobalOf(const FbxNode* node, bool orderZXY)
{
    const FbxDouble3 t = node->LclTranslation.Get();
    const FbxDouble3 r = node->LclRotation.Get();
    // The recursion stops at the first node whose parent is missing or carries no skeleton, and
    // starts from the identity there.
    const bool top = !node->GetParent() || !node->GetParent()->GetSkeleton();
    return Compose(top ? RigidTransform() : GlobalOf(node->GetParent(), orderZXY), t.mData,
                   EulerRotation(r.mData, orderZXY));
}

btMatrix3x3 Basis(const btVector3& axis, f32 radians)
{
    // The axis may have any length except zero, because it is normalised first.
    return btMatrix3x3(btQuaternion(axis.normalized(), radians));
}

// localAxisFlag, rotationOrderToZXY.
class FbxSkeletonAxes : public FbxSkeletonBuild, public ::testing::WithParamInterface<std::pair<i32, i32>> {};

// Every node's global transform, built from its local translation and
// rotation in its rotation order, is the bind transform its cluster stores.
TEST_P(FbxSkeletonAxes, NodeTransformsComposeToTheBindTransform)
{
    const auto [localAxis, orderZXY] = GetParam();
    m.Settings().vertexScale = 2.0;
    m.Settings().localAxisFlag = localAxis;
    m.Settings().rotationOrderToZXY = orderZXY;
    MMDBone& a = m.Add("A", nullptr, nullptr, btVector3(1, 2, 3));
    // The axes are set in all four runs, and localAxisFlag alone decides whether they are used. C
    // below gets none of its own, so the chain also covers a bone without axes under a rotated
    // parent.
    a.MakeAxes().localAxisBasis = Basis(btVector3(0.3f, 1, 0.2f), 0.7f);
    MMDBone& b = m.Add("B", &a, nullptr, btVector3(2, 5, -1));
    b.MakeAxes().localAxisBasis = Basis(btVector3(1, -0.4f, 0.5f), -1.9f);
    m.Add("C", &b, nullptr, btVector3(-3, 4, 0.5f));
    AddVertex(VertexSkin::kBDEF1, {{2, 1.0f}});
    Build();

    ASSERT_EQ(builder.skin->GetClusterCount(), 4);
    for (int i = 0; i < 4; ++i) {
        const FbxCluster& cluster = *builder.skin->GetCluster(i);
        const FbxNode* node = cluster.GetLink();
        SCOPED_TRACE(node->GetName());
        EFbxRotationOrder order;
        node->GetRotationOrder(FbxNode::eSourcePivot, order);
        EXPECT_EQ(order, orderZXY ? eEulerZXY : eEulerXYZ);
        // Without local axes the rotation property is never written, so it must still be
        // unmodified and not merely zero.
        EXPECT_EQ(node->LclRotation.Modified(), localAxis != 0);
        EXPECT_EQ(node->GetSkeleton()->GetSkeletonType(), i == 0 ? FbxSkeleton::eRoot : FbxSkeleton::eLimbNode);

        FbxAMatrix link;
        cluster.GetTransformLinkMatrix(link);
        const RigidTransform g = GlobalOf(node, orderZXY != 0);
        for (int r = 0; r < 3; ++r) {
            EXPECT_NEAR(link[3][r], g.origin[r], 1e-5);
            // The indices are swapped because an FBX matrix keeps its axes in rows and a Bullet
            // matrix in columns. Row 3 of the FBX matrix holds the translation, as checked above.
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(link[c][r], g.basis[r][c], 1e-5) << "axis " << c << " row " << r;
        }
        EXPECT_EQ(link[3][3], 1.0);
    }
    // The link's origin is the rest position times the scale; its basis is
    // the local axes, or nothing without them.
    FbxAMatrix link;
    // Cluster 0 belongs to the root, so 1 is A. Its rest position (1, 2, 3) times the scale 2
    // gives (2, 4, 6), which is exact in floating point.
    builder.skin->GetCluster(1)->GetTransformLinkMatrix(link);
    EXPECT_EQ(link[3][0], 2.0);
    EXPECT_EQ(link[3][1], 4.0);
    EXPECT_EQ(link[3][2], 6.0);
    // A rotation matrix has three ones on its diagonal only if it is the identity, so this tells
    // whether A's basis was applied.
    EXPECT_EQ(link[0][0] == 1.0 && link[1][1] == 1.0 && link[2][2] == 1.0, localAxis == 0);
}

// The two runs without local axes have no rotation, so there the order shows only as the node's
// setting. The last two runs would fail if the angles did not fit the order.
INSTANTIATE_TEST_SUITE_P(Settings, FbxSkeletonAxes,
                         ::testing::Values(std::pair(0, 0), std::pair(0, 1), std::pair(1, 0), std::pair(1, 1)));

TEST_F(FbxSkeletonBuild, FlatHierarchyTranslatesByTheRestPosition)
{
    m.Settings().parseHierarchyFlag = 1;
    m.Settings().vertexScale = 0.5;
    MMDBone& a = m.Add("A", nullptr, nullptr, btVector3(1, 2, 3));
    MMDBone& b = m.Add("B", &a, nullptr, btVector3(2, 4, -6));
    FbxNode* root = Build();

    ASSERT_NE(b.fbxNode, nullptr);
    EXPECT_EQ(b.fbxNode->GetParent(), root);
    // The translation is B's own rest position times 0.5, (2, 4, -6) to (1, 2, -3). Measured from
    // its model parent A it would be (0.5, 1, -4.5).
    EXPECT_EQ(b.fbxNode->LclTranslation.Get(), FbxDouble3(1, 2, -3));
    // The parent number follows the node tree, so it names the root although B's parent in the
    // model is A.
    EXPECT_EQ(b.parentBoneID, m.Root().exportBoneID);
}

TEST_F(FbxSkeletonBuild, NodesCarryTheirBonesAndTheParentNumbersMatchTheLayout)
{
    m.Settings().dummyCharBoneFlag = 1;
    MMDBone& a = m.Add("A");
    MMDBone& b = m.Add("B", &a);
    MMDBone& charBone = m.Generate(m.model->charBone, "Char", u"キャラ", 7);
    FbxNode* root = Build();

    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root, m.Root().fbxNode);
    EXPECT_EQ(root->GetParent(), nullptr);
    for (MMDBone* bone : {&m.Root(), &a, &b, &charBone}) {
        ASSERT_NE(bone->fbxNode, nullptr) << Label(bone);
        // The bone is stored as user data under the node's own unique ID, so the same ID is needed
        // to get it back.
        EXPECT_EQ(bone->fbxNode->GetUserDataPtr(bone->fbxNode->GetUniqueID()), bone);
        EXPECT_STREQ(bone->fbxNode->GetName(), Label(bone).c_str());
    }
    EXPECT_EQ(a.fbxNode->GetParent(), charBone.fbxNode);
    EXPECT_EQ(charBone.fbxNode->GetSkeleton()->GetSkeletonType(), FbxSkeleton::eLimbNode);

    // The numbers are copied before ComputeParentBoneIDs runs, because it works on the same field
    // of the bones.
    std::vector<i32> built;
    for (MMDBone* bone : {&m.Root(), &a, &b, &charBone})
        built.push_back(bone->parentBoneID);
    // The root has no parent and gets -1. A gets 7, the number given to the generated bone, which
    // sits between the root and A, and B keeps A as its parent.
    EXPECT_EQ(built, (std::vector<i32>{-1, 7, a.exportBoneID, m.Root().exportBoneID}));
    ComputeParentBoneIDs(*m.model, m.config);
    std::vector<i32> computed;
    for (MMDBone* bone : {&m.Root(), &a, &b, &charBone})
        computed.push_back(bone->parentBoneID);
    EXPECT_EQ(computed, built);

    // A second build into a new scene makes new nodes.
    FbxScene* second = FbxScene::Create(manager, "");
    FbxNode* old = a.fbxNode;
    builder.scene = second;
    // The mesh and skin belong to the first scene, so they are cleared and the second build makes
    // only the skeleton.
    builder.mesh = nullptr;
    builder.skin = nullptr;
    FbxNode* again = builder.CreateSkeleton();
    ASSERT_NE(again, nullptr);
    // The first scene still exists, so the old node is alive and the new one cannot have the same
    // address by chance.
    EXPECT_NE(a.fbxNode, old);
    EXPECT_EQ(a.fbxNode->GetScene(), second);
}

} // namespace
} // namespace VELMORA
