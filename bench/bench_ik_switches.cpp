// The IK switches of a motion of 4 show-IK frames of 100,000 switches each
// (an 8.4 MB file), every name distinct: the read, and the state in force
// at the last frame, which folds all four frames.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "foundation/ByteStream.h"
#include "foundation/Log.h"
#include "motion/VMDMotion.h"

namespace {

using namespace VELMORA;

// Composes a VMD file in memory, parses it from a byte stream and asks for the IK state at a
// chosen time, timing the last two separately. No disk access enters the figures. Numbers are
// appended as raw bytes in the layout the parser reads, so the order and width of each write
// matter.
void Put(std::vector<u8>& out, const void* p, size_t n)
{
    const u8* b = static_cast<const u8*>(p);
    out.insert(out.end(), b, b + n);
}

std::vector<u8> SwitchMotion(u32 frames, u32 switches)
{
    // The header is 50 bytes; whatever follows the 25-character signature stays zero.
    std::vector<u8> file(50, 0);
    std::memcpy(file.data(), "Vocaloid Motion Data 0002", 25);
    const u32 zero = 0;
    for (int section = 0; section < 5; ++section) // bones, morphs, camera, light, self shadow
        Put(file, &zero, 4);
    Put(file, &frames, 4);
    for (u32 f = 0; f < frames; ++f) {
        const u32 frame = f * 10;
        const u8 show = 1;
        Put(file, &frame, 4);
        Put(file, &show, 1);
        Put(file, &switches, 4);
        for (u32 i = 0; i < switches; ++i) {
            char name[20] = {};
            // 7 shares no factor with 100,000, so the names within a frame are distinct but out of
            // order. Each frame shifts the sequence by one, yet covers the same set of names.
            std::snprintf(name, sizeof name, "ik%07u", (i * 7 + f) % switches);
            Put(file, name, 20);
            const u8 enabled = static_cast<u8>((i + f) & 1);
            Put(file, &enabled, 1);
        }
    }
    return file;
}

} // namespace

int main()
{
    // An empty sink keeps log output out of the timings and the report.
    SetLogSink([](const char*, std::size_t) {});
    const std::vector<u8> file = SwitchMotion(4, 100000);
    ByteStream stream;
    stream.WriteBytes(file.data(), static_cast<u32>(file.size()));
    VMDMotion motion;
    const auto start = std::chrono::steady_clock::now();
    const bool ok = motion.Parse(stream);
    const auto read = std::chrono::steady_clock::now();
    VMDShowIKFrame state;
    // The frames are numbered 0, 10, 20 and 30, so time 30 is the last.
    const bool found = motion.GetShowIKState(30.0, state);
    const auto folded = std::chrono::steady_clock::now();
    std::printf("ik switches: 4 frames of 100,000 switches (%.1f MB): %s in %.3f s; state at the last frame "
                "(%u entries) %s in %.3f s\n",
                static_cast<double>(file.size()) / 1e6, ok ? "read" : "FAILED",
                std::chrono::duration<double>(read - start).count(), state.states.Count(),
                found ? "folded" : "MISSING", std::chrono::duration<double>(folded - read).count());
    return 0;
}
