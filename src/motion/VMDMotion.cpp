/*
 * Loads a VMD motion file into sorted key arrays. Load resets the motion, reads the file into
 * memory and hands it to Parse, which checks the header and then reads the sections in file order,
 * each starting where the one before stopped. Bone and morph records carry names and go through
 * two passes: AssignRecords maps records to motions, then the keys are filled in. The bone and
 * morph counts must be present, while the later sections may be absent at the end of the file.
 * Values are mirrored in z on the way in, and each section is sorted once complete, as evaluation
 * relies on it.
 */
#include "motion/VMDMotion.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/LittleEndian.h"
#include "foundation/Log.h"
#include "foundation/Path.h"
#include "model/records/SjisFields.h"
#include "motion/KeyFrameSort.h"

namespace VELMORA {

namespace {

// The signature takes the first 30 bytes; the other 20 are consumed but not interpreted.
constexpr u32 kHeaderSize = 50;
constexpr u32 kSignatureSize = 30;
constexpr const char* kSignature = "Vocaloid Motion Data 0002";
// 15 name bytes, 4 of frame, 12 of position, 16 of rotation and 64 of interpolation. The offsets
// in ParseBones follow from this sum.
constexpr u32 kBoneRecordSize = 111;
constexpr u32 kMorphRecordSize = 23;
// Frame 4, distance 4, position 12, rotation 12, interpolation 24, view angle 4 and one
// perspective byte.
constexpr u32 kCameraRecordSize = 61;
constexpr u32 kLightRecordSize = 28;
constexpr u32 kSelfShadowRecordSize = 9;
constexpr u32 kShowIKFrameSize = 9;
constexpr u32 kIKStateSize = 21;

// The signature field cut at its first NUL, compared byte for byte.
bool EqualsCString(const u8* field, u32 size, const char* literal)
{
    const void* zero = std::memchr(field, 0, size);
    const u32 length = zero ? static_cast<u32>(static_cast<const u8*>(zero) - field) : size;
    // Comparing the lengths first keeps memcmp inside both buffers. Bytes after the first NUL have
    // no say, but a field without one counts as 30 long and cannot match the 25 characters of the
    // signature.
    return length == std::strlen(literal) && std::memcmp(field, literal, length) == 0;
}

// The file's value under the float guard.
f32 GuardedAt(const u8* p)
{
    return GuardFloat(LoadF32(p));
}

// Negated unless zero; a zero keeps its sign bit.
f32 MirrorUnlessZero(f32 v)
{
    // Plain negation would turn 0 into -0, and HoldsConstant does not accept a position holding -0
    // as constant.
    return v == 0.0f ? v : -v;
}

// The block of `count` records of `size` bytes, or null when they do not all
// remain. The product is formed in 64 bits.
const u8* TakeRecords(ByteStream& stream, u32 count, u32 size)
{
    // In 32 bits, 40,000,000 bone records would wrap from 4,440,000,000 to 145,032,704 bytes and
    // could pass the test below.
    const u64 total = static_cast<u64>(count) * size;
    // Zero bytes count as a failure too, so callers must deal with a count of 0 before they call.
    if (total == 0 || total > stream.Remaining()) {
        stream.failed = 1;
        return nullptr;
    }
    return stream.ReadBytes(static_cast<u32>(total));
}

// Reads an optional section's count. kEnd: the stream ended before it
// (success); kFailed: a partial count (the message is logged).
enum class SectionStart { kCount, kEnd, kFailed };

SectionStart ReadSectionCount(ByteStream& stream, u32& count, const char* what)
{
    count = 0;
    // Only a stream that ends exactly here lacks the section; one to three left-over bytes are a
    // failure. The sections after an absent one meet the same end and succeed as well.
    if (!stream.failed && stream.position == stream.Size())
        return SectionStart::kEnd;
    if (stream.failed || stream.Remaining() < 4 || !stream.ReadU32(count)) {
        LogPrintf(kLogConsole, "VMDMotion::Parse(): Read() failed. %s", what);
        return SectionStart::kFailed;
    }
    return SectionStart::kCount;
}

// Lookup key of a name and its flag.
std::u16string LookupKey(const StringW& name, u8 fullLength)
{
    std::u16string key(name.CStr(), name.Length());
    // The flag becomes one more code unit at the end, so two equal names with different flags stay
    // separate motions.
    key.push_back(static_cast<char16_t>(fullLength));
    return key;
}

// Finds or adds the motion of a name and flag.
template <typename Motion>
Motion* AddNamedMotion(Array<Motion>& motions, std::unordered_map<std::u16string, u32>& lookup,
                       const StringW& name, u8 fullLength)
{
    // The key is made from the name as the motion stores it, not as it was passed in, so the map
    // agrees with motion.name.
    VMDName<kVMDMotionNameSize> held;
    held.Set(name);
    const std::u16string key = LookupKey(held.ToString(), fullLength);
    const auto found = lookup.find(key);
    if (found != lookup.end())
        return &motions[found->second];
    Motion motion;
    motion.name = held;
    motion.fullLength = fullLength;
    Motion* added = motions.PushBack(std::move(motion));
    if (!added)
        return nullptr;
    // Entered only after the push succeeded, so a failed one leaves no entry behind. The map holds
    // indices, which stay right when the array grows, where pointers might not.
    lookup.emplace(key, motions.Count() - 1);
    return added;
}

// First pass over named records: the motion of every record, found through
// its raw name field first, so that each distinct field is converted once.
template <typename Motion, typename Add>
bool AssignRecords(const u8* block, u32 count, u32 recordSize, Array<Motion>& motions, std::vector<u32>& motionOf,
                   Add add, const char* failure)
{
    motionOf.resize(count);
    std::unordered_map<std::string, u32> byField;
    for (u32 i = 0; i < count; ++i) {
        const u8* field = block + static_cast<u64>(i) * recordSize;
        // Takes the whole field, including what follows a NUL. Fields that differ in bytes but
        // convert to the same name and flag still meet in one motion, through the lookup in
        // AddNamedMotion.
        const std::string raw(reinterpret_cast<const char*>(field), kVMDMotionNameSize);
        auto it = byField.find(raw);
        if (it == byField.end()) {
            Motion* motion = add(ConvertSjisMotionName(field), NameFillsField(field, kVMDMotionNameSize));
            if (!motion) {
                LogPrintf(kLogConsole, failure, static_cast<i32>(i));
                return false;
            }
            // `add` must return an element of `motions`, as the index is its distance from the
            // start of the array.
            it = byField.emplace(raw, static_cast<u32>(motion - motions.Data())).first;
        }
        motionOf[i] = it->second;
        // Counted here so that the loop below can reserve each motion's keys in one go before the
        // second pass pushes them.
        ++motions[it->second].recordCount;
    }
    for (Motion& motion : motions) {
        if (motion.keys.Empty() && motion.recordCount > 0 && !motion.keys.Reserve(motion.recordCount)) {
            LogPrintf(kLogConsole, failure, 0);
            return false;
        }
    }
    return true;
}

} // namespace

void VMDMotion::ReleaseMotions()
{
    boneMotions.Release();
    morphMotions.Release();
    // The maps hold indices into the two arrays, so they must be emptied together with them.
    boneLookup_.clear();
    morphLookup_.clear();
}

// Drops the bone and morph motions read so far, so a failed parse does not leave half of them
// behind. It returns false so that Parse can return the call itself.
bool VMDMotion::Fail()
{
    path = StringW();
    maxFrame = 0;
    ReleaseMotions();
    return false;
}

bool VMDMotion::Load(const StringW& filePath)
{
    // The old motions go before the file is opened, so a load that fails at opening does not leave
    // them in place.
    path = StringW();
    maxFrame = 0;
    ReleaseMotions();
    path = filePath;
    // A FIFO or device named as a motion would block the run for ever.
    std::FILE* file = OpenRegularFile(filePath);
    if (!file) {
        // Relies on OpenRegularFile leaving EINVAL in errno for a path that is not a regular file;
        // other failures get no message here.
        if (errno == EINVAL)
            LogPrintfW(kLogConsole, u"VMDMotion::Load(): Not a regular file. %s", filePath.CStr());
        return false;
    }
    ByteStream stream;
    const bool read = ReadWholeFile(file, stream);
    std::fclose(file);
    return read && Parse(stream);
}

// Returns the existing motion when name and flag are already known, null when the array cannot
// grow. Keep the pointer no longer than until the next add, which may move the array.
VMDBoneMotion* VMDMotion::AddBoneMotion(const StringW& name, u8 fullLength)
{
    return AddNamedMotion(boneMotions, boneLookup_, name, fullLength);
}

VMDMorphMotion* VMDMotion::AddMorphMotion(const StringW& name, u8 fullLength)
{
    return AddNamedMotion(morphMotions, morphLookup_, name, fullLength);
}

bool VMDMotion::Parse(ByteStream& stream)
{
    const u8* header = stream.Remaining() >= kHeaderSize ? stream.ReadBytes(kHeaderSize) : nullptr;
    if (!header)
        return Fail();
    if (!EqualsCString(header, kSignatureSize, kSignature)) {
        LogPrintf(kLogConsole, "VMDMotion::Parse(): Don't supported sign.");
        return Fail();
    }
    // The order is that of the file. No section stores where it begins, so each parser must
    // consume exactly its own bytes.
    if (!ParseBones(stream) || !ParseMorphs(stream))
        return Fail();
    if (!ParseCamera(stream) || !ParseLight(stream) || !ParseSelfShadow(stream) || !ParseShowIK(stream))
        return Fail();
    return true;
}

bool VMDMotion::ParseBones(ByteStream& stream)
{
    u32 count = 0;
    if (stream.Remaining() < 4 || !stream.ReadU32(count)) {
        LogPrintf(kLogConsole, "VMDMotion::Parse(): Read() failed. numTotalBoneKeyFrame");
        return false;
    }
    if (count == 0)
        return true;
    const u8* block = TakeRecords(stream, count, kBoneRecordSize);
    if (!block) {
        LogPrintf(kLogConsole, "VMDMotion::Parse(): ReadLock() failed. numTotalBoneKeyFrame %d",
                  static_cast<i32>(count));
        return false;
    }
    std::vector<u32> motionOf;
    auto add = [this](const StringW& name, u8 full) { return AddBoneMotion(name, full); };
    // After this call no motion is added until the keys are in, so the indices in motionOf stay
    // valid through the loop below.
    if (!AssignRecords(block, count, kBoneRecordSize, boneMotions, motionOf, add,
                       "VMDMotion::Parse(): AddBoneMotion() failed. %d"))
        return false;
    for (u32 i = 0; i < count; ++i) {
        const u8* r = block + static_cast<u64>(i) * kBoneRecordSize;
        VMDBoneKeyFrame* key = boneMotions[motionOf[i]].keys.PushBack(VMDBoneKeyFrame());
        if (!key) {
            LogPrintf(kLogConsole, "VMDMotion::Parse(): AddBoneMotion() failed. %d", static_cast<i32>(i));
            return false;
        }
        key->frame = LoadU32(r + 15);
        // Bone and morph keys raise maxFrame; camera, light, shadow and IK frames do not.
        if (key->frame > maxFrame)
            maxFrame = key->frame;
        key->position[0] = GuardedAt(r + 19);
        key->position[1] = GuardedAt(r + 23);
        key->position[2] = MirrorUnlessZero(GuardedAt(r + 27));
        key->position[3] = 0;
        // Mirroring z turns a rotation (x, y, z, w) into (-x, -y, z, w), which goes with the
        // negated z of the position.
        key->rotation[0] = MirrorUnlessZero(GuardedAt(r + 31));
        key->rotation[1] = MirrorUnlessZero(GuardedAt(r + 35));
        key->rotation[2] = GuardedAt(r + 39);
        key->rotation[3] = GuardedAt(r + 43);
        const u8* curves = r + 47;
        // The switch is tested on the raw bytes, because BoneCurveBytes may put the copied control
        // values in their place.
        key->physicsOff = curves[2] == 0x63 && curves[3] == 0x0F ? 1 : 0;
        // The temporary array lives until the end of this statement, so the pointer must not be
        // kept beyond the call.
        SetBoneInterpolationTable(*key, BoneCurveBytes(curves).data());
    }
    // Records of one bone may come in any frame order. FirstKeyAfter searches by halves and would
    // find wrong keys in an unsorted array.
    for (VMDBoneMotion& motion : boneMotions)
        SortBoneKeyFrames(motion.keys);
    return true;
}

bool VMDMotion::ParseMorphs(ByteStream& stream)
{
    u32 count = 0;
    if (stream.failed || stream.Remaining() < 4 || !stream.ReadU32(count)) {
        LogPrintf(kLogConsole, "VMDMotion::Parse(): Read() failed. numTotalMorphKeyFrame");
        return false;
    }
    if (count == 0)
        return true;
    const u8* block = TakeRecords(stream, count, kMorphRecordSize);
    if (!block) {
        LogPrintf(kLogConsole, "VMDMotion::Parse(): ReadLock() failed. numTotalMorphKeyFrame %d",
                  static_cast<i32>(count));
        return false;
    }
    std::vector<u32> motionOf;
    auto add = [this](const StringW& name, u8 full) { return AddMorphMotion(name, full); };
    if (!AssignRecords(block, count, kMorphRecordSize, morphMotions, motionOf, add,
                       "VMDMotion::Parse(): AddMorphMotion() failed. %d"))
        return false;
    u32 nonFinite = 0;
    for (u32 i = 0; i < count; ++i) {
        const u8* r = block + static_cast<u64>(i) * kMorphRecordSize;
        VMDMorphKeyFrame key;
        key.frame = LoadU32(r + 15);
        key.weight = LoadF32(r + 19);
        // Large weights are kept (exaggerated expressions use them); a NaN or
        // an infinity would reach every vertex of the morph.
        if (!std::isfinite(key.weight)) {
            // The key stays, with weight 0, so the motion keeps its number of keys and its frames.
            key.weight = 0;
            // Counted rather than logged here, so a damaged file gives one warning instead of one
            // for each key.
            ++nonFinite;
        }
        if (key.frame > maxFrame)
            maxFrame = key.frame;
        if (!morphMotions[motionOf[i]].keys.PushBack(key)) {
            LogPrintf(kLogConsole, "VMDMotion::Parse(): AddMorphMotion() failed. %d", static_cast<i32>(i));
            return false;
        }
    }
    if (nonFinite > 0)
        LogPrintf(kLogConsole, "VMDMotion::Parse(): Warning: %u morph weights are not finite numbers; read as 0.",
                  nonFinite);
    for (VMDMorphMotion& motion : morphMotions)
        SortMorphKeyFrames(motion.keys);
    return true;
}

bool VMDMotion::ParseCamera(ByteStream& stream)
{
    u32 count = 0;
    const SectionStart start = ReadSectionCount(stream, count, "numTotalCameraKeyFrame");
    // An absent section is a success, a partial count a failure.
    if (start != SectionStart::kCount)
        return start == SectionStart::kEnd;
    if (count == 0)
        return true;
    const u8* block = TakeRecords(stream, count, kCameraRecordSize);
    // The block is checked against the stream before the array is sized, so a huge count in a
    // short file fails without a large allocation.
    if (!block || !cameraKeys.Resize(count)) {
        LogPrintf(kLogConsole, "VMDMotion::Parse(): ReadLock() failed. numTotalCameraKeyFrame %d",
                  static_cast<i32>(count));
        return false;
    }
    for (u32 i = 0; i < count; ++i) {
        const u8* r = block + static_cast<u64>(i) * kCameraRecordSize;
        VMDCameraKeyFrame& key = cameraKeys[i];
        key.frame = LoadU32(r);
        key.distance = -LoadF32(r + 4);
        key.position[0] = GuardedAt(r + 8);
        key.position[1] = GuardedAt(r + 12);
        key.position[2] = MirrorUnlessZero(GuardedAt(r + 16));
        key.position[3] = 0;
        constexpr f32 kDegrees = 57.29578f;
        // The file holds radians and the key degrees: 1.5707964 becomes about 90. The signs follow
        // the same z mirroring as bone rotations.
        key.rotation[0] = MirrorUnlessZero(GuardedAt(r + 20)) * kDegrees;
        key.rotation[1] = MirrorUnlessZero(GuardedAt(r + 24)) * kDegrees;
        key.rotation[2] = GuardedAt(r + 28) * kDegrees;
        key.rotation[3] = 0;
        SetCameraInterpolationTable(key, r + 32);
        // Stored as an integer in the file, right after the 24 curve bytes at offset 32.
        key.viewAngle = static_cast<f32>(LoadU32(r + 56));
        key.perspective = r[60] != 0 ? 1 : 0;
    }
    SortCameraKeyFrames(cameraKeys);
    return true;
}

bool VMDMotion::ParseLight(ByteStream& stream)
{
    u32 count = 0;
    const SectionStart start = ReadSectionCount(stream, count, "numTotalLightKeyFrame");
    if (start != SectionStart::kCount)
        return start == SectionStart::kEnd;
    if (count == 0)
        return true;
    const u8* block = TakeRecords(stream, count, kLightRecordSize);
    if (!block || !lightKeys.Resize(count)) {
        LogPrintf(kLogConsole, "VMDMotion::Parse(): ReadLock() failed. numTotalLightKeyFrame %d",
                  static_cast<i32>(count));
        return false;
    }
    for (u32 i = 0; i < count; ++i) {
        const u8* r = block + static_cast<u64>(i) * kLightRecordSize;
        VMDLightKeyFrame& key = lightKeys[i];
        key.frame = LoadU32(r);
        // Three floats at offsets 4, 8 and 12; the direction follows at 16.
        for (u32 c = 0; c < 3; ++c)
            key.colour[c] = GuardedAt(r + 4 + 4 * c);
        key.colour[3] = 0;
        key.direction[0] = GuardedAt(r + 16);
        key.direction[1] = GuardedAt(r + 20);
        key.direction[2] = MirrorUnlessZero(GuardedAt(r + 24));
        key.direction[3] = 0;
    }
    SortLightKeyFrames(lightKeys);
    return true;
}

bool VMDMotion::ParseSelfShadow(ByteStream& stream)
{
    u32 count = 0;
    const SectionStart start = ReadSectionCount(stream, count, "numTotalSelfShadowKeyFrame");
    if (start != SectionStart::kCount)
        return start == SectionStart::kEnd;
    if (count == 0)
        return true;
    const u8* block = TakeRecords(stream, count, kSelfShadowRecordSize);
    if (!block || !selfShadowKeys.Resize(count)) {
        LogPrintf(kLogConsole, "VMDMotion::Parse(): ReadLock() failed. numTotalSelfShadowKeyFrame %d",
                  static_cast<i32>(count));
        return false;
    }
    for (u32 i = 0; i < count; ++i) {
        const u8* r = block + static_cast<u64>(i) * kSelfShadowRecordSize;
        VMDSelfShadowKeyFrame& key = selfShadowKeys[i];
        key.frame = LoadU32(r);
        key.mode = r[4];
        // The float follows the single mode byte and so is not aligned, which is why it is loaded
        // from bytes and not through a cast pointer.
        key.distance = -LoadF32(r + 5);
    }
    SortSelfShadowKeyFrames(selfShadowKeys);
    return true;
}

bool VMDMotion::ParseShowIK(ByteStream& stream)
{
    u32 count = 0;
    const SectionStart start = ReadSectionCount(stream, count, "numTotalShowIKKeyFrame");
    if (start != SectionStart::kCount)
        return start == SectionStart::kEnd;
    if (count == 0)
        return true;
    // Frames are appended as their bytes are found, never sized from the
    // count: a count of billions in a short file fails at its first frame
    // that is not there.
    for (u32 i = 0; i < count; ++i) {
        // Frames vary in length, 9 bytes plus 21 per switch (51 with two), so the space is checked
        // frame by frame and not for the section as a whole.
        if (stream.failed || stream.Remaining() < kShowIKFrameSize) {
            LogPrintf(kLogConsole, "VMDMotion::Parse(): Read() failed. showIKFrame %d", static_cast<i32>(i));
            return false;
        }
        const u8* r = stream.ReadBytes(kShowIKFrameSize);
        VMDShowIKFrame frame;
        frame.frame = LoadU32(r);
        frame.show = r[4] != 0 ? 1 : 0;
        const u32 ikCount = LoadU32(r + 5);
        // A frame without switches is valid and sets just the display flag; it must bypass
        // TakeRecords, which fails on zero bytes.
        if (ikCount != 0) {
            const u8* states = TakeRecords(stream, ikCount, kIKStateSize);
            if (!states || !frame.states.Resize(ikCount)) {
                LogPrintf(kLogConsole, "VMDMotion::Parse(): ReadLock() failed. ikCount %d", static_cast<i32>(ikCount));
                return false;
            }
            for (u32 k = 0; k < ikCount; ++k) {
                const u8* s = states + static_cast<u64>(k) * kIKStateSize;
                VMDIKState& state = frame.states[k];
                state.name.Set(ConvertSjisName(s));
                // Remembered because switches are matched by name and flag together when frames
                // are merged.
                state.fullLength = NameFillsField(s, kVMDIKNameSize);
                state.enabled = s[20] != 0 ? 1 : 0;
            }
        }
        // Moved, so the array of switches need not be copied; `frame` must not be read after this.
        if (!showIKFrames.PushBack(std::move(frame))) {
            LogPrintf(kLogConsole, "VMDMotion::Parse(): Read() failed. showIKFrame %d", static_cast<i32>(i));
            return false;
        }
    }
    // CountShowIKFramesAt partitions by frame, and GetShowIKState folds in array order, so both
    // need the frames sorted.
    SortShowIKFrames(showIKFrames);
    return true;
}

} // namespace VELMORA
