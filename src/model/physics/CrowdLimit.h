#pragma once

#include <unordered_set>

#include <btBulletDynamicsCommon.h>

#include "foundation/Types.h"

namespace VELMORA {

// The broadphase of the physics world, with a cap on how many bodies may
// share one place. Every body in the tree is tested against every body whose
// box overlaps its own, when it is added and whenever it moves, so thousands
// of bodies at one point cost time with the square of their number even
// when no pair is kept. A body whose box, when it is added, overlaps
// kCrowdLimit or more boxes already in the tree stays out of it: it is
// simulated but collides with nothing, and the work stays linear in the body
// count. One warning per world names the limit.
class CrowdLimit : public btDbvtBroadphase {
public:
    static constexpr u32 kCrowdLimit = 128;

    btBroadphaseProxy* createProxy(const btVector3& aabbMin, const btVector3& aabbMax, int shapeType, void* userPtr,
                                   int collisionFilterGroup, int collisionFilterMask,
                                   btDispatcher* dispatcher) override;
    void destroyProxy(btBroadphaseProxy* proxy, btDispatcher* dispatcher) override;
    void setAabb(btBroadphaseProxy* proxy, const btVector3& aabbMin, const btVector3& aabbMax,
                 btDispatcher* dispatcher) override;
    void getAabb(btBroadphaseProxy* proxy, btVector3& aabbMin, btVector3& aabbMax) const override;

    // Bodies kept out of the tree so far.
    u32 CrowdedCount() const { return static_cast<u32>(crowded_.size()); }

private:
    // Whether at least kCrowdLimit boxes in the tree overlap this one; stops
    // counting there.
    bool Crowded(const btVector3& aabbMin, const btVector3& aabbMax) const;

    std::unordered_set<btBroadphaseProxy*> crowded_;
    bool warned_ = false;
};

} // namespace VELMORA
