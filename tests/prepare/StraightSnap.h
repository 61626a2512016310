#pragma once

#include <cmath>

#include <LinearMath/btVector3.h>

#include "foundation/Array.h"
#include "foundation/Types.h"

namespace VELMORA {

// Vertex snapping as the plain pairwise walk: the reference the grid
// version must match, position for position and count for count.
inline u32 StraightSnap(Array<btVector3>& positions, f32 length)
{
    const u32 count = positions.Count();
    u32 snapped = 0;
    for (u32 i = 0; i + 1 < count; ++i) {
        const btVector3 p = positions[i];
        for (u32 j = i + 1; j < count; ++j) {
            btVector3& q = positions[j];
            if (q.x() == p.x() && q.y() == p.y() && q.z() == p.z() && q.w() == p.w())
                continue;
            if (std::fabs(q.x() - p.x()) <= length && std::fabs(q.y() - p.y()) <= length &&
                std::fabs(q.z() - p.z()) <= length) {
                q = p;
                ++snapped;
            }
        }
    }
    return snapped;
}

} // namespace VELMORA
