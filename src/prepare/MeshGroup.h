#pragma once

#include <memory>
#include <vector>

#include "foundation/Array.h"
#include "foundation/String.h"
#include "foundation/Types.h"
#include "prepare/MeshTopology.h"

namespace VELMORA {

// A working selection of the mesh split: one flag (0 or 1) per morph,
// vertex, face and material of the model. Groups are shared while the split
// passes them between lists; the stored outcome is a MeshGroupResult copy.
class MeshGroup {
public:
    Array<u8> morphs;
    Array<u8> vertices;
    Array<u8> faces;
    Array<u8> materials;
    // Set while the group has no vertex or all its vertices lie at one point.
    u8 isNull = 1;
    // The materials whose every face AddWholeMaterials has flagged already
    // (faces are not unflagged but by the Init and Clear operations, which
    // reset this too).
    Array<u8> wholeMaterials;

    void InitEmpty(const MeshTopology& mesh);
    void InitAllFaces(const MeshTopology& mesh);
    bool HasMaterial(i64 material) const { return IsFlagged(materials, material); }
    // Morphs, vertices and faces cleared; materials kept.
    void ClearSelection();

    // Flags the corners of every flagged face; true when any face is flagged.
    bool VerticesFromFaces(const MeshTopology& mesh);
    // Flags every material owning a flagged face, materials owning the next
    // numIndex / 3 faces in file order.
    void MaterialsFromFaces(const MeshTopology& mesh);
    // Flags every valid vertex morph with a target on a flagged face.
    void MorphsFromFaces(const MeshTopology& mesh);
    // Flags every face drawn by a flagged material, with its corners.
    void AddWholeMaterials(const MeshTopology& mesh);

    // Adds a vertex morph with the faces around its targets (and with
    // `extra`, the whole materials of those faces). False, changing nothing,
    // for a morph that is not a vertex morph with targets.
    bool AddMorph(const MeshTopology& mesh, i64 morph, bool extra);
    // Whether a vertex morph touches this group: a shared vertex, a face
    // around a target, or a material of such a face. A morph whose
    // neighbourhood collapses to one point counts as related.
    bool IsMorphRelated(const MeshTopology& mesh, i64 morph) const;
    // Narrows the flagged faces to those skinned with SDEF or QDEF, grown
    // with `extra` through shared vertices within a material. True when a
    // face is left.
    bool SelectXDEFFaces(const MeshTopology& mesh, bool extra, bool extraAlpha);

    // True when some flagged vertex lies FLT_EPSILON or more (on any axis)
    // away from the first one. `walked` receives the vertices looked at.
    bool HasDistinctVertices(const MeshTopology& mesh, u32* walked = nullptr) const;
    bool HasMixedShadowCasting(const MeshTopology& mesh) const;

    // " <label> Using morph [count][i,j,...]" when any morph is flagged.
    void LogUsingMorphs(const char16_t* label) const;
    // The morphs added and removed against `reference`, over the shorter
    // length.
    void LogMorphChanges(const char16_t* label, const Array<u8>& reference) const;
};

using MeshGroupPtr = std::shared_ptr<MeshGroup>;
using MeshGroupList = std::vector<MeshGroupPtr>;

// Appends the decimal digits of `value` ("0" for 0).
void AppendDecimal(StringW& text, u32 value);

} // namespace VELMORA
