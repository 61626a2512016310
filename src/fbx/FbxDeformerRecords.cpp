/*
 * Builds the records of skins, clusters, blend shapes and their channels, and the one bind pose of
 * the document. FbxDeformerRecord chooses by the object's actual type, and every kind starts with
 * the same header. The pose is made in two steps: FbxBindPoseEntries collects nodes with pointers
 * to matrices held by the clusters, and FbxWriteBindPose reads through them, so the clusters have
 * to stay unchanged in between. Weights and matrices pass through the context's sanitizer on their
 * way into a record.
 */
#include <unordered_set>
#include <vector>

#include "fbx/FbxBuildContext.h"
#include "fbx/FbxDeformers.h"
#include "fbx/FbxMesh.h"
#include "fbx/FbxNode.h"
#include "fbx/FbxScene.h"

namespace VELMORA {

namespace {

FbxRecordValue MatrixValue(FbxBuildContext& context, const FbxAMatrix& matrix)
{
    std::vector<double> values;
    values.reserve(16);
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            values.push_back(context.clean(matrix[row][column]));
    return FbxRecordValue::Doubles(std::move(values));
}

// All four kinds are records named Deformer. The class name goes into the object name and tells
// skins and blend shapes ("Deformer") from clusters and channels ("SubDeformer"); the subclass
// names the exact kind.
FbxRecord DeformerHeader(FbxBuildContext& context, const FbxObject& deformer, const char* className,
                         const char* subclass)
{
    FbxRecord record("Deformer");
    record.Value(FbxRecordValue::Long(static_cast<i64>(context.FileId(&deformer))))
        .Value(FbxRecordValue::ObjectName(deformer.GetName(), className))
        .Value(FbxRecordValue::String(subclass));
    return record;
}

const char* SkinningTypeName(FbxSkin::EType type)
{
    switch (type) {
    case FbxSkin::eRigid: return "Rigid";
    case FbxSkin::eLinear: return "Linear";
    case FbxSkin::eDualQuaternion: return "DualQuaternion";
    case FbxSkin::eBlend: return "Blend";
    }
    // Reached only by a value outside the four listed ones. The switch has no default, so a
    // compiler can warn when an enumerator is added.
    return "Linear";
}

FbxRecord ClusterRecord(FbxBuildContext& context, const FbxCluster& cluster)
{
    // Goes from the cluster to its skin and from there to the mesh. A missing step ends in null,
    // and the check below then has no upper limit to apply.
    const auto* geometry = dynamic_cast<const FbxGeometryBase*>(context.SkinGeometry(context.ClusterSkin(&cluster)));
    std::vector<i32> indexes;
    std::vector<double> weights;
    for (int i = 0; i < cluster.GetControlPointIndicesCount(); ++i) {
        const int index = cluster.GetControlPointIndices()[i];
        // With a mesh of 8 control points, index 7 is kept while 8 and -1 are dropped.
        if (index < 0 || (geometry && index >= geometry->GetControlPointsCount())) {
            ++context.droppedClusterEntries;
            continue;
        }
        // Index and weight are added together, after the check, so the two arrays keep the same
        // length and a dropped entry takes its weight with it.
        indexes.push_back(index);
        weights.push_back(context.clean(cluster.GetControlPointWeights()[i]));
    }
    // Worked example for the conversion below: with the mesh at the origin and the bone moved by
    // (0, 10, 0) at bind time, Transform is a move by (0, -10, 0), and TransformLink stays the
    // bone's own global matrix.
    FbxAMatrix transform;
    FbxAMatrix transformLink;
    cluster.GetTransformMatrix(transform);
    cluster.GetTransformLinkMatrix(transformLink);

    FbxRecord record = DeformerHeader(context, cluster, "SubDeformer", "Cluster");
    FbxRecord userData("UserData");
    userData.Value(FbxRecordValue::String("")).Value(FbxRecordValue::String(""));
    // The interface's transform matrix is the mesh's global matrix at bind
    // time; files store it relative to the bone: inverse(link) * mesh.
    record.Add(FbxLeaf("Version", FbxRecordValue::Int(100)))
        .Add(std::move(userData))
        .Add(FbxLeaf("Indexes", FbxRecordValue::Ints(std::move(indexes))))
        .Add(FbxLeaf("Weights", FbxRecordValue::Doubles(std::move(weights))))
        .Add(FbxLeaf("Transform", MatrixValue(context, transformLink.Inverse() * transform)))
        .Add(FbxLeaf("TransformLink", MatrixValue(context, transformLink)));
    return record;
}

FbxRecord ChannelRecord(FbxBuildContext& context, const FbxBlendShapeChannel& channel)
{
    std::vector<double> fullWeights;
    // One full weight per target shape, in the channel's shape order.
    for (int i = 0; i < channel.GetTargetShapeCount(); ++i)
        fullWeights.push_back(context.clean(channel.GetTargetShapeFullWeights()[i]));
    FbxRecord properties("Properties70");
    // Takes every property without asking FbxPropertyIsWritten: the definitions have no template
    // for deformers, so a value left out here would have no stated default.
    for (const FbxPropertyData* property = channel.FirstProperty(); property; property = property->next)
        properties.Add(FbxPropertyRecord(*property, context.clean));

    FbxRecord record = DeformerHeader(context, channel, "SubDeformer", "BlendShapeChannel");
    record.Add(FbxLeaf("Version", FbxRecordValue::Int(100)))
        .Add(std::move(properties))
        .Add(FbxLeaf("DeformPercent", FbxRecordValue::Double(context.clean(channel.DeformPercent.Get()))))
        .Add(FbxLeaf("FullWeights", FbxRecordValue::Doubles(std::move(fullWeights))));
    return record;
}

} // namespace

FbxRecord FbxDeformerRecord(FbxBuildContext& context, const FbxObject& object)
{
    if (const auto* cluster = dynamic_cast<const FbxCluster*>(&object))
        return ClusterRecord(context, *cluster);
    if (const auto* channel = dynamic_cast<const FbxBlendShapeChannel*>(&object))
        return ChannelRecord(context, *channel);
    if (const auto* skin = dynamic_cast<const FbxSkin*>(&object)) {
        FbxRecord record = DeformerHeader(context, *skin, "Deformer", "Skin");
        record.Add(FbxLeaf("Version", FbxRecordValue::Int(101)))
            .Add(FbxLeaf("Link_DeformAcuracy", FbxRecordValue::Double(context.clean(skin->GetDeformAccuracy()))))
            .Add(FbxLeaf("SkinningType", FbxRecordValue::String(SkinningTypeName(skin->GetSkinningType()))));
        return record;
    }
    // Whatever is none of the three types above is written as a blend shape, so callers must pass
    // only deformers and their parts.
    FbxRecord record = DeformerHeader(context, object, "Deformer", "BlendShape");
    record.Add(FbxLeaf("Version", FbxRecordValue::Int(100)));
    return record;
}

std::vector<FbxBindPoseEntry> FbxBindPoseEntries(FbxBuildContext& context)
{
    // Every skinned mesh's node with the mesh's bind matrix, then every bone
    // with its link matrix: the same matrices the clusters carry. A node
    // keeps its first entry.
    std::vector<FbxBindPoseEntry> entries;
    std::unordered_set<const FbxNode*> seen;
    const auto add = [&](const FbxNode* node, const FbxAMatrix& matrix) {
        // The insertion comes last, so null and unwritten nodes never enter the set, and a node
        // already in it is refused. A bone shared by two meshes keeps the matrix of the mesh met
        // first.
        if (!node || !context.IsWritten(node) || !seen.insert(node).second)
            return;
        // Stores the address, so a caller must pass a matrix that lives in a cluster; a temporary
        // would be gone by the time the pose is written.
        entries.push_back({node, &matrix});
    };
    for (const auto& owned : context.scene.Objects()) {
        const auto* geometry = dynamic_cast<const FbxGeometry*>(owned.get());
        if (!geometry)
            continue;
        for (const FbxLink<FbxDeformer>& deformer : geometry->DeformerLinks()) {
            const auto* skin = dynamic_cast<const FbxSkin*>(deformer.object);
            // Other deformers fail the cast, and a skin without clusters has no matrix to offer:
            // the next step reads cluster 0.
            if (!skin || skin->GetClusterCount() == 0)
                continue;
            const FbxAMatrix& meshMatrix = skin->GetCluster(0)->TransformMatrix();
            // One geometry can hang under several nodes; each gets an entry with the same matrix,
            // taken from the first cluster.
            for (int i = 0; i < geometry->GetNodeCount(); ++i)
                add(geometry->GetNode(i), meshMatrix);
            for (const FbxLink<FbxCluster>& cluster : skin->ClusterLinks())
                add(cluster.object->GetLink(), cluster.object->TransformLinkMatrix());
        }
    }
    return entries;
}

void FbxWriteBindPose(FbxBuildContext& context, const std::vector<FbxBindPoseEntry>& entries, u64 id,
                      FbxRecordWriter& writer)
{
    FbxRecord pose("Pose");
    pose.Value(FbxRecordValue::Long(static_cast<i64>(id)))
        .Value(FbxRecordValue::ObjectName("BindPose", "Pose"))
        .Value(FbxRecordValue::String("BindPose"));
    writer.Open(pose);
    writer.Write(FbxLeaf("Type", FbxRecordValue::String("BindPose")));
    writer.Write(FbxLeaf("Version", FbxRecordValue::Int(100)));
    // Written ahead of the nodes, so it has to equal the number of PoseNode records below; the
    // loop writes exactly one for each entry.
    writer.Write(FbxLeaf("NbPoseNodes", FbxRecordValue::Int(static_cast<i32>(entries.size()))));
    for (const FbxBindPoseEntry& entry : entries) {
        FbxRecord poseNode("PoseNode");
        // Entries hold only written nodes, and the root is never one of them, so no pose node gets
        // id 0.
        poseNode.Add(FbxLeaf("Node", FbxRecordValue::Long(static_cast<i64>(context.FileId(entry.node)))))
            .Add(FbxLeaf("Matrix", MatrixValue(context, *entry.matrix)));
        writer.Write(std::move(poseNode));
    }
    writer.Close();
}

} // namespace VELMORA
