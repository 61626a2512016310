/*
 * Turns the links held by the scene's objects into the Connections record. Each written object
 * contributes the links it knows of, mostly those that end at it, and the context drops the ones
 * whose other end is not in the file. The entries are then sorted into scene order and written out
 * one by one. Connections added through ConnectAdded have to be in the context before
 * FbxWriteConnections is called, because it gathers, sorts and writes in one go.
 */
#include <algorithm>

#include "fbx/FbxAnimation.h"
#include "fbx/FbxBuildContext.h"
#include "fbx/FbxDeformers.h"
#include "fbx/FbxMaterial.h"
#include "fbx/FbxMesh.h"
#include "fbx/FbxNode.h"
#include "fbx/FbxScene.h"

namespace VELMORA {

namespace {

// The holder of the links is the destination and each linked object a source, so connections point
// from part to owner.
template <typename T>
void ConnectLinks(FbxBuildContext& context, const std::vector<FbxLink<T>>& links, const FbxObject* destination)
{
    for (const FbxLink<T>& link : links)
        context.Connect(link.order, link.object, destination);
}

void GatherObjectConnections(FbxBuildContext& context, const FbxObject& object)
{
    // The order of the tests does not matter for unrelated types, and an object that matches none,
    // such as a material, still reaches the property loop at the end.
    if (const auto* node = dynamic_cast<const FbxNode*>(&object)) {
        // The link to the parent is stated from the child's side, so a parent does not list its
        // children and no pair is gathered twice.
        if (node->GetParent())
            context.Connect(node->GetParentOrder(), node, node->GetParent());
        if (node->GetNodeAttribute())
            context.Connect(node->GetNodeAttributeOrder(), node->GetNodeAttribute(), node);
        ConnectLinks(context, node->MaterialLinks(), node);
    } else if (const auto* geometry = dynamic_cast<const FbxGeometry*>(&object)) {
        ConnectLinks(context, geometry->DeformerLinks(), geometry);
    } else if (const auto* skin = dynamic_cast<const FbxSkin*>(&object)) {
        ConnectLinks(context, skin->ClusterLinks(), skin);
    } else if (const auto* cluster = dynamic_cast<const FbxCluster*>(&object)) {
        // The bone is the source: it drives the cluster.
        if (cluster->GetLink())
            context.Connect(cluster->GetLinkOrder(), cluster->GetLink(), cluster);
    } else if (const auto* blendShape = dynamic_cast<const FbxBlendShape*>(&object)) {
        ConnectLinks(context, blendShape->ChannelLinks(), blendShape);
    } else if (const auto* channel = dynamic_cast<const FbxBlendShapeChannel*>(&object)) {
        ConnectLinks(context, channel->ShapeLinks(), channel);
    } else if (const auto* stack = dynamic_cast<const FbxAnimStack*>(&object)) {
        ConnectLinks(context, stack->LayerLinks(), stack);
    } else if (const auto* layer = dynamic_cast<const FbxAnimLayer*>(&object)) {
        ConnectLinks(context, layer->CurveNodeLinks(), layer);
    } else if (const auto* curveNode = dynamic_cast<const FbxAnimCurveNode*>(&object)) {
        const FbxProperty target = curveNode->GetTargetProperty();
        // Here the curve node is the source and the animated object the destination. A target
        // property called "Lcl Rotation" makes an entry with that name, while a curve on a channel
        // called X is later spelled "d|X".
        if (target.IsValid())
            context.Connect(curveNode->GetTargetOrder(), curveNode, target.GetFbxObject(), target.GetName());
        for (const FbxAnimCurveNode::Channel& channel : curveNode->Channels())
            for (const FbxLink<FbxAnimCurve>& curve : channel.curves)
                context.Connect(curve.order, curve.object, curveNode, channel.name.c_str(), true);
    }
    // Objects connected to properties (textures to material channels).
    for (const FbxPropertyData* property = object.FirstProperty(); property; property = property->next) {
        const FbxPropertyData& data = *property;
        // The name is passed on as a pointer, not copied, so the property has to outlive the
        // writing below.
        for (const FbxPropertyLink& source : data.Sources())
            context.Connect(source.order, source.object, &object, data.Name());
    }
}

} // namespace

void FbxWriteConnections(FbxBuildContext& context, FbxRecordWriter& writer)
{
    for (const auto& owned : context.scene.Objects())
        if (context.IsWritten(owned.get()))
            GatherObjectConnections(context, *owned);

    // In place: the sequence breaks ties as a stable sort would, without its
    // buffer of half the entries.
    std::deque<FbxConnectionEntry>& entries = context.Connections();
    // Sequences are unique, so the order is fully determined: entries with orders 7, 3, 7 and
    // sequences 0, 1, 2 come out as sequences 1, 0, 2.
    std::sort(entries.begin(), entries.end(), [](const FbxConnectionEntry& a, const FbxConnectionEntry& b) {
        return a.order != b.order ? a.order < b.order : a.sequence < b.sequence;
    });

    writer.Open(FbxRecord("Connections"));
    for (const FbxConnectionEntry& entry : entries) {
        // An empty property name is treated like a null one and gives a plain object connection; a
        // channel always names its property.
        const bool toProperty = entry.channel || (entry.property && *entry.property);
        FbxRecord c("C");
        // Three values for an object connection, a fourth with the property name for the other
        // kind.
        c.values.reserve(4);
        c.Value(FbxRecordValue::String(toProperty ? "OP" : "OO"))
            .Value(FbxRecordValue::Long(static_cast<i64>(entry.source)))
            .Value(FbxRecordValue::Long(static_cast<i64>(entry.destination)));
        if (toProperty)
            c.Value(FbxRecordValue::String(entry.channel ? "d|" + std::string(entry.property) : entry.property));
        writer.Write(std::move(c));
    }
    writer.Close();
}

} // namespace VELMORA
