/*
 * Empties a model in a fixed order and answers searches over its bones and morphs. Clear, which
 * the destructor also runs, releases the records before the objects they depend on. The searches
 * walk a list through FirstMatch, and the name searches that accept looser matches repeat that
 * walk once per Match kind, strictest first. Lookups hand out shared pointers and return an empty
 * one when nothing fits.
 */
#include "model/records/MMDModel.h"

#include "model/records/MMDBone.h"
#include "model/records/MMDMorph.h"

namespace VELMORA {

namespace {

// The lookups' passes over one name.
enum class Match { kEqual, kBeginsWith, kContains };

bool NameMatches(const StringW& name, const StringW& query, Match match)
{
    switch (match) {
    case Match::kEqual:
        return name.EqualsRange(query);
    case Match::kBeginsWith:
        return EqualsNameView(name, query);
    case Match::kContains:
        return name.Find(query) >= 0;
    }
    return false;
}

// List order decides between several matches. Empty entries are skipped before accept sees them,
// so the tests passed in may use the record without a null check.
template <typename Record, typename Accept>
std::shared_ptr<Record> FirstMatch(const Array<std::shared_ptr<Record>>& list, Accept accept)
{
    for (const std::shared_ptr<Record>& record : list)
        if (record && accept(*record))
            return record;
    return {};
}

// The order is the ranking. Each pass covers the whole list before a looser one starts, so for
// "arm" a bone "arm" wins over an earlier "forearm".
constexpr Match kAllPasses[] = {Match::kEqual, Match::kBeginsWith, Match::kContains};

} // namespace

MMDModel::MMDModel() = default;

// Members would otherwise go in reverse order of declaration; calling Clear ties the teardown to
// the order written there.
MMDModel::~MMDModel()
{
    Clear();
}

// A record someone still holds through a shared pointer survives this call, but its plain pointers
// to the model's other records may then point at nothing.
void MMDModel::Clear()
{
    // Reverse order of the lists: joints hold bodies' constraints and go
    // first, and every record goes while the physics world it may still be
    // registered in is alive.
    toonTextures.Release();
    textures.Release();
    joints.Release();
    dynamicRigidBodies.Release();
    rigidBodies.Release();
    displayFrames.Release();
    morphs.Release();
    iks.Release();
    sortedBones.Release();
    chainSums.Clear();
    bones.Release();
    materials.Release();
    // Listed bones point at these with plain pointers, so they outlive the lists.
    baseMorph.reset();
    leftThumb0MBone.reset();
    rightThumb0MBone.reset();
    charBone.reset();
    rootBone.reset();
    // Released after the materials and both texture lists, the records that refer to its entries.
    textureStore.reset();

    positions.Release();
    normals.Release();
    tangents.Release();
    binormals.Release();
    uvs.Release();
    for (Array<btVector4>& set : additionalUVs)
        set.Release();
    vertexSkins.Release();
    indices.Release();
    materialOfIndex.Release();
    meshGroupResults.Release();
    readWhole = 0;

    filePath = StringW();
    folderPath = StringW();
    modelNameJp = StringW();
    modelNameEn = StringW();
    commentJp = StringW();
    commentEn = StringW();

    fileType = 0;
    fileVersion = 0;
    for (u8& b : pmxGlobals)
        b = 0;
    ikEnabled = 0;
    pmdAfterIKPass = 0;
    pmxAfterPhysicsPass = 0;
    ikLoopMinIterations = 0;
    physicsEnabled = 0;
    changeCounter = 0;
    boundingBoxMin = btVector3(0, 0, 0);
    boundingBoxMax = btVector3(0, 0, 0);
    boundingBoxSize = btVector3(0, 0, 0);

    physicsWorld.reset();
}

// Compares the index stored in the bone, not its position in the list, so it stays right if the
// two differ, at the cost of a walk through the bones.
std::shared_ptr<MMDBone> MMDModel::FindBoneByIndex(i32 index) const
{
    return FirstMatch(bones, [&](const MMDBone& bone) { return bone.index == index; });
}

std::shared_ptr<MMDBone> MMDModel::FindBoneByNode(const FbxNode* node) const
{
    // A bone that was never exported has no node; a null handle names none.
    if (!node)
        return {};
    return FirstMatch(bones, [&](const MMDBone& bone) { return bone.fbxNode == node; });
}

// Exact names only; FindBone is the variant that can fall back to a looser match.
std::shared_ptr<MMDBone> MMDModel::FindBoneByName(const StringW& name) const
{
    return FirstMatch(bones, [&](const MMDBone& bone) { return bone.nameJp.EqualsRange(name); });
}

// allowPrefix adds a second pass and never changes the first: an exact name is returned whether it
// is set or not.
std::shared_ptr<MMDBone> MMDModel::FindBone(const StringW& name, u8 allowPrefix) const
{
    for (Match match : {Match::kEqual, Match::kBeginsWith}) {
        if (match == Match::kBeginsWith && !allowPrefix)
            break;
        if (auto bone = FirstMatch(bones, [&](const MMDBone& b) { return NameMatches(b.nameJp, name, match); }))
            return bone;
    }
    return {};
}

std::shared_ptr<MMDMorph> MMDModel::FindMorph(const StringW& name, u8 allowPrefix) const
{
    for (Match match : {Match::kEqual, Match::kBeginsWith}) {
        if (match == Match::kBeginsWith && !allowPrefix)
            break;
        if (auto morph = FirstMatch(morphs, [&](const MMDMorph& m) { return NameMatches(m.nameJp, name, match); }))
            return morph;
    }
    return {};
}

// Searches sortedBones rather than bones, so it finds nothing until that list is filled. Unlike
// FindBone it goes on to names that merely contain the query.
std::shared_ptr<MMDBone> MMDModel::FindSortedBoneByName(const StringW& name) const
{
    for (Match match : kAllPasses)
        if (auto bone = FirstMatch(sortedBones, [&](const MMDBone& b) { return NameMatches(b.nameJp, name, match); }))
            return bone;
    return {};
}

// Both names rank equally within a pass, where the earlier bone wins. An exact match of the second
// name still beats a partial match of the first.
std::shared_ptr<MMDBone> MMDModel::FindSortedBoneByNames(const StringW& first, const StringW& second) const
{
    for (Match match : kAllPasses) {
        auto bone = FirstMatch(sortedBones, [&](const MMDBone& b) {
            return NameMatches(b.nameJp, first, match) || NameMatches(b.nameJp, second, match);
        });
        if (bone)
            return bone;
    }
    return {};
}

std::shared_ptr<MMDBone> MMDModel::FindSortedHandBoneByName(i32 handType, const StringW& name) const
{
    for (Match match : kAllPasses) {
        auto bone = FirstMatch(sortedBones, [&](const MMDBone& b) {
            // The type is required in every pass, so an exact name of another hand type loses to a
            // partial match of the right one. Either the current or the saved type may fit.
            return (b.handBoneType == handType || b.savedHandBoneType == handType) &&
                   NameMatches(b.nameJp, name, match);
        });
        if (bone)
            return bone;
    }
    return {};
}

// Direct children only, in list order. The output is emptied first, even for a null bone, so
// results of an earlier call never remain.
void MMDModel::GetChildBones(const MMDBone* bone, Array<std::shared_ptr<MMDBone>>& out) const
{
    out.Clear();
    if (!bone)
        return;
    for (const std::shared_ptr<MMDBone>& child : bones)
        if (child && child->parent == bone)
            out.PushBack(child);
}

// The walk starts at the bone itself, so a bone counts as its own ancestor. A null on either side
// gives false.
bool MMDModel::IsAncestorBone(const MMDBone* ancestor, const MMDBone* bone) const
{
    // The readers cut parent loops; the bound keeps a walk finite even so.
    // A chain holds each listed bone at most once, plus the root and the
    // generated bones, which live outside the list.
    u64 steps = static_cast<u64>(bones.Count()) + 4;
    for (const MMDBone* b = bone; b && steps > 0; b = b->parent, --steps)
        if (b == ancestor)
            return true;
    return false;
}

} // namespace VELMORA
