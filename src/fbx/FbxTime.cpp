/*
 * Converts seconds and frame numbers to FBX ticks and back. Both setters compute in double and end
 * in RoundTicks, so results out of range clamp instead of overflowing the integer. Frame rates
 * come from one switch, where 0 marks a mode that has no fixed rate.
 */
#include "fbx/FbxTime.h"

#include <cmath>
#include <limits>

namespace VELMORA {

namespace {

// `ticks` may overflow to an infinity when the time it came from was finite.
i64 RoundTicks(double ticks)
{
    if (std::isnan(ticks))
        return 0;
    // 2^63 as a double; anything at or past it does not fit.
    constexpr double kLimit = 9223372036854775808.0;
    // The largest i64 rounds up to 2^63 as a double, hence >= here: a > test would let 2^63
    // through to llround, which cannot represent it.
    if (ticks >= kLimit)
        return std::numeric_limits<i64>::max();
    if (ticks <= -kLimit)
        return std::numeric_limits<i64>::min();
    return std::llround(ticks);
}

} // namespace

void FbxTime::SetSecondDouble(double seconds)
{
    mTime = std::isfinite(seconds) ? RoundTicks(seconds * static_cast<double>(kTicksPerSecond)) : 0;
}

double FbxTime::GetSecondDouble() const
{
    return static_cast<double>(mTime) / static_cast<double>(kTicksPerSecond);
}

double FbxTime::GetFrameRate(EMode mode)
{
    switch (mode) {
    case eFrames120: return 120.0;
    case eFrames100: return 100.0;
    case eFrames60: return 60.0;
    case eFrames50: return 50.0;
    case eFrames48: return 48.0;
    case eDefaultMode:
    case eFrames30:
    case eFrames30Drop: return 30.0;
    case eNTSCDropFrame:
    case eNTSCFullFrame: return 30000.0 / 1001.0;
    case ePAL: return 25.0;
    case eFrames24: return 24.0;
    case eFrames1000: return 1000.0;
    case eFilmFullFrame: return 24000.0 / 1001.0;
    case eCustom: return 0.0;
    case eFrames96: return 96.0;
    case eFrames72: return 72.0;
    case eFrames59dot94: return 60000.0 / 1001.0;
    case eFrames119dot88: return 120000.0 / 1001.0;
    }
    return 0.0;
}

void FbxTime::SetFrame(i64 frame, EMode mode)
{
    const double rate = GetFrameRate(mode);
    // Frame 1 at 30 fps is 1539538600 ticks; at 30000/1001 it is 1541078138.6, rounded to
    // 1541078139. A rate of 0 gives time 0 instead of a division by zero.
    mTime = rate > 0.0 ? RoundTicks(static_cast<double>(frame) * static_cast<double>(kTicksPerSecond) / rate) : 0;
}

} // namespace VELMORA
