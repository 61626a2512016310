#pragma once

#include "foundation/Types.h"

namespace VELMORA {

class MMDModel;

// A model made only to be posed (a motion's own model in the bake) needs
// its skeleton, IK, physics and the weights of its morphs, not its mesh.

// Releases what posing never reads once the import is done: the
// per-vertex and per-index arrays, the mesh groups and the offsets of the
// vertex and UV morphs. What the import took from them (the bones'
// weighted-vertex counts, the bounding box) stays.
void ReleaseMeshData(MMDModel& model);

// About the bytes a model with `model`'s records takes, its physics world
// included, once ReleaseMeshData has run on it: what each motion's own
// model adds to a bake's memory. Measured on real models, it errs high.
u64 PosingCopyBytes(const MMDModel& model);

} // namespace VELMORA
