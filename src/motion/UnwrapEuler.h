#pragma once

#include <LinearMath/btMatrix3x3.h>
#include <LinearMath/btVector3.h>

namespace VELMORA {

// The Euler angles (radians) of `basis`, ZXY when `zxy` else XYZ, each
// moved by whole turns to follow `previous` (the last frame's angles, which
// may lie outside [-pi, pi]) across the +-pi seam: a component ends within
// 5 pi / 8 of its previous value. A jump of between a quarter and three
// quarters of a turn, as seen after wrapping the previous angle, is left as
// the decomposition gives it.
btVector3 UnwrapEuler(bool zxy, const btMatrix3x3& basis, const btVector3& previous);

// The decomposition UnwrapEuler starts from.
btVector3 DecomposeEuler(bool zxy, const btMatrix3x3& basis);

} // namespace VELMORA
