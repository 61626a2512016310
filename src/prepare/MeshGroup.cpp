/*
 * Works on the flags of one mesh selection: resetting them, spreading them between faces,
 * vertices, materials and morphs, and testing the result. An Init method has to size the arrays
 * first, because the loops run over the arrays' own lengths. The From methods read the flagged
 * faces and only add flags, while AddWholeMaterials goes the other way, from materials to faces
 * and vertices.
 */
#include "prepare/MeshGroup.h"

#include <cfloat>
#include <cmath>

#include "model/records/MMDMaterial.h"
#include "model/records/MMDModel.h"
#include "model/records/MMDMorph.h"

namespace VELMORA {
namespace {

// Overwrites every entry after resizing, so no flag from an earlier use survives.
void ResetFlags(Array<u8>& flags, u32 count, u8 value)
{
    flags.Clear();
    flags.Resize(count);
    for (u8& flag : flags)
        flag = value;
}

void ClearFlags(Array<u8>& flags)
{
    for (u8& flag : flags)
        flag = 0;
}

} // namespace

void MeshGroup::InitEmpty(const MeshTopology& mesh)
{
    ResetFlags(morphs, mesh.morphCount, 0);
    ResetFlags(vertices, mesh.vertexCount, 0);
    ResetFlags(faces, mesh.faceCount, 0);
    ResetFlags(materials, mesh.materialCount, 0);
    ResetFlags(wholeMaterials, mesh.materialCount, 0);
    isNull = 1;
}

// Flags the faces alone; vertices, materials and morphs stay 0 until they are derived from the
// faces.
void MeshGroup::InitAllFaces(const MeshTopology& mesh)
{
    InitEmpty(mesh);
    ResetFlags(faces, mesh.faceCount, 1);
    isNull = 0;
}

void MeshGroup::ClearSelection()
{
    ClearFlags(morphs);
    ClearFlags(vertices);
    ClearFlags(faces);
    // Has to go together with the faces: a mark left here would make AddWholeMaterials skip a
    // material whose faces were just cleared.
    ClearFlags(wholeMaterials);
    isNull = 0;
}

bool MeshGroup::VerticesFromFaces(const MeshTopology& mesh)
{
    bool any = false;
    for (u32 f = 0; f < faces.Count() && f < mesh.faceCount; ++f) {
        if (!faces[f])
            continue;
        any = true;
        for (u32 k = 0; k < 3; ++k)
            SetFlag(vertices, mesh.Corner(f, k));
    }
    return any;
}

void MeshGroup::MaterialsFromFaces(const MeshTopology& mesh)
{
    // First face of the current material. Materials own consecutive runs, so numIndex values 6 and
    // 9 give faces 0-1 to material 0 and 2-4 to material 1.
    u64 cursor = 0;
    for (u32 m = 0; m < mesh.materialCount && cursor < faces.Count(); ++m) {
        const MMDMaterial* material = mesh.model.materials[m].get();
        // A null material owns no faces and leaves the cursor where it is.
        const u64 owned = material ? material->numIndex / 3 : 0;
        const u64 end = cursor + owned < faces.Count() ? cursor + owned : faces.Count();
        for (u64 f = cursor; f < end; ++f) {
            if (faces[static_cast<u32>(f)]) {
                SetFlag(materials, m);
                break;
            }
        }
        // Moves on by the full run even after the early break, so the next material starts at its
        // own first face.
        cursor += owned;
    }
}

void MeshGroup::MorphsFromFaces(const MeshTopology& mesh)
{
    // A separate array makes the result depend on the flagged faces alone, whatever `vertices`
    // holds.
    Array<u8> onFlaggedFace;
    onFlaggedFace.Resize(mesh.vertexCount);
    for (u32 f = 0; f < faces.Count() && f < mesh.faceCount; ++f) {
        if (faces[f])
            for (u32 k = 0; k < 3; ++k)
                SetFlag(onFlaggedFace, mesh.Corner(f, k));
    }
    for (u32 i = 0; i < morphs.Count(); ++i) {
        // A morph flagged earlier stays flagged, even if none of its targets lies on a flagged
        // face.
        if (morphs[i])
            continue;
        const MMDMorph* morph = mesh.ValidVertexMorph(i);
        if (!morph)
            continue;
        for (i32 target : morph->targetIndices) {
            if (IsFlagged(onFlaggedFace, target)) {
                morphs[i] = 1;
                break;
            }
        }
    }
}

void MeshGroup::AddWholeMaterials(const MeshTopology& mesh)
{
    // Called once per morph added: only materials not yet taken whole are
    // walked, each through its own faces.
    if (wholeMaterials.Count() != materials.Count())
        ResetFlags(wholeMaterials, materials.Count(), 0);
    for (u32 m = 0; m < materials.Count(); ++m) {
        if (!materials[m] || wholeMaterials[m])
            continue;
        wholeMaterials[m] = 1;
        for (u32 f : mesh.FacesOfMaterial(static_cast<i32>(m))) {
            if (f >= faces.Count())
                continue;
            faces[f] = 1;
            for (u32 k = 0; k < 3; ++k)
                SetFlag(vertices, mesh.Corner(f, k));
        }
    }
}

bool MeshGroup::HasDistinctVertices(const MeshTopology& mesh, u32* walked) const
{
    const Array<btVector3>& positions = mesh.model.positions;
    u32 count = 0;
    const btVector3* first = nullptr;
    bool distinct = false;
    // Compares with the first flagged vertex, not pair by pair, and stops at the first one that
    // differs. `walked` is then the count up to that vertex, not the total. No vertex or a single
    // one gives false.
    for (u32 v = 0; v < vertices.Count() && v < positions.Count(); ++v) {
        if (!vertices[v])
            continue;
        ++count;
        const btVector3& p = positions[v];
        if (!first) {
            first = &p;
            continue;
        }
        if (std::fabs(p.x() - first->x()) >= FLT_EPSILON || std::fabs(p.y() - first->y()) >= FLT_EPSILON ||
            std::fabs(p.z() - first->z()) >= FLT_EPSILON) {
            distinct = true;
            break;
        }
    }
    if (walked)
        *walked = count;
    return distinct;
}

bool MeshGroup::HasMixedShadowCasting(const MeshTopology& mesh) const
{
    // Both kinds must occur among the flagged materials, so an empty or uniform selection gives
    // false.
    bool casting = false, notCasting = false;
    for (u32 m = 0; m < materials.Count(); ++m) {
        if (!materials[m])
            continue;
        if (mesh.CastsShadow(m))
            casting = true;
        else
            notCasting = true;
    }
    return casting && notCasting;
}

} // namespace VELMORA
