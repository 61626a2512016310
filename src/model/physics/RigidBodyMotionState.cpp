/*
 * Derives a bone-following body's pose from its bone, with a local offset.
 */
#include "model/physics/RigidBodyMotionState.h"

#include "model/records/MMDBone.h"

namespace VELMORA {

void KinematicMotionState::getWorldTransform(btTransform& out) const
{
    out = bone_ ? bone_->GetWorldTransform() * local_ : fallback_;
}

} // namespace VELMORA
