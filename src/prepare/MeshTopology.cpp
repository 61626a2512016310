/*
 * Turns the model's index array into lookup tables for the mesh split: the faces that touch a
 * vertex and the faces a material draws. Both tables are built in a constructor by the same
 * two-pass counting sort and only read afterwards, so they describe the model as it was then.
 * Material and morph numbers are checked against counts taken at construction, so the model must
 * outlive the object and its arrays must not shrink meanwhile.
 */
#include "prepare/MeshTopology.h"

#include "model/records/MMDMaterial.h"
#include "model/records/MMDModel.h"
#include "model/records/MMDMorph.h"

namespace VELMORA {

IndexedVertexFaces::IndexedVertexFaces(const MMDModel& model)
{
    const u32 vertexCount = model.positions.Count();
    const u32 faceCount = model.indices.Count() / 3;
    start_.Resize(vertexCount + 1);
    // Count each face once per distinct vertex, so a degenerate face is not
    // listed twice for the vertex it repeats.
    auto forEachDistinctCorner = [&](u32 face, auto&& visit) {
        const u32* corner = model.indices.Data() + face * 3;
        for (u32 k = 0; k < 3; ++k) {
            const u32 v = corner[k];
            // Skipping a corner beyond the vertex array keeps the write to start_[v + 1] in
            // bounds. A face 5, 5, 7 visits 5 and 7 once each.
            if (v >= vertexCount || (k > 0 && corner[0] == v) || (k > 1 && corner[1] == v))
                continue;
            visit(v);
        }
    };
    for (u32 f = 0; f < faceCount; ++f)
        forEachDistinctCorner(f, [&](u32 v) { ++start_[v + 1]; });
    // Counts become offsets. Faces (0,1,2) and (2,1,3) give counts 1, 2, 2, 1 and so offsets 0, 1,
    // 3, 5, 6.
    for (u32 v = 0; v < vertexCount; ++v)
        start_[v + 1] += start_[v];
    faces_.Resize(start_[vertexCount]);
    // The copy holds the next free place per vertex and moves forward, while start_ keeps the
    // beginnings. Faces are placed in increasing order, which gives each list the order
    // VertexFaces demands.
    Array<u32> fill(start_);
    for (u32 f = 0; f < faceCount; ++f)
        forEachDistinctCorner(f, [&](u32 v) { faces_[fill[v]++] = f; });
}

FaceList IndexedVertexFaces::FacesOf(u32 vertex) const
{
    if (vertex + 1 >= start_.Count())
        return {};
    return {faces_.Data() + start_[vertex], start_[vertex + 1] - start_[vertex]};
}

bool IsValidVertexMorph(const MMDMorph* morph)
{
    // A base morph is refused only when it also matches the model; one that differs is still
    // placed in a group.
    return morph && morph->morphType == MMDMorph::kVertex && !morph->targetIndices.Empty() &&
           !(morph->isBase && morph->baseMatchesModel);
}

MeshTopology::MeshTopology(const MMDModel& m, const VertexFaces& faces)
    : model(m),
      vertexFaces(faces),
      vertexCount(m.positions.Count()),
      faceCount(m.indices.Count() / 3),
      morphCount(m.morphs.Count()),
      materialCount(m.materials.Count()),
      boneCount(m.bones.Count())
{
    // Faces grouped by material (a counting sort), so that adding a whole
    // material costs its own faces, not the whole mesh.
    materialStart_.Resize(materialCount + 1);
    // FaceMaterial already works here because the counts it checks were set in the initializer
    // list. Faces without a valid material enter no list.
    for (u32 f = 0; f < faceCount; ++f)
        if (const i32 material = FaceMaterial(f); material >= 0)
            ++materialStart_[static_cast<u32>(material) + 1];
    for (u32 k = 0; k < materialCount; ++k)
        materialStart_[k + 1] += materialStart_[k];
    materialFaces_.Resize(materialStart_[materialCount]);
    Array<u32> fill(materialStart_);
    for (u32 f = 0; f < faceCount; ++f)
        if (const i32 material = FaceMaterial(f); material >= 0)
            materialFaces_[fill[static_cast<u32>(material)]++] = f;
}

FaceList MeshTopology::FacesOfMaterial(i32 material) const
{
    if (material < 0 || static_cast<u32>(material) >= materialCount)
        return {};
    const u32 m = static_cast<u32>(material);
    return {materialFaces_.Data() + materialStart_[m], materialStart_[m + 1] - materialStart_[m]};
}

u32 MeshTopology::Corner(u32 face, u32 corner) const { return model.indices[face * 3 + corner]; }

i32 MeshTopology::EntryMaterial(u32 entry) const
{
    // With materialOfIndex empty, every face has material -1 and all material lists are empty.
    if (entry >= model.materialOfIndex.Count())
        return -1;
    const i32 material = model.materialOfIndex[entry];
    return material >= 0 && static_cast<u32>(material) < materialCount ? material : -1;
}

const MMDMorph* MeshTopology::VertexMorph(i64 morph) const
{
    // The range is tested in 64 bits before narrowing, so a negative number cannot wrap into a
    // valid one.
    if (morph < 0 || morph >= static_cast<i64>(morphCount))
        return nullptr;
    const MMDMorph* m = model.morphs[static_cast<u32>(morph)].get();
    if (!m || m->morphType != MMDMorph::kVertex || m->targetIndices.Empty())
        return nullptr;
    return m;
}

const MMDMorph* MeshTopology::ValidVertexMorph(i64 morph) const
{
    const MMDMorph* m = VertexMorph(morph);
    return IsValidVertexMorph(m) ? m : nullptr;
}

bool MeshTopology::CastsShadow(u32 material) const
{
    const MMDMaterial* m = material < materialCount ? model.materials[material].get() : nullptr;
    // A null material or one out of range counts as casting no shadow.
    return m && m->isDrawSelfShadowMap != 0;
}

bool MeshTopology::IsTransparent(i32 material) const
{
    if (material < 0 || static_cast<u32>(material) >= materialCount)
        return false;
    const MMDMaterial* m = model.materials[static_cast<u32>(material)].get();
    return m && m->diffuse[3] < 1.0f;
}

} // namespace VELMORA
