#include "fbx/FbxDocumentBuilder.h"

#include "fbx/FbxAnimation.h"
#include "fbx/FbxBuildContext.h"
#include "fbx/FbxDeformers.h"
#include "fbx/FbxMaterial.h"
#include "fbx/FbxMesh.h"
#include "fbx/FbxNode.h"
#include "fbx/FbxScene.h"

namespace VELMORA {

namespace {

// Objects grouped by record name, groups in the order files list them
// (the SDK's: attributes and geometry before models, animation last).
class ObjectGroups {
public:
    std::vector<FbxRecord>& Group(const char* type)
    {
        for (auto& group : groups_)
            if (group.type == type)
                return group.records;
        groups_.push_back({type, {}});
        return groups_.back().records;
    }

    std::vector<FbxObjectTypeCount> Counts() const
    {
        std::vector<FbxObjectTypeCount> counts;
        for (const auto& group : groups_)
            counts.push_back({group.type, static_cast<int>(group.records.size())});
        return counts;
    }

    FbxRecord Objects()
    {
        FbxRecord objects("Objects");
        for (auto& group : groups_)
            for (FbxRecord& record : group.records)
                objects.Add(std::move(record));
        return objects;
    }

private:
    struct GroupEntry {
        std::string type;
        std::vector<FbxRecord> records;
    };
    std::vector<GroupEntry> groups_;
};

template <typename T>
bool Is(const FbxObject* object)
{
    return dynamic_cast<const T*>(object) != nullptr;
}

} // namespace

FbxDocumentBuild BuildFbxDocument(const FbxScene& scene, const std::string& documentName,
                                  const FbxWriteOptions& options)
{
    FbxBuildContext context(scene, options);
    FbxDocumentBuild build;
    FbxRecord& document = build.document;

    FbxAddHeaderRecords(context, documentName, document);
    document.Add(FbxGlobalSettingsRecord(context));
    document.Add(FbxDocumentsRecord(context));
    document.Add(FbxRecord("References"));

    // Every group exists before records go in, so the references Group hands
    // out stay valid while records are added.
    ObjectGroups groups;
    for (const char* type : {"NodeAttribute", "Geometry", "Model", "Pose", "Material", "Deformer", "Video", "Texture",
                             "AnimationStack", "AnimationLayer", "AnimationCurveNode", "AnimationCurve"})
        groups.Group(type);
    bool anyPhong = false;
    const auto written = [&context](const FbxObject* object) { return context.IsWritten(object); };

    for (const auto& owned : scene.Objects()) {
        const FbxObject* object = owned.get();
        if (!written(object))
            continue;
        if (Is<FbxSkeleton>(object))
            groups.Group("NodeAttribute").push_back(FbxNodeAttributeRecord(context, *object));
        else if (Is<FbxMesh>(object))
            groups.Group("Geometry").push_back(FbxMeshRecord(context, *object));
        else if (Is<FbxShape>(object))
            groups.Group("Geometry").push_back(FbxShapeRecord(context, *object));
        else if (Is<FbxNode>(object))
            groups.Group("Model").push_back(FbxModelRecord(context, *object));
        else if (Is<FbxSurfaceMaterial>(object)) {
            anyPhong = anyPhong || Is<FbxSurfacePhong>(object);
            groups.Group("Material").push_back(FbxMaterialRecord(context, *object));
        } else if (Is<FbxDeformer>(object) || Is<FbxSubDeformer>(object))
            groups.Group("Deformer").push_back(FbxDeformerRecord(context, *object));
        else if (Is<FbxFileTexture>(object))
            FbxAddTextureRecords(context, *object, groups.Group("Video"), groups.Group("Texture"));
        else if (Is<FbxAnimStack>(object))
            groups.Group("AnimationStack").push_back(FbxAnimationRecord(context, *object));
        else if (Is<FbxAnimLayer>(object))
            groups.Group("AnimationLayer").push_back(FbxAnimationRecord(context, *object));
        else if (Is<FbxAnimCurveNode>(object))
            groups.Group("AnimationCurveNode").push_back(FbxAnimationRecord(context, *object));
        else if (Is<FbxAnimCurve>(object))
            groups.Group("AnimationCurve").push_back(FbxAnimationRecord(context, *object));
    }
    FbxRecord pose;
    if (FbxBindPoseRecord(context, pose))
        groups.Group("Pose").push_back(std::move(pose));

    document.Add(FbxDefinitionsRecord(groups.Counts(), anyPhong));
    document.Add(groups.Objects());
    document.Add(FbxConnectionsRecord(context));
    document.Add(FbxTakesRecord(context));

    build.nonFiniteValues = context.clean.Replaced();
    build.droppedClusterEntries = context.droppedClusterEntries;
    return build;
}

} // namespace VELMORA
