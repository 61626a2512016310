#pragma once

#include <unordered_map>

#include "foundation/Array.h"
#include "foundation/Types.h"

namespace VELMORA {

class MMDBone;
class MMDModel;
struct GlobalSettings;

// The children of every bone, the root bone included, in file order: built
// in one pass, where MMDModel::GetChildBones scans all bones per lookup.
class BoneChildren {
public:
    explicit BoneChildren(const MMDModel& model);
    const Array<MMDBone*>& Of(const MMDBone* bone) const;

private:
    std::unordered_map<const MMDBone*, Array<MMDBone*>> children_;
    Array<MMDBone*> none_;
};

// The prune test of the skeleton (IsBoneNeeded) with each bone's answer
// kept: the walk asks it for every bone it reaches, and each answer may
// descend through a whole pruned subtree.
class BoneNeeds {
public:
    BoneNeeds(const MMDModel& model, const GlobalSettings& settings, const BoneChildren& children);
    bool IsNeeded(const MMDBone* bone);

private:
    bool HasOwnRole(const MMDBone& bone) const;
    // A child the humanoid chains place under its predecessor: its need
    // does not keep its parent.
    bool PlacedByChains(const MMDBone& child) const;

    const MMDModel& model_;
    const GlobalSettings& settings_;
    const BoneChildren& children_;
    std::unordered_map<const MMDBone*, bool> answers_;
};

// The nearest ancestor strictly above `bone` whose type of the kind that
// `type` selects equals t; null when none.
MMDBone* FindAncestorByType(const MMDBone* bone, i8 MMDBone::*type, i32 t);

} // namespace VELMORA
