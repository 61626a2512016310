#pragma once

#include <string>
#include <unordered_map>

#include "foundation/Array.h"
#include "foundation/ByteStream.h"
#include "foundation/String.h"
#include "foundation/Types.h"
#include "motion/VMDKeyFrames.h"
#include "motion/VMDName.h"

namespace VELMORA {

// The keys of one bone, sorted by frame.
struct VMDBoneMotion {
    VMDName<kVMDMotionNameSize> name;
    u8 fullLength = 0; // the 15-byte field held no NUL: maybe a cut name
    Array<VMDBoneKeyFrame> keys;
    u32 recordCount = 0;

    // The sample at frame t (fractional frames too); false only without keys
    // (then position 0 and the identity rotation).
    static bool Evaluate(const Array<VMDBoneKeyFrame>& keys, f64 t, VMDBoneSample& sample);
    static VMDBoneSample InterpolateKeys(const VMDBoneKeyFrame& prev, const VMDBoneKeyFrame& next, f64 t);
    bool Evaluate(f64 t, VMDBoneSample& sample) const { return Evaluate(keys, t, sample); }
    // The same, starting the key search at `nextKey` (the first key after
    // the last time asked) and leaving there the one found for t.
    static bool Evaluate(const Array<VMDBoneKeyFrame>& keys, f64 t, VMDBoneSample& sample, u32& nextKey);
    bool Evaluate(f64 t, VMDBoneSample& sample, u32& nextKey) const { return Evaluate(keys, t, sample, nextKey); }
    // True when every key holds the same pose in a form the blends give back
    // unchanged, so Evaluate returns `sample` at every frame.
    bool HoldsConstant(VMDBoneSample& sample) const;
};

// The keys of one morph, sorted by frame.
struct VMDMorphMotion {
    VMDName<kVMDMotionNameSize> name;
    u8 fullLength = 0;
    Array<VMDMorphKeyFrame> keys;
    u32 recordCount = 0;

    // The weight at frame t; false only without keys (weight 0). Always
    // linear between keys.
    static bool Evaluate(const Array<VMDMorphKeyFrame>& keys, f64 t, f32& weight);
    bool Evaluate(f64 t, f32& weight) const { return Evaluate(keys, t, weight); }
    static bool Evaluate(const Array<VMDMorphKeyFrame>& keys, f64 t, f32& weight, u32& nextKey);
    bool Evaluate(f64 t, f32& weight, u32& nextKey) const { return Evaluate(keys, t, weight, nextKey); }
    // The same for a morph: every key holds `weight`.
    bool HoldsConstant(f32& weight) const;
};

// How many of the sorted show-IK frames are in force at t: those up to the
// first whose frame lies above t by more than the double epsilon.
u32 CountShowIKFramesAt(const Array<VMDShowIKFrame>& frames, f64 t);

bool MotionNameEquals(const VMDBoneMotion& motion, const StringW& name);
bool MotionNameEquals(const VMDMorphMotion& motion, const StringW& name);
bool IKStateNameEquals(const VMDIKState& state, const StringW& name);

// One VMD file in memory. Shared-owned by the run; the bake and the side
// file read it. Not copyable: the name lookups index its own arrays.
class VMDMotion {
public:
    VMDMotion() = default;
    VMDMotion(const VMDMotion&) = delete;
    VMDMotion& operator=(const VMDMotion&) = delete;

    // Reads the file at `path` whole and parses it; false (with a log line)
    // when it cannot be opened, read or parsed.
    bool Load(const StringW& path);
    // Parses a whole VMD file from the stream's position.
    bool Parse(ByteStream& stream);

    // The motion of this name and flag, appended when there is none; null
    // only when memory runs out.
    VMDBoneMotion* AddBoneMotion(const StringW& name, u8 fullLength);
    VMDMorphMotion* AddMorphMotion(const StringW& name, u8 fullLength);

    // The IK switches in force at frame t: the first frame at or before t,
    // with every later one up to t merged in. False when no frame applies.
    static bool GetShowIKState(const Array<VMDShowIKFrame>& frames, f64 t, VMDShowIKFrame& state);
    bool GetShowIKState(f64 t, VMDShowIKFrame& state) const { return GetShowIKState(showIKFrames, t, state); }

    StringW path;
    u32 maxFrame = 0; // the largest bone or morph key frame
    Array<VMDBoneMotion> boneMotions;   // in the order the names first occur
    Array<VMDMorphMotion> morphMotions; // likewise
    Array<VMDCameraKeyFrame> cameraKeys;
    Array<VMDLightKeyFrame> lightKeys;
    Array<VMDSelfShadowKeyFrame> selfShadowKeys;
    Array<VMDShowIKFrame> showIKFrames;

private:
    void ReleaseMotions();
    bool Fail();
    bool ParseBones(ByteStream& stream);
    bool ParseMorphs(ByteStream& stream);
    bool ParseCamera(ByteStream& stream);
    bool ParseLight(ByteStream& stream);
    bool ParseSelfShadow(ByteStream& stream);
    bool ParseShowIK(ByteStream& stream);

    // Name (with its flag as a last unit) -> position in the motion arrays.
    std::unordered_map<std::u16string, u32> boneLookup_;
    std::unordered_map<std::u16string, u32> morphLookup_;
};

} // namespace VELMORA
