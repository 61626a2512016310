#pragma once

#include <vector>

#include "foundation/Types.h"

namespace VELMORA {

class MMDBone;
class MMDModel;

// The sum of the change counters along each bone's chain to the top, for
// the model's bones and its root bone, in O(log n) whatever the depth.
// Slots follow a depth-first tour of the tree, so a bone's subtree is one
// run of slots: a counter step adds over that run in a Fenwick tree and a
// chain's sum is one prefix sum there. A tree no deeper than kWalkedDepth
// keeps no index: walking a chain that short costs no more.
//
// Built on first use. A bone added since, or one whose parent or counter
// changed behind the index's back, rebuilds it when next seen; a bone the
// tour cannot reach (a parent loop, a parent that is no bone of the model)
// has no sum here, and the caller adds its chain up itself.
class BoneChainSums {
public:
    static constexpr u32 kWalkedDepth = 64;

    // True when the tree of this root and bone count is known to be shallow.
    bool KnownShallow(const MMDBone* root, u32 boneCount) const
    {
        return built_ && !deep_ && root == builtRoot_ && boneCount == builtBoneCount_;
    }
    // The chain sum of `bone` into `sum`; false when the tree is shallow or
    // the bone has no slot.
    bool Sum(const MMDModel& model, const MMDBone& bone, u64& sum);
    // `bone`'s own counter has just grown by one.
    void Step(const MMDBone& bone)
    {
        if (deep_)
            StepDeep(bone);
    }
    // `bone`'s own counter is about to go back to zero.
    void Reset(const MMDBone& bone)
    {
        if (deep_)
            ResetDeep(bone);
    }
    void Clear();

private:
    bool HasSlot(const MMDBone& bone) const;
    void Build(const MMDModel& model);
    void StepDeep(const MMDBone& bone);
    void ResetDeep(const MMDBone& bone);
    void AddOverSubtree(u32 slot, u64 delta);
    void Invalidate();

    std::vector<const MMDBone*> bones_;   // by slot
    std::vector<const MMDBone*> parents_; // each slot's parent when built
    std::vector<u64> counters_;           // each slot's counter as known here
    std::vector<u32> ends_;               // one past each slot's subtree
    std::vector<u64> tree_;               // Fenwick tree over slot deltas, 1-based
    const MMDBone* builtRoot_ = nullptr;
    u32 builtBoneCount_ = 0;
    bool built_ = false;
    bool deep_ = false; // built, and deeper than kWalkedDepth
};

} // namespace VELMORA
