#pragma once

#include "foundation/Types.h"

namespace VELMORA {

class MMDBone;
class MMDModel;
class HumanoidWalks;

// The passes behind MMDBone::SetupHumanoid, one bone at a time. Each later
// pass sees the clearings the earlier bones of the same pass made.

// Pass 0: types from the bone's name (HumanoidNames.cpp).
void ClassifyBoneByName(MMDBone& bone, u32 thumbOption);

// Pass 2: a level survives only inside a complete chain of its kind, from
// level 1 above it to the kind's maximum below it (HumanoidChains.cpp).
void CheckHumanChains(HumanoidWalks& walks, MMDBone& bone);

// Pass 3: one bone per level along a chain; exact names beat prefixes and
// the upper bone wins among equals.
void RemoveChainDuplicates(HumanoidWalks& walks, MMDBone& bone);

// Pass 4: one limb per side and finger across separate chains; a limb found
// by prefix loses to one found by exact name, with everything below it.
void RemoveSeparateDuplicates(HumanoidWalks& walks, MMDBone& bone);

// Pass 2, 3 or 4 over every bone of sortedBones: through indexes when the
// parent links form trees, else bone by bone with the walks' tables made
// once for the pass; or over one bone (tables made for it alone).
void RunHumanoidChainPass(MMDModel& model, i32 pass);
void RunHumanoidChainPass(MMDBone& bone, i32 pass);

// The two ways of the whole-model pass, each on its own (the indexes give
// false, having changed nothing, when the links do not form trees).
bool RunIndexedChainPass(MMDModel& model, i32 pass);
void RunWalkedChainPass(MMDModel& model, i32 pass);

// A bone named as a thumb's first joint (左親指１ and the like), which may
// sit right on the wrist.
bool IsFirstThumbJoint(const MMDBone& bone);

} // namespace VELMORA
