/*
 * Reads PMD and PMX rigid body records, ties each body to a bone and builds the Bullet body from
 * them. Both parsers run in a fixed order: reset, read, clamp, bind the bone, compute the local
 * transform, then CreateBody, with each step using fields the earlier ones set. AddToWorld is a
 * later and separate step. Teardown goes the other way: constraints leave the world first, then
 * the body, and last the motion state and shape it points to.
 */
#include "model/physics/MMDRigidBody.h"
#include "model/records/Mirror.h"
#include "foundation/LittleEndian.h"

#include <algorithm>
#include <cstring>

#include "config/XMLConfig.h"
#include "foundation/ByteStream.h"
#include "foundation/Log.h"
#include "model/records/EulerBasis.h"
#include "model/records/MMDBone.h"
#include "model/physics/MMDJoint.h"
#include "model/records/MMDModel.h"
#include "model/physics/PhysicsInputs.h"
#include "model/physics/PhysicsWorld.h"
#include "model/physics/RigidBodyMotionState.h"
#include "model/records/SjisFields.h"

namespace VELMORA {

namespace {

// Global bytes of the PMX header.
constexpr u32 kEncoding = 0;
constexpr u32 kBoneIndexSize = 5;




btVector3 LoadVector(const u8* p)
{
    return btVector3(GuardFloat(LoadF32(p)), GuardFloat(LoadF32(p + 4)),
                     GuardFloat(LoadF32(p + 8)));
}




bool IsValidIndexSize(u32 size) { return size == 1 || size == 2 || size == 4; }

} // namespace

MMDRigidBody::MMDRigidBody(MMDModel* owner) : owner(owner) {}

MMDRigidBody::~MMDRigidBody()
{
    DestroyBody();
    ReleaseBone();
}

void MMDRigidBody::ReleaseBone()
{
    // Another body bound later to the same bone may have taken over this pointer, so it is cleared
    // only while it still names this body.
    if (bone && bone->dynamicRigidBody == this)
        bone->dynamicRigidBody = nullptr;
    bone = nullptr;
    noBone = 0;
}

void MMDRigidBody::Reset()
{
    // The library body goes before the fields are reset, because DestroyBody relies on world to
    // find the constraints and remove the body.
    DestroyBody();
    ReleaseBone();
    index = -1;
    nameJp = StringW();
    nameEn = StringW();
    boneIndex = -1;
    group = 0;
    mask = 0;
    shape = 0;
    size = scaledSize = position = rotation = btVector3(0, 0, 0);
    mass = linearDamping = angularDamping = restitution = friction = 0;
    mode = 0;
    localTransform = inverseLocalTransform = btTransform::getIdentity();
    frozen = 0;
    freezeListed = 0;
    // Here and in the limits and scale below, -1 means not set; ApplySettingsDefaults replaces it
    // with the model's setting when the body is created.
    useForceAngularVelocityLimit = -1;
    useForceAngularAccelerationLimit = -1;
    forceAngularVelocityLimit = -1;
    linearVelocityLimit = -1;
    angularVelocityLimit = -1;
    shapeScale = -1;
    onKinematic = 0;
    savedTransform = btTransform::getIdentity();
    pendingBodyWrite = 0;
    pendingBoneWrite = 0;
    contactState = RigidBodyContactState();
    readFaults = 0;
}

void MMDRigidBody::ClampPhysicsInputs()
{
    mass = SafeMass(mass);
    linearDamping = SafeDamping(linearDamping);
    angularDamping = SafeDamping(angularDamping);
    restitution = SafeSurfaceCoefficient(restitution);
    friction = SafeSurfaceCoefficient(friction);
    // The size check depends on the shape kind, so shape must be read before this runs.
    size = SafeShapeSize(shape, size);
    scaledSize = size;
    position = SafeCoordinates(position);
}

// Keeps the stored bone index -1 or in range.
static i32 CheckedBoneIndex(MMDRigidBody& body, i32 boneIndex)
{
    if (boneIndex == -1)
        return -1;
    // With 50 bones, index 49 is kept, while 50 or -2 sets the fault bit and becomes -1. BindBone
    // then treats the body like one that names no bone.
    const u32 count = body.owner ? body.owner->bones.Count() : 0;
    if (boneIndex < 0 || static_cast<u32>(boneIndex) >= count) {
        body.readFaults |= kFaultBoneIndex;
        return -1;
    }
    return boneIndex;
}

bool MMDRigidBody::ParsePMD(i32 bodyIndex, const u8* record, const XMLConfig& config)
{
    Reset();
    index = bodyIndex;
    nameJp = ConvertSjisName(record);
    // The field is 16 bits wide and 0xFFFF stands for no bone; other values widen to a
    // non-negative i32 and go through the range check.
    const u16 rawBone = LoadU16(record + 20);
    boneIndex = CheckedBoneIndex(*this, rawBone == 0xFFFF ? -1 : rawBone);
    group = record[22];
    // The fields are packed without padding, so this one starts at an odd offset, which is why the
    // record is read by byte offset and not through a struct.
    mask = LoadU16(record + 23);
    shape = record[25];
    size = LoadVector(record + 26);
    position = MirrorPosition(LoadVector(record + 38));
    rotation = MirrorRotation(LoadVector(record + 50));
    // These scalars are taken as they stand in the file and are brought into range together by
    // ClampPhysicsInputs.
    mass = LoadF32(record + 62);
    linearDamping = LoadF32(record + 66);
    angularDamping = LoadF32(record + 70);
    restitution = LoadF32(record + 74);
    friction = LoadF32(record + 78);
    mode = record[82];
    ClampPhysicsInputs();

    // BindBone needs boneIndex and mode, and it may set frozen. That has to be settled before
    // CreateBody.
    BindBone(config);
    UpdateLocalTransform();
    return CreateBody();
}

bool MMDRigidBody::ParsePMX(i32 bodyIndex, ByteStream& stream, const XMLConfig& config)
{
    Reset();
    index = bodyIndex;
    if (!owner)
        return false;
    const u32 encoding = owner->pmxGlobals[kEncoding];
    const u32 boneIndexSize = owner->pmxGlobals[kBoneIndexSize];
    // Checked before the first read, since an unknown index width would misplace each field after
    // it.
    if (!IsValidIndexSize(boneIndexSize)) {
        LogPrintf(kLogConsole, "Error: MMDImporter: Unsupported bone index size %u", boneIndexSize);
        return false;
    }
    nameJp = stream.ReadText(encoding);
    nameEn = stream.ReadText(encoding);
    boneIndex = CheckedBoneIndex(*this, stream.ReadIndex(boneIndexSize));
    u8 groupByte = 0, shapeByte = 0, modeByte = 0;
    u16 maskBits = 0;
    stream.ReadU8(groupByte);
    stream.ReadU16(maskBits);
    stream.ReadU8(shapeByte);
    group = groupByte;
    mask = maskBits;
    shape = shapeByte;
    const f32 sx = stream.ReadFloatRaw();
    const f32 sy = stream.ReadFloatRaw();
    const f32 sz = stream.ReadFloatRaw();
    size = btVector3(sx, sy, sz);
    position = MirrorPosition(stream.ReadVector3());
    rotation = MirrorRotation(stream.ReadVector3());
    mass = stream.ReadFloatRaw();
    linearDamping = stream.ReadFloatRaw();
    angularDamping = stream.ReadFloatRaw();
    restitution = stream.ReadFloatRaw();
    friction = stream.ReadFloatRaw();
    stream.ReadU8(modeByte);
    mode = modeByte;
    // Clamping precedes the subtraction of the bone's origin below, so that works on an already
    // limited position.
    ClampPhysicsInputs();

    BindBone(config);
    // PMX gives the position in model space, whereas this class keeps it relative to the bone. A
    // body at y = 12 on a bone at y = 10 is stored as 2, and CreateBody adds the 10 back. A body
    // that names no bone is measured from bone 0 in the same way.
    if (bone)
        position = SafeCoordinates(position - bone->origin);
    UpdateLocalTransform();
    if (stream.failed)
        return false;
    return CreateBody();
}

void MMDRigidBody::BindBone(const XMLConfig& config)
{
    ReleaseBone();
    // This must follow ReleaseBone, which clears noBone.
    noBone = boneIndex == -1 ? 1 : 0;
    const u32 count = owner ? owner->bones.Count() : 0;
    if (boneIndex == -1) {
        // A body without a bone of its own borrows the model's first bone as reference; noBone
        // keeps the difference visible. It does not become that bone's dynamicRigidBody and is not
        // checked against the freeze list.
        if (count > 0)
            bone = owner->bones[0].get();
    } else if (boneIndex >= 0 && static_cast<u32>(boneIndex) < count) {
        bone = owner->bones[static_cast<u32>(boneIndex)].get();
        // Mode 0 bodies skip this branch. When several others share a bone, the last one bound is
        // the one dynamicRigidBody names.
        if (bone && mode != 0) {
            ApplyFreezeList(config);
            bone->dynamicRigidBody = this;
        }
    }
    if (bone) {
        bone->hasRigidBody = 1;
        if (mode == 0)
            bone->hasKinematicRigidBody = 1;
    }
}

bool MMDRigidBody::UpdateLocalTransform()
{
    // Has to run again after a change to position or rotation; CreateBody reads the cached
    // transform and not the two vectors.
    localTransform.setBasis(MakeRotationMatrixFromEuler(rotation.x(), rotation.y(), rotation.z()));
    localTransform.setOrigin(position);
    inverseLocalTransform = localTransform.inverse();
    return true;
}

void MMDRigidBody::ApplyFreezeList(const XMLConfig& config)
{
    if (!bone)
        return;
    // The first matching entry settles it, so the order of the list and repeated entries make no
    // difference.
    for (const NameEntry& entry : config.freezeRigidBodyList) {
        if (MatchFreezeEntry(bone, entry)) {
            frozen = 1;
            freezeListed = 1;
            return;
        }
    }
}

bool MatchFreezeEntry(const MMDBone* bone, const NameEntry& entry)
{
    // The readers cut parent loops; the bound keeps the walk finite even so
    // (a chain holds each listed bone once, plus the root outside the list).
    u64 steps = (bone && bone->owner ? static_cast<u64>(bone->owner->bones.Count()) : 0) + 4;
    // For a recursive entry the walk climbs from the bone through its parents, so an entry naming
    // an upper arm also matches a body on a finger below it. The descent is never searched.
    for (const MMDBone* b = bone; b && steps > 0; b = b->parent, --steps) {
        if (!b->nameJp.Empty() && b->nameJp == entry.boneName())
            return true;
        // A non-recursive entry is compared with the body's own bone alone, so the loop ends after
        // its first round.
        if (entry.recursively() == 0)
            return false;
    }
    return false;
}

void MMDRigidBody::ApplySettingsDefaults()
{
    if (!owner)
        return;
    const BulletPhysicsSettings& s = owner->physicsSettings;
    // A value set before creation wins over the configuration. Once filled in, a field no longer
    // holds the unset mark, so a rebuild keeps it until Reset.
    if (useForceAngularVelocityLimit == -1)
        useForceAngularVelocityLimit = s.rigidBodyIsUseForceAngularVelocityLimit;
    if (useForceAngularAccelerationLimit == -1)
        useForceAngularAccelerationLimit = s.rigidBodyIsUseForceAngularAccelerationLimit;
    if (forceAngularVelocityLimit < 0)
        forceAngularVelocityLimit = static_cast<f32>(s.rigidBodyForceAngularVelocityLimit);
    if (linearVelocityLimit < 0)
        linearVelocityLimit = static_cast<f32>(s.rigidBodyLinearVelocityLimit);
    if (angularVelocityLimit < 0)
        angularVelocityLimit = static_cast<f32>(s.rigidBodyAngularVelocityLimit);
    if (shapeScale < 0)
        shapeScale = static_cast<f32>(s.rigidBodyShapeScale);
}

// A damping after the configuration's loss rate and limit.
static f32 LimitDamping(f32 damping, f64 lossRate, f64 limit)
{
    const f32 loss = static_cast<f32>(lossRate);
    // A damping of 0.5 with a loss rate of 0.2 becomes 0.4, and a limit of 0.3 then lowers it to
    // 0.3. A damping of 1 or more is not reduced by the loss rate, and a negative limit switches
    // the cap off.
    if (loss > 0 && damping < 1)
        damping *= std::max(0.0f, 1.0f - loss);
    const f32 cap = static_cast<f32>(limit);
    if (cap >= 0 && cap <= damping)
        damping = cap;
    return SafeDamping(damping);
}

bool MMDRigidBody::CreateBody()
{
    // An existing body must go through DestroyBody first.
    if (body || world || !owner)
        return false;
    const BulletPhysicsSettings& s = owner->physicsSettings;

    ApplySettingsDefaults();
    contactState.radiusScale = static_cast<f32>(s.rigidBodyAdditionalColliderBias);

    const f32 scale = shapeScale < 0 ? 1.0f : shapeScale;
    // The scaled size is always computed from the unscaled one, so rebuilding does not compound
    // the factor: size 2 at scale 1.5 gives 3 each time.
    scaledSize = SafeShapeSize(shape, btVector3(size.x() * scale, size.y() * scale, size.z() * scale));

    // A shape can remain from an earlier call that stopped at the missing root bone below; it is
    // reused then.
    if (!shapeObject) {
        switch (shape) {
        case kShapeSphere:
            shapeObject = std::make_unique<btSphereShape>(scaledSize.x());
            break;
        case kShapeBox:
            // Bullet takes half extents for a box, so a size of (1, 2, 3) gives a box 2 by 4 by 6.
            shapeObject = std::make_unique<btBoxShape>(scaledSize);
            break;
        case kShapeCapsule:
            // The second argument is the height between the centres of the end caps: radius 1 and
            // height 4 make a capsule 6 long.
            shapeObject = std::make_unique<btCapsuleShape>(scaledSize.x(), scaledSize.y());
            break;
        default:
            return false;
        }
    }
    if (!owner->rootBone)
        return false;

    const btVector3 rest = bone ? bone->origin : btVector3(0, 0, 0);
    btTransform start;
    start.setBasis(localTransform.getBasis());
    // Bone rest position, offset from the bone and the root bone's world position are added up;
    // rotation comes from the local transform alone.
    start.setOrigin(SafeCoordinates(rest + localTransform.getOrigin() + owner->rootBone->worldTransform.getOrigin()));

    // The kinematic state is given the bone and the local offset, while the simple one gets
    // nothing but the start pose.
    if (IsKinematic())
        motionState = std::make_unique<KinematicMotionState>(bone, localTransform, start);
    else
        motionState = std::make_unique<SimpleMotionState>(start);

    // A freeze-listed body is kinematic but keeps the mass of its mode.
    f32 bodyMass = 0;
    btVector3 inertia(0, 0, 0);
    // In mode 0 the mass stays 0, which Bullet treats as a body that forces cannot move; its
    // inertia stays zero too.
    if (mode != 0 && mass != 0) {
        bodyMass = SafeMass(mass * static_cast<f32>(s.rigidBodyMassRate));
        if (bodyMass > 0)
            shapeObject->calculateLocalInertia(bodyMass, inertia);
    }

    // The body will keep plain pointers to the motion state and shape, so both must outlive it.
    btRigidBody::btRigidBodyConstructionInfo info(bodyMass, motionState.get(), shapeObject.get(), inertia);
    // The configuration's rates multiply the record's values in this temporary info, which leaves
    // the members as read for the next rebuild.
    info.m_linearDamping = SafeDamping(linearDamping * static_cast<f32>(s.rigidBodyLinearDampingRate));
    info.m_angularDamping = SafeDamping(angularDamping * static_cast<f32>(s.rigidBodyAngularDampingRate));
    info.m_restitution = SafeSurfaceCoefficient(restitution * static_cast<f32>(s.rigidBodyRestitutionRate));
    info.m_friction = SafeSurfaceCoefficient(friction * static_cast<f32>(s.rigidBodyFrictionRate));
    info.m_additionalDamping = s.rigidBodyIsAdditionalDamping != 0;
    info.m_linearDamping =
        LimitDamping(info.m_linearDamping, s.rigidBodyLinearDampingLossRate, s.rigidBodyLinearDampingLimit);
    info.m_angularDamping =
        LimitDamping(info.m_angularDamping, s.rigidBodyAngularDampingLossRate, s.rigidBodyAngularDampingLimit);

    body = std::make_unique<btRigidBody>(info);
    body->setUserPointer(this);
    if (IsKinematic())
        body->setCollisionFlags(body->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);

    if (s.rigidBodyIsUseCcd != 0) {
        f32 radius = scaledSize.x();
        // A box uses its smallest half extent, so the swept sphere fits inside it: (3, 0.5, 2)
        // gives 0.5. For spheres and capsules x already is the radius.
        if (shape == kShapeBox)
            radius = std::min({scaledSize.x(), scaledSize.y(), scaledSize.z()});
        body->setCcdSweptSphereRadius(radius);
        // The threshold is a distance, so it is converted by the model's unit factor.
        body->setCcdMotionThreshold(static_cast<f32>(s.rigidBodyCcdMotionThreshold) *
                                    ExportUnitFactor(owner->settings.vertexScale, owner->settings.importScale));
    }
    if (s.rigidBodyIsEnableSleeping == 0)
        body->setSleepingThresholds(0, 0);
    body->setActivationState(DISABLE_DEACTIVATION);
    nonFiniteLogged = 0;
    // A constraint built against generation 1 is refused by MMDJoint::AddToWorld once a rebuild
    // has made this 2.
    ++bodyGeneration;
    return true;
}

void MMDRigidBody::DestroyBody()
{
    if (body) {
        // Constraints refer to the body by address, so they have to leave the world while it still
        // exists. Joints not in the world are not touched here; the generation check covers them.
        DetachConstraints();
        if (world)
            world->removeCollisionObject(body.get());
        body.reset();
    }
    world = nullptr;
    // The motion state and shape go after the body that points to them.
    motionState.reset();
    shapeObject.reset();
}

void MMDRigidBody::DetachConstraints()
{
    // Bullet keeps no list of a body's constraints unless their linked
    // bodies skip collisions, so the world's list is searched.
    if (!world)
        return;
    // Going from the end down keeps the loop valid while entries are removed, since a removal can
    // move the last entry, already checked, into the freed slot.
    for (int i = world->getNumConstraints() - 1; i >= 0; --i) {
        // One step may shrink the list by more than a single entry, so the index is checked again.
        if (i >= world->getNumConstraints())
            continue;
        btTypedConstraint* c = world->getConstraint(i);
        if (&c->getRigidBodyA() != body.get() && &c->getRigidBodyB() != body.get())
            continue;
        // The user pointer is cast to a joint only when the type mark shows that a joint set it.
        MMDJoint* joint = c->getUserConstraintType() == kJointConstraintType
                              ? static_cast<MMDJoint*>(c->getUserConstraintPtr())
                              : nullptr;
        // Going through the joint also deletes the constraint and clears the joint's own fields.
        // Otherwise the constraint is merely taken out of the world and its deletion is left to
        // its owner.
        if (joint && joint->constraint.get() == c && joint->world == world)
            joint->DestroyConstraint();
        else
            world->removeConstraint(c);
    }
}

bool MMDRigidBody::AddToWorld()
{
    if (!body || world || !owner || !owner->physicsWorld)
        return false;
    btDiscreteDynamicsWorld* dynamics = owner->physicsWorld->DynamicsWorld();
    if (!dynamics)
        return false;
    // DestroyBody and DetachConstraints depend on this pointer to undo the registration.
    world = dynamics;
    dynamics->addRigidBody(body.get(), CollisionGroupBits(), CollisionMaskBits());
    return true;
}

// Group 3 gives bit value 8. The remainder keeps the shift within the width of the type, so 35
// gives 8 as well.
i32 MMDRigidBody::CollisionGroupBits() const
{
    // Groups 16 to 31 fall off the 16 bits and collide with nothing.
    return static_cast<u16>(1u << (group % 32));
}

// Bullet's default filter needs agreement from both sides: each body's group bit must be present
// in the other's mask.
i32 MMDRigidBody::CollisionMaskBits() const { return static_cast<u16>(mask); }

} // namespace VELMORA
