#pragma once

#include "foundation/Types.h"

namespace VELMORA {

struct GlobalSettings;

// The frames one motion's bake covers: start .. end inclusive, recorded at
// indices 0 .. frames. With start > end (a negative debugAnimBeginFrame
// with an end below the motion's last frame) nothing is baked and frames
// is 0.
struct BakeRange {
    u32 start = 0;
    u32 end = 0;
    u32 frames = 0;

    bool Empty() const { return start > end; }
};

// The whole motion, or the debug window debugAnimBeginFrame ..
// debugAnimEndFrame cut to it.
BakeRange ComputeBakeRange(const GlobalSettings& settings, u32 maxFrame);

// The physics rate of a bake: sub-steps per 30 fps frame and the time of
// one sub-step.
struct BakeRate {
    i32 framesPerSecond = 60;
    u32 subSteps = 1;
    f32 dt = 0;
    bool unsupported = false; // below 30 frames per second: one sub-step
};

// `framesPerSecond` is the world's rate (or the setting without a world);
// 0 or less counts as 60.
BakeRate ComputeBakeRate(i32 framesPerSecond);

// The motion time that sub-step s of m poses at frame f: the frame itself
// for the last sub-step, the others evenly between the previous frame and
// it; every sub-step of the first frame poses the start frame.
f64 SubStepTime(u32 f, u32 start, u32 s, u32 m);

} // namespace VELMORA
