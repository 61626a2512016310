/*
 * Writes a scene as a sequence of top-level records, with one FbxBuildContext shared by the
 * functions that build them. The objects are sorted into groups first, because the definitions
 * state the count of each group before the first object is written. Ids for videos and the bind
 * pose are drawn in a fixed order before that point too. The groups are then written in enum order
 * inside one open "Objects" record, followed by connections and takes. The statistics are read
 * from the context at the end.
 */
#include "fbx/FbxDocumentBuilder.h"

#include <vector>

#include "fbx/FbxAnimation.h"
#include "fbx/FbxBuildContext.h"
#include "fbx/FbxDeformers.h"
#include "fbx/FbxMaterial.h"
#include "fbx/FbxMesh.h"
#include "fbx/FbxNode.h"
#include "fbx/FbxScene.h"

namespace VELMORA {

namespace {

// Object groups in the order files list them (the SDK's: attributes and
// geometry before models, animation last).
enum Group {
    // The values index both kGroupNames and the groups array, and they set the order of writing. A
    // new group needs its name at the same position.
    kNodeAttribute,
    kGeometry,
    kModel,
    kPose,
    kMaterial,
    kDeformer,
    kVideo,
    kTexture,
    kAnimationStack,
    kAnimationLayer,
    kAnimationCurveNode,
    kAnimationCurve,
    kGroupCount,
    // Equal to the array size, so it must be filtered out before a group is used as an index.
    kNoGroup = kGroupCount,
};

const char* const kGroupNames[kGroupCount] = {
    "NodeAttribute", "Geometry", "Model",          "Pose",           "Material",           "Deformer",
    "Video",         "Texture",  "AnimationStack", "AnimationLayer", "AnimationCurveNode", "AnimationCurve"};

template <typename T>
bool Is(const FbxObject* object)
{
    // A null object gives false, as dynamic_cast passes null through.
    return dynamic_cast<const T*>(object) != nullptr;
}

// The group of a scene object's record; a texture's video is added to the
// video group by the writer.
Group GroupOf(const FbxObject* object)
{
    if (Is<FbxSkeleton>(object))
        return kNodeAttribute;
    if (Is<FbxMesh>(object) || Is<FbxShape>(object))
        return kGeometry;
    if (Is<FbxNode>(object))
        return kModel;
    if (Is<FbxSurfaceMaterial>(object))
        return kMaterial;
    // Both bases are tested because FbxSubDeformer does not derive from FbxDeformer. Skins,
    // clusters, blend shapes and channels thus share one group and one count.
    if (Is<FbxDeformer>(object) || Is<FbxSubDeformer>(object))
        return kDeformer;
    if (Is<FbxFileTexture>(object))
        return kTexture;
    if (Is<FbxAnimStack>(object))
        return kAnimationStack;
    if (Is<FbxAnimLayer>(object))
        return kAnimationLayer;
    if (Is<FbxAnimCurveNode>(object))
        return kAnimationCurveNode;
    if (Is<FbxAnimCurve>(object))
        return kAnimationCurve;
    // Objects of other types get no record and no count.
    return kNoGroup;
}

FbxRecord ObjectRecord(FbxBuildContext& context, Group group, const FbxObject& object)
{
    switch (group) {
    case kNodeAttribute: return FbxNodeAttributeRecord(context, object);
    case kGeometry:
        return Is<FbxMesh>(&object) ? FbxMeshRecord(context, object) : FbxShapeRecord(context, object);
    case kModel: return FbxModelRecord(context, object);
    case kMaterial: return FbxMaterialRecord(context, object);
    case kDeformer: return FbxDeformerRecord(context, object);
    // Reached by the four animation groups; the caller handles poses, videos and textures itself.
    default: return FbxAnimationRecord(context, object);
    }
}

} // namespace

FbxDocumentStats WriteFbxDocument(const FbxScene& scene, const std::string& documentName, FbxRecordWriter& writer,
                                  const FbxWriteOptions& options)
{
    FbxBuildContext context(scene, options);

    FbxRecord header;
    FbxAddHeaderRecords(context, documentName, header);
    // The header record is only a container: its children are written at the top level and it is
    // not written itself.
    for (FbxRecord& record : header.children)
        writer.Write(std::move(record));
    writer.Write(FbxGlobalSettingsRecord(context));
    writer.Write(FbxDocumentsRecord(context));
    writer.Write(FbxRecord("References"));

    // The written objects by group, in scene order within a group.
    std::vector<const FbxObject*> groups[kGroupCount];
    bool anyPhong = false;
    for (const auto& owned : scene.Objects()) {
        const FbxObject* object = owned.get();
        // Filtering here keeps the counts in the definitions equal to the records written later.
        if (!context.IsWritten(object))
            continue;
        const Group group = GroupOf(object);
        if (group == kNoGroup)
            continue;
        groups[group].push_back(object);
        anyPhong = anyPhong || Is<FbxSurfacePhong>(object);
    }
    // Ids of the records the writer adds follow the scene's: the videos in
    // texture order, then the bind pose.
    std::vector<u64> videoIds;
    // One video per texture, so videoIds[i] belongs to texture i in both loops below.
    videoIds.reserve(groups[kTexture].size());
    for (std::size_t i = 0; i < groups[kTexture].size(); ++i)
        videoIds.push_back(context.NewId());
    const std::vector<FbxBindPoseEntry> poseEntries = FbxBindPoseEntries(context);
    // Without pose entries no id is used up, and the 0 is never written because the pose is
    // skipped below.
    const u64 poseId = poseEntries.empty() ? 0 : context.NewId();

    std::vector<FbxObjectTypeCount> counts;
    for (int group = 0; group < kGroupCount; ++group) {
        std::size_t count = groups[group].size();
        // GroupOf never returns the pose or video group, so their lists stay empty and the counts
        // come from elsewhere. Three textures give Video 3 and Texture 3; the pose counts 1 or 0.
        if (group == kPose)
            count = poseEntries.empty() ? 0 : 1;
        else if (group == kVideo)
            count = groups[kTexture].size();
        counts.push_back({kGroupNames[group], static_cast<int>(count)});
    }
    writer.Write(FbxDefinitionsRecord(counts, anyPhong));

    // Held open until Close, so that objects can be built and written one at a time instead of
    // gathered in one large record.
    writer.Open(FbxRecord("Objects"));
    for (int group = 0; group < kGroupCount; ++group) {
        if (group == kPose) {
            if (!poseEntries.empty())
                FbxWriteBindPose(context, poseEntries, poseId, writer);
        } else if (group == kVideo) {
            for (std::size_t i = 0; i < groups[kTexture].size(); ++i)
                writer.Write(FbxVideoRecord(context, *groups[kTexture][i], videoIds[i]));
        } else if (group == kTexture) {
            // Passes the id that the video record of the same position was given, which ties the
            // two together.
            for (std::size_t i = 0; i < groups[kTexture].size(); ++i)
                writer.Write(FbxTextureRecord(context, *groups[kTexture][i], videoIds[i]));
        } else {
            for (const FbxObject* object : groups[group])
                writer.Write(ObjectRecord(context, static_cast<Group>(group), *object));
        }
    }
    writer.Close();

    FbxWriteConnections(context, writer);
    writer.Write(FbxTakesRecord(context));

    FbxDocumentStats stats;
    // Read last, because the counters grow while the records are built.
    stats.nonFiniteValues = context.clean.Replaced();
    stats.droppedClusterEntries = context.droppedClusterEntries;
    return stats;
}

} // namespace VELMORA
