#include "foundation/RotationMath.h"

#include <algorithm>
#include <cmath>

namespace VELMORA {
namespace {

// Single-precision constants: the exported angles depend on their exact
// float values (atan2 runs in double, so e.g. atan2(0, -1) - kPi is not 0).
constexpr f32 kEpsilon = 1.1920929e-7f;
constexpr f32 kPi = 3.1415927f;
constexpr f32 kTwoPi = 6.2831855f;
constexpr f32 kHalfPi = 1.5707964f;
constexpr f32 kThreeHalvesPi = 4.712389f;

// |sin x| at or above this counts as gimbal lock in the ZXY decomposition.
constexpr f64 kGimbalThreshold = 0.9999998999999988;

// Past this magnitude whole turns are removed with fmod first: stepping by
// 2 pi would take long, and for huge values would never change the value.
constexpr f64 kWrapStepLimit = 256.0;

bool EitherAboveEpsilon(f32 a, f32 b) {
  return std::fabs(a) > kEpsilon || std::fabs(b) > kEpsilon;
}

f32 WrappedAtan2(f32 y, f32 x, f32 offset) {
  const f64 angle = std::atan2(static_cast<f64>(y), static_cast<f64>(x)) - static_cast<f64>(offset);
  return static_cast<f32>(WrapAngle(angle));
}

struct SinCos {
  f32 sin;
  f32 cos;
};

SinCos ExtendedSinCos(f32 angle) {
  const long double a = angle;
  return {static_cast<f32>(std::sin(a)), static_cast<f32>(std::cos(a))};
}

btMatrix3x3 RotationZ(f32 angle) {
  const SinCos t = ExtendedSinCos(angle);
  return btMatrix3x3(t.cos, -t.sin, 0.0f,
                     t.sin, t.cos, 0.0f,
                     0.0f, 0.0f, 1.0f);
}

btMatrix3x3 RotationY(f32 angle) {
  const SinCos t = ExtendedSinCos(angle);
  return btMatrix3x3(t.cos, 0.0f, t.sin,
                     0.0f, 1.0f, 0.0f,
                     -t.sin, 0.0f, t.cos);
}

// Full three-term sums in a fixed order, independent of the SIMD path the
// physics library's own operator* may take; the zero terms decide the sign
// of zero entries, which atan2 sees.
btMatrix3x3 Multiply(const btMatrix3x3& a, const btMatrix3x3& b) {
  f32 r[3][3];
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      r[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
    }
  }
  return btMatrix3x3(r[0][0], r[0][1], r[0][2],
                     r[1][0], r[1][1], r[1][2],
                     r[2][0], r[2][1], r[2][2]);
}

f32 RootOrZero(f32 value) {
  return value > 0.0f ? std::sqrt(value) : 0.0f;
}

} // namespace

btVector3 FlipZ(const btVector3& v) {
  const f32 z = v.z();
  return btVector3(v.x(), v.y(), z == 0.0f ? z : -z);
}

f64 WrapAngle(f64 angle) {
  if (!(std::fabs(angle) <= kWrapStepLimit)) {
    angle = std::fmod(angle, static_cast<f64>(kTwoPi));
  }
  while (angle > kPi) {
    angle -= kTwoPi;
  }
  while (angle < -kPi) {
    angle += kTwoPi;
  }
  return angle;
}

f32 ExtractBasisAngle1(const btMatrix3x3& m) {
  if (EitherAboveEpsilon(m[1][2], m[2][2])) {
    return WrappedAtan2(m[1][2], -m[2][2], kPi);
  }
  return WrappedAtan2(m[1][1], -m[2][1], kHalfPi);
}

f32 ExtractBasisAngle2(const btMatrix3x3& m) {
  if (EitherAboveEpsilon(m[0][0], m[2][0])) {
    return WrappedAtan2(-m[2][0], m[0][0], 0.0f);
  }
  return WrappedAtan2(-m[2][2], m[0][2], kThreeHalvesPi);
}

f32 ExtractBasisAngle3(const btMatrix3x3& m) {
  if (EitherAboveEpsilon(m[0][0], m[1][0])) {
    return WrappedAtan2(m[1][0], m[0][0], 0.0f);
  }
  return WrappedAtan2(m[1][1], m[0][1], kHalfPi);
}

btVector3 MatrixToEulerAngles(const btMatrix3x3& m) {
  const f32 z = ExtractBasisAngle3(m);
  const btMatrix3x3 withoutZ = Multiply(RotationZ(-z), m);
  const f32 y = ExtractBasisAngle2(withoutZ);
  const btMatrix3x3 withoutZY = Multiply(RotationY(-y), withoutZ);
  const f32 x = ExtractBasisAngle1(withoutZY);
  return btVector3(x, y, z);
}

btQuaternion MatrixToQuaternion(const btMatrix3x3& m) {
  const f32 m00 = m[0][0], m01 = m[0][1], m02 = m[0][2];
  const f32 m10 = m[1][0], m11 = m[1][1], m12 = m[1][2];
  const f32 m20 = m[2][0], m21 = m[2][1], m22 = m[2][2];
  const f32 trace = m00 + m11 + m22;

  if (trace > 0.0f) {
    const f32 s = RootOrZero(trace + 1.0f);
    return btQuaternion((m21 - m12) * 0.5f / s,
                        (m02 - m20) * 0.5f / s,
                        (m10 - m01) * 0.5f / s,
                        s / 2.0f);
  }
  // Ties never pick x, and pick z over y.
  if (m00 > m11 && m00 > m22) {
    const f32 s = RootOrZero(m00 - m11 - m22 + 1.0f);
    return btQuaternion(s / 2.0f,
                        (m01 + m10) * 0.5f / s,
                        (m02 + m20) * 0.5f / s,
                        (m21 - m12) * 0.5f / s);
  }
  if (m11 > m22) {
    const f32 s = RootOrZero(m11 - m00 - m22 + 1.0f);
    return btQuaternion((m01 + m10) * 0.5f / s,
                        s / 2.0f,
                        (m21 + m12) * 0.5f / s,
                        (m02 - m20) * 0.5f / s);
  }
  const f32 s = RootOrZero(m22 - m00 - m11 + 1.0f);
  return btQuaternion((m02 + m20) * 0.5f / s,
                      (m21 + m12) * 0.5f / s,
                      s / 2.0f,
                      (m10 - m01) * 0.5f / s);
}

btVector3 MatrixToEulerAnglesViaQuaternion(const btMatrix3x3& m) {
  const btQuaternion q = MatrixToQuaternion(m);
  const f64 x = q.x();
  const f64 y = q.y();
  const f64 z = q.z();
  const f64 w = q.w();

  const f64 v = std::clamp(2.0 * (y * z - x * w), -1.0, 1.0);
  const f64 angleX = -std::asin(v);
  f64 angleY = 0.0;
  f64 angleZ = 0.0;
  if (std::fabs(v) < kGimbalThreshold) {
    angleY = std::atan2(2.0 * (x * z + y * w), w * w - x * x - y * y + z * z);
    angleZ = std::atan2(2.0 * (x * y + w * z), w * w - x * x + y * y - z * z);
  } else {
    // Only y - z (or y + z) is determined here; z is pinned to 0.
    angleY = std::atan2((w * z + x * y) * (x * w + y * z) + (x * w - y * z) * (x * y - w * z),
                        (x * w - y * z) * (x * w + y * z) - (x * y - w * z) * (w * z + x * y));
  }
  return btVector3(static_cast<f32>(angleX), static_cast<f32>(angleY), static_cast<f32>(angleZ));
}

} // namespace VELMORA
