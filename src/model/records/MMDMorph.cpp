/*
 * Turns PMD skins and PMX morph records into parallel per-offset arrays, held in the model's
 * mirrored axes, and removes indices that point at nothing. PMD takes two stages: the raw skin is
 * parsed first, then its base-relative indices are resolved, base skin before the others. PMX
 * reads header fields, then offsets in a layout chosen by morph type, and checks at once the
 * indices whose targets are already loaded. A final pass over the whole model checks the rest. The
 * owner supplies the index sizes, the text encoding and the counts used as limits, so these must
 * be filled in first.
 */
#include "model/records/MMDMorph.h"
#include "model/records/Mirror.h"

#include <cmath>
#include <cstring>

#include "foundation/ByteStream.h"
#include "foundation/Log.h"
#include "model/records/MMDModel.h"
#include "model/records/SjisFields.h"

namespace VELMORA {

namespace {

// The count sits between the name and the final type byte: 20 + 4 + 1 = 25.
constexpr u32 kPmdSkinHeadSize = 25;
// A u32 index followed by three 4-byte floats.
constexpr u32 kPmdSkinOffsetSize = 16;
// An absolute limit, not a relative one. Neighbouring floats of magnitude 1 or more are at least
// this far apart, so for such coordinates only equal values pass.
constexpr f32 kBaseMatchTolerance = 1.1920929e-7f;
// A bone-morph rotation shorter than 1e-6 is no rotation at all, and
// normalising it later would divide by (nearly) zero.
constexpr f64 kMinRotationLengthSq = 1e-12;

// Global bytes of the PMX header.
constexpr u32 kEncoding = 0;
// These are positions in pmxGlobals, not sizes. Position 3, the texture index size, is absent
// because no morph names a texture.
constexpr u32 kVertexIndexSize = 2;
constexpr u32 kMaterialIndexSize = 4;
constexpr u32 kBoneIndexSize = 5;
constexpr u32 kMorphIndexSize = 6;
constexpr u32 kRigidBodyIndexSize = 7;

// Selects the model list that a morph's indices point into, and with it the limit they are checked
// against.
enum class Target { kNone, kVertex, kBone, kMaterial, kMorph, kRigidBody };

// The UV kinds are matched as a range, so their enum values must stay contiguous: type 5 lies
// between 3 and 7 and gives kVertex, while type 11 gives kNone.
Target TargetOf(u32 morphType)
{
    switch (morphType) {
    case MMDMorph::kGroup:
    case MMDMorph::kFlip:
        return Target::kMorph;
    case MMDMorph::kVertex:
        return Target::kVertex;
    case MMDMorph::kBone:
        return Target::kBone;
    case MMDMorph::kMaterial:
        return Target::kMaterial;
    case MMDMorph::kImpulse:
        return Target::kRigidBody;
    default:
        return morphType >= MMDMorph::kUV && morphType <= MMDMorph::kAdditionalUV4 ? Target::kVertex
                                                                                   : Target::kNone;
    }
}

// Gives the count at the moment of the call, so the answer for a list still being filled is too
// low for a final check.
u32 TargetCount(const MMDModel& model, Target target)
{
    switch (target) {
    case Target::kVertex:
        return model.positions.Count();
    case Target::kBone:
        return model.bones.Count();
    case Target::kMaterial:
        return model.materials.Count();
    case Target::kMorph:
        return model.morphs.Count();
    case Target::kRigidBody:
        return model.rigidBodies.Count();
    case Target::kNone:
        break;
    }
    return 0;
}

const char16_t* TargetName(Target target)
{
    switch (target) {
    case Target::kVertex:
        return u"vertex";
    case Target::kBone:
        return u"bone";
    case Target::kMaterial:
        return u"material";
    case Target::kMorph:
        return u"morph";
    case Target::kRigidBody:
        return u"rigid body";
    case Target::kNone:
        break;
    }
    return u"";
}




// Works in f64 because squaring a tiny f32 could underflow. A w of 2e-6 alone gives 4e-12 and
// passes; 1e-7 gives 1e-14 and fails. A NaN component also fails, since its comparison is false.
bool IsUsableRotation(const btQuaternion& q)
{
    const f64 x = q.x(), y = q.y(), z = q.z(), w = q.w();
    return x * x + y * y + z * z + w * w >= kMinRotationLengthSq;
}

bool IsValidIndexSize(u32 size) { return size == 1 || size == 2 || size == 4; }

// Copying the bytes avoids an unaligned access, as the record data has no guaranteed alignment.
// The bytes are taken in the machine's own order.
f32 ReadF32(const u8* p)
{
    f32 v;
    std::memcpy(&v, p, 4);
    return v;
}

u32 ReadU32(const u8* p)
{
    u32 v;
    std::memcpy(&v, p, 4);
    return v;
}

} // namespace

void MaterialMorphOffset::Clear() { *this = MaterialMorphOffset(); }

// The order of the reads is the file layout: one byte plus 28 floats, 113 bytes in all. Failure is
// tested once, after the last field, so on false the fields must not be relied on.
bool MaterialMorphOffset::ParsePMX(ByteStream& stream)
{
    u8 op = 0;
    stream.ReadU8(op);
    operation = op;
    for (f32& v : diffuse)
        v = stream.ReadFloat();
    for (f32& v : specular)
        v = stream.ReadFloat();
    specularPower = stream.ReadFloatRaw();
    for (f32& v : ambient)
        v = stream.ReadFloat();
    for (f32& v : edgeColor)
        v = stream.ReadFloat();
    edgeSize = stream.ReadFloatRaw();
    for (f32& v : textureTint)
        v = stream.ReadFloat();
    for (f32& v : sphereTint)
        v = stream.ReadFloat();
    for (f32& v : toonTint)
        v = stream.ReadFloat();
    return !stream.failed;
}

// The owner is not kept alive by the morph. A null owner makes ParsePMX fail, while ResolvePMDBase
// and ValidateTargets then do nothing.
MMDMorph::MMDMorph(MMDModel* model) : owner(model) {}

// Releasing all the arrays together keeps them parallel, even after an allocation that succeeded
// for some and failed for others.
void MMDMorph::FreeOffsets()
{
    targetIndices.Release();
    groupWeights.Release();
    offsets.Release();
    rotations.Release();
    uvOffsets.Release();
    materialOffsets.Release();
    impulseOffsets.Release();
}

// Both parsers start here, so a reused morph carries no arrays over from its previous kind. The
// owner is kept as well.
void MMDMorph::Reset()
{
    nameJp = StringW();
    nameEn = StringW();
    index = -1;
    panel = 0;
    morphType = 0;
    isBase = 0;
    baseMatchesModel = 0;
    weight = 0;
    groupWeight = 0;
    FreeOffsets();
}

// Indices are stored just as read: vertex numbers in the base skin, positions within the base skin
// in the others. They can't be used as vertex indices until ResolvePMDBase has run. A null head
// gives an empty vertex morph that still has its index.
bool MMDMorph::ParsePMD(i32 morphIndex, const u8* head, const u8* offsetData, u64 offsetBytes)
{
    Reset();
    index = morphIndex;
    morphType = kVertex;
    if (!head)
        return true;
    nameJp = ConvertSjisName(head);
    const u32 count = ReadU32(head + kSjisNameSize);
    panel = head[kPmdSkinHeadSize - 1];
    if (count == 0)
        return true;

    // The count comes from the file: never size the arrays beyond the data.
    if (!offsetData || u64(count) * kPmdSkinOffsetSize > offsetBytes || !targetIndices.Resize(count) ||
        !offsets.Resize(count)) {
        // One array may already have been sized when the other failed. The size test above
        // multiplies in u64 because a count of 268435456 times 16 would wrap to 0 in 32 bits and
        // pass.
        FreeOffsets();
        LogPrintfW(kLogConsole, u"Error: Morph [%d:%s] is invalid format.", index, nameJp.CStr());
        return true;
    }
    for (u32 j = 0; j < count; ++j) {
        const u8* p = offsetData + u64(j) * kPmdSkinOffsetSize;
        // A value above the i32 range turns negative here; ResolvePMDBase casts it back to
        // unsigned, where it fails the range check.
        targetIndices[j] = static_cast<i32>(ReadU32(p));
        // The base skin holds absolute positions, so it needs the same mirroring as the model's
        // vertices for the later comparison to work.
        offsets[j] = btVector3(GuardFloat(ReadF32(p + 4)), GuardFloat(ReadF32(p + 8)),
                               Negate(GuardFloat(ReadF32(p + 12))));
    }
    return true;
}

// Each non-base skin may be resolved only once: a second run would treat its vertex numbers as
// base positions. If the base skin was emptied, every other skin that has offsets is emptied too.
// Without a base morph the indices stay as read.
bool MMDMorph::ResolvePMDBase()
{
    const MMDMorph* base = owner ? owner->baseMorph.get() : nullptr;
    if (!base)
        return true;
    const u32 vertexCount = owner->positions.Count();
    const u32 count = targetIndices.Count() < offsets.Count() ? targetIndices.Count() : offsets.Count();

    if (base == this) {
        isBase = 1;
        // Assumed true until one vertex differs, so a base skin without offsets counts as
        // matching.
        baseMatchesModel = 1;
        for (u32 j = 0; j < count; ++j) {
            const u32 v = static_cast<u32>(targetIndices[j]);
            if (v >= vertexCount) {
                LogPrintfW(kLogConsole, u"Error: Morph [%d:%s] has invalid index.", index, nameJp.CStr());
                baseMatchesModel = 0;
                targetIndices.Release();
                offsets.Release();
                return true;
            }
            const btVector3& p = owner->positions[v];
            const btVector3& o = offsets[j];
            // The exact test also accepts equal infinities, whose difference is NaN and would fail
            // the tolerance test.
            const bool equal = p.x() == o.x() && p.y() == o.y() && p.z() == o.z() && p.w() == o.w();
            const bool near = std::fabs(p.x() - o.x()) < kBaseMatchTolerance &&
                              std::fabs(p.y() - o.y()) < kBaseMatchTolerance &&
                              std::fabs(p.z() - o.z()) < kBaseMatchTolerance;
            if (!equal && !near)
                baseMatchesModel = 0;
        }
        return true;
    }

    // Both levels are checked: the base-relative index against the base
    // skin, and what the base skin names against the vertices, so a skin
    // resolved before (or without) a checked base still names real vertices.
    const u32 baseCount = base->targetIndices.Count();
    for (u32 j = 0; j < count; ++j) {
        const u32 k = static_cast<u32>(targetIndices[j]);
        // The first test must come first, since it guards the read of the base skin's array in the
        // second.
        if (k >= baseCount || static_cast<u32>(base->targetIndices[k]) >= vertexCount) {
            LogPrintfW(kLogConsole, u"Error: Morph [%d:%s] has invalid index.", index, nameJp.CStr());
            // Earlier entries have already been rewritten, so the whole skin is dropped rather
            // than left with a mix of both index meanings.
            targetIndices.Release();
            offsets.Release();
            return true;
        }
        // With base indices 40, 7, 93, an entry of 2 becomes vertex 93. The offset itself is
        // unchanged.
        targetIndices[j] = base->targetIndices[k];
    }
    return true;
}

// On false the morph may be partly filled. The names are read with the owner's encoding byte, so
// the PMX header must have been stored in the model before.
bool MMDMorph::ParsePMX(i32 morphIndex, ByteStream& stream)
{
    Reset();
    index = morphIndex;
    if (!owner)
        return false;
    const u32 encoding = owner->pmxGlobals[kEncoding];
    nameJp = stream.ReadText(encoding);
    nameEn = stream.ReadText(encoding);
    u8 panelByte = 0;
    u8 kindByte = 0;
    stream.ReadU8(panelByte);
    stream.ReadU8(kindByte);
    panel = panelByte;
    morphType = kindByte;
    if (stream.failed)
        return false;

    u32 count = 0;
    if (!stream.ReadU32(count))
        return false;
    // Returns before the type is examined, so an empty record is accepted whatever its type: there
    // is no offset data to step over.
    if (count == 0)
        return true;
    u32 zeroRotations = 0;
    if (!ReadOffsets(stream, count, zeroRotations))
        return false;

    LogPrintfW(kLogConsole, u"   %d:%s morphType:%d", index, nameJp.CStr(), static_cast<i32>(morphType));
    // ReadOffsets doesn't test the stream inside its loop and can return true after a failed read;
    // this check catches that.
    if (stream.failed)
        return false;
    if (zeroRotations > 0)
        LogPrintfW(kLogConsole, u"Warning: Morph [%d:%s] has %u zero rotations; they are held as identity.",
                   index, nameJp.CStr(), zeroRotations);

    // Vertices, materials and bones precede the morphs in the file, so their
    // counts are final here; morph and rigid-body indices wait for
    // ValidateMorphReferences.
    const Target target = TargetOf(morphType);
    // Checking a morph index here could lose good entries: with three morphs loaded, index 7 would
    // be dropped even if the file defines it later.
    if (target == Target::kVertex || target == Target::kBone || target == Target::kMaterial)
        ValidateTargets();
    return true;
}

// Works in three steps: find the element size from the type, prove the stream is long enough, then
// allocate and fill. It needs a non-null owner and arrays emptied by Reset. Broken reads are left
// for the caller to detect.
bool MMDMorph::ReadOffsets(ByteStream& stream, u32 count, u32& zeroRotations)
{
    const u8* globals = owner->pmxGlobals;
    u32 indexSize = 0;
    u32 dataSize = 0;
    switch (TargetOf(morphType)) {
    case Target::kMorph:
        indexSize = globals[kMorphIndexSize];
        dataSize = 4;
        break;
    case Target::kVertex:
        indexSize = globals[kVertexIndexSize];
        // Three floats for a position offset, four for a UV offset.
        dataSize = morphType == kVertex ? 12 : 16;
        break;
    case Target::kBone:
        indexSize = globals[kBoneIndexSize];
        // A translation of 12 bytes and a quaternion of 16.
        dataSize = 28;
        break;
    case Target::kMaterial:
        indexSize = globals[kMaterialIndexSize];
        dataSize = 113;
        break;
    case Target::kRigidBody:
        indexSize = globals[kRigidBodyIndexSize];
        // One flag byte and two vectors of 12 bytes each.
        dataSize = 25;
        break;
    case Target::kNone:
        // Without a known layout the next record's start is unknown.
        LogPrintfW(kLogConsole, u"Error: Morph [%d:%s] has unknown morphType %d.", index, nameJp.CStr(),
                   static_cast<i32>(morphType));
        return false;
    }
    if (!IsValidIndexSize(indexSize)) {
        LogPrintfW(kLogConsole, u"Error: Morph [%d:%s] has invalid index size %d.", index, nameJp.CStr(),
                   static_cast<i32>(indexSize));
        return false;
    }
    // Tested before allocating, so a false count can't request huge arrays. A vertex morph with
    // 2-byte indices needs 14 bytes per element, so 1000 offsets need 14000. The u64 product can't
    // overflow.
    if (u64(count) * (indexSize + dataSize) > stream.Remaining()) {
        LogPrintfW(kLogConsole, u"Error: Morph [%d:%s] has %u offsets, more than the file holds.", index,
                   nameJp.CStr(), count);
        stream.failed = 1;
        return false;
    }

    // Only the arrays this kind uses are sized. The others must stay empty, because
    // ValidateTargets recognises the arrays in use by their length.
    bool sized = targetIndices.Resize(count) != nullptr;
    switch (morphType) {
    case kGroup:
    case kFlip:
        sized = sized && groupWeights.Resize(count);
        break;
    case kVertex:
        sized = sized && offsets.Resize(count);
        break;
    case kBone:
        sized = sized && offsets.Resize(count) && rotations.Resize(count);
        break;
    case kMaterial:
        sized = sized && materialOffsets.Resize(count);
        break;
    case kImpulse:
        sized = sized && impulseOffsets.Resize(count);
        break;
    // Only UV kinds reach this, as unknown types were rejected above.
    default:
        sized = sized && uvOffsets.Resize(count);
        break;
    }
    if (!sized) {
        FreeOffsets();
        LogPrintfW(kLogConsole, u"Error: Morph [%d:%s] is too large.", index, nameJp.CStr());
        return false;
    }

    for (u32 j = 0; j < count; ++j) {
        targetIndices[j] = stream.ReadIndex(indexSize);
        switch (morphType) {
        case kGroup:
            // A group factor is kept exactly as stored, whereas a flip factor goes through the
            // guarded read.
            groupWeights[j] = stream.ReadFloatRaw();
            break;
        case kFlip:
            groupWeights[j] = stream.ReadFloat();
            break;
        case kVertex:
            offsets[j] = MirrorPosition(stream.ReadVector3());
            break;
        case kBone: {
            offsets[j] = MirrorPosition(stream.ReadVector3());
            const btQuaternion q = stream.ReadQuaternion();
            if (IsUsableRotation(q)) {
                // Mirroring z reverses turns about x and y but leaves a turn about z alone. The
                // length is kept as read, not normalised.
                rotations[j] = btQuaternion(Negate(q.x()), Negate(q.y()), q.z(), q.w());
            } else {
                rotations[j] = btQuaternion(0, 0, 0, 1);
                // Counted rather than logged here, so the caller writes one warning per morph.
                ++zeroRotations;
            }
            break;
        }
        case kMaterial:
            // The result can be ignored because a failure stays in the stream's flag, which
            // ParsePMX tests afterwards.
            materialOffsets[j].ParsePMX(stream);
            break;
        case kImpulse: {
            u8 local = 0;
            stream.ReadU8(local);
            impulseOffsets[j].isLocal = local;
            impulseOffsets[j].velocity = MirrorPosition(stream.ReadVector3());
            impulseOffsets[j].torque = MirrorRotation(stream.ReadVector3());
            break;
        }
        default:
            // Texture coordinates aren't mirrored, so these are stored unchanged.
            uvOffsets[j] = stream.ReadVector4();
            break;
        }
    }
    return true;
}

// Compacts all parallel arrays in place, keeping the order of the surviving elements. It can be
// run again whenever the owner's lists change; a run that finds nothing to drop changes and logs
// nothing.
void MMDMorph::ValidateTargets()
{
    const Target target = TargetOf(morphType);
    const u32 count = targetIndices.Count();
    // An empty morph must leave here, or the length tests below would take every empty array for
    // one in use.
    if (!owner || target == Target::kNone || count == 0)
        return;
    const u32 limit = TargetCount(*owner, target);

    // Parallel arrays hold one entry per target; the others are empty.
    const bool withWeights = groupWeights.Count() == count;
    const bool withOffsets = offsets.Count() == count;
    const bool withRotations = rotations.Count() == count;
    const bool withUV = uvOffsets.Count() == count;
    const bool withMaterial = materialOffsets.Count() == count;
    const bool withImpulse = impulseOffsets.Count() == count;

    // With a limit of 10, targets 4, 12, -1, 9 become 4, -1, 9, and the entries beside them move
    // the same way. Since kept never exceeds j, no entry is overwritten before it has been read.
    u32 kept = 0;
    for (u32 j = 0; j < count; ++j) {
        const i32 t = targetIndices[j];
        // Negative values are ruled out before the cast to unsigned, and -1 is let through first
        // because it has a meaning of its own.
        if (t != -1 && (t < 0 || static_cast<u32>(t) >= limit))
            continue;
        if (kept != j) {
            targetIndices[kept] = t;
            if (withWeights)
                groupWeights[kept] = groupWeights[j];
            if (withOffsets)
                offsets[kept] = offsets[j];
            if (withRotations)
                rotations[kept] = rotations[j];
            if (withUV)
                uvOffsets[kept] = uvOffsets[j];
            if (withMaterial)
                materialOffsets[kept] = materialOffsets[j];
            if (withImpulse)
                impulseOffsets[kept] = impulseOffsets[j];
        }
        ++kept;
    }
    if (kept == count)
        return;

    // Cuts off the leftover tail. This relies on Resize preserving the leading entries, and every
    // array in use must shrink together to stay parallel.
    targetIndices.Resize(kept);
    if (withWeights)
        groupWeights.Resize(kept);
    if (withOffsets)
        offsets.Resize(kept);
    if (withRotations)
        rotations.Resize(kept);
    if (withUV)
        uvOffsets.Resize(kept);
    if (withMaterial)
        materialOffsets.Resize(kept);
    if (withImpulse)
        impulseOffsets.Resize(kept);
    LogPrintfW(kLogConsole, u"Warning: Morph [%d:%s] has %u offsets naming no %s; they are dropped.", index,
               nameJp.CStr(), count - kept, TargetName(target));
}

// Empty slots in the list are skipped. Morphs lose elements but are never removed themselves, so
// the indices morphs hold to one another stay valid throughout the loop.
void ValidateMorphReferences(MMDModel& model)
{
    for (const std::shared_ptr<MMDMorph>& morph : model.morphs) {
        if (morph)
            morph->ValidateTargets();
    }
}

} // namespace VELMORA
