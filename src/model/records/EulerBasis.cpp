/*
 * Multiplies one matrix per axis into a frame's basis; a column vector is turned about z first,
 * then x, then y.
 */
#include "model/records/EulerBasis.h"

#include <cmath>

namespace VELMORA {

btMatrix3x3 MakeRotationMatrixFromEuler(f32 x, f32 y, f32 z)
{
    const f32 cx = std::cos(x), sx = std::sin(x);
    const f32 cy = std::cos(y), sy = std::sin(y);
    const f32 cz = std::cos(z), sz = std::sin(z);
    const btMatrix3x3 rx(1, 0, 0, 0, cx, -sx, 0, sx, cx);
    const btMatrix3x3 ry(cy, 0, sy, 0, 1, 0, -sy, 0, cy);
    const btMatrix3x3 rz(cz, -sz, 0, sz, cz, 0, 0, 0, 1);
    return ry * rx * rz;
}

} // namespace VELMORA
