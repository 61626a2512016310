#pragma once

#include <memory>

#include <btBulletDynamicsCommon.h>

#include "foundation/Types.h"
#include "model/physics/CrowdLimit.h"

namespace VELMORA {

class XMLConfig;

// Bodies that overlap in great numbers (thousands placed at one point) would
// make a pair for every two of them, and the pair cache and the solver grow
// with the square of the count. Beyond kPairsPerBody pairs per body (plus
// kPairAllowance) no new pair is made, with one warning: such bodies then
// pass through each other, and the work stays linear in the body count.
class PairLimit : public btOverlapFilterCallback {
public:
    static constexpr u64 kPairsPerBody = 16;
    static constexpr u64 kPairAllowance = 65536;

    explicit PairLimit(btBroadphaseInterface& broadphase) : broadphase_(broadphase) {}
    bool needBroadphaseCollision(btBroadphaseProxy* a, btBroadphaseProxy* b) const override;

private:
    btBroadphaseInterface& broadphase_;
    mutable bool warned_ = false;
};

// The rigid-body simulation of a run: Bullet's collision configuration,
// dispatcher, broadphase, solver and dynamics world, an optional floor
// plane at y = -1, and the rate at which the world is stepped. Rigid bodies
// and joints add their own objects to the dynamics world and must remove
// them before the world is destroyed.
class PhysicsWorld {
public:
    PhysicsWorld() = default;
    ~PhysicsWorld() { Destroy(); }
    PhysicsWorld(const PhysicsWorld&) = delete;
    PhysicsWorld& operator=(const PhysicsWorld&) = delete;

    // Rebuilds the world from the `bulletPhysics` settings.
    void Create(const XMLConfig& config);
    // Tears everything down; safe on an empty or destroyed world.
    void Destroy();

    i32 FramesPerSecond() const { return framesPerSecond_; }
    f32 FixedStep() const { return fixedStep_; }
    btDiscreteDynamicsWorld* DynamicsWorld() const { return dynamicsWorld_.get(); }
    btRigidBody* FloorBody() const { return floorBody_.get(); }

private:
    std::unique_ptr<btDefaultCollisionConfiguration> collisionConfiguration_;
    std::unique_ptr<btCollisionDispatcher> dispatcher_;
    std::unique_ptr<CrowdLimit> broadphase_;
    std::unique_ptr<PairLimit> pairLimit_;
    std::unique_ptr<btSequentialImpulseConstraintSolver> solver_;
    std::unique_ptr<btDiscreteDynamicsWorld> dynamicsWorld_;
    std::unique_ptr<btStaticPlaneShape> floorShape_;
    std::unique_ptr<btDefaultMotionState> floorMotionState_;
    std::unique_ptr<btRigidBody> floorBody_;
    i32 framesPerSecond_ = 0;
    f32 fixedStep_ = 0;
};

} // namespace VELMORA
