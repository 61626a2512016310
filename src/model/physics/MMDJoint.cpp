/*
 * Turns PMD and PMX joint records into Bullet spring constraints between two of the model's
 * bodies. Both parsers reset the joint, mirror the file's vectors, bind the bodies by index and
 * finish in CreateConstraint, so the rigid bodies must have been read and built first. Entering
 * the world is a separate step, AddToWorld, which compares the generations noted at creation with
 * those of the bodies. DestroyConstraint undoes both steps and is shared by Reset, the destructor
 * and the teardown of a rigid body.
 */
#include "model/physics/MMDJoint.h"
#include "model/records/Mirror.h"
#include "foundation/LittleEndian.h"

#include <algorithm>
#include <cstring>

#include "config/XMLConfig.h"
#include "foundation/ByteStream.h"
#include "foundation/Log.h"
#include "model/records/EulerBasis.h"
#include "model/records/MMDBone.h"
#include "model/records/MMDModel.h"
#include "model/physics/MMDRigidBody.h"
#include "model/physics/PhysicsInputs.h"
#include "model/physics/PhysicsWorld.h"
#include "model/records/SjisFields.h"

namespace VELMORA {

namespace {

// Global bytes of the PMX header.
constexpr u32 kEncoding = 0;
constexpr u32 kRigidBodyIndexSize = 7;

// Position, rotation, linear lower and upper, angular lower and upper,
// linear and angular spring.
constexpr u32 kJointVectorCount = 8;

constexpr f32 kEpsilon = 1.1920929e-7f;
constexpr f32 kDegreesToRadians = 0.017453292f;
// Extra limits from this angle up change nothing.
constexpr f32 kNoExtraLimitAngle = 179.0f;


f32 LoadGuardedF32(const u8* p)
{
    const u32 bits = LoadU32(p);
    f32 value;
    std::memcpy(&value, &bits, sizeof value);
    return GuardFloat(value);
}


bool IsValidIndexSize(u32 size) { return size == 1 || size == 2 || size == 4; }

// Narrows one angular axis to [-limit, limit]. A locked axis (lo == hi)
// stays; a free one (lo > hi, as Bullet reads it) stays free unless
// `forcibly`.
void NarrowAxis(f32& lo, f32& hi, f32 limit, bool forcibly)
{
    // Equality is tested within a small tolerance, so bounds that differ by rounding alone still
    // count as locked and are left as they are.
    if (hi + kEpsilon >= lo && lo >= hi - kEpsilon)
        return;
    if (lo > hi) {
        if (forcibly) {
            lo = -limit;
            hi = limit;
        }
        return;
    }
    // For example, a range of -90 to 30 degrees under a limit of 45 becomes -45 to 30: a bound
    // already inside the limit is kept. The values here are in radians.
    lo = std::max(lo, -limit);
    hi = std::min(hi, limit);
}

} // namespace

MMDJoint::MMDJoint(MMDModel* owner) : owner(owner) {}

MMDJoint::~MMDJoint() { DestroyConstraint(); }

void MMDJoint::DestroyConstraint()
{
    // The world holds a plain pointer to the constraint, so it has to be taken out there before
    // the unique_ptr deletes it. A constraint that was never added has a null world and is simply
    // deleted.
    if (constraint && world)
        world->removeConstraint(constraint.get());
    constraint.reset();
    world = nullptr;
}

void MMDJoint::Reset()
{
    // This comes first because it still needs the constraint and world fields that tell where to
    // remove it from.
    DestroyConstraint();
    index = -1;
    nameJp = StringW();
    nameEn = StringW();
    type = 0;
    bodyA.reset();
    bodyB.reset();
    rigidBodyIndexA = rigidBodyIndexB = -1;
    readIndexA_ = readIndexB_ = -1;
    position = rotation = btVector3(0, 0, 0);
    linearLower = linearUpper = angularLower = angularUpper = btVector3(0, 0, 0);
    linearSpring = angularSpring = btVector3(0, 0, 0);
    generationA_ = generationB_ = 0;
    readFaults = 0;
}

void MMDJoint::SetFromFile(const btVector3 v[kJointVectorCount])
{
    // Mirroring along z negates the z of a position, while a rotation keeps its z and has x and y
    // negated.
    position = btVector3(v[0].x(), v[0].y(), Negate(v[0].z()));
    rotation = btVector3(Negate(v[1].x()), Negate(v[1].y()), v[1].z());
    const btVector3& lower = v[2];
    const btVector3& upper = v[3];
    // Negating a range also swaps its ends: a file range of 1 to 3 on z becomes -3 to -1. Without
    // the swap the lower bound would exceed the upper one, which Bullet reads as a free axis.
    linearLower = btVector3(lower.x(), lower.y(), Negate(upper.z()));
    linearUpper = btVector3(upper.x(), upper.y(), Negate(lower.z()));
    const btVector3& angLower = v[4];
    const btVector3& angUpper = v[5];
    // The same swap applies to the angular x and y ranges, since those are the negated rotation
    // axes; z passes through unchanged.
    angularLower = btVector3(Negate(angUpper.x()), Negate(angUpper.y()), angLower.z());
    angularUpper = btVector3(Negate(angLower.x()), Negate(angLower.y()), angUpper.z());
    // Spring values are stiffnesses, which have no direction, so mirroring leaves them alone.
    linearSpring = v[6];
    angularSpring = v[7];
}

void MMDJoint::BindBodies(i64 indexA, i64 indexB)
{
    const u32 count = owner ? owner->rigidBodies.Count() : 0;
    auto bind = [&](i64 read, i32& storedIndex, i64& readIndex, std::shared_ptr<MMDRigidBody>& body) {
        readIndex = read;
        // With 10 bodies, index 9 binds and index 10 sets the fault bit and stores -1. An index of
        // -1 also ends as -1 but is no fault. The raw value goes to readIndex in each case, for
        // the log line in CreateConstraint.
        if (read >= 0 && read < static_cast<i64>(count)) {
            storedIndex = static_cast<i32>(read);
            body = owner->rigidBodies[static_cast<u32>(read)];
            return;
        }
        if (read != -1)
            readFaults |= kFaultBodyIndex;
        storedIndex = -1;
    };
    bind(indexA, rigidBodyIndexA, readIndexA_, bodyA);
    bind(indexB, rigidBodyIndexB, readIndexB_, bodyB);
}

bool MMDJoint::ParsePMD(const XMLConfig& config, i32 jointIndex, const u8* record)
{
    Reset();
    index = jointIndex;
    nameJp = ConvertSjisName(record);
    btVector3 values[kJointVectorCount];
    for (u32 i = 0; i < kJointVectorCount; ++i) {
        // The eight vectors of 12 bytes start at offset 28; the last begins at 112 and ends at
        // 124, the size of the record.
        const u8* p = record + 28 + 12 * i;
        values[i] = btVector3(LoadGuardedF32(p), LoadGuardedF32(p + 4), LoadGuardedF32(p + 8));
    }
    SetFromFile(values);
    // All ones is the PMD mark for no body.
    const auto read = [](u32 raw) { return raw == 0xFFFFFFFFu ? i64{-1} : static_cast<i64>(raw); };
    // Widening to 64 bits keeps a large unsigned index positive, so 0xFFFFFFFE is reported as
    // 4294967294 and is not mistaken for a negative number.
    BindBodies(read(LoadU32(record + 20)), read(LoadU32(record + 24)));
    return CreateConstraint(config);
}

bool MMDJoint::ParsePMX(const XMLConfig& config, i32 jointIndex, ByteStream& stream)
{
    Reset();
    index = jointIndex;
    // The text encoding and the index size both come from the owner, so without one the record
    // cannot be decoded.
    if (!owner)
        return false;
    const u32 encoding = owner->pmxGlobals[kEncoding];
    const u32 bodyIndexSize = owner->pmxGlobals[kRigidBodyIndexSize];
    // The size is checked before anything is read, so on this failure the stream has not moved.
    if (!IsValidIndexSize(bodyIndexSize)) {
        LogPrintf(kLogConsole, "Error: MMDImporter: Unsupported rigid body index size %u", bodyIndexSize);
        return false;
    }
    nameJp = stream.ReadText(encoding);
    nameEn = stream.ReadText(encoding);
    u8 typeByte = 0;
    stream.ReadU8(typeByte);
    type = typeByte;
    const i32 a = stream.ReadIndex(bodyIndexSize);
    const i32 b = stream.ReadIndex(bodyIndexSize);
    btVector3 values[kJointVectorCount];
    for (btVector3& v : values)
        v = stream.ReadVector3();
    SetFromFile(values);
    LogPrintfW(kLogConsole, u"   %d:%s", index, nameJp.CStr());
    // The failure flag is looked at once, after the whole record; the fields may hold partial data
    // by then, but no body has been bound.
    if (stream.failed)
        return false;
    BindBodies(a, b);
    return CreateConstraint(config);
}

bool MMDJoint::CreateConstraint(const XMLConfig& config)
{
    // An existing constraint must go through DestroyConstraint first; replacing it here could
    // delete one that the world still points at.
    if (constraint || world)
        return false;
    if (!bodyA || !bodyB) {
        if (!bodyA)
            LogPrintf(kLogConsole, "MMDJoint: Warning: Not found RigidBody %lld", static_cast<long long>(readIndexA_));
        if (!bodyB)
            LogPrintf(kLogConsole, "MMDJoint: Warning: Not found RigidBody %lld", static_cast<long long>(readIndexB_));
        // A joint with a missing body counts as read, so the caller sees success while constraint
        // stays null, and AddToWorld later refuses it.
        return true;
    }
    // Bullet cannot solve a constraint between a body and itself.
    if (bodyA == bodyB) {
        LogPrintf(kLogConsole, "MMDJoint: Warning: Joint %d joins RigidBody %d to itself", index, rigidBodyIndexA);
        return true;
    }
    // One side with mode 0 is enough to select the separate root limit angle below.
    const bool kinematic = bodyA->mode == 0 || bodyB->mode == 0;
    if (!bodyA->body || !bodyB->body)
        return false;

    btTransform frame;
    frame.setBasis(MakeRotationMatrixFromEuler(rotation.x(), rotation.y(), rotation.z()));
    // The joint's position is relative to the model, so the root bone's offset is added, just as
    // MMDRigidBody::CreateBody does for the bodies. Leaving it out on one side would shift joints
    // against bodies.
    btVector3 origin = position;
    if (owner && owner->rootBone)
        origin += owner->rootBone->worldTransform.getOrigin();
    frame.setOrigin(SafeCoordinates(origin));
    // One world frame is expressed in the space of each body, so the two frames coincide at the
    // poses the bodies have now, and the constraint starts without offset.
    const btTransform frameA = bodyA->body->getWorldTransform().inverse() * frame;
    const btTransform frameB = bodyB->body->getWorldTransform().inverse() * frame;

    constraint = std::make_unique<btGeneric6DofSpringConstraint>(*bodyA->body, *bodyB->body, frameA, frameB, true);
    constraint->setUserConstraintType(kJointConstraintType);
    constraint->setUserConstraintPtr(this);
    // These stamps let AddToWorld notice that a body was rebuilt after this point.
    generationA_ = bodyA->bodyGeneration;
    generationB_ = bodyB->bodyGeneration;

    constraint->setLinearLowerLimit(linearLower);
    constraint->setLinearUpperLimit(linearUpper);

    // The record keeps the file's limits; only the constraint is narrowed.
    btVector3 lower = angularLower;
    btVector3 upper = angularUpper;
    const BulletPhysicsSettings& s = config.bulletPhysics;
    const f32 limitAngle =
        static_cast<f32>(kinematic ? s.jointRootAdditionalLimitAngle : s.jointAdditionalLimitAngle);
    // The setting is in degrees: 90 gives a limit of about 1.571 radians on each side of zero,
    // while 179 or more skips the narrowing.
    if (limitAngle < kNoExtraLimitAngle) {
        const f32 limit = limitAngle * kDegreesToRadians;
        for (int axis = 0; axis < 3; ++axis)
            NarrowAxis(lower[axis], upper[axis], limit, s.jointAdditionalLimitForcibly != 0);
    }
    // Bullet brings each bound into [-pi, pi].
    constraint->setAngularLowerLimit(lower);
    constraint->setAngularUpperLimit(upper);

    for (int dof = 0; dof < 6; ++dof) {
        // Bullet numbers the axes 0 to 2 for translation and 3 to 5 for rotation, so dof 4 takes
        // the y component of angularSpring.
        const f32 stiffness = dof < 3 ? linearSpring[dof] : angularSpring[dof - 3];
        // A stiffness of zero leaves the spring disabled, and the axis is governed by its limits
        // alone.
        if (stiffness != 0) {
            constraint->enableSpring(dof, true);
            constraint->setStiffness(dof, stiffness);
        }
    }
    return true;
}

bool MMDJoint::AddToWorld()
{
    if (!constraint || world || !owner || !owner->physicsWorld)
        return false;
    btDiscreteDynamicsWorld* dynamics = owner->physicsWorld->DynamicsWorld();
    if (!dynamics || !bodyA || !bodyB || bodyA->frozen || bodyB->frozen)
        return false;
    // A body rebuilt since the constraint was made would leave it pointing
    // at a deleted library body.
    if (!bodyA->body || !bodyB->body || bodyA->bodyGeneration != generationA_ ||
        bodyB->bodyGeneration != generationB_)
        return false;
    // Recording the world is what allows DestroyConstraint to remove the constraint later, and
    // what makes a second call return false.
    world = dynamics;
    dynamics->addConstraint(constraint.get(), false);
    return true;
}

} // namespace VELMORA
