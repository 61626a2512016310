/*
 * Splits the model's faces into groups and stores each group's face, vertex, material and morph
 * flags in meshGroupResults. The passes run in a fixed order: morph groups, then the XDEF group,
 * then whatever is left. The last two give up faces and morphs that groups already built hold, so
 * the order decides who keeps a shared one. On its way into the list a group may be divided by
 * bone name and by shadow casting, and is dropped if its vertices all lie at one point.
 */
#include "prepare/MeshSplit.h"

#include "config/XMLConfig.h"
#include "foundation/Log.h"
#include "model/records/MMDModel.h"
#include "model/records/MMDMorph.h"
#include "prepare/BoneNameSplit.h"
#include "prepare/MeshGroup.h"
#include "prepare/ShadowSplit.h"

namespace VELMORA {
namespace {

// Collects the groups of one run in groups_, which later passes also read to see what is taken;
// StoreResults therefore comes last. The mesh, flags and bone list are held by reference and must
// outlive the splitter.
class MeshSplitter {
public:
    MeshSplitter(const MeshTopology& mesh, const SplitMeshFlags& flags, const Array<NameEntry>& boneList)
        : mesh_(mesh), flags_(flags), boneList_(boneList) {}

    void AddMorphGroups();
    void AddXdefGroup();
    void AddUnusedGroup();
    void StoreResults(MMDModel& model) const;

private:
    void AddMeshGroupWithBoneSplit(bool atFront, const MeshGroupPtr& group);
    void AddMeshGroup(bool atFront, const MeshGroupPtr& group);
    void Insert(bool atFront, u32 frontPosition, MeshGroupPtr group);
    // Clears in `group` what the groups built so far already hold.
    void DropTakenFaces(MeshGroup& group) const;
    void DropTakenMorphs(MeshGroup& group) const;

    const MeshTopology& mesh_;
    const SplitMeshFlags& flags_;
    const Array<NameEntry>& boneList_;
    MeshGroupList groups_;
};

// One group per set of related vertex morphs (one for all of them with the
// combine switch), in the order of each set's first morph.
void MeshSplitter::AddMorphGroups()
{
    // Morphs that already belong to a set; each valid morph joins one set only, which also makes
    // the sweeps below come to an end.
    Array<u8> taken;
    taken.Resize(mesh_.morphCount);
    for (u32 i = 0; i < mesh_.morphCount; ++i) {
        if (IsFlagged(taken, i) || !mesh_.ValidVertexMorph(i))
            continue;
        SetFlag(taken, i);
        auto group = std::make_shared<MeshGroup>();
        group->InitEmpty(mesh_);
        group->AddMorph(mesh_, i, flags_.vertexMorphExtra);
        // A morph joining can relate others swept past already, so sweep
        // again until a whole sweep adds nothing.
        for (bool added = true; added;) {
            added = false;
            // Suppose morph 0 relates to 5, and 2 relates only to 5. The first sweep passes 2 and
            // takes 5; the second takes 2; the third adds nothing and ends the loop.
            for (u32 j = 0; j < mesh_.morphCount; ++j) {
                if (j == i || IsFlagged(taken, j) || !mesh_.ValidVertexMorph(j))
                    continue;
                // With the combine switch no relation is asked for, so the first sweep takes every
                // valid morph left.
                if (!flags_.vertexMorphCombine && !group->IsMorphRelated(mesh_, j))
                    continue;
                group->AddMorph(mesh_, j, flags_.vertexMorphExtra);
                SetFlag(taken, j);
                added = true;
            }
        }
        AddMeshGroupWithBoneSplit(false, group);
    }
}

// Starts from all faces, removes those of the morph groups and lets SelectXDEFFaces narrow the
// rest. With no face left, no group is added.
void MeshSplitter::AddXdefGroup()
{
    auto group = std::make_shared<MeshGroup>();
    group->InitAllFaces(mesh_);
    DropTakenFaces(*group);
    if (!group->SelectXDEFFaces(mesh_, flags_.xdefExtra, flags_.xdefExtraAlpha))
        return;
    // Copied before the drop, so the log can tell which morphs were given up to earlier groups.
    const Array<u8> touching(group->morphs);
    group->LogUsingMorphs(u"xdef");
    DropTakenMorphs(*group);
    group->LogMorphChanges(u"xdef", touching);
    // Goes to the front, ahead of the morph groups.
    AddMeshGroupWithBoneSplit(true, group);
}

// Gathers the faces no group holds. That includes faces of a group AddMeshGroup rejected, since a
// rejected group never enters groups_.
void MeshSplitter::AddUnusedGroup()
{
    auto group = std::make_shared<MeshGroup>();
    group->InitAllFaces(mesh_);
    DropTakenFaces(*group);
    if (!group->VerticesFromFaces(mesh_))
        return;
    // InitAllFaces flagged only faces, so materials and morphs have to be derived before the group
    // is handed on.
    group->MaterialsFromFaces(mesh_);
    group->MorphsFromFaces(mesh_);
    const Array<u8> touching(group->morphs);
    group->LogUsingMorphs(u"unused");
    DropTakenMorphs(*group);
    group->LogMorphChanges(u"unused", touching);
    AddMeshGroupWithBoneSplit(true, group);
}

// Copies the flags in list order and appends them, so results already in the model stay in front.
void MeshSplitter::StoreResults(MMDModel& model) const
{
    for (const MeshGroupPtr& group : groups_) {
        MeshGroupResult result;
        result.materials = group->materials;
        result.triangles = group->faces;
        result.morphs = group->morphs;
        result.vertices = group->vertices;
        model.meshGroupResults.PushBack(std::move(result));
    }
}

void MeshSplitter::AddMeshGroupWithBoneSplit(bool atFront, const MeshGroupPtr& group)
{
    if (!group)
        return;
    MeshGroupList parts;
    // When the bone-name split returns false, the group goes on whole. Otherwise each part is
    // checked by itself, and one part can be dropped without the others.
    if (!boneList_.Empty() && SplitMeshByBoneName(mesh_, *group, boneList_, parts)) {
        // At the front, handing the parts over last first leaves them at the
        // head of the list in part order.
        if (atFront) {
            for (auto part = parts.rbegin(); part != parts.rend(); ++part)
                AddMeshGroup(true, *part);
        } else {
            for (const MeshGroupPtr& part : parts)
                AddMeshGroup(false, part);
        }
        return;
    }
    AddMeshGroup(atFront, group);
}

void MeshSplitter::AddMeshGroup(bool atFront, const MeshGroupPtr& group)
{
    // A rejected group leaves its faces and morphs free for a later pass to take.
    if (!group->HasDistinctVertices(mesh_)) {
        LogPrintf(kLogConsole, "meshGroup is null");
        return;
    }
    if (flags_.noShadowCasting) {
        auto shadow = std::make_shared<MeshGroup>();
        auto noShadow = std::make_shared<MeshGroup>();
        if (SplitMeshByShadowCasting(mesh_, *group, *shadow, *noShadow)) {
            // At the front, positions 0 and 1 keep the casting half ahead of the other; position 1
            // is valid only because the first insert has just filled 0. At the back, the order of
            // the calls does the same.
            Insert(atFront, 0, shadow);
            Insert(atFront, 1, noShadow);
            return;
        }
    }
    Insert(atFront, 0, group);
}

void MeshSplitter::Insert(bool atFront, u32 frontPosition, MeshGroupPtr group)
{
    if (atFront)
        groups_.insert(groups_.begin() + frontPosition, std::move(group));
    else
        groups_.push_back(std::move(group));
}

// Clears face flags only, so callers use it before deriving anything else from the faces.
void MeshSplitter::DropTakenFaces(MeshGroup& group) const
{
    for (const MeshGroupPtr& built : groups_)
        for (u32 f = 0; f < group.faces.Count(); ++f)
            if (IsFlagged(built->faces, f))
                group.faces[f] = 0;
}

// Takes a morph away from this group when an earlier one holds it, even if its targets touch faces
// here.
void MeshSplitter::DropTakenMorphs(MeshGroup& group) const
{
    for (const MeshGroupPtr& built : groups_)
        for (u32 k = 0; k < group.morphs.Count(); ++k)
            if (IsFlagged(built->morphs, k))
                group.morphs[k] = 0;
}

} // namespace

// Turns the integer settings into switches: any value but 0 is on.
SplitMeshFlags SplitMeshFlags::From(const GlobalSettings& s)
{
    SplitMeshFlags flags;
    flags.xdef = s.splitMeshXDEFFlag != 0;
    flags.xdefExtra = s.splitMeshXDEFExtraFlag != 0;
    flags.xdefExtraAlpha = s.splitMeshXDEFExtraAlphaFlag != 0;
    flags.vertexMorph = s.splitMeshVertexMorphFlag != 0;
    flags.vertexMorphExtra = s.splitMeshVertexMorphExtraFlag != 0;
    flags.vertexMorphCombine = s.splitMeshVertexMorphCombineFlag != 0;
    flags.noShadowCasting = s.splitMeshNoShadowCastingFlag != 0;
    return flags;
}

void SplitMesh(MMDModel& model, const SplitMeshFlags& flags, const Array<NameEntry>& boneList,
               const VertexFaces& vertexFaces)
{
    const MeshTopology mesh(model, vertexFaces);
    MeshSplitter splitter(mesh, flags, boneList);
    if (flags.vertexMorph)
        splitter.AddMorphGroups();
    if (flags.xdef)
        splitter.AddXdefGroup();
    // Runs whatever the flags say, and last, because it takes every face still free. With the
    // other passes off it starts from the whole mesh.
    splitter.AddUnusedGroup();
    splitter.StoreResults(model);
}

void SplitMesh(MMDModel& model, const SplitMeshFlags& flags, const Array<NameEntry>& boneList)
{
    // Builds the vertex-to-face lookup for callers that do not bring their own; it lives until the
    // split is done.
    const IndexedVertexFaces vertexFaces(model);
    SplitMesh(model, flags, boneList, vertexFaces);
}

void RunMeshSplit(MMDModel& model, const XMLConfig& config)
{
    const GlobalSettings& s = config.globalSettings;
    if (s.splitMeshFlag == 0)
        return;
    LogPrintf(kLogConsole,
              "Split Mesh Begin(XDEF %d, XDEFEx %d, XDEFExA %d, Morph %d MorphExtra %d MorphCombine %d "
              "NoShadowCasting %d BoneName %d)",
              s.splitMeshXDEFFlag, s.splitMeshXDEFExtraFlag, s.splitMeshXDEFExtraAlphaFlag,
              s.splitMeshVertexMorphFlag, s.splitMeshVertexMorphExtraFlag, s.splitMeshVertexMorphCombineFlag,
              s.splitMeshNoShadowCastingFlag, static_cast<int>(config.splitMeshBoneList.Count()));
    SplitMesh(model, SplitMeshFlags::From(s), config.splitMeshBoneList);
    const u32 count = model.meshGroupResults.Count();
    LogPrintf(kLogConsole, "Split Mesh End(%d)", static_cast<int>(count));
    // A single group is no split, so the results are cleared and the model keeps no groups.
    if (count < 2) {
        LogPrintf(kLogConsole, "Split Mesh Disabled.");
        model.meshGroupResults.Clear();
    }
}

// Extends the stored flags to morphs appended to the model after the split. Unlike the split
// passes, it may flag one morph in several groups, since each result is tested by itself.
void AddLateMorphsToMeshGroups(MMDModel& model)
{
    const u32 morphCount = model.morphs.Count();
    for (MeshGroupResult& result : model.meshGroupResults) {
        const u32 known = result.morphs.Count();
        if (known >= morphCount)
            continue;
        result.morphs.Resize(morphCount);
        // Only the new entries are tested: with 40 flags stored and 42 morphs, these are 40 and
        // 41.
        for (u32 k = known; k < morphCount; ++k) {
            const MMDMorph* morph = model.morphs[k].get();
            if (!IsValidVertexMorph(morph))
                continue;
            for (i32 target : morph->targetIndices) {
                // One target on a vertex of the group is enough.
                if (IsFlagged(result.vertices, target)) {
                    SetFlag(result.morphs, k);
                    break;
                }
            }
        }
    }
}

} // namespace VELMORA
