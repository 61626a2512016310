#pragma once

#include <memory>

#include <btBulletDynamicsCommon.h>

#include "foundation/String.h"
#include "foundation/Types.h"
#include "model/physics/RigidBodyContactState.h"

namespace VELMORA {

class MMDBone;
class MMDModel;
class XMLConfig;
struct ByteStream;
struct NameEntry;

inline constexpr u32 kPmdRigidBodyRecordSize = 83;

enum RigidBodyShape : u32 { kShapeSphere = 0, kShapeBox = 1, kShapeCapsule = 2 };

// Silent index faults a rigid-body reader records for the per-model report.
enum RigidBodyReadFault : u8 {
    kFaultBoneIndex = 0x01,
};

// One physics body of the model: a sphere, box or capsule tied to a bone.
// Bodies of mode 0 follow their bone (kinematic); any other mode is
// simulated and drives its bone.
//
// Index policy: boneIndex is -1 or a position in MMDModel::bones. A bone
// index out of range is read as -1 (recorded in readFaults), so such a
// body is bound like one without a bone: to the first bone, with the
// no-bone flag, never writing a bone.
//
// The physics inputs (mass, damping, friction, restitution, sizes) are held
// to the ranges of PhysicsInputs.h when read; the rates of the
// configuration are applied again within them when the body is built.
//
// The Bullet objects (shape, motion state, body) belong to this record.
// Destroying the body first tears down every joint constraint still joined
// to it in the world, so no constraint outlives a body it points at.
class MMDRigidBody {
public:
    explicit MMDRigidBody(MMDModel* owner);
    ~MMDRigidBody();
    MMDRigidBody(const MMDRigidBody&) = delete;
    MMDRigidBody& operator=(const MMDRigidBody&) = delete;

    // Destroys the Bullet objects, lets go of the bone and restores the
    // state of a new record (the owner stays).
    void Reset();

    // One 83-byte PMD record; false when the body could not be built.
    bool ParsePMD(i32 index, const u8* record, const XMLConfig& config);
    // One PMX record, with the owner's text encoding and bone index size;
    // false when the stream failed or the body could not be built.
    bool ParsePMX(i32 index, ByteStream& stream, const XMLConfig& config);

    void BindBone(const XMLConfig& config);
    bool UpdateLocalTransform();
    void ApplyFreezeList(const XMLConfig& config);
    void ApplySettingsDefaults();

    // Builds shape, motion state and body from the record and the owner's
    // settings. False when a body exists or is in a world, without owner,
    // for an unknown shape, or when the owner has no root bone.
    bool CreateBody();
    // Takes the body out of its world (after the constraints joined to it)
    // and deletes body, motion state and shape.
    void DestroyBody();

    // Adds the body to the owner's dynamics world with its collision group
    // bit and mask, both cut to 16 bits. False (nothing done) without body,
    // when already in a world, or when the owner has no dynamics world.
    bool AddToWorld();

    // Per physics step, around the world step (the model's frame update
    // calls them in order). Before the step: a frozen simulated body is
    // snapped onto its bone; a dynamic body may not stray from its bone's
    // rest offset by more than the pre-step limit, and sets its bone.
    void SyncFrozenToBone();
    void PreBoneAlignment();
    // After the step: the body's pose is saved (a non-finite one is first
    // put back onto its bone, see RecoverNonFinite); a dynamic body clamps
    // its velocities, limits its bone offset and turn per step, and sets
    // its bone. Body writes wait for EndContactPass.
    void SaveTransform();
    void PostBoneAlignment(f32 dt);
    void LimitVelocity();
    // Pulls the bone origin of B (and S with it) back within `limit` export
    // units of its rest offset from the parent; true when it moved them.
    bool LimitBoneAlignment(btTransform& S, btTransform& B, f32 limit, f32 loss);
    // Limits how far the bone's x and z axes turn from the last physics
    // pose in `dt`; true when it changed B's basis. The body then turns with
    // its bone about the bone's head (S = B x local), and its spin slows by
    // the share of the turn it kept.
    bool LimitAngularVelocity(btTransform& S, btTransform& B, f32 dt);

    // The additional-collider contact pass (RigidBodyContact.h).
    void BeginContactPass();
    // One qualifying manifold between this body and `other`.
    void ResolveContact(MMDRigidBody& other);
    // Applies the body and bone writes scheduled in this step.
    void EndContactPass();

    // The collision group and mask handed to the world.
    i32 CollisionGroupBits() const;
    i32 CollisionMaskBits() const;
    bool IsKinematic() const { return mode == 0 || freezeListed != 0; }

    MMDModel* owner = nullptr;
    i32 index = -1;
    StringW nameJp;
    StringW nameEn;
    i32 boneIndex = -1;
    u32 group = 0;
    u32 mask = 0;
    u32 shape = 0;
    btVector3 size{0, 0, 0};
    btVector3 scaledSize{0, 0, 0};
    btVector3 position{0, 0, 0}; // relative to the bone's rest position
    btVector3 rotation{0, 0, 0};
    f32 mass = 0;
    f32 linearDamping = 0;
    f32 angularDamping = 0;
    f32 restitution = 0;
    f32 friction = 0;
    u32 mode = 0;
    std::unique_ptr<btCollisionShape> shapeObject;
    std::unique_ptr<btRigidBody> body; // its user pointer is this record
    std::unique_ptr<btMotionState> motionState;
    MMDBone* bone = nullptr;
    u8 noBone = 0;
    btTransform localTransform = btTransform::getIdentity();
    btTransform inverseLocalTransform = btTransform::getIdentity();
    btDiscreteDynamicsWorld* world = nullptr;
    u8 frozen = 0;
    u8 freezeListed = 0;
    // Per-body limits; -1 takes the setting (ApplySettingsDefaults).
    i32 useForceAngularVelocityLimit = -1;
    i32 useForceAngularAccelerationLimit = -1;
    f32 forceAngularVelocityLimit = -1; // degrees per second
    f32 linearVelocityLimit = -1;
    f32 angularVelocityLimit = -1;      // degrees per second
    f32 shapeScale = -1;
    // The cosine of the last angle per step LimitAngularVelocity used: the
    // step and the limit rarely change, so it is kept (cos 0 is 1).
    f32 turnLimitAngle = 0;
    f32 turnLimitCosine = 1;
    u8 onKinematic = 0;
    btTransform savedTransform = btTransform::getIdentity();
    u8 pendingBodyWrite = 0;
    u8 pendingBoneWrite = 0;
    RigidBodyContactState contactState;
    // Set when a non-finite pose was put back onto the bone, so it is
    // logged once per body per rebuild (that is, per motion).
    u8 nonFiniteLogged = 0;
    // Counts the Bullet bodies made for this record, so a joint can tell
    // that the body it was built against has been replaced.
    u32 bodyGeneration = 0;
    u8 readFaults = 0; // RigidBodyReadFault bits

private:
    void ReleaseBone();
    void ClampPhysicsInputs();
    // Takes every constraint of the world that joins this body out of it;
    // those made by joints are deleted by their joint.
    void DetachConstraints();
    // Scales the spin by the share of the turn from `last` that the limit
    // kept (`unlimited` to `limited`), keeping the velocity of the bone's
    // head (the origin of `limited`) as the centre moves from `oldCentre`
    // to `newCentre`.
    void SlowTurn(const btMatrix3x3& last, const btMatrix3x3& unlimited, const btTransform& limited,
                  const btVector3& oldCentre, const btVector3& newCentre);
    // A body whose pose or velocity went non-finite in the step is put back
    // onto its bone at rest velocity; logs once per rebuild.
    void RecoverNonFinite();
};

// True when the bone, or with `recursively` set one of its ancestors, has a
// non-empty name equal to the entry's boneName.
bool MatchFreezeEntry(const MMDBone* bone, const NameEntry& entry);

} // namespace VELMORA
