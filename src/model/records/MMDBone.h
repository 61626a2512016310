#pragma once

#include <memory>

#include <LinearMath/btMatrix3x3.h>
#include <LinearMath/btTransform.h>
#include <LinearMath/btVector3.h>

#include "foundation/String.h"
#include "foundation/Types.h"
#include "model/records/PoseValue.h"

namespace VELMORA {

class FbxNode;
class MMDIK;
class MMDModel;
class MMDRigidBody;
struct ByteStream;

// Bone flags (PMX stores the low 16 bits).
enum BoneFlag : u32 {
    kBoneDestination = 0x0001,          // tail given as a bone index
    kBoneRotate = 0x0002,
    kBoneTranslate = 0x0004,
    kBoneVisible = 0x0008,
    kBoneControllable = 0x0010,
    kBoneIK = 0x0020,
    kBoneUnderIK = 0x0040,              // PMD types 4 and 6 only; carried
    kBoneInherenceLocal = 0x0080,
    kBoneInherenceRotate = 0x0100,
    kBoneInherenceTranslate = 0x0200,
    kBoneFixedAxis = 0x0400,
    kBoneLocalAxis = 0x0800,
    kBoneTransformAfterPhysics = 0x1000,
    kBoneTransformExternalParent = 0x2000,
};

// Silent index faults a bone reader records for the per-model report.
enum BoneReadFault : u8 {
    kFaultParentIndex = 0x01,
    kFaultTailIndex = 0x02,
};

inline constexpr u32 kPmdBoneRecordSize = 39;
inline constexpr u32 kPmdBoneTypeCount = 10;
// Lengths at or below this count as zero for axes and offsets.
inline constexpr f32 kBoneEpsilon = 1.1920929e-7f;

// PMD bone type -> PMX-style flags; types of 10 and more give 0.
u32 PmdBoneTypeFlags(u32 boneType);
// The name the model description writes for a PMD bone type ("Rotate", ...);
// null for types of 10 and more.
const char* PmdBoneTypeName(u32 boneType);

// A 4x4 row-major matrix in double precision, as the FBX layer keeps them.
struct BoneMatrix44 {
    f64 m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
};

// The axes of a bone with a fixed axis (PMX flag, PMD twist bones) or
// local axes (PMX); a bone without them reads zero axes and the identity.
struct BoneAxes {
    btVector3 fixedAxis{0, 0, 0};
    btVector3 unitFixedAxis{0, 0, 0};
    btVector3 localAxisX{0, 0, 0};
    btVector3 localAxisZ{0, 0, 0};
    btMatrix3x3 localAxisBasis = btMatrix3x3::getIdentity();
};

// The last two physics poses of a bone a simulated body drives.
struct AntiJitterHistory {
    btTransform antiJitterTransform = btTransform::getIdentity();
    // The entry before antiJitterTransform: with it the physics step can
    // tell how fast the bone was already turning.
    btTransform antiJitterPreviousTransform = btTransform::getIdentity();
    u8 antiJitterValid = 0;
    u8 antiJitterPreviousValid = 0;
};

// The posed start frame the warm-up blends toward.
struct WarmUpTarget {
    PoseValue warmUpTranslation = PoseValue::Zero();
    PoseValue warmUpRotation = PoseValue::Identity();
};

// One bone of the model.
//
// Index policy: every bone index a bone keeps (originalParentBoneID,
// childBoneID, inherenceParentBoneID, and for PMD types 4 and 5
// targetBoneID) is -1 or a valid position in MMDModel::bones once the bone
// passes have run (CheckBoneReferences / CutBoneLoops in BoneSetup.h);
// targetBoneID of other PMD types holds the raw IK field (type 9: the
// follow rate in percent). References to other bones are plain pointers:
// the model owns every bone, so there is no reference cycle to break.
class MMDBone {
public:
    explicit MMDBone(MMDModel* owner);
    ~MMDBone();
    MMDBone(const MMDBone&) = delete;
    MMDBone& operator=(const MMDBone&) = delete;

    // Fills the bone from one 39-byte PMD record; `boneCount` bounds the
    // indices. Every bone of the model must exist before the first call.
    bool ParsePMD(i32 index, const u8* record, u32 boneCount);
    // Reads one PMX bone record (and its IK part); false when the stream
    // has failed. Every bone of the model must exist before the first call.
    bool ParsePMX(i32 index, ByteStream& stream);
    // Rest offset from the parent; the fixed axis of a PMD twist bone.
    void ComputeOffset();
    // weightedVertexCount from the owner's vertexSkins.
    void CountWeightedVertices();
    // Sets the isLeft .. isAnkle bytes from nameJp.
    void SetNameBytes();
    // Humanoid classification: one of the passes 0 to 4 over every bone,
    // then the mapping to humanType.
    void SetupHumanoid(i32 pass, u32 thumbOption);
    void ComputeHumanType();

    // Per-frame pose. The motion controller fills the motion slots, bone
    // morphs the bone-morph slots; these compose them into the local pose
    // and the world transform. PMD bones compute their world transform in
    // each bone pass; PMX bones compose their local pose there and compute
    // the world transform on demand, cached behind the change counters.

    // Rest state before a physics rebuild; the anti-jitter history stays.
    void ResetPose();
    // Clears the frame's motion input (motion and bone-morph slots, the
    // per-frame bytes); the composed slots and the warm-up target stay.
    void ClearMotion();
    // Composed slots from the motion and bone-morph slots.
    void ComposeMotion();
    // Turns the composed rotation about the fixed axis, keeping its angle.
    void ApplyFixedAxis();
    // One bone's evaluation in a bone pass (the pass is chosen by the
    // owner's pmdAfterIKPass / pmxAfterPhysicsPass). A PMX bone that owns
    // an IK chain solves it here.
    void UpdateTransform();
    // Eager recompute of the world transform from the parent's.
    void UpdateWorldTransform();
    // Sum of the change counters of the bone and its ancestors (0 for PMD).
    u64 GetUpdateCount() const;
    // The same, right after the bone's own counter stepped: O(1) when the
    // parent's world was current just before.
    u64 UpdateCountAfterOwnStep() const;
    // The current world transform; a stale PMX one is recomputed first.
    const btTransform& GetWorldTransform();
    // World transform times the translation by -origin: carries a rest-pose
    // point of the bone to its posed place.
    btTransform GetBindTransform();
    // Composed translation and rotation back to rest.
    void ClearRotation();
    // Sets the world transform and derives the local pose from it.
    void SetWorldTransform(const btTransform& transform);
    // Sets the world transform to the blend of `physicsPose` (the pose the
    // bone's body gives it after this step) with the body's previous one,
    // and keeps `physicsPose` as the history; the first call, and a rate of
    // 0 or less, only record it. `onKinematic` picks the rate for a body
    // that touched a kinematic one.
    void ApplyAntiJitter(const btTransform& physicsPose, u8 onKinematic);
    // Records the world transform as the history without smoothing.
    void ResetAntiJitter();
    // Stores the posed start frame as the warm-up target and clears the
    // motion and bone-morph slots.
    void CaptureWarmUpPose();
    // Motion slots = the warm-up target scaled by t (rotation by slerp).
    void ApplyWarmUpPose(f32 t);

    // True at the first ancestor of type 5 whose target bone IK moved.
    bool HasIKMovedFollowAncestor() const;
    // The bone takes its pose from a simulated, unfrozen rigid body.
    bool IsPhysicsDriven() const;
    // PMX: grows the model's and the bone's change counters; PMD: nothing.
    void BumpCounters();
    // Basis from the composed rotation, origin offsetFromParent plus the
    // composed translation.
    btTransform GetLocalTransform() const;

    // The bone's axes (zero axes and the identity basis when it has none),
    // and the same made on first use for writing.
    const BoneAxes& Axes() const;
    BoneAxes& MakeAxes();
    // The anti-jitter history, made on first use.
    AntiJitterHistory& MakeAntiJitter();
    // The recorded global, the identity before the bake wrote one.
    const BoneMatrix44& FbxGlobalMatrix() const;
    void SetFbxGlobalMatrix(const BoneMatrix44& matrix);

    // What the frame update reads and writes (links, flags, pose slots,
    // world transform, change stamps) comes first and together, so that a
    // bone's hot part spans few cache lines.
    MMDModel* owner = nullptr;
    MMDBone* parent = nullptr;          // the model's rootBone when none is read
    u32 flags = 0;
    u32 boneType = 0;
    btTransform worldTransform = btTransform::getIdentity();
    PoseValue composedRotation = PoseValue::Identity();
    PoseValue composedTranslation = PoseValue::Zero();
    btVector3 offsetFromParent{0, 0, 0};
    u64 worldStamp = 0;
    u64 changeCounter = 0;
    u64 chainStamp = 0;
    PoseValue motionTranslation = PoseValue::Zero();
    PoseValue morphTranslation = PoseValue::Zero();
    PoseValue motionRotation = PoseValue::Identity();
    PoseValue morphRotation = PoseValue::Identity();
    u8 hasMotion = 0;
    u8 warmUpCaptured = 0;
    u8 ikHandled = 0;
    u8 movedByIK = 0;
    // PMD: a bone above moves after the chains; known while belowIKSerial
    // equals the owner's ikStateSerial.
    u8 belowIKMove = 0;
    u8 hasRigidBody = 0;
    u8 hasKinematicRigidBody = 0;
    // The bone's place in the owner's chain-sum index (BoneChainSums).
    u32 chainSlot = 0xFFFFFFFFu;
    u32 transformLayerID = 0;
    u64 belowIKSerial = 0;
    MMDRigidBody* dynamicRigidBody = nullptr;
    MMDBone* inherenceParentBone = nullptr;
    f32 inherenceWeight = 0;
    f32 followCoef = 0;                 // PMD type 9
    MMDBone* tailBone = nullptr;        // PMD: bone of childBoneID
    MMDBone* targetBone = nullptr;      // PMD types 4 and 5
    // PMX: the chain this bone owns; the chain points back with plain pointers.
    std::shared_ptr<MMDIK> ik;
    btVector3 origin{0, 0, 0};          // rest position, z mirrored
    i32 index = -1;

    // Read from the file and derived at load.
    i32 originalSortedBoneID = -1;
    i32 originalParentBoneID = -1;
    i32 childBoneID = -1;
    i32 targetBoneID = -1;
    StringW nameJp;
    StringW nameEn;
    btVector3 destinationOrigin{0, 0, 0};
    MMDBone* destinationBone = nullptr; // PMX tail bone
    i32 inherenceParentBoneID = -1;
    i32 externalID = 0;
    // Fixed and local axes; made only for a bone that has one.
    std::unique_ptr<BoneAxes> axes;
    f32 offsetLength = 0;
    u32 weightedVertexCount = 0;
    u8 hasRootParent = 0;
    u8 isLeft = 0;
    u8 isRight = 0;
    u8 isLeg = 0;
    u8 isKnee = 0;
    u8 isAnkle = 0;
    u8 inIK = 0;
    // Index faults met while reading (BoneReadFault bits), reported once per
    // kind and cleared by CheckBoneReferences.
    u8 readFaults = 0;

    // Humanoid classification; every value is small.
    i8 bodyBoneType = 0;
    i8 bodyMatchMode = 0;
    i8 armBoneType = 0;
    i8 armMatchMode = 0;
    i8 legBoneType = 0;
    i8 legMatchMode = 0;
    i8 handBoneType = 0;
    i8 handMatchMode = 0;
    i8 headBoneType = 0;
    i8 headMatchMode = 0;
    i8 savedHandBoneType = 0;  // copy of handBoneType kept by the export names
    i8 side = 0;               // 0 none, 1 left, 2 right
    i8 finger = 0;             // 0 none, 1 thumb .. 5 little
    i8 humanType = 0;

    // Physics and warm-up history, made when first needed: only bones a
    // simulated body drives keep anti-jitter history, and warm-up targets
    // live from the warm-up's capture to the next rest pose.
    std::unique_ptr<AntiJitterHistory> antiJitter;
    std::unique_ptr<WarmUpTarget> warmUp;

    // Export.
    String<char> translatedName;
    String<char> skeletonName;
    i32 exportBoneID = -1;
    i32 sortedBoneID = -1;
    i32 parentBoneID = -1;
    FbxNode* fbxNode = nullptr;
    // The bake's recorded global; made when the bake first writes it, the
    // identity until then.
    std::unique_ptr<BoneMatrix44> fbxGlobalMatrix;
};

// Re-orthonormalised blend of two transforms: a weighs t, b 1 - t. A blend
// whose axes collapse returns a.
btTransform BlendTransform(const btTransform& a, const btTransform& b, f32 t);

// True when the non-empty `literal` is a suffix of the non-empty `str`
// (equal texts included). `strLast` and `literalLast` are the positions
// of the last units compared (length - 1).
bool EndsWithRange(const StringW& str, i32 strLast, const char16_t* literal, i32 literalLast);

} // namespace VELMORA
