#pragma once

#include "foundation/Array.h"
#include "foundation/Types.h"

namespace VELMORA {

// Maps model vertex indices to the control points of one split mesh:
// remap[v] = number of set flags before v when flag v is set, else -1.
// Returns the number of set flags (the mesh's control-point count).
i32 BuildVertexRemap(Array<i32>& remap, const Array<u8>& vertexFlags);

} // namespace VELMORA
