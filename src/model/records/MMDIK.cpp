/*
 * Builds IK chains from the two file formats: SetupPMD decodes a fixed byte record and a separate
 * list of link indices, ParsePMX reads from a stream. Both clear the chain, turn file indices into
 * plain bone pointers through BoneAt, clamp the loop count and limit angle, fill the links and
 * mark the bones they found as inIK. An index is looked up once and stays null if nothing is
 * there, so the owner's bone list must already hold the bones a chain names.
 */
#include "model/records/MMDIK.h"
#include "model/records/Mirror.h"

#include <algorithm>
#include <cstring>

#include "foundation/ByteStream.h"
#include "foundation/Log.h"
#include "model/records/MMDBone.h"
#include "model/records/MMDModel.h"

namespace VELMORA {

namespace {

constexpr f32 kPi = 3.1415927f;

// Copies the bytes because record fields may sit at odd addresses. The value is signed, so the
// bytes FF FF give -1, which BoneAt takes as no bone.
i32 ReadI16(const u8* p)
{
    i16 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The cast lets one comparison refuse both ends: -1 becomes 4294967295, which is beyond the list.
// The pointer returned does not own the bone.
MMDBone* BoneAt(const MMDModel* model, i32 index)
{
    if (!model || static_cast<u32>(index) >= model->bones.Count())
        return nullptr;
    return model->bones[static_cast<u32>(index)].get();
}

u32 BoneIndexSize(const MMDModel* model)
{
    return model ? model->pmxGlobals[5] : 0;
}

// The bytes ReadIndex consumes at `size` (nothing for an unknown size).
u32 IndexBytes(u32 size)
{
    return size == 1 || size == 2 || size == 4 ? size : 0;
}


// Takes 64 bits so that the unsigned 16-bit PMD count and the signed 32-bit PMX count both arrive
// unchanged: 65535 becomes 1000, -5 becomes 0.
u32 ClampLoopCount(i64 count)
{
    const i64 clamped = std::clamp<i64>(count, 0, kMaxIKLoopCount);
    if (clamped != count)
        LogPrintf(kLogConsole, "Warning: MMDIK: IK loop count %lld clamped to %lld.", static_cast<long long>(count),
                  static_cast<long long>(clamped));
    return static_cast<u32>(clamped);
}

f32 ClampLimitAngle(f32 angle)
{
    return std::clamp(angle, -kMaxIKLimitAngle, kMaxIKLimitAngle);
}

} // namespace

void MMDIKLink::Reset()
{
    *this = MMDIKLink();
}

void MMDIKLink::SetupPMD(MMDBone* linkBone)
{
    Reset();
    bone = linkBone;
    // isKnee must be set on the bone before this runs; a later change to it does not reach the
    // link. Equal zero bounds on y and z lock those axes.
    if (bone && bone->isKnee) {
        hasLimit = 1;
        minAngles = btVector3(0.0087266f, 0, 0);
        maxAngles = btVector3(kPi, 0, 0);
    }
}

// `quiet` leaves the missing-bone warning to the caller (one per chain).
static bool ParseLink(MMDIKLink& link, MMDModel* model, ByteStream& stream, bool quiet)
{
    link.Reset();
    const i32 boneIndex = stream.ReadIndex(BoneIndexSize(model));
    link.bone = BoneAt(model, boneIndex);
    if (!link.bone && !quiet)
        LogPrintfW(kLogConsole, u"Warning: IKLink nothing boneID(%d).", boneIndex);
    // Read even when the bone is missing: the limit byte and any bounds have to be consumed for
    // the next link to start at the right place.
    u8 limit = 0;
    stream.ReadU8(limit);
    link.hasLimit = limit != 0;
    if (link.hasLimit) {
        // Stored for the file's axes; the model mirrors z, so rotations
        // negate x and y and their bounds swap.
        const btVector3 lower = stream.ReadVector3();
        const btVector3 upper = stream.ReadVector3();
        // A file range of -2 to -1 about x becomes 1 to 2: each bound changes sign, and the old
        // upper one is now the lower.
        link.minAngles = btVector3(Negate(upper.x()), Negate(upper.y()), lower.z());
        link.maxAngles = btVector3(Negate(lower.x()), Negate(lower.y()), upper.z());
    }
    return true;
}

bool MMDIKLink::ParsePMX(MMDModel* model, ByteStream& stream)
{
    return ParseLink(*this, model, stream, false);
}

MMDIK::MMDIK(MMDModel* owner) : owner(owner) {}

void MMDIK::Clear()
{
    links.Release();
    ikBone = nullptr;
    targetBone = nullptr;
    loopCount = 0;
    limitAngle = 0;
    disabled = 0;
    solvedOnce = 0;
    cutReported = 0;
}

// Only sets the flag, so a bone shared by several chains stays marked whichever of them is read
// last. Clear does not take the mark back.
static void MarkChainBones(MMDIK& ik)
{
    if (ik.ikBone)
        ik.ikBone->inIK = 1;
    if (ik.targetBone)
        ik.targetBone->inIK = 1;
    for (MMDIKLink& link : ik.links)
        if (link.bone)
            link.bone->inIK = 1;
}

bool MMDIK::SetupPMD(const u8* record, const u8* chain)
{
    // Record layout: IK bone at byte 0, target at 2, chain length at 4, loop count at 5, weight at
    // 7.
    Clear();
    const i32 ikIndex = ReadI16(record);
    const i32 targetIndex = ReadI16(record + 2);
    const u32 chainLength = record[4];
    u16 loops;
    std::memcpy(&loops, record + 5, sizeof loops);
    f32 weight;
    std::memcpy(&weight, record + 7, sizeof weight);

    ikBone = BoneAt(owner, ikIndex);
    targetBone = BoneAt(owner, targetIndex);
    bool ok = ikBone && targetBone;
    loopCount = ClampLoopCount(loops);
    // The weight counts in half turns: 0.5 gives about 1.57 radians, and anything above 2 is cut
    // to a full turn.
    limitAngle = ClampLimitAngle(GuardFloat(weight) * kPi);

    if (chainLength > 0 && chain) {
        if (!links.Resize(chainLength))
            ok = false;
        for (u32 i = 0; i < links.Count(); ++i) {
            // A link whose bone is missing keeps its place with a null bone, so the positions of
            // the other links still match the file.
            MMDBone* linkBone = BoneAt(owner, ReadI16(chain + 2 * i));
            if (linkBone)
                links[i].SetupPMD(linkBone);
            else
                ok = false;
        }
    }
    MarkChainBones(*this);
    if (!ok)
        LogPrintf(kLogConsole, "Warning: MMDIK: IK chain names a missing bone (ik %d, target %d).", ikIndex, targetIndex);
    return ok;
}

bool MMDIK::ParsePMX(MMDBone* bone, ByteStream& stream)
{
    Clear();
    ikBone = bone;
    const u32 indexSize = BoneIndexSize(owner);

    const i32 targetIndex = stream.ReadIndex(indexSize);
    targetBone = BoneAt(owner, targetIndex);
    if (!targetBone)
        LogPrintfW(kLogConsole, u"Warning: IK is nothing targetBoneID(%d).", targetIndex);
    loopCount = ClampLoopCount(stream.ReadInt32());
    limitAngle = ClampLimitAngle(stream.ReadFloat());

    i32 linkCount = stream.ReadInt32();
    if (linkCount < 0) {
        LogPrintf(kLogConsole, "Warning: MMDIK: negative IK link count %d read as 0.", linkCount);
        linkCount = 0;
    }
    // Each link takes at least its index and its limit byte.
    const u64 leastBytes = static_cast<u64>(linkCount) * (IndexBytes(indexSize) + 1);
    if (leastBytes > stream.Remaining()) {
        LogPrintf(kLogConsole, "Error: MMDIK: IK link count %d exceeds the remaining bytes.", linkCount);
        stream.failed = 1;
        MarkChainBones(*this);
        return false;
    }
    if (linkCount > 0 && !links.Resize(static_cast<u32>(linkCount)))
        stream.failed = 1;

    u32 missing = 0;
    i32 firstMissing = -1;
    for (MMDIKLink& link : links) {
        // The first missing bone is logged by ParseLink itself; later ones are silent and only
        // counted, for the single summary after the loop.
        ParseLink(link, owner, stream, missing > 0);
        if (!link.bone && missing++ == 0)
            firstMissing = static_cast<i32>(&link - links.begin());
    }
    if (missing > 1)
        LogPrintf(kLogConsole, "Warning: IKLink nothing boneID: %u links of this chain name no bone (first: link %d).",
                  missing, firstMissing);
    MarkChainBones(*this);
    return !stream.failed;
}

} // namespace VELMORA
