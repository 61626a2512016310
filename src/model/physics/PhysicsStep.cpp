/*
 * Advances the Bullet world by whole fixed steps, with the sub-step limit equal to the steps asked
 * for.
 */
#include "model/physics/PhysicsStep.h"

#include "model/physics/PhysicsWorld.h"

namespace VELMORA {

void StepWorldFrame(PhysicsWorld& world)
{
    btDiscreteDynamicsWorld* dynamics = world.DynamicsWorld();
    if (!dynamics)
        return;
    // Integer division: 90 gives 3, and 50 gives 1, a frame of 1/50 s.
    const int n = world.FramesPerSecond() / 30;
    const btScalar fixed = world.FixedStep();
    dynamics->stepSimulation(static_cast<btScalar>(n) * fixed, n, fixed);
}

void StepWorldFixed(PhysicsWorld& world)
{
    btDiscreteDynamicsWorld* dynamics = world.DynamicsWorld();
    if (!dynamics)
        return;
    const btScalar fixed = world.FixedStep();
    dynamics->stepSimulation(fixed, 1, fixed);
}

} // namespace VELMORA
