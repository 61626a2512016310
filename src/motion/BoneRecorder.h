#pragma once

#include <vector>

#include <LinearMath/btTransform.h>
#include <LinearMath/btVector3.h>

#include "foundation/Array.h"
#include "foundation/Types.h"
#include "motion/KeyReduction.h"

namespace VELMORA {

// The key tracks of one skeleton node's recorded frames during a bake: a
// translation (x, y, z) in export units and Euler angles (x, y, z) in
// degrees per frame, with a keep flag per frame and channel that says
// whether a key is written there.
class BoneRecorder {
public:
    // Keep-flag channels, in the order of `keep`.
    enum Channel : u32 {
        kTranslationX,
        kTranslationY,
        kTranslationZ,
        kRotationX,
        kRotationY,
        kRotationZ,
        kChannelCount
    };

    BoneRecorder() = default;
    BoneRecorder(const BoneRecorder&) = delete;
    BoneRecorder& operator=(const BoneRecorder&) = delete;

    // Drops every track and takes the scale and the key tolerances.
    void Init(f32 scale, f32 translationEpsilon1, f32 translationEpsilon2, f32 rotationEpsilon1,
              f32 rotationEpsilon2);

    // The tracks are made in runs, as the frames come: BeginTracks sizes
    // them for n frames, AppendFrames converts the next frames in order and
    // reduces the keys as far as they allow, FinishTracks settles the last
    // keys once all n are in. Without `reduce` every keep flag is 1; with it
    // only the keys that the key reduction keeps. `zxy` picks the ZXY Euler
    // order. BeginTracks is false when memory runs out (the tracks are then
    // empty).
    bool BeginTracks(u32 n, bool reduce, bool zxy);
    void AppendFrames(const btTransform* transforms, u32 count);
    void FinishTracks();
    // BeginTracks succeeded.
    bool Tracking() const { return tracking_; }

    f32 scale = 0;
    f32 translationEpsilon1 = 0;
    f32 translationEpsilon2 = 0;
    f32 rotationEpsilon1 = 0;
    f32 rotationEpsilon2 = 0;
    Array<btVector3> translations; // (x, y, z, 0)
    Array<btVector3> angles;       // (x, y, z, 0), degrees
    Array<u8> keep[kChannelCount];

private:
    void ReleaseTracks();

    bool tracking_ = false;
    bool zxy_ = false;
    u32 trackFrames_ = 0; // n of BeginTracks
    u32 converted_ = 0;   // frames appended so far
    btVector3 previousAngles_{0, 0, 0}; // radians, the last appended frame's
    std::vector<ChannelReduction> reductions_; // in keep's channel order
};

} // namespace VELMORA
