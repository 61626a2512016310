#pragma once

#include <LinearMath/btTransform.h>
#include <LinearMath/btVector3.h>

#include "foundation/Array.h"
#include "foundation/Types.h"

namespace VELMORA {

// What the additional-collider contact pass keeps per rigid body: the
// body's pose and shape for the current pass, and the probe spheres that
// stand in for a simulated body. The probes are built once, the first time
// the body meets a kinematic one, and survive the physics rebuilds.
struct RigidBodyContactState {
    btTransform transform = btTransform::getIdentity();
    i32 shape = -1;
    btVector3 size{0, 0, 0};
    u8 kinematic = 0;
    u8 moved = 0;
    i32 probeShape = -1; // the shape the probes were built for; -1 = not built
    btVector3 probeSize{0, 0, 0};
    Array<btVector3> probeCentres; // in the body's frame
    Array<btVector3> worldCentres; // scratch
    f32 probeRadius = 0;
    f32 probeRadiusSquared = 0;
    f32 probeDiameter = 0;
    i32 minimumCount = 3; // probes per axis, at least
    f32 radiusScale = 0.99f;
};

} // namespace VELMORA
