#pragma once

#include <LinearMath/btMatrix3x3.h>

#include "foundation/Types.h"

namespace VELMORA {

// The basis of a rigid-body or joint frame from its Euler angles (radians):
// Ry(y) x Rx(x) x Rz(z), each a right-handed rotation acting on column
// vectors.
btMatrix3x3 MakeRotationMatrixFromEuler(f32 x, f32 y, f32 z);

} // namespace VELMORA
