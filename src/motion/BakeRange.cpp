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
    if (end != 0 && begin <= end) {
        // Unsigned minima: a negative begin becomes the last frame.
        range.start = std::min(static_cast<u32>(begin), maxFrame);
        range.end = std::min(maxFrame, static_cast<u32>(end));
    }
    range.frames = range.Empty() ? 0 : range.end - range.start;
    return range;
}

BakeRate ComputeBakeRate(i32 framesPerSecond)
{
    BakeRate rate;
    rate.framesPerSecond = framesPerSecond <= 0 ? 60 : framesPerSecond;
    rate.subSteps = static_cast<u32>(rate.framesPerSecond / 30);
    if (rate.subSteps < 1) {
        rate.subSteps = 1;
        rate.unsupported = true;
    }
    rate.dt = 1.0f / static_cast<f32>(rate.framesPerSecond);
    return rate;
}

f64 SubStepTime(u32 f, u32 start, u32 s, u32 m)
{
    if (f == start || m == 1)
        return static_cast<f64>(f);
    return static_cast<f64>(f - 1) + static_cast<f64>(s + 1) / static_cast<f64>(m);
}

} // namespace VELMORA
