/*
 * Narrows a mesh group to the faces that have at least one corner with non-linear skinning,
 * optionally grows that selection through neighbouring faces, then rebuilds the group's vertices,
 * materials and morphs from the faces left.
 */
#include "model/records/MMDModel.h"
#include "model/records/VertexSkin.h"
#include "prepare/MeshGroup.h"

namespace VELMORA {
namespace {

// SDEF and QDEF vertices need the engine's own skinning; BDEF ones do not.
bool IsLinearSkin(const MeshTopology& mesh, u32 vertex)
{
    const Array<VertexSkin>& skins = mesh.model.vertexSkins;
    // A vertex without a skin record counts as linear, so it never keeps a face by itself.
    if (vertex >= skins.Count())
        return true;
    const u32 kind = skins[vertex].boneTransform;
    return kind == VertexSkin::kBDEF1 || kind == VertexSkin::kBDEF2 || kind == VertexSkin::kBDEF4;
}

} // namespace

bool MeshGroup::SelectXDEFFaces(const MeshTopology& mesh, bool extra, bool extraAlpha)
{
    // Copied before any flag is cleared, so that growth can take back only faces this group held
    // at the start.
    const Array<u8> candidates(faces);
    for (u32 f = 0; f < faces.Count() && f < mesh.faceCount; ++f) {
        if (faces[f] && IsLinearSkin(mesh, mesh.Corner(f, 0)) && IsLinearSkin(mesh, mesh.Corner(f, 1)) &&
            IsLinearSkin(mesh, mesh.Corner(f, 2)))
            faces[f] = 0;
    }
    if (extra) {
        // Grows through shared vertices until nothing joins; every face is
        // expanded once, so the result is the closure whatever the order.
        Array<u8> expanded;
        expanded.Resize(faces.Count());
        bool added = true;
        while (added) {
            added = false;
            for (u32 f = 0; f < faces.Count() && f < mesh.faceCount; ++f) {
                if (!faces[f] || IsFlagged(expanded, f))
                    continue;
                SetFlag(expanded, f);
                const i32 material = mesh.FaceMaterial(f);
                // Without extraAlpha, only faces of transparent materials pull in neighbours;
                // either way a neighbour must have the same material.
                if (!extraAlpha && !mesh.IsTransparent(material))
                    continue;
                for (u32 k = 0; k < 3; ++k) {
                    for (u32 g : mesh.vertexFaces.FacesOf(mesh.Corner(f, k))) {
                        if (IsFlagged(candidates, g) && !faces[g] && mesh.FaceMaterial(g) == material) {
                            faces[g] = 1;
                            added = true;
                        }
                    }
                }
            }
        }
    }
    // Materials and morphs are rebuilt only when this succeeds.
    if (!VerticesFromFaces(mesh))
        return false;
    MaterialsFromFaces(mesh);
    MorphsFromFaces(mesh);
    return true;
}

} // namespace VELMORA
