// The VMD reader on a motion of 1,000,000 keys for one bone, in shuffled
// order and with eased curves; once with every frame distinct and once with
// every frame used ten times (the exchange sort's order of equal frames).
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <random>
#include <vector>

#include "foundation/ByteStream.h"
#include "foundation/Log.h"
#include "motion/VMDMotion.h"

namespace {

using namespace VELMORA;

// Appends the bytes as they lie in memory, so the numbers come out little-endian, as VMD wants
// them, only on a little-endian machine.
void Put(std::vector<u8>& out, const void* p, size_t n)
{
    const u8* b = static_cast<const u8*>(p);
    out.insert(out.end(), b, b + n);
}

// Builds a 50-byte header, the key count, then 111 bytes per key (15 name, 4 frame, 28 values, 64
// curves) and a closing zero count. A million keys give 111,000,058 bytes.
std::vector<u8> OneBoneMotion(u32 keys, u32 repeats)
{
    std::vector<u8> file(50, 0);
    std::memcpy(file.data(), "Vocaloid Motion Data 0002", 25);
    Put(file, &keys, 4);
    std::vector<u32> frames(keys);
    // With repeats 10, keys 0 to 9 share frame 0 and the last frame is 99,999; with 1 it is
    // 999,999.
    for (u32 i = 0; i < keys; ++i)
        frames[i] = i / repeats;
    // The fixed seed gives the same shuffled order in each run of the program.
    std::mt19937 random(7);
    std::shuffle(frames.begin(), frames.end(), random);
    const u8 name[15] = {0x83, 0x5a, 0x83, 0x93, 0x83, 0x5e, 0x81, 0x5b}; // センター
    for (u32 i = 0; i < keys; ++i) {
        Put(file, name, 15);
        Put(file, &frames[i], 4);
        // Three position values, then a quaternion of nearly unit length, about 45 degrees round
        // y.
        const float values[7] = {0.1f * static_cast<float>(i % 50), 1.0f, -0.5f, 0.0f, 0.38f, 0.0f, 0.92f};
        Put(file, values, sizeof values);
        u8 curves[64] = {};
        // The four curves are interleaved: curve c has its values at bytes c, c + 4, c + 8 and c +
        // 12. The other 48 bytes stay zero.
        for (int c = 0; c < 4; ++c) {
            curves[c] = static_cast<u8>(40 + (i % 5) * 5); // x1
            curves[c + 4] = 0;                              // y1
            curves[c + 8] = 87;                             // x2
            curves[c + 12] = 127;                           // y2
        }
        Put(file, curves, sizeof curves);
    }
    const u32 zero = 0;
    Put(file, &zero, 4);
    return file;
}

} // namespace

int main()
{
    SetLogSink([](const char*, std::size_t) {});
    for (const u32 repeats : {1u, 10u}) {
        const std::vector<u8> file = OneBoneMotion(1000000, repeats);
        ByteStream stream;
        stream.WriteBytes(file.data(), static_cast<u32>(file.size()));
        VMDMotion motion;
        const std::clock_t cpuStart = std::clock();
        const auto start = std::chrono::steady_clock::now();
        const bool ok = motion.Parse(stream);
        const auto end = std::chrono::steady_clock::now();
        const double cpu = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
        VMDBoneSample sample;
        f64 sum = 0;
        const auto evalStart = std::chrono::steady_clock::now();
        for (u32 i = 0; i < 1000000; ++i) {
            // The times reach about 99,900: nearly the whole motion with ten keys per frame, but
            // only its first tenth with distinct frames.
            motion.boneMotions[0].Evaluate(i * 0.0999, sample);
            // The sum is printed below, so the evaluations cannot be optimised away as unused.
            sum += sample.position[0];
        }
        const auto evalEnd = std::chrono::steady_clock::now();
        std::printf("vmd reader: 1,000,000 keys of one bone, each frame %u time(s): %s, %.3f s to parse "
                    "(%.3f s of processor time; %.1f MB); 1,000,000 evaluations %.3f s (checksum %.1f)\n",
                    repeats, ok ? "read" : "FAILED", std::chrono::duration<double>(end - start).count(), cpu,
                    static_cast<double>(file.size()) / 1e6,
                    std::chrono::duration<double>(evalEnd - evalStart).count(), sum);
    }
    return 0;
}
