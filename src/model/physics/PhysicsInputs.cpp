/*
 * Forces model and configuration numbers into ranges Bullet can work with, by passing each through
 * one clamp that also replaces NaN.
 */
#include "model/physics/PhysicsInputs.h"

#include <cmath>

namespace VELMORA {

namespace {

f32 Clamp(f32 v, f32 lo, f32 hi)
{
    if (std::isnan(v))
        return 0 < lo ? lo : (0 > hi ? hi : 0);
    return v < lo ? lo : (v > hi ? hi : v);
}

} // namespace

f32 SafeMass(f32 mass) { return Clamp(mass, 0, kMaxRigidBodyMass); }

f32 SafeDamping(f32 damping) { return Clamp(damping, 0, 1); }

f32 SafeSurfaceCoefficient(f32 value) { return Clamp(value, 0, kMaxSurfaceCoefficient); }

f32 SafeCoordinate(f32 value) { return Clamp(value, -kMaxPhysicsCoordinate, kMaxPhysicsCoordinate); }

btVector3 SafeCoordinates(const btVector3& v)
{
    return btVector3(SafeCoordinate(v.x()), SafeCoordinate(v.y()), SafeCoordinate(v.z()));
}

btVector3 SafeShapeSize(u32 shape, const btVector3& size)
{
    f32 s[3];
    for (int i = 0; i < 3; ++i)
        s[i] = Clamp(size[i], 0, kMaxShapeSize);
    switch (shape) {
    case 0: // radius
    case 2: // radius, height
        s[0] = Clamp(s[0], kMinShapeSize, kMaxShapeSize);
        break;
    case 1: // half extents
        for (f32& v : s)
            v = Clamp(v, kMinShapeSize, kMaxShapeSize);
        break;
    default:
        break;
    }
    return btVector3(s[0], s[1], s[2]);
}

f32 ExportUnitFactor(f64 vertexScale, f64 importScale)
{
    const f32 product = static_cast<f32>(vertexScale) * static_cast<f32>(importScale);
    // A product of 0.1 gives 10. Zero, negative and NaN products fail the test and give 1, which
    // avoids the division.
    return product > 1.1920929e-7f ? 1.0f / product : 1.0f;
}

} // namespace VELMORA
