#pragma once

#include <array>

#include "foundation/Array.h"
#include "foundation/Types.h"
#include "motion/VMDCurve.h"
#include "motion/VMDName.h"

namespace VELMORA {

// Key records of a motion, in the program's coordinates (z mirrored).

// Channels of a bone key's curves.
enum VMDBoneChannel : u32 { kChannelX, kChannelY, kChannelZ, kChannelRotation, kBoneChannelCount };
inline constexpr u32 kCameraChannelCount = 6;

// The value of a bone motion at a frame.
struct VMDBoneSample {
    f32 position[4] = {0, 0, 0, 0};
    f32 rotation[4] = {0, 0, 0, 1};
    u8 physicsOff = 0;
};

struct VMDBoneKeyFrame {
    f32 position[4] = {0, 0, 0, 0};
    f32 rotation[4] = {0, 0, 0, 1};
    u8 physicsOff = 0;
    u32 frame = 0;
    // Bit c set: channel c is a straight line and has no table.
    u32 linearMask = 0;
    u32 tableSize = 0;
    VMDCurveTable tables[kBoneChannelCount];
};

struct VMDMorphKeyFrame {
    f32 weight = 0;
    u32 frame = 0;
};

struct VMDCameraKeyFrame {
    f32 position[4] = {0, 0, 0, 0};
    f32 rotation[4] = {0, 0, 0, 0}; // degrees
    f32 distance = 0;
    f32 viewAngle = 0;
    u32 frame = 0;
    u8 perspective = 0;
    u32 linearMask = 0;
    u32 tableSize = 0;
    VMDCurveTable tables[kCameraChannelCount];
};

struct VMDLightKeyFrame {
    f32 colour[4] = {0, 0, 0, 0};
    f32 direction[4] = {0, 0, 0, 0};
    u32 frame = 0;
};

struct VMDSelfShadowKeyFrame {
    u32 mode = 0;
    f32 distance = 0;
    u32 frame = 0;
};

// One IK chain's switch: the name of the bone that owns the chain.
struct VMDIKState {
    VMDName<kVMDIKNameSize> name;
    u8 fullLength = 0; // the 20-byte field held no NUL
    u8 enabled = 0;
};

// The display flag and the IK switches set at one frame.
struct VMDShowIKFrame {
    u8 show = 0;
    Array<VMDIKState> states;
    u32 frame = 0;

    // Folds `frame` into this accumulated state: its show flag, and each of
    // its switches either updates the entry of the same name and flag or is
    // appended.
    void Merge(const VMDShowIKFrame& frame);
};

// Bone key interpolation tables from the first 16 interpolation bytes of a
// record (byte c x1, c + 4 y1, c + 8 x2, c + 12 y2 of channel c).
void SetBoneInterpolationTable(VMDBoneKeyFrame& key, const u8* bytes);

// The 16 curve bytes of a bone record's 64 interpolation bytes. Bytes 2 and 3
// (x1 of the Z and rotation curves) double as the physics switch in files
// that keep the first row's shifted copies in the next rows; there the two
// control values are taken from their copies (bytes 17 and 18).
std::array<u8, 16> BoneCurveBytes(const u8* interpolation);
// Camera tables from the 24 interpolation bytes (4c x1, 4c + 1 x2, 4c + 2 y1,
// 4c + 3 y2 of channel c).
void SetCameraInterpolationTable(VMDCameraKeyFrame& key, const u8* bytes);

// The bone sample between two keys with s = (t - prev) / gap and 64 s split
// into index and fraction; the NEXT key's curves shape every channel.
VMDBoneSample InterpolateBoneKeyFrame(const VMDBoneKeyFrame& prev, const VMDBoneKeyFrame& next, f32 s, i32 index,
                                      f32 fraction);

} // namespace VELMORA
