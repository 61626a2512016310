/*
 * Combines pose rotations and interpolates between quaternions. The products use the identity flag
 * to skip arithmetic and pass the other operand through unchanged, so just a computed product is
 * normalised. Slerp stands apart: it works in double precision on btQuaternion and returns a when
 * it finds no usable arc.
 */
#include "model/records/PoseValue.h"

#include <algorithm>
#include <cmath>

namespace VELMORA {

namespace {

// Hamilton product a x b, normalised without a zero check.
void MultiplyNormalised(const f32* a, const f32* b, f32* out)
{
    // All four components are computed before out is written, so out may be a or b.
    const f32 x = a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1];
    const f32 y = a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0];
    const f32 z = a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3];
    const f32 w = a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2];
    const f32 length = std::sqrt(x * x + y * y + z * z + w * w);
    out[0] = x / length;
    out[1] = y / length;
    out[2] = z / length;
    out[3] = w / length;
}

} // namespace

void PoseValue::MultiplyInPlace(const PoseValue& other)
{
    if (other.identity)
        return;
    if (identity) {
        std::copy(other.value, other.value + 4, value);
        identity = 0;
        return;
    }
    f32 product[4];
    MultiplyNormalised(value, other.value, product);
    std::copy(product, product + 4, value);
}

PoseValue PoseValue::Multiply(const PoseValue& a, const PoseValue& b)
{
    if (a.identity && b.identity)
        return Identity();
    if (a.identity)
        return b;
    if (b.identity)
        return a;
    PoseValue result;
    MultiplyNormalised(a.value, b.value, result.value);
    // A new PoseValue starts with the flag set; left so, later products would skip this rotation.
    result.identity = 0;
    return result;
}

btQuaternion Slerp(const btQuaternion& a, const btQuaternion& b, f32 t)
{
    const f64 ax = a.x(), ay = a.y(), az = a.z(), aw = a.w();
    const f64 bx = b.x(), by = b.y(), bz = b.z(), bw = b.w();
    const f64 product = (ax * ax + ay * ay + az * az + aw * aw) * (bx * bx + by * by + bz * bz + bw * bw);
    // Written as a negation so that a NaN also returns a.
    if (!(product > 0))
        return a;
    const f64 s = std::sqrt(product);
    if (s <= 1.1920929e-7)
        return a;
    const f64 c = (ax * bx + ay * by + az * bz + aw * bw) / s;
    // At 1 or -1 the sine of theta is 0 and k would be infinite.
    if (!(std::fabs(c) < 1))
        return a;
    // Opposite hemispheres: go the shorter way round.
    const f64 sign = c < 0 ? -1.0 : 1.0;
    const f64 theta = std::acos(std::clamp(sign * c, -1.0, 1.0));
    const f64 s0 = std::sin((1.0 - t) * theta);
    // The sign negates b's share: unit a and b with c = -0.5 and t = 0.5 give theta 60 degrees, s0
    // = 0.5 and s1 = -0.5, so the result is about 0.577 * (a - b).
    const f64 s1 = std::sin(sign * t * theta);
    const f64 k = 1.0 / std::sin(theta);
    return btQuaternion(static_cast<f32>((ax * s0 + bx * s1) * k), static_cast<f32>((ay * s0 + by * s1) * k),
                        static_cast<f32>((az * s0 + bz * s1) * k), static_cast<f32>((aw * s0 + bw * s1) * k));
}

} // namespace VELMORA
