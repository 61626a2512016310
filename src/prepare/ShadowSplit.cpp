/*
 * Divides one mesh group into a shadow-casting and a non-casting part while keeping morphs from
 * spanning both. Materials are assigned first; faces and vertices follow from the materials, and
 * morphs from the faces. If a morph touches both parts, its non-casting materials are moved over
 * and the faces and morphs are worked out once more from the changed materials. All steps write
 * directly into the two output groups, so a failure midway leaves them partly filled.
 */
#include "prepare/ShadowSplit.h"

#include "foundation/Log.h"
#include "model/records/MMDModel.h"
#include "model/records/MMDMorph.h"

namespace VELMORA {
namespace {

// Each selected material goes to exactly one part, which the face split relies on when it looks up
// the owner of an entry.
void SplitMaterialsByShadow(const MeshTopology& mesh, const MeshGroup& group, MeshGroup& shadow,
                            MeshGroup& noShadow)
{
    for (u32 m = 0; m < group.materials.Count(); ++m) {
        if (!group.materials[m])
            continue;
        SetFlag(mesh.CastsShadow(m) ? shadow.materials : noShadow.materials, m);
    }
}

// Each index entry of the group's faces goes, with its face and vertex, to
// the part holding the entry's material. A face whose entries fall under
// two materials therefore lands in both parts.
void SplitFacesByMaterial(const MeshTopology& mesh, const MeshGroup& group, MeshGroup& shadow, MeshGroup& noShadow)
{
    for (u32 f = 0; f < group.faces.Count() && f < mesh.faceCount; ++f) {
        if (!group.faces[f])
            continue;
        for (u32 k = 0; k < 3; ++k) {
            // Entries are numbered three per face, so corner 2 of face 5 is entry 17. An entry
            // whose material is in neither part is skipped.
            const i32 material = mesh.EntryMaterial(f * 3 + k);
            MeshGroup* part = shadow.HasMaterial(material)     ? &shadow
                              : noShadow.HasMaterial(material) ? &noShadow
                                                               : nullptr;
            if (!part)
                continue;
            SetFlag(part->faces, f);
            SetFlag(part->vertices, mesh.Corner(f, k));
        }
    }
}

// Reports every shared face instead of stopping at the first. A face with corner materials 0, 0, 1
// is shared when only material 0 casts shadows.
bool CheckFaceOverlap(const MeshGroup& group, const MeshGroup& shadow, const MeshGroup& noShadow)
{
    bool clean = true;
    for (u32 f = 0; f < group.faces.Count(); ++f) {
        if (group.faces[f] && IsFlagged(shadow.faces, f) && IsFlagged(noShadow.faces, f)) {
            LogPrintf(kLogConsole, "[Error] Overwrapped FaceID %d", static_cast<int>(f));
            clean = false;
        }
    }
    return clean;
}

void RestrictMorphs(const MeshTopology& mesh, MeshGroup& part, const char16_t* label, const MeshGroup& group)
{
    part.MorphsFromFaces(mesh);
    // Taken before the loop clears the morphs the source group does not have, so that the log call
    // gets the flags from before and after.
    const Array<u8> touching(part.morphs);
    for (u32 k = 0; k < part.morphs.Count(); ++k)
        if (!IsFlagged(group.morphs, k))
            part.morphs[k] = 0;
    part.LogMorphChanges(label, touching);
}

bool InBoth(const MeshGroup& shadow, const MeshGroup& noShadow, u32 morph)
{
    return IsFlagged(shadow.morphs, morph) && IsFlagged(noShadow.morphs, morph);
}

// Moves every non-casting material under a target vertex of the morph to
// the casting part. False when the morph is not a valid vertex morph.
bool ForceMorphToShadow(const MeshTopology& mesh, u32 morph, MeshGroup& shadow, MeshGroup& noShadow)
{
    const MMDMorph* m = mesh.ValidVertexMorph(morph);
    if (!m)
        return false;
    for (i32 target : m->targetIndices) {
        // Negative targets are dropped before the cast, which would turn them into huge vertex
        // numbers.
        if (target < 0)
            continue;
        const u32 v = static_cast<u32>(target);
        for (u32 f : mesh.vertexFaces.FacesOf(v)) {
            for (u32 k = 0; k < 3; ++k) {
                const i32 material = mesh.EntryMaterial(f * 3 + k);
                // Only corners at the target vertex count, since other corners of the face may use
                // materials the morph does not touch. Once moved, a material is no longer in
                // noShadow, so it is moved and logged only once.
                if (mesh.Corner(f, k) != v || !noShadow.HasMaterial(material))
                    continue;
                SetFlag(noShadow.materials, material, 0);
                SetFlag(shadow.materials, material);
                LogPrintf(kLogConsole, "Forcing NoShadowCasting to ShadowCasting MorphID %d MaterialID %d",
                          static_cast<int>(morph), static_cast<int>(material));
            }
        }
    }
    return true;
}

} // namespace

bool SplitMeshByShadowCasting(const MeshTopology& mesh, const MeshGroup& group, MeshGroup& shadow,
                              MeshGroup& noShadow)
{
    // Returns before InitEmpty, so a group that does not mix leaves both outputs untouched.
    if (!group.HasMixedShadowCasting(mesh))
        return false;
    shadow.InitEmpty(mesh);
    noShadow.InitEmpty(mesh);
    SplitMaterialsByShadow(mesh, group, shadow, noShadow);
    SplitFacesByMaterial(mesh, group, shadow, noShadow);
    if (!CheckFaceOverlap(group, shadow, noShadow))
        return false;
    RestrictMorphs(mesh, shadow, u"ShadowCasting", group);
    RestrictMorphs(mesh, noShadow, u"NoShadowCasting", group);

    // ForceMorphToShadow changes only material flags, so this loop tests every morph against the
    // first split, however many materials have already moved.
    bool spanning = false;
    for (u32 k = 0; k < mesh.morphCount; ++k) {
        if (!InBoth(shadow, noShadow, k))
            continue;
        spanning = true;
        if (!ForceMorphToShadow(mesh, k, shadow, noShadow))
            return false;
    }
    if (spanning) {
        // The faces, vertices and morphs still reflect the old material assignment, and
        // SplitFacesByMaterial only sets flags, so stale ones must be cleared first.
        noShadow.ClearSelection();
        shadow.ClearSelection();
        SplitFacesByMaterial(mesh, group, shadow, noShadow);
        if (!CheckFaceOverlap(group, shadow, noShadow))
            return false;
        RestrictMorphs(mesh, shadow, u"ShadowCasting", group);
        RestrictMorphs(mesh, noShadow, u"NoShadowasting", group);
        // Moving materials can make another morph span the parts. If morph 1 uses non-casting
        // materials 2 and 3 and morph 0 pulls material 2 across, morph 1 now touches both; the
        // split is then given up, not repeated.
        bool overlapped = false;
        for (u32 k = 0; k < mesh.morphCount; ++k) {
            if (InBoth(shadow, noShadow, k)) {
                LogPrintf(kLogConsole, "[Error] Overlapped MorphID %d", static_cast<int>(k));
                overlapped = true;
            }
        }
        if (overlapped)
            return false;
    }
    return shadow.HasDistinctVertices(mesh) && noShadow.HasDistinctVertices(mesh);
}

} // namespace VELMORA
