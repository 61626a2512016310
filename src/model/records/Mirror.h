#pragma once

#include <LinearMath/btVector3.h>

#include "foundation/Types.h"

namespace VELMORA {

// The mirror between the files' axes and the model's. A zero stays +0.
inline f32 Negate(f32 v)
{
    return v == 0.0f ? 0.0f : -v;
}

// Positions and directions: z negated.
inline btVector3 MirrorPosition(const btVector3& v)
{
    return btVector3(v.x(), v.y(), Negate(v.z()));
}

// Euler rotations and other axial values: x and y negated.
inline btVector3 MirrorRotation(const btVector3& v)
{
    return btVector3(Negate(v.x()), Negate(v.y()), v.z());
}

} // namespace VELMORA
