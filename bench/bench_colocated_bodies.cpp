// Rigid bodies placed at one point: the time to add them to the world, to
// step it once and to remove them again, and the pairs the broadphase keeps.
//
//   bench_colocated_bodies [body count ...]   (default 2000 4000 8000 16000 64000)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "config/XMLConfig.h"
#include "model/physics/PhysicsWorld.h"

using namespace VELMORA;

namespace {

// Each body count gets a fresh world, so no run inherits pairs or bodies from an earlier one. The
// bodies are built before the clock starts, then added, stepped and removed in that order, each
// phase with its own timer. Counts come from the command line, or from the built-in list when no
// argument is given.
double Since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Run(u32 count)
{
    XMLConfig config;
    config.bulletPhysics.Validate();
    PhysicsWorld world;
    world.Create(config);
    btDiscreteDynamicsWorld& dynamics = *world.DynamicsWorld();
    // One shape serves all bodies. It is declared before them, so they are destroyed first and
    // never outlive it.
    btSphereShape shape(1);
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    bodies.reserve(count);
    for (u32 i = 0; i < count; ++i) {
        btVector3 inertia(0, 0, 0);
        shape.calculateLocalInertia(1, inertia);
        // With no motion state and no transform given, every body starts at the origin, which
        // makes them all overlap.
        bodies.push_back(std::make_unique<btRigidBody>(1.0f, nullptr, &shape, inertia));
    }

    auto start = std::chrono::steady_clock::now();
    for (auto& body : bodies)
        dynamics.addRigidBody(body.get(), 1, -1);
    const double add = Since(start);
    // Read before the step, so the number reflects what adding alone produced.
    const int pairs = dynamics.getBroadphase()->getOverlappingPairCache()->getNumOverlappingPairs();

    start = std::chrono::steady_clock::now();
    // The elapsed time equals the fixed step, so exactly one sub-step runs.
    dynamics.stepSimulation(world.FixedStep(), 1, world.FixedStep());
    const double step = Since(start);

    start = std::chrono::steady_clock::now();
    for (auto& body : bodies)
        dynamics.removeRigidBody(body.get());
    const double remove = Since(start);
    std::printf("%6u bodies at one point: add %.3f s, one step %.3f s, remove %.3f s, %d pairs\n", count, add, step,
                remove, pairs);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<u32> counts;
    for (int i = 1; i < argc; ++i)
        counts.push_back(static_cast<u32>(std::strtoul(argv[i], nullptr, 10)));
    if (counts.empty())
        counts = {2000, 4000, 8000, 16000, 64000};
    for (u32 count : counts)
        Run(count);
    return 0;
}
