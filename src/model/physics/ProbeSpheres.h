#pragma once

#include <LinearMath/btTransform.h>
#include <LinearMath/btVector3.h>

#include "foundation/Types.h"
#include "model/physics/RigidBodyContactState.h"

namespace VELMORA {

// Geometry of the additional-collider contact pass: a simulated body is
// stood in for by probe spheres, each tested against the exact shape of a
// kinematic body in that body's frame.

// Probes per axis at most. The grid of a box is count^2, so a huge, thin
// box (sizes reach 1e4 with radii of 1e-4) would otherwise ask for
// trillions of probes; when the cap bites the probes spread out evenly.
inline constexpr i32 kMaxProbesPerAxis = 128;

// Fills the probe set for a body of `shape` (0 sphere, 1 box, 2 capsule)
// and `size` (the scaled size), using the set's radius scale and minimum
// count. Any other shape, or a radius that rounds to nothing, gets no
// probes.
void BuildProbeSpheres(RigidBodyContactState& set, i32 shape, const btVector3& size);

// Places every probe with `transform` into the set's world centres.
void TransformProbeSpheres(RigidBodyContactState& set, const btTransform& transform);

// A sphere at `c` of radius R (R^2 given) against a capsule along y whose
// straight part reaches +-h. On a hit `push` points from the sphere into the
// capsule with the length of the overlap: subtracting it separates them.
bool CollideSphereCapsule(const btVector3& c, f32 h, f32 R, f32 R2, btVector3& push);

// A sphere at `c` of radius r (r^2 given) against a box of half extents `e`
// centred at the origin; `push` as above.
bool CollideSphereBox(const btVector3& c, f32 r, f32 r2, const btVector3& e, btVector3& push);

// Pushes the simulated body `d` (its transform) out of the kinematic body
// `k`, probe by probe, each test starting from the pushes before it.
// Returns and sets d.moved. `d` must have its probes built.
bool CollideProbeSpheres(RigidBodyContactState& d, const RigidBodyContactState& k);

} // namespace VELMORA
