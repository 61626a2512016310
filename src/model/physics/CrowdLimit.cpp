/*
 * Bodies that arrive in an overfull spot get a bare proxy that Bullet's bounding-volume trees
 * never see, while the rest pass straight to the base broadphase. The choice is made once, in
 * createProxy, and remembered as membership in crowded_. The other overrides look the proxy up
 * there to decide whether the base class or the proxy's own box fields answer, so a proxy has to
 * be destroyed through the object that made it.
 */
#include "model/physics/CrowdLimit.h"

#include <vector>

#include "foundation/Log.h"

namespace VELMORA {

bool CrowdLimit::Crowded(const btVector3& aabbMin, const btVector3& aabbMax) const
{
    const btDbvtVolume box = btDbvtVolume::FromMM(aabbMin, aabbMax);
    u32 overlaps = 0;
    std::vector<const btDbvtNode*> pending;
    for (const btDbvt& set : m_sets) {
        if (set.m_root)
            pending.push_back(set.m_root);
        while (!pending.empty()) {
            const btDbvtNode* node = pending.back();
            pending.pop_back();
            // An inner node's box encloses those of its children, so a miss here rules out the
            // whole subtree without visiting it.
            if (!Intersect(node->volume, box))
                continue;
            if (!node->isleaf()) {
                pending.push_back(node->childs[0]);
                pending.push_back(node->childs[1]);
            } else if (++overlaps >= kCrowdLimit) {
                // With a limit of 128, 127 overlapping leaves still let the body in and the 128th
                // ends the search.
                return true;
            }
        }
    }
    return false;
}

btBroadphaseProxy* CrowdLimit::createProxy(const btVector3& aabbMin, const btVector3& aabbMax, int shapeType,
                                           void* userPtr, int collisionFilterGroup, int collisionFilterMask,
                                           btDispatcher* dispatcher)
{
    if (!Crowded(aabbMin, aabbMax))
        return btDbvtBroadphase::createProxy(aabbMin, aabbMax, shapeType, userPtr, collisionFilterGroup,
                                             collisionFilterMask, dispatcher);
    if (!warned_) {
        warned_ = true;
        LogPrintf(kLogConsole,
                  "[Warning] PhysicsWorld: more than %u rigid bodies overlap in one place; the bodies beyond them "
                  "collide with nothing.",
                  kCrowdLimit);
    }
    auto* proxy = new btBroadphaseProxy(aabbMin, aabbMax, userPtr, collisionFilterGroup, collisionFilterMask);
    crowded_.insert(proxy);
    return proxy;
}

void CrowdLimit::destroyProxy(btBroadphaseProxy* proxy, btDispatcher* dispatcher)
{
    // erase returns 0 for a proxy that lives in a tree; one that was in the set was allocated by
    // createProxy and is deleted here.
    if (crowded_.erase(proxy) == 0) {
        btDbvtBroadphase::destroyProxy(proxy, dispatcher);
        return;
    }
    delete proxy;
}

void CrowdLimit::setAabb(btBroadphaseProxy* proxy, const btVector3& aabbMin, const btVector3& aabbMax,
                         btDispatcher* dispatcher)
{
    if (!crowded_.count(proxy)) {
        btDbvtBroadphase::setAabb(proxy, aabbMin, aabbMax, dispatcher);
        return;
    }
    // Just the stored box changes: a crowded body stays out of the trees even after it has moved
    // to an empty place.
    proxy->m_aabbMin = aabbMin;
    proxy->m_aabbMax = aabbMax;
}

void CrowdLimit::getAabb(btBroadphaseProxy* proxy, btVector3& aabbMin, btVector3& aabbMax) const
{
    if (!crowded_.count(proxy)) {
        btDbvtBroadphase::getAabb(proxy, aabbMin, aabbMax);
        return;
    }
    aabbMin = proxy->m_aabbMin;
    aabbMax = proxy->m_aabbMax;
}

} // namespace VELMORA
