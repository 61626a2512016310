/*
 * Keeps, for deep bone trees, a Fenwick tree from which Sum reads a chain total as one prefix sum.
 * Build numbers the bones by a depth-first tour and writes each number into chainSlot, through
 * which the other methods find a bone's entry. StepDeep and ResetDeep carry single counter changes
 * into the tree; when the recorded entry no longer fits the bone they only invalidate, and the
 * next Sum rebuilds. StepDeep expects the counter to have grown already, while ResetDeep works
 * from the recorded value.
 */
#include "model/records/BoneChainSums.h"

#include <algorithm>

#include "model/records/MMDBone.h"
#include "model/records/MMDModel.h"

namespace VELMORA {

namespace {

constexpr u32 kNone = 0xFFFFFFFFu;

} // namespace

// A chainSlot may be left over from an earlier build, so the slot must also point back to this
// bone.
bool BoneChainSums::HasSlot(const MMDBone& bone) const
{
    return bone.chainSlot < bones_.size() && bones_[bone.chainSlot] == &bone;
}

bool BoneChainSums::Sum(const MMDModel& model, const MMDBone& bone, u64& sum)
{
    if (!built_ || builtRoot_ != model.rootBone.get() || builtBoneCount_ != model.bones.Count())
        Build(model);
    if (!deep_ || !HasSlot(bone))
        return false;
    // Only the bone's own entry is compared; counter changes in its ancestors must have come
    // through Step or Reset.
    if (parents_[bone.chainSlot] != bone.parent || counters_[bone.chainSlot] != bone.changeCounter) {
        Build(model);
        if (!deep_ || !HasSlot(bone))
            return false;
    }
    u64 total = 0;
    // Clears the lowest set bit each turn: slot 5 starts at i = 6 and adds tree_[6] and tree_[4].
    for (u32 i = bone.chainSlot + 1; i > 0; i -= i & (0u - i))
        total += tree_[i];
    sum = total;
    return true;
}

void BoneChainSums::StepDeep(const MMDBone& bone)
{
    if (!HasSlot(bone))
        return;
    const u32 slot = bone.chainSlot;
    // The record must be exactly one behind the bone; with any other gap, adding 1 would leave the
    // sums wrong.
    if (parents_[slot] != bone.parent || counters_[slot] + 1 != bone.changeCounter) {
        Invalidate();
        return;
    }
    counters_[slot] = bone.changeCounter;
    AddOverSubtree(slot, 1);
}

void BoneChainSums::ResetDeep(const MMDBone& bone)
{
    if (!HasSlot(bone))
        return;
    const u32 slot = bone.chainSlot;
    if (parents_[slot] != bone.parent) {
        Invalidate();
        return;
    }
    // Take back what the index holds for the bone, whatever the bone says.
    AddOverSubtree(slot, 0 - counters_[slot]);
    counters_[slot] = 0;
}

void BoneChainSums::Invalidate()
{
    built_ = false;
    deep_ = false;
}

void BoneChainSums::Clear()
{
    bones_.clear();
    parents_.clear();
    counters_.clear();
    ends_.clear();
    tree_.clear();
    builtRoot_ = nullptr;
    builtBoneCount_ = 0;
    Invalidate();
}

void BoneChainSums::AddOverSubtree(u32 slot, u64 delta)
{
    // Unsigned wrap-around: a decrease is the two's complement of its size.
    const u32 n = static_cast<u32>(bones_.size());
    // Adds at the run's start and subtracts just past its end, so only prefix sums inside the run
    // change: with n = 8, slot 2 and end 5, delta goes into entries 3, 4 and 8, then out of 6 and
    // 8.
    for (u32 i = slot + 1; i <= n; i += i & (0u - i))
        tree_[i] += delta;
    for (u32 i = ends_[slot] + 1; i <= n; i += i & (0u - i))
        tree_[i] -= delta;
}

void BoneChainSums::Build(const MMDModel& model)
{
    Clear();

    // The root bone and the model's bones, each once; until the tour
    // numbers them, chainSlot holds a bone's place in this list.
    std::vector<MMDBone*> listed;
    listed.reserve(model.bones.Count() + 1u);
    // The root may also be among the model's bones; the entry at chainSlot must be the same bone
    // to count as listed.
    auto list = [&listed](MMDBone* bone) {
        if (!bone || (bone->chainSlot < listed.size() && listed[bone->chainSlot] == bone))
            return;
        bone->chainSlot = static_cast<u32>(listed.size());
        listed.push_back(bone);
    };
    list(model.rootBone.get());
    for (const std::shared_ptr<MMDBone>& bone : model.bones)
        list(bone.get());
    const u32 n = static_cast<u32>(listed.size());

    // Children by list position, packed; a parent outside the list makes
    // the bone unreachable rather than a top.
    std::vector<u32> parentOf(n, kNone);
    // Counts go in one place up, so the running total turns them into start offsets: bones 1 and 2
    // under bone 0 give 0,2,0,0 and then 0,2,2,2.
    std::vector<u32> childStart(n + 1u, 0);
    for (u32 i = 0; i < n; ++i) {
        const MMDBone* parent = listed[i]->parent;
        if (!parent)
            continue;
        const u32 p = parent->chainSlot;
        parentOf[i] = p < n && listed[p] == parent ? p : n;
        if (parentOf[i] < n)
            ++childStart[parentOf[i] + 1];
    }
    for (u32 i = 0; i < n; ++i)
        childStart[i + 1] += childStart[i];
    std::vector<u32> children(childStart[n]);
    std::vector<u32> cursor(childStart.begin(), childStart.end() - 1);
    for (u32 i = 0; i < n; ++i)
        if (parentOf[i] < n)
            children[cursor[parentOf[i]]++] = i;

    // Depth-first tour from every top, with an explicit stack: slots in
    // visiting order, each subtree ending where its last descendant does.
    std::vector<u32> slotOf(n, kNone);
    std::vector<u32> endOf(n, kNone);
    struct Visit {
        u32 node;
        u32 next;
    };
    std::vector<Visit> stack;
    std::size_t depth = 0;
    u32 slots = 0;
    for (u32 top = 0; top < n; ++top) {
        // Bones in a parent loop have no top above them, so the tour does not meet them and their
        // slot stays kNone.
        if (parentOf[top] != kNone)
            continue;
        slotOf[top] = slots++;
        stack.push_back(Visit{top, childStart[top]});
        while (!stack.empty()) {
            Visit& visit = stack.back();
            if (visit.next == childStart[visit.node + 1]) {
                endOf[visit.node] = slots;
                stack.pop_back();
                continue;
            }
            // visit refers into the stack, so next must advance before push_back, which may move
            // the elements.
            const u32 child = children[visit.next++];
            slotOf[child] = slots++;
            stack.push_back(Visit{child, childStart[child]});
            depth = std::max(depth, stack.size());
        }
    }

    builtRoot_ = model.rootBone.get();
    builtBoneCount_ = model.bones.Count();
    built_ = true;
    // A shallow tree still counts as built, so later calls get their answer without another tour.
    if (depth <= kWalkedDepth) {
        for (MMDBone* bone : listed)
            bone->chainSlot = kNone;
        return;
    }
    deep_ = true;

    bones_.assign(slots, nullptr);
    parents_.assign(slots, nullptr);
    counters_.assign(slots, 0);
    ends_.assign(slots, 0);
    tree_.assign(slots + 1u, 0);
    for (u32 i = 0; i < n; ++i) {
        MMDBone* bone = listed[i];
        const u32 slot = slotOf[i];
        bone->chainSlot = slot;
        if (slot == kNone)
            continue;
        bones_[slot] = bone;
        parents_[slot] = bone->parent;
        counters_[slot] = bone->changeCounter;
        ends_[slot] = endOf[i];
        // Each counter over its subtree, as differences of neighbouring slots.
        tree_[slot + 1] += bone->changeCounter;
        if (endOf[i] < slots)
            tree_[endOf[i] + 1] -= bone->changeCounter;
    }
    // Differences to Fenwick sums in one sweep.
    for (u32 i = 1; i <= slots; ++i) {
        // In ascending order each entry is complete before it is passed on, as from 5 to 6 and
        // from 6 to 8.
        const u32 up = i + (i & (0u - i));
        if (up <= slots)
            tree_[up] += tree_[i];
    }
}

} // namespace VELMORA
