#pragma once

#include <LinearMath/btQuaternion.h>

#include "foundation/Types.h"

namespace VELMORA {

// One pose slot: a translation (x, y, z, 0) or a rotation quaternion
// (x, y, z, w). `identity` marks a slot known to be the zero translation or
// the identity rotation so that products and sums can skip work; it may be
// 0 while the value happens to be the identity.
struct PoseValue {
    f32 value[4] = {0, 0, 0, 1};
    u8 identity = 1;

    // Inline: the per-step resets run for every bone several times a step.
    void SetZero() { *this = Zero(); }
    void SetIdentity() { *this = Identity(); }

    // this = this x other (quaternion product, normalised).
    void MultiplyInPlace(const PoseValue& other);
    static PoseValue Multiply(const PoseValue& a, const PoseValue& b);

    static PoseValue Zero() { return PoseValue{{0, 0, 0, 0}, 1}; }
    static PoseValue Identity() { return PoseValue{{0, 0, 0, 1}, 1}; }
};

// Spherical interpolation from a to b, taking the shorter arc. Neither the
// result is normalised nor t clamped: t above 1 extrapolates along the arc.
btQuaternion Slerp(const btQuaternion& a, const btQuaternion& b, f32 t);

} // namespace VELMORA
