/*
 * Turns the model's vertex morphs into one blend shape on an already built mesh, with a channel
 * and a sparse target shape for each morph that qualifies. The mesh is looked up by index before
 * any work and again at the end to attach the result, so meshes have to be created first. Point
 * numbers come from the same vertex flags and remap that the mesh builder uses; the two must stay
 * in step, or offsets would move the wrong points.
 */
#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "config/XMLConfig.h"
#include "export/FbxSceneBuilder.h"
#include "export/MeshSelection.h"
#include "fbx/Fbx.h"
#include "foundation/Log.h"
#include "model/records/MMDModel.h"
#include "model/records/MMDMorph.h"

namespace VELMORA {

namespace {

// A vertex morph with offsets, other than the PMD base skin that only
// repeats the model's positions.
bool IsShapeMorph(const MMDMorph* morph)
{
    return morph && morph->morphType == MMDMorph::kVertex && !morph->targetIndices.Empty()
           && !(morph->isBase && morph->baseMatchesModel);
}

// A null group stands for the whole model, where the morph's own test decides alone. With a group,
// a morph index past the end of its flags counts as not selected.
bool Qualifies(const MMDModel& model, const MeshGroupResult* group, u32 j)
{
    if (group && (j >= group->morphs.Count() || !group->morphs[j]))
        return false;
    return IsShapeMorph(model.morphs[j].get());
}

} // namespace

void FbxSceneBuilder::CreateBlendShapes(i32 i)
{
    if (!scene || !model)
        return;
    const MMDModel& m = *model;
    const MeshGroupResult* group = nullptr;
    if (!GroupAt(i, group))
        return;

    // A mesh that was not made (no vertices, or no polygons) gets no blend
    // shape: it would be left in the file without its base geometry.
    bool any = false;
    for (u32 j = 0; j < m.morphs.Count() && !any; ++j)
        any = Qualifies(m, group, j);
    if (!any || !MeshAt(i)) {
        LogPrintf(kLogConsole, "Skipped Morph. %d", i);
        return;
    }
    LogPrintf(kLogConsole, "Processing Morph. %d", i);
    FbxBlendShape* blendShape = FbxBlendShape::Create(scene, "MorphBlends");

    // Counted from vertexSkins, as the mesh builder does, so that both number the same set of
    // vertices.
    const u32 vertexCount = m.vertexSkins.Count();
    Array<u8> flags;
    Array<i32> remap;
    i32 pointCount = static_cast<i32>(vertexCount);
    if (group) {
        // Without a group, flags and remap stay empty and vertex v is control point v.
        flags = MeshVertexFlags(*group, vertexCount);
        pointCount = BuildVertexRemap(remap, flags);
    }
    const f32 scale = static_cast<f32>(configuration->globalSettings.vertexScale);

    // Every shape starts from the mesh's rest positions, held once for all
    // of them: a shape stores only the points its morph moves.
    auto rest = std::make_shared<std::vector<FbxVector4>>();
    rest->reserve(static_cast<std::size_t>(pointCount));
    // Kept vertices are appended in model order, the order of the mesh's control points: flags 1,
    // 0, 1 give point 0 from vertex 0 and point 1 from vertex 2.
    for (u32 v = 0; v < vertexCount; ++v) {
        if (group && (v >= flags.Count() || !flags[v]))
            continue;
        // A vertex without a position still adds a point, at the origin; skipping it would shift
        // the number of every later point.
        const btVector3 p = v < m.positions.Count() ? m.positions[v] : btVector3(0, 0, 0);
        rest->push_back(FbxVector4(p.x() * scale, p.y() * scale, p.z() * scale, 1.0));
    }
    const std::shared_ptr<const std::vector<FbxVector4>> sharedRest = std::move(rest);

    std::set<std::string> names;
    std::vector<std::string> repeated;
    for (u32 j = 0; j < m.morphs.Count(); ++j) {
        if (!Qualifies(m, group, j))
            continue;
        const MMDMorph& morph = *m.morphs[j];
        const char* name = morph.blendShapeName.CStr();
        // A failed insert means the name was seen before. The search keeps each such name once, so
        // three morphs of one name give a single entry in the warning.
        if (!names.insert(name).second
            && std::find(repeated.begin(), repeated.end(), std::string(name)) == repeated.end())
            repeated.emplace_back(name);
        FbxBlendShapeChannel* channel = FbxBlendShapeChannel::Create(scene, name);
        FbxShape* shape = FbxShape::Create(scene, name);
        if (!channel || !shape)
            continue;
        shape->InitSparse(sharedRest);

        const u32 offsetCount = morph.targetIndices.Count();
        u32 invalid = 0;
        // Stops at the shorter of the two arrays, so an index without an offset is ignored.
        for (u32 k = 0; k < offsetCount && k < morph.offsets.Count(); ++k) {
            const u32 v = static_cast<u32>(morph.targetIndices[k]);
            // Indices outside the model are dropped without being counted; `invalid` counts just
            // those in the model whose vertex this mesh does not hold.
            if (v >= vertexCount)
                continue;
            i32 point = static_cast<i32>(v);
            if (group) {
                point = v < remap.Count() ? remap[v] : -1;
                if (point < 0) {
                    ++invalid;
                    continue;
                }
            }
            // Offsets are relative to the rest positions and need the same scale: at scale 10, a
            // move of 0.5 is stored as 5.
            const btVector3 offset = morph.offsets[k] * scale;
            shape->AddOffsetAt(point, offset.x(), offset.y(), offset.z());
        }
        if (invalid)
            LogPrintf(kLogConsole,
                      "!!! Warning: CreateBlendShapes(): Invalid Mapped index. "
                      "meshID=%d/morphID=%u/vertexCount=%u/invalid=%u",
                      i, j, offsetCount, invalid);

        if (blendShape)
            blendShape->AddBlendShapeChannel(channel);
        // Channel weights are percentages, so the morph is fully applied at 100.
        channel->AddTargetShape(shape, 100.0);
    }

    // Readers rename channels of one name silently; say which they are.
    if (!repeated.empty()) {
        // Builds a quoted, comma-separated list: names A and B become "A", "B".
        std::string list;
        for (const std::string& name : repeated)
            list += (list.empty() ? "\"" : ", \"") + name + "\"";
        LogPrintf(kLogConsole, "[Warning] CreateBlendShapes(): meshID=%d: more than one blend shape named %s", i,
                  list.c_str());
    }

    FbxMesh* target = MeshAt(i);
    if (target && blendShape)
        target->AddDeformer(blendShape);
}

} // namespace VELMORA
