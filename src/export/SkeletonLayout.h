#pragma once

#include "foundation/Array.h"

namespace VELMORA {

class MMDBone;
class MMDModel;
class XMLConfig;

// Where one bone's node goes in the exported skeleton.
struct BonePlacement {
    MMDBone* bone = nullptr;
    // The bone whose node is the parent; null for the skeleton's top node.
    MMDBone* parent = nullptr;
    // A generated bone (character, thumb base): no prune test, never the
    // skeleton's root type, and one cluster without weights.
    bool special = false;
};

// The node tree of the exported skeleton, worked out on the bones alone so
// that the FBX scene and the side files cannot disagree on it: the bones
// that get a node, pruned by IsBoneNeeded, with the humanoid bones moved
// under their humanoid predecessors and the generated bones in place.
// Placements come in the order the nodes are made: a parent before its
// children, the children of one parent in attachment order. Empty without
// a root bone.
//
// One change to the plain walk: a humanoid bone whose predecessor has no
// node yet (an upper body that is a child of the root: the root's chains run
// before the lower body gets its node) waits and is placed under the
// predecessor as soon as that node is made, first among its children;
// left without one, it is placed under the top node at the end. The plain
// walk would give it a parentless node, which readers drop while clusters
// still link it.
Array<BonePlacement> LayOutSkeleton(const MMDModel& model, const XMLConfig& configuration);

// parentBoneID of every bone, file and generated: the exportBoneID of the
// bone whose node is the parent of its node, -1 for the top node, for bones
// that get no node, and for all when createSkeletonFlag is clear. The same
// values the FBX skeleton build writes, without needing that build.
void ComputeParentBoneIDs(MMDModel& model, const XMLConfig& configuration);

} // namespace VELMORA
