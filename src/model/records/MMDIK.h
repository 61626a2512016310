#pragma once

#include <LinearMath/btQuaternion.h>
#include <LinearMath/btVector3.h>

#include "foundation/Array.h"
#include "foundation/Types.h"

namespace VELMORA {

class MMDBone;
class MMDModel;
struct ByteStream;

inline constexpr u32 kPmdIKRecordSize = 11;
// Loop counts read from a file are clamped to this many iterations.
inline constexpr u32 kMaxIKLoopCount = 1000;
// A CCD iteration turns at most this many links, those nearest the target
// (the most a PMD chain can hold); the solver leaves the links beyond alone.
// Each turn updates the links below it, so an iteration costs at most
// 255 * 258 / 2 link updates however long the chain.
inline constexpr u32 kMaxIKSolvedLinks = 255;
// Limit angles read from a file are clamped to one turn either way; any
// larger value limits a step no more than a full turn does.
inline constexpr f32 kMaxIKLimitAngle = 6.2831855f;

// One link of an IK chain: a chain bone that may rotate, with optional
// per-axis angle limits in the model's mirrored axes (radians).
struct MMDIKLink {
    MMDBone* bone = nullptr;
    u8 hasLimit = 0;
    btVector3 minAngles{-6.2831855f, -6.2831855f, -6.2831855f};
    btVector3 maxAngles{6.2831855f, 6.2831855f, 6.2831855f};
    // State of the last solve with the second pass on.
    btVector3 lastEulerAngles{0, 0, 0};
    btVector3 lastWorldZAxis{0, 0, 1};
    btQuaternion lastRotation = btQuaternion::getIdentity();

    void Reset();
    // Takes the bone; a knee turns about x only, between 0.5 degrees and pi.
    void SetupPMD(MMDBone* linkBone);
    // Reads one PMX link; an index that names no bone leaves the link
    // without bone (logged), which the solver skips. Always true.
    bool ParsePMX(MMDModel* model, ByteStream& stream);
};

// One inverse-kinematics chain: the IK bone's world position is the goal,
// the target bone (effector) is brought onto it by rotating the link bones.
// Bone pointers are null or bones of the owner; a chain without IK bone,
// target or links stays in the model and is never solved.
class MMDIK {
public:
    explicit MMDIK(MMDModel* owner);

    // Back to an empty chain (links, bones, loop count, limit angle, flags).
    void Clear();
    // PMD: `record` is the 11-byte record, `chain` its chain length x i16
    // link indices (may be null when the length is 0). False when any index
    // names no bone; those bones stay unset.
    bool SetupPMD(const u8* record, const u8* chain);
    // PMX: the IK part of `bone`'s record. False when the stream has failed
    // (a link count larger than the remaining bytes can hold fails it).
    bool ParsePMX(MMDBone* bone, ByteStream& stream);

    // Brings the target onto the IK bone by rotating the links (cyclic
    // coordinate descent with the configured limits). Does nothing while
    // the model's IK switch is off or the chain is incomplete or disabled.
    void Solve();
    // One CCD run; pass 1 is the second pass, held near the last solve.
    void SolveCCD(u32 pass);
    // Muscle limits of a leg or ankle link (false when none apply).
    bool GetMuscleLimit(const MMDIKLink& link, btVector3& lo, btVector3& hi) const;
    // The second pass's window around the link's last Euler angles.
    bool GetSecondPassLimit(const MMDIKLink& link, btVector3& lo, btVector3& hi) const;
    // How far the knee is narrowed when the leg is nearly straight or
    // folded, in [0, 1].
    f32 GetInnerLockKneeRatio(f32 ratioL, f32 ratioU, f32 scale) const;

    MMDModel* owner = nullptr;
    MMDBone* ikBone = nullptr;
    MMDBone* targetBone = nullptr;
    Array<MMDIKLink> links; // link 0 next to the target, the last the root
    u32 loopCount = 0;
    f32 limitAngle = 0;
    u8 disabled = 0;
    u8 solvedOnce = 0;
    u8 cutReported = 0; // the warning that the chain is cut was logged
};

} // namespace VELMORA
