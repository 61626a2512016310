#pragma once

namespace VELMORA {

class PhysicsWorld;

// One 30 fps frame of the world in fixed steps: n = frames per second / 30
// sub-steps of the fixed step (2 at 60 fps). Below 30 frames per second n
// is 0 and the world does not advance. Nothing without a dynamics world.
void StepWorldFrame(PhysicsWorld& world);

// One fixed step of the world: the bake's per-sub-step advance.
void StepWorldFixed(PhysicsWorld& world);

} // namespace VELMORA
