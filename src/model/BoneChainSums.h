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
// chain's sum is one prefix sum there.
//
// Built on first use. A bone added since, or one whose parent or counter
// changed behind the index's back, rebuilds it when next seen; a bone the
// tour cannot reach (a parent loop, a parent that is no bone of the model)
// has no sum here, and the caller adds its chain up itself.
class BoneChainSums {
public:
    // The chain sum of `bone` into `sum`; false when the bone has no slot.
    bool Sum(const MMDModel& model, const MMDBone& bone, u64& sum);
    // `bone`'s own counter has just grown by one.
    void Step(const MMDBone& bone);
    // `bone`'s own counter is about to go back to zero.
    void Reset(const MMDBone& bone);
    void Clear();

private:
    bool HasSlot(const MMDBone& bone) const;
    void Build(const MMDModel& model);
    void AddOverSubtree(u32 slot, u64 delta);

    std::vector<const MMDBone*> bones_;   // by slot
    std::vector<const MMDBone*> parents_; // each slot's parent when built
    std::vector<u64> counters_;           // each slot's counter as known here
    std::vector<u32> ends_;               // one past each slot's subtree
    std::vector<u64> tree_;               // Fenwick tree over slot deltas, 1-based
    const MMDBone* builtRoot_ = nullptr;
    u32 builtBoneCount_ = 0;
    bool built_ = false;
};

} // namespace VELMORA
