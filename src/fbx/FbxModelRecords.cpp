#include <cstring>

#include "fbx/FbxBuildContext.h"
#include "fbx/FbxMesh.h"
#include "fbx/FbxNode.h"

namespace VELMORA {

namespace {

// Every skeleton node is written as a "LimbNode", model and attribute alike,
// as the SDK-written skeletons are: a reader that takes the type from either
// record sees the same bone. (A "Root" attribute is unknown to Assimp, and a
// "Root" model is turned into Blender's armature object instead of a bone.)
const char* SkeletonSubclass(const FbxSkeleton& skeleton)
{
    switch (skeleton.GetSkeletonType()) {
    case FbxSkeleton::eLimb: return "Limb";
    case FbxSkeleton::eEffector: return "Effector";
    case FbxSkeleton::eRoot:
    case FbxSkeleton::eLimbNode: break;
    }
    return "LimbNode";
}

const char* ModelSubclass(const FbxNode& node)
{
    const FbxNodeAttribute* attribute = node.GetNodeAttribute();
    if (const auto* skeleton = dynamic_cast<const FbxSkeleton*>(attribute))
        return SkeletonSubclass(*skeleton);
    if (dynamic_cast<const FbxMesh*>(attribute))
        return "Mesh";
    return "Null";
}

bool AlwaysWritten(const char* name)
{
    // The local transform always goes in explicitly, and InheritType because
    // the template's value (0) is not the one nodes use.
    for (const char* always : {"Lcl Translation", "Lcl Rotation", "Lcl Scaling", "InheritType"})
        if (std::strcmp(name, always) == 0)
            return true;
    return false;
}

} // namespace

FbxRecord FbxModelRecord(FbxBuildContext& context, const FbxObject& object)
{
    const auto& node = static_cast<const FbxNode&>(object);
    const FbxNodeAttribute* attribute = node.GetNodeAttribute();
    const bool hasAttribute = attribute && context.IsWritten(attribute);

    FbxRecord properties("Properties70");
    // Readers apply RotationOrder and pre/post rotations only when
    // RotationActive is set.
    FbxRecord active = FbxPRecord("RotationActive", FbxPropertyType::Bool);
    active.Value(FbxRecordValue::Int(1));
    properties.Add(std::move(active));
    if (hasAttribute) {
        FbxRecord index = FbxPRecord("DefaultAttributeIndex", FbxPropertyType::Int);
        index.Value(FbxRecordValue::Int(0));
        properties.Add(std::move(index));
    }
    for (const FbxPropertyData* property = node.FirstProperty(); property; property = property->next) {
        const FbxPropertyData& data = *property;
        if (FbxPropertyIsWritten(data) || AlwaysWritten(data.Name()))
            properties.Add(FbxPropertyRecord(data, context.clean));
    }

    const bool mesh = dynamic_cast<const FbxMesh*>(attribute) != nullptr;
    FbxRecord model("Model");
    model.Value(FbxRecordValue::Long(static_cast<i64>(context.FileId(&node))))
        .Value(FbxRecordValue::ObjectName(node.GetName(), "Model"))
        .Value(FbxRecordValue::String(ModelSubclass(node)));
    model.Add(FbxLeaf("Version", FbxRecordValue::Int(232)))
        .Add(std::move(properties))
        .Add(FbxLeaf("Shading", FbxRecordValue::Char(mesh ? 'T' : 'Y')))
        .Add(FbxLeaf("Culling", FbxRecordValue::String("CullingOff")));
    return model;
}

FbxRecord FbxNodeAttributeRecord(FbxBuildContext& context, const FbxObject& object)
{
    const auto& skeleton = static_cast<const FbxSkeleton&>(object);
    FbxRecord record("NodeAttribute");
    record.Value(FbxRecordValue::Long(static_cast<i64>(context.FileId(&skeleton))))
        .Value(FbxRecordValue::ObjectName(skeleton.GetName(), "NodeAttribute"))
        .Value(FbxRecordValue::String(SkeletonSubclass(skeleton)));
    FbxRecord properties("Properties70");
    FbxAddWrittenProperties(properties, skeleton, context.clean);
    if (!properties.children.empty())
        record.Add(std::move(properties));
    record.Add(FbxLeaf("TypeFlags", FbxRecordValue::String("Skeleton")));
    return record;
}

} // namespace VELMORA
