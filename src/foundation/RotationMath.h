#pragma once

// Conversions between rotation bases, quaternions and Euler angles.
//
// A basis is a row-major btMatrix3x3 acting on column vectors (v' = m v).
// Euler angles come back as (x, y, z, 0) in radians, each in [-pi, pi].

#include <LinearMath/btMatrix3x3.h>
#include <LinearMath/btQuaternion.h>
#include <LinearMath/btVector3.h>

#include "foundation/Types.h"

namespace VELMORA {

// Mirrors z between the file formats' handedness and the model's. A z that
// compares equal to 0 is kept as it is, so +0 stays +0 and -0 stays -0.
// The fourth component is 0.
btVector3 FlipZ(const btVector3& v);

// Brings an angle into [-pi, pi] by whole turns of the single-precision 2 pi.
f64 WrapAngle(f64 angle);

// The angle of m about x, y and z respectively, in [-pi, pi].
f32 ExtractBasisAngle1(const btMatrix3x3& m);
f32 ExtractBasisAngle2(const btMatrix3x3& m);
f32 ExtractBasisAngle3(const btMatrix3x3& m);

// Order XYZ: m = Rz(z) Ry(y) Rx(x).
btVector3 MatrixToEulerAngles(const btMatrix3x3& m);

btQuaternion MatrixToQuaternion(const btMatrix3x3& m);

// Order ZXY: m = Ry(y) Rx(x) Rz(z). At gimbal lock (x near +-pi/2) z is 0.
btVector3 MatrixToEulerAnglesViaQuaternion(const btMatrix3x3& m);

} // namespace VELMORA
