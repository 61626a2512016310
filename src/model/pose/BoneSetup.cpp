/*
 * Prepares a model's bones for evaluation once they are read. CheckBoneReferences reports bad
 * indices and cuts loops in the parent and inheritance links, so that walks along them end. A sort
 * then fills sortedBones, by file order for PMD or by evaluation order for PMX. CollectIKChains
 * and FinishBoneOrder both read sortedBones and therefore come after the sort.
 */
#include "model/pose/BoneSetup.h"

#include <algorithm>
#include <vector>

#include "foundation/Log.h"
#include "model/records/MMDBone.h"
#include "model/records/MMDModel.h"

namespace VELMORA {

namespace {

// The position of `bone` in the model's list, or -1 for a bone outside it
// (the root, generated bones).
i32 PositionOf(const MMDModel& model, const MMDBone* bone)
{
    // The cast turns a negative index into a huge one, so a single comparison rejects both ends of
    // the range.
    if (!bone || static_cast<u32>(bone->index) >= model.bones.Count())
        return -1;
    return model.bones[static_cast<u32>(bone->index)].get() == bone ? bone->index : -1;
}

// Follows `next` from every bone and cuts the link that closes a cycle.
// Each bone is visited once, so the pass is linear in the bone count.
template <typename Next, typename Cut>
u32 CutCycles(MMDModel& model, Next next, Cut cut)
{
    // kOnPath marks bones of the current walk only. Meeting one means a cycle, while meeting a
    // kDone bone means the rest was already checked.
    enum : u8 { kUnseen, kOnPath, kDone };
    const u32 count = model.bones.Count();
    std::vector<u8> state(count, kUnseen);
    std::vector<i32> path;
    u32 cuts = 0;
    for (u32 start = 0; start < count; ++start) {
        path.clear();
        i32 current = static_cast<i32>(start);
        while (current >= 0 && state[current] == kUnseen) {
            state[current] = kOnPath;
            path.push_back(current);
            MMDBone& bone = *model.bones[static_cast<u32>(current)];
            const i32 following = PositionOf(model, next(bone));
            // With links 0 to 1, 1 to 2 and 2 to 0, the walk from 0 reaches 2, finds 0 on the path
            // and cuts the link of bone 2. A bone linked to itself is cut the same way.
            if (following >= 0 && state[following] == kOnPath) {
                cut(bone);
                ++cuts;
                break;
            }
            current = following;
        }
        for (i32 visited : path)
            state[visited] = kDone;
    }
    return cuts;
}

} // namespace

u32 CutBoneLoops(MMDModel& model)
{
    MMDBone* root = model.rootBone.get();
    return CutCycles(
        model, [](MMDBone& bone) { return bone.parent; },
        [root](MMDBone& bone) {
            LogPrintfW(kLogConsole, u"Warning: Bone(%s) closes a parent loop; it now hangs under the root.",
                       bone.nameJp.CStr());
            bone.originalParentBoneID = -1;
            bone.parent = root;
            bone.hasRootParent = root ? 1 : 0;
        });
}

static u32 CutInheritanceLoops(MMDModel& model)
{
    return CutCycles(
        model, [](MMDBone& bone) { return bone.inherenceParentBone; },
        [](MMDBone& bone) {
            LogPrintfW(kLogConsole, u"Warning: Bone(%s) closes an inheritance loop; it now inherits nothing.",
                       bone.nameJp.CStr());
            bone.inherenceParentBoneID = -1;
            bone.inherenceParentBone = nullptr;
        });
}

void CheckBoneReferences(MMDModel& model)
{
    u32 parentFaults = 0;
    u32 tailFaults = 0;
    for (const auto& bone : model.bones) {
        if (bone->readFaults & kFaultParentIndex)
            ++parentFaults;
        if (bone->readFaults & kFaultTailIndex)
            ++tailFaults;
        // Clearing the faults keeps a second call from reporting them again.
        bone->readFaults = 0;
    }
    if (parentFaults)
        LogPrintf(kLogConsole, "Warning: MMDImporter: out-of-range parent index in %u bone(s); they hang under the root.",
                  parentFaults);
    if (tailFaults)
        LogPrintf(kLogConsole, "Warning: MMDImporter: out-of-range tail index in %u bone(s); they have no tail bone.",
                  tailFaults);
    CutBoneLoops(model);
    CutInheritanceLoops(model);
}

// Orders by physics pass first, then layer, then index. A bone on layer 5 before physics thus
// precedes one on layer 0 after physics, and two bones on the same layer and pass keep their index
// order.
bool BoneEvaluatesBefore(const MMDBone& a, const MMDBone& b)
{
    const bool aAfter = (a.flags & kBoneTransformAfterPhysics) != 0;
    const bool bAfter = (b.flags & kBoneTransformAfterPhysics) != 0;
    if (aAfter != bAfter)
        return bAfter;
    if (a.transformLayerID != b.transformLayerID)
        return a.transformLayerID < b.transformLayerID;
    return a.index < b.index;
}

void SortBonesPMD(MMDModel& model)
{
    model.sortedBones = model.bones;
}

void SortBonesPMX(MMDModel& model)
{
    model.sortedBones = model.bones;
    std::stable_sort(model.sortedBones.begin(), model.sortedBones.end(),
                     [](const std::shared_ptr<MMDBone>& a, const std::shared_ptr<MMDBone>& b) {
                         return BoneEvaluatesBefore(*a, *b);
                     });
}

// Chains are appended in sorted bone order, and iks is not cleared first.
void CollectIKChains(MMDModel& model)
{
    for (const auto& bone : model.sortedBones)
        if (bone->ik)
            model.iks.PushBack(bone->ik);
}

// One sweep over the vertices instead of one per bone; counts exactly what
// MMDBone::CountWeightedVertices counts, since a bone's index is its place.
static void CountAllWeightedVertices(MMDModel& model)
{
    const u32 count = model.bones.Count();
    for (const auto& bone : model.bones)
        bone->weightedVertexCount = 0;
    // Counts influences with a positive weight: a vertex naming the same bone in two such slots
    // adds two. The unsigned cast skips negative indices.
    for (const VertexSkin& skin : model.vertexSkins)
        for (u32 k = 0; k < 4; ++k)
            if (static_cast<u32>(skin.boneIndices[k]) < count && skin.weights[k] > 0)
                ++model.bones[static_cast<u32>(skin.boneIndices[k])]->weightedVertexCount;
}

void FinishBoneOrder(MMDModel& model)
{
    // The single sweep uses a skin's bone index as a place in the list, which holds only if each
    // bone's index equals its position. Otherwise every bone counts its own vertices.
    bool indexIsPlace = true;
    for (u32 i = 0; i < model.bones.Count(); ++i)
        indexIsPlace = indexIsPlace && model.bones[i]->index == static_cast<i32>(i);
    for (u32 i = 0; i < model.sortedBones.Count(); ++i) {
        MMDBone& bone = *model.sortedBones[i];
        bone.originalSortedBoneID = static_cast<i32>(i);
        bone.ComputeOffset();
        if (!indexIsPlace)
            bone.CountWeightedVertices();
    }
    if (indexIsPlace)
        CountAllWeightedVertices(model);
}

} // namespace VELMORA
