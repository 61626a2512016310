/*
 * Builds a Bullet world from the settings, takes it down again, and caps how many overlapping
 * pairs its broadphase may hold. The Bullet objects refer to each other by raw pointer, so
 * creation runs from the collision configuration up to the world and teardown follows the
 * dependencies back. The pair filter sits inside that chain: the pair cache calls it for a new
 * overlap, and it reads the body and pair counts from the same broadphase.
 */
#include "model/physics/PhysicsWorld.h"

#include "config/XMLConfig.h"
#include "foundation/Log.h"

namespace VELMORA {

bool PairLimit::needBroadphaseCollision(btBroadphaseProxy* a, btBroadphaseProxy* b) const
{
    // Bullet's own test: each body's group against the other's mask.
    const bool collides = (a->m_collisionFilterGroup & b->m_collisionFilterMask) != 0 &&
                          (b->m_collisionFilterGroup & a->m_collisionFilterMask) != 0;
    if (!collides)
        return false;
    // The cast is unchecked, so this filter may only be built over a btDbvtBroadphase. Its two
    // trees together hold one leaf per proxy, the floor included.
    const btDbvtBroadphase& dbvt = static_cast<const btDbvtBroadphase&>(broadphase_);
    const u64 bodies = static_cast<u64>(dbvt.m_sets[0].m_leaves) + static_cast<u64>(dbvt.m_sets[1].m_leaves);
    const u64 pairs = static_cast<u64>(dbvt.m_paircache->getNumOverlappingPairs());
    // With 100 bodies the limit is 16 x 100 + 65536 = 67136 pairs.
    if (pairs < kPairsPerBody * bodies + kPairAllowance)
        return true;
    // The flag lives in the filter, and Create makes a new filter, so a rebuilt world can warn
    // again.
    if (!warned_) {
        warned_ = true;
        LogPrintf(kLogConsole,
                  "[Warning] PhysicsWorld: %llu rigid bodies overlap in more than %llu pairs; bodies beyond that "
                  "pass through each other.",
                  static_cast<unsigned long long>(bodies), static_cast<unsigned long long>(pairs));
    }
    return false;
}

void PhysicsWorld::Create(const XMLConfig& config)
{
    // Bodies and joints of the old world must be out of it by now, since this deletes that world.
    Destroy();
    const BulletPhysicsSettings& settings = config.bulletPhysics;

    framesPerSecond_ = settings.framePerSecond < 1 ? 60 : settings.framePerSecond;
    fixedStep_ = 1.0f / static_cast<f32>(framesPerSecond_);

    btDefaultCollisionConstructionInfo info;
    // With null pools the configuration allocates and owns its own, using the sizes below.
    info.m_persistentManifoldPool = nullptr;
    info.m_collisionAlgorithmPool = nullptr;
    info.m_defaultMaxPersistentManifoldPoolSize = 4096;
    info.m_defaultMaxCollisionAlgorithmPoolSize = 4096;
    info.m_customCollisionAlgorithmMaxElementSize = 0;
    info.m_useEpaPenetrationAlgorithm = true;
    collisionConfiguration_ = std::make_unique<btDefaultCollisionConfiguration>(info);
    dispatcher_ = std::make_unique<btCollisionDispatcher>(collisionConfiguration_.get());
    broadphase_ = std::make_unique<CrowdLimit>();
    pairLimit_ = std::make_unique<PairLimit>(*broadphase_);
    // The cache keeps only a raw pointer, so the filter has to outlive the broadphase.
    broadphase_->getOverlappingPairCache()->setOverlapFilterCallback(pairLimit_.get());
    solver_ = std::make_unique<btSequentialImpulseConstraintSolver>();
    dynamicsWorld_ = std::make_unique<btDiscreteDynamicsWorld>(dispatcher_.get(), broadphase_.get(), solver_.get(),
                                                               collisionConfiguration_.get());

    const f64 gravity = -9.8 * settings.gravityScale;
    dynamicsWorld_->setGravity(btVector3(0, static_cast<btScalar>(gravity), 0));

    btContactSolverInfo& solverInfo = dynamicsWorld_->getSolverInfo();
    // Without a setting the solver gets about 600 iterations per simulated second: 10 per step at
    // 60 steps, 5 at 120.
    solverInfo.m_numIterations = settings.worldSolverInfoNumIterations >= 1
                                     ? settings.worldSolverInfoNumIterations
                                     : 600 / framesPerSecond_;
    solverInfo.m_splitImpulse = settings.worldSolverInfoSplitImpulse != 0;

    if (settings.worldAddFloorPlane != 0) {
        floorShape_ = std::make_unique<btStaticPlaneShape>(btVector3(0, 1, 0), btScalar(0));
        // The plane passes through its own origin; this transform is what lowers the floor to y =
        // -1.
        floorMotionState_ = std::make_unique<btDefaultMotionState>(
            btTransform(btQuaternion::getIdentity(), btVector3(0, -1, 0)));
        btRigidBody::btRigidBodyConstructionInfo bodyInfo(0, floorMotionState_.get(), floorShape_.get(),
                                                          btVector3(0, 0, 0));
        floorBody_ = std::make_unique<btRigidBody>(bodyInfo);
        floorBody_->setCollisionFlags(floorBody_->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
        // Bullet keeps a state of 4 or 5 as it is.
        floorBody_->setActivationState(DISABLE_DEACTIVATION);
        // All bits are set in group and mask, so a body meets the floor whenever its own group and
        // mask are both non-zero.
        dynamicsWorld_->addRigidBody(floorBody_.get(), -1, -1);
    }
}

void PhysicsWorld::Destroy()
{
    // The world holds a raw pointer to the floor body, and the body points at its motion state and
    // shape, so it leaves the world and is deleted before either.
    if (floorBody_) {
        if (dynamicsWorld_)
            dynamicsWorld_->removeRigidBody(floorBody_.get());
        floorBody_.reset();
    }
    // Each object goes before the ones it was built over.
    floorMotionState_.reset();
    floorShape_.reset();
    dynamicsWorld_.reset();
    solver_.reset();
    // The broadphase goes before the filter its pair cache points at.
    broadphase_.reset();
    pairLimit_.reset();
    dispatcher_.reset();
    collisionConfiguration_.reset();
    framesPerSecond_ = 0;
    fixedStep_ = 0;
}

} // namespace VELMORA
