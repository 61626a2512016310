#pragma once

#include "foundation/Types.h"

namespace VELMORA {

class MMDBone;
class MMDModel;

// Per-model bone passes, run by the readers after every bone record is read,
// in this order: CheckBoneReferences, SortBonesPMD or SortBonesPMX,
// (PMX) CollectIKChains, FinishBoneOrder; then the humanoid passes.

// Reports the index faults the bone readers met (one line per kind), then
// cuts every parent loop and every inheritance loop, one line per cut: the
// bone that closes a parent loop hangs under the root instead, the bone that
// closes an inheritance loop inherits nothing. Afterwards every walk up the
// parents or along the inheritance sources ends.
void CheckBoneReferences(MMDModel& model);

// Parent loops only (part of CheckBoneReferences); returns the cuts made.
u32 CutBoneLoops(MMDModel& model);

// True when `a` is evaluated before `b` in a PMX model: after-physics flag
// clear first, then deform layer ascending (unsigned), then index.
bool BoneEvaluatesBefore(const MMDBone& a, const MMDBone& b);

// sortedBones: PMD keeps the file order, PMX sorts by BoneEvaluatesBefore.
void SortBonesPMD(MMDModel& model);
void SortBonesPMX(MMDModel& model);

// PMX: appends the chains owned by bones to iks, in evaluation order.
void CollectIKChains(MMDModel& model);

// For every bone of sortedBones: its sorted position, rest offset and
// weighted-vertex count.
void FinishBoneOrder(MMDModel& model);

} // namespace VELMORA
