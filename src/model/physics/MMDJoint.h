#pragma once

#include <memory>

#include <btBulletDynamicsCommon.h>

#include "foundation/String.h"
#include "foundation/Types.h"

namespace VELMORA {

class MMDModel;
class MMDRigidBody;
class XMLConfig;
struct ByteStream;

inline constexpr u32 kPmdJointRecordSize = 124;
// Marks the constraints made by joints, whose user pointer is the joint.
inline constexpr int kJointConstraintType = 0x4A4F4E54;

// Silent index faults a joint reader records for the per-model report.
enum JointReadFault : u8 {
    kFaultBodyIndex = 0x01,
};

// Two rigid bodies of the model joined by a six-degree-of-freedom spring
// constraint with per-axis limits and optional springs.
//
// Index policy: rigidBodyIndexA and B are -1 or positions in
// MMDModel::rigidBodies (the bodies are read first). An index out of range
// is read as -1 (recorded in readFaults); such a joint, and one that joins
// a body to itself, gets no constraint and says so in the log.
//
// The joint holds shared references to its bodies, so a body record
// outlives every joint that names it; the constraint is always taken out of
// the world before either library body goes (see MMDRigidBody).
class MMDJoint {
public:
    explicit MMDJoint(MMDModel* owner);
    ~MMDJoint();
    MMDJoint(const MMDJoint&) = delete;
    MMDJoint& operator=(const MMDJoint&) = delete;

    // Destroys the constraint and restores the state of a new record (the
    // owner stays).
    void Reset();

    // One 124-byte PMD record, then CreateConstraint.
    bool ParsePMD(const XMLConfig& config, i32 index, const u8* record);
    // One PMX record with the owner's text encoding and rigid-body index
    // size, then CreateConstraint; false when the stream failed.
    bool ParsePMX(const XMLConfig& config, i32 index, ByteStream& stream);

    // Builds the constraint between the two bodies' current poses. True
    // without a constraint when a body is missing or both sides are the
    // same body (logged); false when a constraint exists or is in a world,
    // or when a body has no library body.
    bool CreateConstraint(const XMLConfig& config);
    // Takes the constraint out of its world and deletes it.
    void DestroyConstraint();

    // Adds the constraint to the owner's dynamics world (collisions between
    // the two bodies stay on). False (nothing done) without constraint, when
    // already in a world, without a dynamics world, when a body is frozen,
    // or when a body's library body was rebuilt since the constraint was.
    bool AddToWorld();

    MMDModel* owner = nullptr;
    i32 index = -1;
    StringW nameJp;
    StringW nameEn;
    u32 type = 0; // PMX joint type, kept only: every joint is a 6-DOF spring
    i32 rigidBodyIndexA = -1;
    i32 rigidBodyIndexB = -1;
    std::shared_ptr<MMDRigidBody> bodyA;
    std::shared_ptr<MMDRigidBody> bodyB;
    btVector3 position{0, 0, 0};
    btVector3 rotation{0, 0, 0};
    btVector3 linearLower{0, 0, 0};
    btVector3 linearUpper{0, 0, 0};
    btVector3 angularLower{0, 0, 0};
    btVector3 angularUpper{0, 0, 0};
    btVector3 linearSpring{0, 0, 0};
    btVector3 angularSpring{0, 0, 0};
    std::unique_ptr<btGeneric6DofSpringConstraint> constraint;
    btDiscreteDynamicsWorld* world = nullptr;
    u8 readFaults = 0; // JointReadFault bits

private:
    // Stores the file's values in the model's mirrored axes.
    void SetFromFile(const btVector3 values[8]);
    // Indices as the file gave them; -1 is none.
    void BindBodies(i64 indexA, i64 indexB);

    // MMDRigidBody::bodyGeneration of each side when the constraint was made.
    u32 generationA_ = 0;
    u32 generationB_ = 0;
    // The indices read, kept for the message when a body is not found.
    i64 readIndexA_ = -1;
    i64 readIndexB_ = -1;
};

} // namespace VELMORA
