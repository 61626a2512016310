#pragma once

#include <LinearMath/btVector3.h>

#include "foundation/RotationMath.h"
#include "foundation/Types.h"

namespace VELMORA {

// The model holds z mirrored against the PMD and PMX files; the model
// description and the side files write values back in the files' frame.
// A component that compares equal to 0 is written as held (a -0 stays -0),
// so a value read from a file goes back bit for bit.

inline f32 NegateNonZero(f32 v)
{
    return v == 0.0f ? v : -v;
}

// Positions and directions: (x, y, -z).
inline btVector3 FilePosition(const btVector3& v)
{
    return FlipZ(v);
}

// Euler rotations: (-x, -y, z).
inline btVector3 FileRotation(const btVector3& v)
{
    return btVector3(NegateNonZero(v.x()), NegateNonZero(v.y()), v.z());
}

// Linear limits: from = (lower.x, lower.y, -upper.z), to = (upper.x,
// upper.y, -lower.z); the mirror swaps which bound is which on z.
inline btVector3 FileLinearFrom(const btVector3& lower, const btVector3& upper)
{
    return btVector3(lower.x(), lower.y(), NegateNonZero(upper.z()));
}
inline btVector3 FileLinearTo(const btVector3& lower, const btVector3& upper)
{
    return btVector3(upper.x(), upper.y(), NegateNonZero(lower.z()));
}

// Angular limits: from = (-upper.x, -upper.y, lower.z), to = (-lower.x,
// -lower.y, upper.z); IK link limits follow the same rule.
inline btVector3 FileAngularFrom(const btVector3& lower, const btVector3& upper)
{
    return btVector3(NegateNonZero(upper.x()), NegateNonZero(upper.y()), lower.z());
}
inline btVector3 FileAngularTo(const btVector3& lower, const btVector3& upper)
{
    return btVector3(NegateNonZero(lower.x()), NegateNonZero(lower.y()), upper.z());
}

} // namespace VELMORA
