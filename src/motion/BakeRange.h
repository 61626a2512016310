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

} // namespace VELMORA
