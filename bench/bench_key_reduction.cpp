// Key reduction of one 100,000-frame channel: flat, straight, noisy and a
// slow curve, with the segment tracking against the plain walk of every
// segment (shown on 10,000 frames, where it is already quadratic).
//
//   bench_key_reduction

#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "motion/KeyReduction.h"

using namespace VELMORA;

namespace {

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

std::vector<btVector3> Channel(const char* kind, u32 n)
{
    std::mt19937 random(3);
    std::uniform_real_distribution<f32> noise(-1.0f, 1.0f);
    std::vector<btVector3> values;
    for (u32 i = 0; i < n; ++i) {
        const f32 t = static_cast<f32>(i);
        f32 v = 0;
        switch (kind[0]) {
        case 'f': v = 1.25f; break;
        case 's': v = 0.0004f * t; break;
        case 'n': v = 0.01f * noise(random); break;
        default: v = std::sin(t * 0.001f); break;
        }
        values.emplace_back(v, 0.0f, 0.0f);
    }
    return values;
}

u32 Straight(const std::vector<btVector3>& values, u8* keep)
{
    const u32 n = static_cast<u32>(values.size());
    keep[0] = 1;
    u32 p = 0;
    for (u32 k = 1; k < n; ++k) {
        const i64 r = FindKeyToKeep(values.data(), 0, p, k, 0.002f, 0.003f);
        if (r != -1) {
            keep[r] = 1;
            p = static_cast<u32>(r);
        }
    }
    keep[n - 1] = 1;
    return n;
}

} // namespace

int main()
{
    for (const char* kind : {"flat", "straight", "noisy", "curve"}) {
        for (u32 n : {10000u, 100000u}) {
            const std::vector<btVector3> values = Channel(kind, n);
            std::vector<u8> keep(n, 0);
            auto start = std::chrono::steady_clock::now();
            ReduceChannel(values.data(), n, 0, 0.002f, 0.003f, keep.data());
            const double fast = Seconds(start);
            u32 kept = 0;
            for (u8 k : keep)
                kept += k;
            std::printf("%-8s %6u frames: %5u keys kept, tracked %.4f s", kind, n, kept, fast);
            if (n == 10000) {
                std::vector<u8> plain(n, 0);
                start = std::chrono::steady_clock::now();
                Straight(values, plain.data());
                std::printf(", plain walk %.4f s (%s)", Seconds(start), plain == keep ? "same keys" : "DIFFERENT KEYS");
            }
            std::printf("\n");
        }
    }
    return 0;
}
