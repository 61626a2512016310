/*
 * Splits one mesh group into parts by matching bone names against a list of entries. One splitter
 * handles the entries in list order: it seeds a part with the faces weighted to the matched bones,
 * then grows it through morphs, materials or neighbouring faces until a pass adds nothing. Its
 * flags for taken faces, taken morphs and matched bones carry over between entries, so list order
 * decides who gets a contested face. The leftovers form one more part and must be collected after
 * the last entry has run.
 */
#include "prepare/BoneNameSplit.h"

#include "config/ConfigItems.h"
#include "foundation/Log.h"
#include "foundation/Wildcard.h"
#include "model/records/MMDBone.h"
#include "model/records/MMDModel.h"
#include "model/records/MMDMorph.h"
#include "model/records/VertexSkin.h"

namespace VELMORA {
namespace {

// The state of one split: which faces and morphs the parts have taken and
// which bones an entry has matched. Later entries see only what the earlier
// ones left.
class BoneNameSplitter {
public:
    BoneNameSplitter(const MeshTopology& mesh, const MeshGroup& group) : mesh_(mesh), group_(group)
    {
        CollectUsedBones(mesh, group, usedBones_);
        faceTaken_.Resize(mesh.faceCount);
        morphTaken_.Resize(mesh.morphCount);
        boneMatched_.Resize(mesh.boneCount);
    }

    // The part of one entry, or null when it found no distinct vertices (the
    // faces and morphs it took are given back).
    MeshGroupPtr SplitEntry(const NameEntry& entry);
    // The faces no part took, with their vertices; `anyFace` tells whether
    // there is one.
    MeshGroupPtr Rest(bool& anyFace);
    // The group's morphs that no part took.
    void LeftMorphs(Array<u8>& morphs) const
    {
        for (u32 k = 0; k < morphs.Count(); ++k)
            morphs[k] = IsFlagged(group_.morphs, k) && !IsFlagged(morphTaken_, k) ? 1 : 0;
    }

private:
    void SelectBones(const NameEntry& entry, Array<u8>& selected);
    bool AddFacesByBones(MeshGroup& part, const Array<u8>& selectedBones);
    bool TakeFacesByVertices(MeshGroup& part, const Array<u8>& selectedVertices);
    bool TakeExclusiveMorphs(MeshGroup& part);
    bool AddFacesByMorphs(MeshGroup& part);
    bool ExtendToMaterials(MeshGroup& part);
    bool ExtendByNeighbourFaces(MeshGroup& part, u32 minimum);
    bool Extend(MeshGroup& part, i32 extend);
    void TakeFace(MeshGroup& part, u32 face);
    bool Available(u32 face) const { return IsFlagged(group_.faces, face) && !IsFlagged(faceTaken_, face); }

    // Held by reference, so the mesh and the group must outlive the splitter.
    const MeshTopology& mesh_;
    const MeshGroup& group_;
    Array<u8> usedBones_;
    // These flags give a face or morph a single owner. Vertices have no such flag, so one on the
    // border between two parts belongs to both.
    Array<u8> faceTaken_;
    Array<u8> morphTaken_;
    Array<u8> boneMatched_;
};

MeshGroupPtr BoneNameSplitter::SplitEntry(const NameEntry& entry)
{
    LogPrintfW(kLogConsole, u"Split by Bone Name [%s]", entry.name.CStr());
    auto part = std::make_shared<MeshGroup>();
    part->InitEmpty(mesh_);
    // Kept for the failure path below. boneMatched_ is not saved: a bone matched here stays closed
    // to later entries even when this one yields no part.
    const Array<u8> savedFaces(faceTaken_);
    const Array<u8> savedMorphs(morphTaken_);

    Array<u8> selectedBones;
    SelectBones(entry, selectedBones);
    AddFacesByBones(*part, selectedBones);
    // Each step can feed the others: a new face may touch a new morph, whose targets pull in more
    // faces, which in turn extend the part. The loop ends because every productive pass uses up at
    // least one free face or morph and nothing is released inside it.
    for (;;) {
        const bool morphsTaken = TakeExclusiveMorphs(*part);
        const bool morphFaces = AddFacesByMorphs(*part);
        const bool extended = Extend(*part, entry.extend());
        if (!morphsTaken && !morphFaces && !extended)
            break;
    }

    // Lists the morphs that touch the part, then warns about those another
    // part already owns.
    const Array<u8> own(part->morphs);
    part->MorphsFromFaces(mesh_);
    const Array<u8> touching(part->morphs);
    part->LogUsingMorphs(u"[Bone]");
    // The recomputed flags served the log only. Left in place, they would give the part morphs
    // that another part owns.
    part->morphs = own;
    part->LogMorphChanges(u"[Bone]", touching);

    if (part->HasDistinctVertices(mesh_))
        return part;
    LogPrintfW(kLogConsole, u" Nothing Bone [%s]", entry.name.CStr());
    faceTaken_ = savedFaces;
    morphTaken_ = savedMorphs;
    return nullptr;
}

MeshGroupPtr BoneNameSplitter::Rest(bool& anyFace)
{
    auto rest = std::make_shared<MeshGroup>();
    rest->InitEmpty(mesh_);
    for (u32 f = 0; f < rest->faces.Count(); ++f)
        rest->faces[f] = Available(f) ? 1 : 0;
    anyFace = rest->VerticesFromFaces(mesh_);
    return rest;
}

void BoneNameSplitter::SelectBones(const NameEntry& entry, Array<u8>& selected)
{
    selected.Resize(mesh_.boneCount);
    for (u32 b = 0; b < mesh_.boneCount; ++b) {
        const MMDBone* bone = mesh_.model.bones[b].get();
        // The null test comes first because the matcher takes a reference. Bones that weight
        // nothing in the group are passed over, as are those matched before, so the first entry
        // that fits a bone keeps it.
        if (!bone || !IsFlagged(usedBones_, b) || IsFlagged(boneMatched_, b) || !MatchSplitMeshBone(*bone, entry))
            continue;
        LogPrintfW(kLogConsole, u" Match to [%d:%s]", static_cast<int>(b), bone->nameJp.CStr());
        SetFlag(selected, b);
        SetFlag(boneMatched_, b);
    }
}

bool BoneNameSplitter::AddFacesByBones(MeshGroup& part, const Array<u8>& selectedBones)
{
    const Array<VertexSkin>& skins = mesh_.model.vertexSkins;
    Array<u8> selected;
    selected.Resize(mesh_.vertexCount);
    for (u32 v = 0; v < selected.Count() && v < skins.Count(); ++v) {
        if (!IsFlagged(group_.vertices, v))
            continue;
        // Any share of a selected bone is enough: a vertex weighted 90 and 10 is selected even if
        // only the bone with 10 matched.
        for (u32 k = 0; k < 4; ++k)
            if (skins[v].weightPercents[k] != 0 && IsFlagged(selectedBones, skins[v].boneIndices[k]))
                selected[v] = 1;
    }
    return TakeFacesByVertices(part, selected);
}

bool BoneNameSplitter::TakeFacesByVertices(MeshGroup& part, const Array<u8>& selectedVertices)
{
    bool took = false;
    for (u32 f = 0; f < mesh_.faceCount; ++f) {
        if (!Available(f))
            continue;
        // One selected corner suffices, so a face straddling the boundary goes whole to the part
        // that asks first.
        if (IsFlagged(selectedVertices, mesh_.Corner(f, 0)) || IsFlagged(selectedVertices, mesh_.Corner(f, 1)) ||
            IsFlagged(selectedVertices, mesh_.Corner(f, 2))) {
            TakeFace(part, f);
            took = true;
        }
    }
    return took;
}

void BoneNameSplitter::TakeFace(MeshGroup& part, u32 face)
{
    SetFlag(faceTaken_, face);
    SetFlag(part.faces, face);
    for (u32 k = 0; k < 3; ++k) {
        const u32 v = mesh_.Corner(face, k);
        if (IsFlagged(group_.vertices, v))
            SetFlag(part.vertices, v);
    }
    // Extension compares free faces with these material flags, so each face taken here can widen
    // what the part may reach.
    const i32 material = mesh_.FaceMaterial(face);
    if (group_.HasMaterial(material))
        SetFlag(part.materials, material);
}

bool BoneNameSplitter::TakeExclusiveMorphs(MeshGroup& part)
{
    // The earlier flags tell the part's own morphs from new ones. Without them, a morph taken in a
    // previous pass would be found in morphTaken_ and dropped from the part that owns it.
    const Array<u8> before(part.morphs);
    part.MorphsFromFaces(mesh_);
    bool took = false;
    for (u32 k = 0; k < part.morphs.Count(); ++k) {
        if (!part.morphs[k] || IsFlagged(before, k))
            continue;
        if (IsFlagged(group_.morphs, k) && !IsFlagged(morphTaken_, k)) {
            SetFlag(morphTaken_, k);
            took = true;
        } else {
            part.morphs[k] = 0;
        }
    }
    return took;
}

bool BoneNameSplitter::AddFacesByMorphs(MeshGroup& part)
{
    Array<u8> selected;
    selected.Resize(mesh_.vertexCount);
    // Goes over all of the part's morphs on each call, not just the new ones. Faces already taken
    // are no longer available, so a repeat without new morphs takes nothing.
    for (u32 k = 0; k < part.morphs.Count(); ++k) {
        const MMDMorph* morph = part.morphs[k] ? mesh_.ValidVertexMorph(k) : nullptr;
        if (!morph)
            continue;
        for (i32 target : morph->targetIndices)
            if (IsFlagged(group_.vertices, target))
                SetFlag(selected, target);
    }
    return TakeFacesByVertices(part, selected);
}

bool BoneNameSplitter::ExtendToMaterials(MeshGroup& part)
{
    bool took = false;
    for (u32 f = 0; f < mesh_.faceCount; ++f) {
        if (Available(f) && part.HasMaterial(mesh_.FaceMaterial(f))) {
            TakeFace(part, f);
            took = true;
        }
    }
    return took;
}

bool BoneNameSplitter::ExtendByNeighbourFaces(MeshGroup& part, u32 minimum)
{
    bool tookAny = false;
    // Repeats because a taken face adds vertices that can connect a face already passed. With
    // minimum 1 and a part holding vertex 3, face 0 (4,5,6) fails at first, face 1 (3,4,5) is
    // taken, and the second pass takes face 0 through 4 and 5.
    for (bool took = true; took;) {
        took = false;
        for (u32 f = 0; f < mesh_.faceCount; ++f) {
            if (!Available(f) || !part.HasMaterial(mesh_.FaceMaterial(f)))
                continue;
            u32 shared = 0;
            for (u32 k = 0; k < 3; ++k) {
                const u32 v = mesh_.Corner(f, k);
                if (IsFlagged(part.vertices, v) && IsFlagged(group_.vertices, v))
                    ++shared;
            }
            if (shared >= minimum) {
                TakeFace(part, f);
                took = true;
            }
        }
        tookAny = tookAny || took;
    }
    return tookAny;
}

bool BoneNameSplitter::Extend(MeshGroup& part, i32 extend)
{
    // 0 takes every free face of the part's materials, connected or not; 1 and 2 are the number of
    // corners a neighbour must share; other values add nothing.
    switch (extend) {
    case 0:
        return ExtendToMaterials(part);
    case 1:
    case 2:
        return ExtendByNeighbourFaces(part, static_cast<u32>(extend));
    default:
        return false;
    }
}

} // namespace

bool MatchSplitMeshBone(const MMDBone& bone, const NameEntry& entry)
{
    const StringW& patterns = entry.name;
    const u32 length = patterns.Length();
    u32 start = 0;
    // Runs one step past the end so that the last pattern closes without a semicolon. Empty pieces
    // are skipped: "arm;;leg" tries 3 units from 0 and 3 units from 5.
    for (u32 i = 0; i <= length; ++i) {
        if (i < length && patterns[i] != u';')
            continue;
        if (i > start && MatchWildcard(bone.nameJp, patterns.View(), Range{start, static_cast<i32>(i - start)}))
            return true;
        start = i + 1;
    }
    return false;
}

void CollectUsedBones(const MeshTopology& mesh, const MeshGroup& group, Array<u8>& used)
{
    used.Clear();
    used.Resize(mesh.boneCount);
    const Array<VertexSkin>& skins = mesh.model.vertexSkins;
    for (u32 v = 0; v < group.vertices.Count() && v < skins.Count(); ++v) {
        if (!group.vertices[v])
            continue;
        // A slot with zero weight does not make its bone used, whatever index it holds.
        for (u32 k = 0; k < 4; ++k)
            if (skins[v].weightPercents[k] != 0)
                SetFlag(used, skins[v].boneIndices[k]);
    }
}

bool SplitMeshByBoneName(const MeshTopology& mesh, const MeshGroup& group, const Array<NameEntry>& list,
                         MeshGroupList& parts)
{
    parts.clear();
    if (list.Empty())
        return false;
    BoneNameSplitter splitter(mesh, group);
    for (const NameEntry& entry : list)
        if (MeshGroupPtr part = splitter.SplitEntry(entry))
            parts.push_back(std::move(part));
    if (parts.empty())
        return false;

    bool anyFace = false;
    MeshGroupPtr rest = splitter.Rest(anyFace);
    // A single part with no face left over is just the unsplit group, so it counts as no split.
    // The list is empty on every false return.
    if (!anyFace && parts.size() == 1) {
        parts.clear();
        return false;
    }
    rest->MorphsFromFaces(mesh);
    const Array<u8> touching(rest->morphs);
    rest->LogUsingMorphs(u"[Bone](Unused)");
    // Overwrites the touching morphs, which were needed for the log: the rest gets each group
    // morph that no part took, even one that touches none of its faces.
    splitter.LeftMorphs(rest->morphs);
    rest->LogMorphChanges(u"[Bone](Unused)", touching);
    rest->MaterialsFromFaces(mesh);
    // The rest goes in front of the named parts, which keep list order. Without distinct vertices
    // it is dropped, and the split then stands only if at least two parts remain.
    if (rest->HasDistinctVertices(mesh)) {
        parts.insert(parts.begin(), std::move(rest));
        return true;
    }
    if (parts.size() >= 2)
        return true;
    parts.clear();
    return false;
}

} // namespace VELMORA
