/*
 * Turns the debug window settings and the motion's last frame into the frame range to bake.
 */
#include "motion/BakeRange.h"

#include <algorithm>

#include "config/GlobalSettings.h"

namespace VELMORA {

BakeRange ComputeBakeRange(const GlobalSettings& settings, u32 maxFrame)
{
    BakeRange range;
    range.end = maxFrame;
    const i32 begin = settings.debugAnimBeginFrame;
    const i32 end = settings.debugAnimEndFrame;
    // An end of 0, or a begin past the end, selects the whole motion.
    if (end != 0 && begin <= end) {
        // Unsigned minima: a negative begin becomes the last frame.
        range.start = std::min(static_cast<u32>(begin), maxFrame);
        range.end = std::min(maxFrame, static_cast<u32>(end));
    }
    range.frames = range.Empty() ? 0 : range.end - range.start;
    return range;
}

} // namespace VELMORA
