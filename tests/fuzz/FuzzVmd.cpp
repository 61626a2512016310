// libFuzzer target: the VMD reader, then every motion evaluated at a few
// frames (whole, fractional, before and past the keys) and the IK switches.
#include <cstddef>
#include <cstdint>

#include "foundation/ByteStream.h"
#include "foundation/Log.h"
#include "motion/VMDMotion.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace VELMORA;
    static const bool quiet = [] {
        SetLogSink([](const char*, std::size_t) {});
        return true;
    }();
    (void)quiet;
    if (size > 0xFFFFFFFFu)
        return 0;
    ByteStream stream;
    stream.WriteBytes(data, static_cast<u32>(size));
    VMDMotion motion;
    if (!motion.Parse(stream))
        return 0;
    const f64 last = static_cast<f64>(motion.maxFrame);
    const f64 frames[] = {-1.0, 0.0, 0.5, 1.25, last * 0.5, last - 0.5, last, last + 1.0};
    for (const f64 t : frames) {
        for (const VMDBoneMotion& bone : motion.boneMotions) {
            VMDBoneSample sample;
            bone.Evaluate(t, sample);
        }
        for (const VMDMorphMotion& morph : motion.morphMotions) {
            f32 weight = 0;
            morph.Evaluate(t, weight);
        }
        VMDShowIKFrame state;
        motion.GetShowIKState(t, state);
    }
    return 0;
}
