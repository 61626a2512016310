/*
 * Prints bake progress sparingly by comparing each frame's distance from the start with a
 * threshold that grows with every line printed.
 */
#include "motion/BakeProgress.h"

#include <cmath>

#include "foundation/Log.h"

namespace VELMORA {

void BakeProgress::Log(u32 f)
{
    LogPrintf(kLogConsole, "%d/%d", static_cast<i32>(f), static_cast<i32>(end_));
    logged_ = true;
    lastLogged_ = f;
}

void BakeProgress::Frame(u32 f)
{
    if (!started_) {
        started_ = true;
        Log(f);
    } else if (static_cast<f64>(f - start_) >= threshold_) {
        Log(f);
    } else {
        return;
    }
    ++count_;
    // With 30 frames the thresholds run 1, 3, 4: multiples of 1.5, truncated.
    threshold_ = std::trunc(static_cast<f64>(frames_) * 0.05 * static_cast<f64>(count_));
}

void BakeProgress::Finish()
{
    if (!logged_ || lastLogged_ != end_)
        LogPrintf(kLogConsole, "%d/%d", static_cast<i32>(end_), static_cast<i32>(end_));
}

} // namespace VELMORA
