#include "model/records/MMDBone.h"

#include <vector>

#include "model/records/MMDModel.h"
#include "model/pose/PoseMath.h"
#include "foundation/ThreadSlot.h"

namespace VELMORA {

namespace {

constexpr u32 kFilePmx = 2;

bool IsLazy(const MMDBone& bone)
{
    return bone.owner && bone.owner->fileType == kFilePmx;
}

void RecomputeWorld(MMDBone& bone)
{
    bone.worldTransform =
        bone.parent ? bone.parent->worldTransform * bone.GetLocalTransform() : bone.GetLocalTransform();
}

// A world just computed or set is current until the next change anywhere:
// stamped with the model's counter, the next request returns it at once
// (a child's alignment asks for it next).
void StampCurrent(MMDBone& bone)
{
    if (IsLazy(bone))
        bone.worldStamp = bone.owner->changeCounter;
}

// GetUpdateCount for a bone whose world is not current. In a shallow tree
// the walk stops at the nearest current ancestor of the model: its stamp
// holds its chain sum (a world stamped current was stamped with that sum,
// and no counter has stepped since), so the bones above it need no visit.
u64 StaleChainSum(const MMDBone& bone, u64 modelCounter)
{
    const MMDModel& model = *bone.owner;
    if (!model.chainSums.KnownShallow(model.rootBone.get(), model.bones.Count()))
        return bone.GetUpdateCount();
    u64 sum = 0;
    for (const MMDBone* b = &bone; b; b = b->parent) {
        if (b->worldStamp == modelCounter && b->owner == &model)
            return sum + b->chainStamp;
        sum += b->changeCounter;
    }
    return sum;
}

} // namespace

btTransform MMDBone::GetLocalTransform() const
{
    btMatrix3x3 basis;
    basis.setRotation(ToQuaternion(composedRotation));
    const btVector3 origin(offsetFromParent.x() + composedTranslation.value[0],
                           offsetFromParent.y() + composedTranslation.value[1],
                           offsetFromParent.z() + composedTranslation.value[2]);
    return btTransform(basis, origin);
}

u64 MMDBone::GetUpdateCount() const
{
    if (!IsLazy(*this))
        return 0;
    u64 sum = 0;
    BoneChainSums& sums = owner->chainSums;
    if (!sums.KnownShallow(owner->rootBone.get(), owner->bones.Count()) && sums.Sum(*owner, *this, sum))
        return sum;
    // A shallow tree, or a bone outside it: add the chain up here.
    for (const MMDBone* bone = this; bone; bone = bone->parent)
        sum += bone->changeCounter;
    return sum;
}

u64 MMDBone::UpdateCountAfterOwnStep() const
{
    if (!IsLazy(*this))
        return 0;
    if (!parent)
        return changeCounter;
    // A parent current just before the step (no change since but this
    // bone's own) holds its chain sum in its stamp.
    if (parent->owner == owner && parent->worldStamp + 1 == owner->changeCounter)
        return changeCounter + parent->chainStamp;
    return GetUpdateCount();
}

void MMDBone::UpdateWorldTransform()
{
    worldTransform = parent ? parent->GetWorldTransform() * GetLocalTransform() : GetLocalTransform();
    BumpCounters();
    chainStamp = UpdateCountAfterOwnStep();
    StampCurrent(*this);
}

const btTransform& MMDBone::GetWorldTransform()
{
    if (!IsLazy(*this))
        return worldTransform;
    const u64 modelCounter = owner->changeCounter;
    if (worldStamp == modelCounter)
        return worldTransform;

    // Walk up while the cached worlds are stale, then recompute them from
    // the topmost down. Iterative, so a chain of any depth is safe; each
    // bone's chain sum is the one below it minus that bone's own counter.
    // The stale bones, nearest first, in a list kept between calls so that
    // a steady-state frame does not allocate.
    static ThreadSlot<std::vector<MMDBone*>> kept;
    std::vector<MMDBone*> fallback;
    std::vector<MMDBone*>& stale = kept.GetOr(fallback);
    stale.clear();
    u64 sum = StaleChainSum(*this, modelCounter);
    for (MMDBone* bone = this; bone; bone = bone->parent) {
        if (bone->worldStamp == modelCounter)
            break;
        bone->worldStamp = modelCounter;
        if (bone->chainStamp == sum)
            break;
        bone->chainStamp = sum;
        stale.push_back(bone);
        sum -= bone->changeCounter;
    }
    for (auto it = stale.rbegin(); it != stale.rend(); ++it)
        RecomputeWorld(**it);
    return worldTransform;
}

btTransform MMDBone::GetBindTransform()
{
    // Derived on each request: cheaper than a cached copy on every bone.
    const btTransform& world = GetWorldTransform();
    const btVector3 back(-origin.x(), -origin.y(), -origin.z());
    return btTransform(world.getBasis(), world.getBasis() * back + world.getOrigin());
}

void MMDBone::SetWorldTransform(const btTransform& transform)
{
    // The parent's world does not depend on this bone's counter. Asked
    // before the bump it is mostly known to be current already (the body
    // alignment has just read it), so the chain is not walked again.
    const btTransform* parentWorld = parent ? &parent->GetWorldTransform() : nullptr;
    worldTransform = transform;
    BumpCounters();
    chainStamp = UpdateCountAfterOwnStep();
    StampCurrent(*this);
    const btTransform local = parentWorld ? parentWorld->inverse() * transform : transform;
    LocalPoseFrom(local, offsetFromParent, composedRotation, composedTranslation);
}

} // namespace VELMORA
