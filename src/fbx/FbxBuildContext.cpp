/*
 * Settles at construction which scene objects get a record, then answers the record makers'
 * questions about ids, owners, defaults and spans. Connect filters against that decision, so the
 * entries it gathers name only objects that are in the file or the root. The owner and default
 * tables are filled in the same pass and can be searched only once Finish has sorted them. The
 * scene has to stay unchanged while a context is in use, since written_ and nextId_ are sized from
 * its state at the start.
 */
#include "fbx/FbxBuildContext.h"

#include <algorithm>
#include <cmath>

#include "fbx/FbxAnimation.h"
#include "fbx/FbxDeformers.h"
#include "fbx/FbxMaterial.h"
#include "fbx/FbxMesh.h"
#include "fbx/FbxNode.h"
#include "fbx/FbxScene.h"

namespace VELMORA {

double FbxSanitizer::operator()(double value)
{
    // False for NaN and for both infinities, so one test covers every value a file must not hold.
    if (std::isfinite(value))
        return value;
    ++replaced_;
    return 0.0;
}

float FbxSanitizer::operator()(float value)
{
    if (std::isfinite(value))
        return value;
    // The same counter as the double overload uses, so Replaced totals both kinds.
    ++replaced_;
    return 0.0f;
}

FbxBuildContext::FbxBuildContext(const FbxScene& builtScene, const FbxWriteOptions& writeOptions)
    : scene(builtScene), options(writeOptions), nextId_(builtScene.PeekNextId())
{
    // Must come last: it reads scene and options, and the lookups and Connect give wrong answers
    // until it has run.
    DecideWrittenObjects();
}

bool FbxBuildContext::IsOptedOut(const FbxObject* object) const
{
    if (!options.materials && dynamic_cast<const FbxSurfaceMaterial*>(object))
        return true;
    if (!options.textures && dynamic_cast<const FbxFileTexture*>(object))
        return true;
    // The deformer, its channels and their shapes go together; leaving out just one kind would
    // leave records with nothing to connect to.
    return !options.shapes
           && (dynamic_cast<const FbxBlendShape*>(object) || dynamic_cast<const FbxBlendShapeChannel*>(object)
               || dynamic_cast<const FbxShape*>(object));
}

bool FbxBuildContext::IsWritten(const FbxObject* object) const
{
    // The scene is compared before the id is used: ids count from 1 in a scene, so an object of
    // another scene could hit a bit that belongs to a different object here.
    if (!object || object->GetScene() != &scene)
        return false;
    const u64 id = object->GetUniqueID();
    return id < written_.size() && written_[id];
}

void FbxBuildContext::MarkWritten(const FbxObject* object)
{
    const u64 id = object->GetUniqueID();
    if (object->GetScene() != &scene || id >= written_.size())
        return;
    written_[id] = true;
}

void FbxBuildContext::DecideWrittenObjects()
{
    // Indexed directly by id. With ids 1 to 5 in use the next id is 6, which gives six slots, and
    // slot 0 stays false.
    written_.assign(scene.PeekNextId(), false);
    for (const auto& owned : scene.Objects()) {
        const FbxObject* object = owned.get();
        if (object == scene.GetRootNode() || IsOptedOut(object))
            continue;
        if (dynamic_cast<const FbxAnimCurve*>(object) || dynamic_cast<const FbxAnimCurveNode*>(object))
            continue; // decided below, from the curve nodes
        MarkWritten(object);
        // Owners are noted here because the lookups run from the part to its holder, while the
        // links run the other way. Scene order matters: Finish keeps the first entry, so a
        // deformer shared by two meshes belongs to the one met first.
        if (const auto* mesh = dynamic_cast<const FbxGeometry*>(object))
            for (const FbxLink<FbxDeformer>& deformer : mesh->DeformerLinks()) {
                skinGeometry_.Add(deformer.object, mesh);
                if (const auto* blendShape = dynamic_cast<const FbxBlendShape*>(deformer.object))
                    for (const FbxLink<FbxBlendShapeChannel>& channel : blendShape->ChannelLinks())
                        for (const FbxLink<FbxShape>& shape : channel.object->ShapeLinks())
                            shapeBase_.Add(shape.object, mesh);
            }
        if (const auto* skin = dynamic_cast<const FbxSkin*>(object))
            for (const FbxLink<FbxCluster>& cluster : skin->ClusterLinks())
                clusterSkin_.Add(cluster.object, skin);
    }
    // A curve node is written when it animates a live property on a layer
    // and at least one of its curves has keys; empty curves are left out,
    // since some readers reject animation channels without keys.
    for (const auto& owned : scene.Objects()) {
        const auto* node = dynamic_cast<const FbxAnimCurveNode*>(owned.get());
        if (!node || !node->GetLayer() || !node->GetTargetProperty().IsValid())
            continue;
        // Works curve by curve: a node with three channels of which one has a keyed curve is
        // written with that curve alone. Marking the node again for a second curve changes
        // nothing.
        for (const FbxAnimCurveNode::Channel& channel : node->Channels())
            for (const FbxLink<FbxAnimCurve>& curve : channel.curves)
                if (curve.object->KeyGetCount() > 0) {
                    MarkWritten(curve.object);
                    MarkWritten(node);
                    curveDefault_.Add(curve.object, channel.value);
                }
    }
    // Get does a binary search, so an entry added after this point, or a table left out here,
    // could be missed.
    for (ObjectTable<const FbxObject*>* table : {&shapeBase_, &skinGeometry_, &clusterSkin_})
        table->Finish();
    curveDefault_.Finish();
}

u64 FbxBuildContext::FileId(const FbxObject* object) const
{
    // Gives an id without asking whether the object is written; callers check that first.
    return object == scene.GetRootNode() ? 0 : object->GetUniqueID();
}

void FbxBuildContext::Connect(u64 order, const FbxObject* source, const FbxObject* destination, const char* property,
                              bool channel)
{
    if (!source || !destination || !IsWritten(source))
        return;
    // The root is never marked as written, so IsWritten would refuse it and top-level models would
    // lose their connection to id 0.
    if (destination == scene.GetRootNode()) {
        // Only models hang under the root.
        if (!dynamic_cast<const FbxNode*>(source))
            return;
    } else if (!IsWritten(destination)) {
        return;
    }
    // The sequence is the entry's index at the time it is added: the first entry gets 0, the next
    // 1.
    connections_.push_back(
        {order, FileId(source), FileId(destination), property, static_cast<u32>(connections_.size()), channel});
}

void FbxBuildContext::ConnectAdded(u64 source, u64 destination)
{
    // Setting the top bit puts these after any scene order below 2^63, and the counter keeps them
    // in call order: 2^63, then 2^63 + 1. Neither id is checked against written_.
    connections_.push_back(
        {(u64{1} << 63) + addedOrder_++, source, destination, nullptr, static_cast<u32>(connections_.size()), false});
}

void FbxBuildContext::StackSpan(const FbxAnimStack* stack, i64& start, i64& stop) const
{
    // A span set on the stack is taken as it is, even where the keys reach beyond it.
    if (stack->HasLocalTimeSpan()) {
        start = stack->GetLocalTimeSpan().GetStart().Get();
        stop = stack->GetLocalTimeSpan().GetStop().Get();
        return;
    }
    start = 0;
    stop = 0;
    bool any = false;
    for (const FbxLink<FbxAnimLayer>& layer : stack->LayerLinks())
        for (const FbxLink<FbxAnimCurveNode>& node : layer.object->CurveNodeLinks()) {
            if (!IsWritten(node.object))
                continue;
            for (const FbxAnimCurveNode::Channel& channel : node.object->Channels())
                for (const FbxLink<FbxAnimCurve>& curve : channel.curves) {
                    const std::vector<i64>& times = curve.object->KeyTimes();
                    if (times.empty())
                        continue;
                    // Takes the first and last key as the extremes, which needs key times in
                    // ascending order. Curves spanning 10 to 50 and 20 to 70 give 10 to 70;
                    // without the flag the initial 0 would win the minimum and give 0 to 70.
                    start = any ? std::min(start, times.front()) : times.front();
                    stop = any ? std::max(stop, times.back()) : times.back();
                    any = true;
                }
        }
}

const FbxObject* FbxBuildContext::ShapeBase(const FbxObject* shape) const
{
    return shapeBase_.Get(shape, nullptr);
}

const FbxObject* FbxBuildContext::SkinGeometry(const FbxObject* skin) const
{
    return skinGeometry_.Get(skin, nullptr);
}

bool FbxBuildContext::RestIsBase(const std::vector<FbxVector4>* rest, const FbxGeometryBase* base)
{
    if (!rest || !base)
        return false;
    // The addresses identify the pair, so a cached answer holds only while both objects stay alive
    // and their points unchanged.
    const auto key = std::make_pair(static_cast<const void*>(rest), static_cast<const void*>(base));
    const auto found = restIsBase_.find(key);
    if (found != restIsBase_.end())
        return found->second;
    // Differing counts settle the answer without reading a point. Two empty sets count as equal,
    // because the loop then never runs.
    bool same = static_cast<int>(rest->size()) == base->GetControlPointsCount();
    const FbxVector4* points = same ? base->GetControlPoints() : nullptr;
    for (std::size_t i = 0; same && i < rest->size(); ++i)
        for (int c = 0; c < 4 && same; ++c)
            same = (*rest)[i][c] == points[i][c];
    restIsBase_.emplace(key, same);
    return same;
}

double FbxBuildContext::CurveDefault(const FbxObject* curve) const
{
    // A curve without keys has no entry and gives 0.
    return curveDefault_.Get(curve, 0.0);
}

const FbxObject* FbxBuildContext::ClusterSkin(const FbxObject* cluster) const
{
    return clusterSkin_.Get(cluster, nullptr);
}

} // namespace VELMORA
