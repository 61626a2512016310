#include "model/records/MMDBone.h"

#include <cmath>
#include <vector>

#include "model/records/MMDIK.h"
#include "model/records/MMDModel.h"
#include "model/physics/MMDRigidBody.h"
#include "model/pose/PoseMath.h"
#include "foundation/ThreadSlot.h"

namespace VELMORA {

namespace {

constexpr u32 kFilePmd = 1;
constexpr u32 kFilePmx = 2;

u32 FileType(const MMDBone& bone)
{
    return bone.owner ? bone.owner->fileType : 0;
}

// An inherited rotation q scaled by the rate r: unchanged at 1, a slerp
// from the identity below 1, its angle times |r| above; inverted for a
// negative rate.
PoseValue InheritedRotation(PoseValue q, f32 r)
{
    const f32 magnitude = std::fabs(r);
    if (std::fabs(r - 1.0f) < kPoseEpsilon) {
        return q;
    } else if (magnitude < 1.0f) {
        q = RotationValue(Slerp(btQuaternion::getIdentity(), ToQuaternion(q), magnitude));
    } else if (magnitude > 1.0f) {
        const btQuaternion source = ToQuaternion(q);
        q = RotationValue(btQuaternion(RotationAxis(source), RotationAngle(source) * magnitude));
    }
    if (r < 0) {
        q.value[0] = -q.value[0];
        q.value[1] = -q.value[1];
        q.value[2] = -q.value[2];
    }
    return q;
}

// PMD follow bones read the source's IK result once it was solved.
PoseValue SourceRotation(const MMDBone& source)
{
    return UsableRotation(source.ikHandled ? source.composedRotation : source.motionRotation);
}

// The local pose of a PMX bone in its pass. A bone may inherit without
// taking motion itself (a helper that only follows its source); its slot is
// then rebuilt from rest each pass so that the inherited part cannot pile up
// from frame to frame.
void ComposePmxRotation(MMDBone& bone, bool keepsIKResult)
{
    const bool inherits = (bone.flags & kBoneInherenceRotate) && bone.inherenceParentBone;
    PoseValue& composed = bone.composedRotation;
    if (bone.flags & kBoneRotate) {
        if (bone.hasMotion)
            composed = PoseValue::Multiply(UsableRotation(bone.motionRotation), UsableRotation(bone.morphRotation));
        else if (!bone.ikHandled)
            composed.SetIdentity();
    } else if (inherits && !keepsIKResult) {
        composed.SetIdentity();
    } else {
        return;
    }
    if (keepsIKResult)
        return;
    if (inherits) {
        MMDBone& source = *bone.inherenceParentBone;
        PoseValue q;
        if (bone.flags & kBoneInherenceLocal) {
            btQuaternion world;
            source.GetWorldTransform().getBasis().getRotation(world);
            q = UsableRotation(RotationValue(world));
        } else {
            q = source.composedRotation;
        }
        // Scaling the identity gives the identity.
        if (!q.identity)
            composed.MultiplyInPlace(InheritedRotation(q, bone.inherenceWeight));
    }
    bone.ApplyFixedAxis();
}

void ComposePmxTranslation(MMDBone& bone, bool keepsIKResult)
{
    const bool inherits = (bone.flags & kBoneInherenceTranslate) && bone.inherenceParentBone;
    PoseValue& composed = bone.composedTranslation;
    if (bone.flags & kBoneTranslate) {
        if (bone.hasMotion)
            composed = SumTranslations(UsableTranslation(bone.motionTranslation), UsableTranslation(bone.morphTranslation));
        else if (!bone.ikHandled)
            composed.SetZero();
    } else if (inherits && !keepsIKResult) {
        composed.SetZero();
    }
    if (keepsIKResult || !inherits)
        return;
    MMDBone& source = *bone.inherenceParentBone;
    PoseValue t;
    if (bone.flags & kBoneInherenceLocal) {
        const btVector3& o = source.GetWorldTransform().getOrigin();
        t = TranslationValue(
            btVector3(o.x() - source.origin.x(), o.y() - source.origin.y(), o.z() - source.origin.z()));
    } else {
        t = source.composedTranslation;
    }
    const f32 r = bone.inherenceWeight;
    if (std::fabs(r - 1.0f) >= kPoseEpsilon) {
        t.value[0] *= r;
        t.value[1] *= r;
        t.value[2] *= r;
    }
    if (t.identity)
        return;
    if (composed.identity) {
        composed = t;
        composed.identity = 0;
        return;
    }
    composed.value[0] += t.value[0];
    composed.value[1] += t.value[1];
    composed.value[2] += t.value[2];
}

// The bone itself makes the bones below it move after the chains: a link
// or target of a chain solved this frame, or a follower of a bone IK moved.
bool MovesAfterIK(const MMDBone& bone)
{
    return bone.ikHandled || (bone.boneType == 5 && bone.targetBone && bone.targetBone->movedByIK);
}

// Whether a bone above `bone` moves after the chains (PMD). The answer is
// kept per bone until the IK state next changes, and an unknown one is found
// by walking up to the nearest known bone only, so a pass costs O(bones)
// whatever the depth or the order of the bones.
bool BelowBoneMovedAfterIK(MMDBone& bone)
{
    const u64 serial = bone.owner->ikStateSerial;
    if (bone.belowIKSerial == serial)
        return bone.belowIKMove != 0;
    static ThreadSlot<std::vector<MMDBone*>> kept;
    std::vector<MMDBone*> fallback;
    std::vector<MMDBone*>& unknown = kept.GetOr(fallback);
    unknown.clear();
    bool below = false;
    for (MMDBone* b = &bone; b; b = b->parent) {
        if (b->belowIKSerial == serial) {
            below = b->belowIKMove != 0;
            break;
        }
        unknown.push_back(b);
    }
    for (auto it = unknown.rbegin(); it != unknown.rend(); ++it) {
        MMDBone& b = **it;
        below = b.parent && (MovesAfterIK(*b.parent) || below);
        b.belowIKMove = below ? 1 : 0;
        b.belowIKSerial = serial;
    }
    return below;
}

// IsPhysicsDriven, inline for the two per-step passes that ask it of
// every bone.
inline bool PhysicsDrives(const MMDBone& bone)
{
    if (!bone.owner || !bone.owner->physicsEnabled || !bone.dynamicRigidBody)
        return false;
    const MMDRigidBody& body = *bone.dynamicRigidBody;
    return body.mode != 0 && !body.frozen && !body.freezeListed;
}

} // namespace

bool MMDBone::IsPhysicsDriven() const
{
    return PhysicsDrives(*this);
}

void MMDBone::BumpCounters()
{
    if (FileType(*this) == kFilePmd || !owner)
        return;
    ++owner->changeCounter;
    ++changeCounter;
    owner->chainSums.Step(*this);
}

void MMDBone::ResetPose()
{
    worldTransform.setBasis(btMatrix3x3::getIdentity());
    worldTransform.setOrigin(origin);
    motionTranslation.SetZero();
    morphTranslation.SetZero();
    composedTranslation.SetZero();
    motionRotation.SetIdentity();
    morphRotation.SetIdentity();
    composedRotation.SetIdentity();
    if (owner)
        owner->chainSums.Reset(*this);
    changeCounter = 0;
    chainStamp = 0;
    hasMotion = 0;
    warmUpCaptured = 0;
    warmUp.reset();
    ikHandled = 0;
    movedByIK = 0;
    if (owner)
        ++owner->ikStateSerial;
}

void MMDBone::ClearMotion()
{
    hasMotion = 0;
    ikHandled = 0;
    movedByIK = 0;
    if (owner)
        ++owner->ikStateSerial;
    motionTranslation.SetZero();
    morphTranslation.SetZero();
    motionRotation.SetIdentity();
    morphRotation.SetIdentity();
}

void MMDBone::ComposeMotion()
{
    if (!hasMotion || PhysicsDrives(*this))
        return;
    switch (FileType(*this)) {
    case kFilePmd:
        if (flags & kBoneTranslate)
            composedTranslation = UsableTranslation(motionTranslation);
        composedRotation = UsableRotation(motionRotation);
        break;
    case kFilePmx:
        if (flags & kBoneRotate) {
            composedRotation = PoseValue::Multiply(UsableRotation(motionRotation), UsableRotation(morphRotation));
            ApplyFixedAxis();
        }
        if (flags & kBoneTranslate)
            composedTranslation =
                SumTranslations(UsableTranslation(motionTranslation), UsableTranslation(morphTranslation));
        break;
    default:
        break;
    }
}

void MMDBone::ApplyFixedAxis()
{
    if (!owner || owner->settings.fixedAxisFlag == 0 || !(flags & kBoneFixedAxis))
        return;
    const btVector3& fixed = Axes().unitFixedAxis;
    if (fixed.x() == 0 && fixed.y() == 0 && fixed.z() == 0 && fixed.w() == 0)
        return;
    const btQuaternion q = ToQuaternion(composedRotation);
    const f32 angle = RotationAngle(q);
    // Keep the amount of rotation, about the fixed axis in the direction
    // closer to the rotation's own axis. The direction is read from the
    // vector part itself: a turn too small to normalise its axis would
    // otherwise take (1, 0, 0) and could be reversed.
    const btVector3 direction(q.x(), q.y(), q.z());
    const btVector3 used = direction.dot(fixed) < 0 ? -fixed : fixed;
    composedRotation = RotationValue(btQuaternion(used, angle));
}

bool MMDBone::HasIKMovedFollowAncestor() const
{
    for (const MMDBone* bone = parent; bone; bone = bone->parent)
        if (bone->boneType == 5 && bone->targetBone && bone->targetBone->movedByIK)
            return true;
    return false;
}

void MMDBone::UpdateTransform()
{
    if (!owner)
        return;
    const u32 fileType = owner->fileType;
    if (fileType == kFilePmd) {
        if (ikHandled)
            return;
        if (owner->pmdAfterIKPass) {
            // Bones below a solved chain are evaluated again too: the pass
            // before IK placed them under the unsolved links.
            if (!MovesAfterIK(*this) && !BelowBoneMovedAfterIK(*this))
                return;
        }
    } else if (fileType == kFilePmx) {
        if (((flags & kBoneTransformAfterPhysics) ? 1 : 0) != owner->pmxAfterPhysicsPass)
            return;
    } else {
        return;
    }
    if (PhysicsDrives(*this))
        return;

    if (fileType == kFilePmd) {
        if (hasMotion) {
            if (flags & kBoneTranslate)
                composedTranslation = UsableTranslation(motionTranslation);
            composedRotation = UsableRotation(motionRotation);
        } else {
            composedTranslation.SetZero();
            composedRotation.SetIdentity();
        }
        if (boneType == 5 && targetBone) {
            PoseValue q = SourceRotation(*targetBone);
            q.identity = IsExactIdentity(ToQuaternion(q)) ? 1 : 0;
            composedRotation.MultiplyInPlace(q);
        }
        if (boneType == 9 && tailBone) {
            // The follow bone drops its own motion rotation; a rate above 1
            // extrapolates along the slerp arc.
            PoseValue q = SourceRotation(*tailBone);
            const f32 r = followCoef;
            if (std::fabs(r - 1.0f) >= kPoseEpsilon) {
                q = RotationValue(Slerp(btQuaternion::getIdentity(), ToQuaternion(q), std::fabs(r)));
                if (r < 0)
                    q = RotationValue(btQuaternion(-q.value[0], -q.value[1], -q.value[2], q.value[3]));
            }
            composedRotation = RotationValue(ToQuaternion(q));
        }
        ApplyFixedAxis();
        worldTransform = parent ? parent->GetWorldTransform() * GetLocalTransform() : GetLocalTransform();
        chainStamp = GetUpdateCount();
        return;
    }

    // PMX: an IK-solved bone without motion keeps the solver's result.
    const bool keepsIKResult = !hasMotion && ikHandled;
    ComposePmxRotation(*this, keepsIKResult);
    ComposePmxTranslation(*this, keepsIKResult);
    BumpCounters();
    if (ik)
        ik->Solve();
}

void MMDBone::ClearRotation()
{
    composedTranslation.SetZero();
    composedRotation.SetIdentity();
    BumpCounters();
}

} // namespace VELMORA
