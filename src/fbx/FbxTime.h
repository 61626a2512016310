#pragma once

#include <compare>

#include "foundation/Types.h"

namespace VELMORA {

// A point in time in FBX ticks (46186158000 per second), the unit every
// FBX file stores times in.
class FbxTime {
public:
    static constexpr i64 kTicksPerSecond = 46186158000LL;

    // Frame-rate modes; the values are the GlobalSettings "TimeMode" enum.
    enum EMode {
        eDefaultMode = 0,
        eFrames120 = 1,
        eFrames100 = 2,
        eFrames60 = 3,
        eFrames50 = 4,
        eFrames48 = 5,
        eFrames30 = 6,
        eFrames30Drop = 7,
        eNTSCDropFrame = 8,
        eNTSCFullFrame = 9,
        ePAL = 10,
        eFrames24 = 11,
        eFrames1000 = 12,
        eFilmFullFrame = 13,
        eCustom = 14,
        eFrames96 = 15,
        eFrames72 = 16,
        eFrames59dot94 = 17,
        eFrames119dot88 = 18,
    };

    FbxTime() = default;
    FbxTime(i64 ticks) : mTime(ticks) {} // implicit, as callers write FbxTimeSpan(0, 0)

    void Set(i64 ticks) { mTime = ticks; }
    i64 Get() const { return mTime; }

    // Rounds to the nearest tick; a non-finite time becomes 0 and one past
    // the tick range is clamped.
    void SetSecondDouble(double seconds);
    double GetSecondDouble() const;

    // Frame `frame` at the rate of `mode` (eDefaultMode counts as 30 fps).
    void SetFrame(i64 frame, EMode mode = eDefaultMode);
    // Frames per second of a mode; 0 for eCustom.
    static double GetFrameRate(EMode mode);

    friend bool operator==(const FbxTime&, const FbxTime&) = default;
    friend auto operator<=>(const FbxTime&, const FbxTime&) = default;

private:
    i64 mTime = 0;
};

class FbxTimeSpan {
public:
    FbxTimeSpan() = default;
    FbxTimeSpan(FbxTime start, FbxTime stop) : mStart(start), mStop(stop) {}

    void Set(FbxTime start, FbxTime stop)
    {
        mStart = start;
        mStop = stop;
    }
    FbxTime GetStart() const { return mStart; }
    FbxTime GetStop() const { return mStop; }

private:
    FbxTime mStart;
    FbxTime mStop;
};

} // namespace VELMORA
