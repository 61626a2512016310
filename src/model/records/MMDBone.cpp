/*
 * Fills a bone from a PMD record or a PMX stream and derives its rest-pose data. Both parsers turn
 * stored indices into pointers through the owner's bone list; unusable parent and tail indices set
 * bits in readFaults instead of failing the load. ComputeOffset reads the origins of the parent
 * and tail bones, so it has to follow the parsing of all bones. Axes are allocated on first need,
 * and reading them before that gives a shared default.
 */
#include "model/records/MMDBone.h"

#include <cmath>
#include <cstring>

#include "foundation/ByteStream.h"
#include "foundation/Log.h"
#include "foundation/Memory.h"
#include "foundation/RotationMath.h"
#include "model/records/MMDIK.h"
#include "model/records/MMDModel.h"
#include "model/records/SjisFields.h"

namespace VELMORA {

namespace {

struct PmdBoneType {
    const char* name;
    u32 flags;
};

// Indexed by the PMD type; the decimals are BoneFlag sums, so 266 is 256 + 8 + 2: inherence
// rotation, visible, rotate.
constexpr PmdBoneType kPmdBoneTypes[kPmdBoneTypeCount] = {
    {"Rotate", 10},       {"RotateAndMove", 14}, {"IKDestination", 46}, {"Unknown", 0}, {"UnderIK", 74},
    {"UnderRotate", 266}, {"IKTarget", 74},      {"NoDisp", 0},         {"Twist", 10},  {"FollowRotate", 266},
};

// Record fields sit at odd offsets such as 25, so the bytes are copied rather than read through a
// cast pointer. A stored 0xFFFF comes back as -1.
i32 ReadI16(const u8* p)
{
    i16 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

f32 ReadF32(const u8* p)
{
    f32 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

bool InRange(i32 index, u32 count)
{
    // The cast makes -1 into 4294967295, so one comparison turns away negative and too large
    // indices alike.
    return static_cast<u32>(index) < count;
}

f32 Length3(const btVector3& v)
{
    return std::sqrt(v.x() * v.x() + v.y() * v.y() + v.z() * v.z());
}

// v / |v|, or zero when v is too short to give a direction.
btVector3 UnitOrZero(const btVector3& v)
{
    const f32 length = Length3(v);
    // Written as a negation so that a NaN length also gives zero.
    if (!(length > kBoneEpsilon))
        return btVector3(0, 0, 0);
    return btVector3(v.x() / length, v.y() / length, v.z() / length);
}

btVector3 Difference(const btVector3& a, const btVector3& b)
{
    return btVector3(a.x() - b.x(), a.y() - b.y(), a.z() - b.z());
}

// A bone of the owner's list, or null when `index` is not a position in it.
MMDBone* BoneAt(const MMDModel* model, i32 index)
{
    if (!model || !InRange(index, model->bones.Count()))
        return nullptr;
    return model->bones[static_cast<u32>(index)].get();
}

} // namespace

u32 PmdBoneTypeFlags(u32 boneType)
{
    return boneType < kPmdBoneTypeCount ? kPmdBoneTypes[boneType].flags : 0;
}

const char* PmdBoneTypeName(u32 boneType)
{
    return boneType < kPmdBoneTypeCount ? kPmdBoneTypes[boneType].name : nullptr;
}

MMDBone::MMDBone(MMDModel* owner) : owner(owner) {}

MMDBone::~MMDBone() = default;

const BoneAxes& MMDBone::Axes() const
{
    static const BoneAxes kNone;
    return axes ? *axes : kNone;
}

BoneAxes& MMDBone::MakeAxes()
{
    return GetOrMake(axes);
}

AntiJitterHistory& MMDBone::MakeAntiJitter()
{
    return GetOrMake(antiJitter);
}

const BoneMatrix44& MMDBone::FbxGlobalMatrix() const
{
    static const BoneMatrix44 kIdentity;
    return fbxGlobalMatrix ? *fbxGlobalMatrix : kIdentity;
}

void MMDBone::SetFbxGlobalMatrix(const BoneMatrix44& matrix)
{
    GetOrMake(fbxGlobalMatrix) = matrix;
}

void MMDBone::SetNameBytes()
{
    const i32 last = static_cast<i32>(nameJp.Length()) - 1;
    isLeft = nameJp.FindFrom(u"左") >= 0;
    isRight = nameJp.FindFrom(u"右") >= 0;
    // A suffix test, unlike the searches above: 左足首 contains 左足 but ends in 首, so an ankle is not
    // taken for a leg.
    isLeg = EndsWithRange(nameJp, last, u"左足", 1) || EndsWithRange(nameJp, last, u"右足", 1);
    isKnee = nameJp.FindFrom(u"ひざ") >= 0;
    isAnkle = EndsWithRange(nameJp, last, u"左足首", 2) || EndsWithRange(nameJp, last, u"右足首", 2);
}

// Puts the bone under `parentIndex`, or under the model's root when the
// index is -1.
static void AttachParent(MMDBone& bone, i32 parentIndex)
{
    // Stays -1 when the root bone stands in as parent; hasRootParent records that case.
    bone.originalParentBoneID = parentIndex;
    if (parentIndex >= 0) {
        bone.parent = BoneAt(bone.owner, parentIndex);
        bone.hasRootParent = 0;
        return;
    }
    bone.parent = bone.owner ? bone.owner->rootBone.get() : nullptr;
    bone.hasRootParent = bone.parent ? 1 : 0;
}

// Returns true whatever the indices hold. The last read starts at byte 35 and takes 4 bytes, so
// the record must supply all 39.
bool MMDBone::ParsePMD(i32 boneIndex, const u8* record, u32 boneCount)
{
    // Every stored bone index must name a bone of the list.
    const u32 count = owner && owner->bones.Count() < boneCount ? owner->bones.Count() : boneCount;

    index = boneIndex;
    nameJp = ConvertSjisName(record);
    boneType = record[24];
    const btVector3 position(GuardFloat(ReadF32(record + 27)), GuardFloat(ReadF32(record + 31)),
                             GuardFloat(ReadF32(record + 35)));
    origin = FlipZ(position);
    SetNameBytes();

    const i32 parentField = ReadI16(record + 20);
    const i32 tailField = ReadI16(record + 22);
    const i32 ikField = ReadI16(record + 25);
    // -1 is the regular way to say none; any other index outside the list is noted as a fault and
    // then treated as -1.
    if (!InRange(parentField, count) && parentField != -1)
        readFaults |= kFaultParentIndex;
    if (!InRange(tailField, count) && tailField != -1)
        readFaults |= kFaultTailIndex;
    childBoneID = InRange(tailField, count) ? tailField : -1;
    targetBoneID = ikField;
    if ((boneType == 4 || boneType == 5) && !InRange(targetBoneID, count))
        targetBoneID = -1;
    // For this type the field is a percentage: 50 gives 0.5.
    if (boneType == 9)
        followCoef = static_cast<f32>(targetBoneID) * 0.01f;

    worldTransform.setOrigin(origin);
    AttachParent(*this, InRange(parentField, count) ? parentField : -1);
    tailBone = BoneAt(owner, childBoneID);

    if (boneType == 4 || boneType == 5) {
        targetBone = BoneAt(owner, targetBoneID);
        if (!targetBone)
            LogPrintfW(kLogConsole, u"Warning: Bone(%s) is nothing targetBoneID(%d).", nameJp.CStr(), targetBoneID);
    }
    flags = PmdBoneTypeFlags(boneType);
    // Type 5 follows its target bone with full weight; type 9 follows its tail bone, since its IK
    // field holds the rate.
    if (boneType == 5) {
        inherenceParentBoneID = targetBoneID;
        inherenceWeight = 1.0f;
        inherenceParentBone = targetBone;
    } else if (boneType == 9) {
        inherenceWeight = followCoef;
        inherenceParentBoneID = childBoneID;
        inherenceParentBone = tailBone;
    }
    return true;
}

// Fields are read in stream order and the flags decide which blocks are present, so each block
// must be consumed in full or every later read shifts.
bool MMDBone::ParsePMX(i32 boneIndex, ByteStream& stream)
{
    const u32 encoding = owner ? owner->pmxGlobals[0] : 0;
    const u32 indexSize = owner ? owner->pmxGlobals[5] : 0;
    const u32 count = owner ? owner->bones.Count() : 0;

    index = boneIndex;
    nameJp = stream.ReadText(encoding);
    nameEn = stream.ReadText(encoding);
    origin = FlipZ(stream.ReadVector3());
    SetNameBytes();

    const i32 parentIndex = stream.ReadIndex(indexSize);
    if (!InRange(parentIndex, count) && parentIndex != -1)
        readFaults |= kFaultParentIndex;
    AttachParent(*this, InRange(parentIndex, count) ? parentIndex : -1);

    transformLayerID = static_cast<u32>(stream.ReadInt32());
    u16 flags16 = 0;
    stream.ReadU16(flags16);
    flags = flags16;

    if (flags & kBoneDestination) {
        const i32 tail = stream.ReadIndex(indexSize);
        if (!InRange(tail, count) && tail != -1)
            readFaults |= kFaultTailIndex;
        destinationBone = BoneAt(owner, tail);
    } else {
        destinationOrigin = FlipZ(stream.ReadVector3());
    }

    if (flags & (kBoneInherenceRotate | kBoneInherenceTranslate)) {
        const i32 source = stream.ReadIndex(indexSize);
        // An index of -1 also ends in the warning. The weight is read either way, since it follows
        // the index in the stream.
        if (InRange(source, count)) {
            inherenceParentBoneID = source;
            inherenceParentBone = BoneAt(owner, source);
        } else {
            LogPrintfW(kLogConsole, u"Warning: Bone(%s) is nothing inherenceParentBoneID(%d).", nameJp.CStr(), source);
        }
        inherenceWeight = stream.ReadFloatRaw();
    }

    if (flags & kBoneFixedAxis) {
        BoneAxes& fixed = MakeAxes();
        fixed.fixedAxis = FlipZ(stream.ReadVector3());
        fixed.unitFixedAxis = UnitOrZero(fixed.fixedAxis);
    }

    if (flags & kBoneLocalAxis) {
        BoneAxes& axis = MakeAxes();
        axis.localAxisX = FlipZ(stream.ReadVector3());
        axis.localAxisZ = FlipZ(stream.ReadVector3());
        // The basis columns are -X, Z x X and the cross product of those two, so they are
        // perpendicular even if the stored axes are not: X = (1,0,0) and Z = (0,0,1) give
        // (-1,0,0), (0,1,0) and (0,0,-1).
        const btVector3 a = -axis.localAxisX;
        const btVector3 c = axis.localAxisZ.cross(axis.localAxisX);
        const btVector3 d = a.cross(c);
        const f32 la = Length3(a), lc = Length3(c), ld = Length3(d);
        // Parallel or zero axes make a length vanish; the division is then skipped and a newly
        // made basis stays the identity.
        if (la > kBoneEpsilon && lc > kBoneEpsilon && ld > kBoneEpsilon) {
            axis.localAxisBasis.setValue(a.x() / la, c.x() / lc, d.x() / ld, //
                                         a.y() / la, c.y() / lc, d.y() / ld, //
                                         a.z() / la, c.z() / lc, d.z() / ld);
        }
    }

    if (flags & kBoneTransformExternalParent)
        externalID = stream.ReadInt32();

    if (flags & kBoneIK) {
        ik = std::make_shared<MMDIK>(owner);
        ik->ParsePMX(this, stream);
    }

    LogPrintfW(kLogConsole, u"   %d:%s", index, nameJp.CStr());
    worldTransform.setOrigin(origin);
    // Failure is checked once for the whole record, so a false return can leave the bone partly
    // filled.
    return !stream.failed;
}

void MMDBone::ComputeOffset()
{
    offsetFromParent = parent ? Difference(origin, parent->origin) : btVector3(origin.x(), origin.y(), origin.z());
    // kPmdBoneTypes gives type 8 no fixed-axis flag, so it is set here, with the axis pointing to
    // the tail; a tail at the same place gives a zero axis.
    if (boneType == 8 && tailBone) {
        flags |= kBoneFixedAxis;
        MakeAxes().unitFixedAxis = UnitOrZero(Difference(tailBone->origin, origin));
    }
    offsetLength = Length3(offsetFromParent);
}

void MMDBone::CountWeightedVertices()
{
    weightedVertexCount = 0;
    if (!owner)
        return;
    // Matches against the bone's own index, so parsing comes first; a slot with zero weight does
    // not count even when it names the bone.
    for (const VertexSkin& skin : owner->vertexSkins)
        for (u32 k = 0; k < 4; ++k)
            if (skin.boneIndices[k] == index && skin.weights[k] > 0)
                ++weightedVertexCount;
}

bool EndsWithRange(const StringW& str, i32 strLast, const char16_t* literal, i32 literalLast)
{
    if (!str.HasBlock() || strLast == -1 || !InRange(strLast, str.Length()))
        return false;
    if (!literal || literal[0] == 0)
        return false;
    i32 a = strLast;
    i32 b = literalLast;
    // Walks both texts backwards; a literal that runs out first is a suffix. Testing 足首 against
    // 左足首 ends with b at 0, so the final check fails.
    while (a != -1) {
        if (b == -1)
            return true;
        if (str[static_cast<u32>(a)] != literal[b])
            return false;
        --a;
        --b;
    }
    return b == -1;
}

} // namespace VELMORA
