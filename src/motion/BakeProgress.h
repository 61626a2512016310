#pragma once

#include "foundation/Types.h"

namespace VELMORA {

// The "%d/%d" progress lines of one bake phase: the first frame, then
// about every twentieth of the frames, and the end frame once the loop is
// over (also when no frame ran).
class BakeProgress {
public:
    BakeProgress(u32 start, u32 end, u32 frames) : start_(start), end_(end), frames_(frames) {}

    void Frame(u32 f);
    void Finish();

private:
    void Log(u32 f);

    u32 start_;
    u32 end_;
    u32 frames_;
    bool started_ = false;
    bool logged_ = false;
    u32 lastLogged_ = 0;
    u64 count_ = 0;
    f64 threshold_ = 0;
};

} // namespace VELMORA
