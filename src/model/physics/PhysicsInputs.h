#pragma once

#include <LinearMath/btVector3.h>

#include "foundation/Types.h"

namespace VELMORA {

// The ranges the physics inputs of a model are held to. Files (and rates
// from the configuration) may hold anything; Bullet must never see a NaN,
// an infinity, a negative mass or a shape it cannot build. Every clamp
// maps a NaN to 0 first.
inline constexpr f32 kMaxRigidBodyMass = 1e6f;        // mass in [0, 1e6]
inline constexpr f32 kMaxSurfaceCoefficient = 1e6f;   // friction, restitution in [0, 1e6]
inline constexpr f32 kMinShapeSize = 1e-4f;           // radius, half extent
inline constexpr f32 kMaxShapeSize = 1e4f;
inline constexpr f32 kMaxPhysicsCoordinate = 1e6f;    // frame origins in [-1e6, 1e6]

f32 SafeMass(f32 mass);
f32 SafeDamping(f32 damping); // [0, 1], the range Bullet itself uses
f32 SafeSurfaceCoefficient(f32 value);
f32 SafeCoordinate(f32 value);
btVector3 SafeCoordinates(const btVector3& v); // w 0

// Sizes of a shape (0 sphere, 1 box, 2 capsule): every component in
// [0, kMaxShapeSize]; the radius and the half extents the shape uses at
// least kMinShapeSize (a capsule's height may be 0). w 0.
btVector3 SafeShapeSize(u32 shape, const btVector3& size);

// Model units per export unit: 1 / (vertexScale x importScale) when that
// product is above FLT_EPSILON, else 1. The physics runs in model units
// while the configuration gives lengths and speeds in export units.
f32 ExportUnitFactor(f64 vertexScale, f64 importScale);

} // namespace VELMORA
