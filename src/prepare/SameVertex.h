#pragma once

#include <LinearMath/btVector3.h>

#include "foundation/Array.h"
#include "foundation/Types.h"

namespace VELMORA {

class MMDModel;

// Vertex snapping. Earlier vertices are visited in increasing order; each
// moves every later vertex within `length` of it (per axis, inclusive) onto
// its own position (all four components), so a vertex ends on the position
// of the last earlier vertex that was within reach of it at that moment.
// A later vertex already equal to the earlier one is neither moved nor
// counted. Returns the number of moves.
//
// The result is that of comparing every pair in that order; a grid of cells
// and groups of vertices at one position keep the work near linear.
// Vertices with a NaN coordinate never pass the test and are left as they
// are; so are those with an infinite one, unless the length is infinite.
u32 SnapSameVertices(Array<btVector3>& positions, f32 length);

// The post-load step around SnapSameVertices, with its log lines. Indices
// are not touched: snapped vertices stay separate at one position.
void ProcessSameVertex(MMDModel& model, f32 length);

} // namespace VELMORA
