// Key reduction per frame as tracks grow: synthetic channels (flat,
// straight, noise, a slow curve, and jitter inside the tolerance on a slow
// drift, which keeps long segments that are neither flat nor straight),
// and, given an FBX written with every key kept (animKeyReductionFlag 0),
// every curve of it repeated to 3,000, 30,000 and 100,000 frames. The CPU
// time per frame should stay flat as the frames grow; the plain walk of
// every segment is shown beside it where it is still affordable.
//
//   bench_key_reduction [unreduced.fbx]

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "motion/KeyReduction.h"
#include "support/FbxDoc.h"
#include "support/FbxReader.h"

using namespace VELMORA;

namespace {

double CpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

std::vector<btVector3> Channel(char kind, u32 n)
{
    std::mt19937 random(3);
    std::uniform_real_distribution<f32> noise(-1.0f, 1.0f);
    std::vector<btVector3> values;
    for (u32 i = 0; i < n; ++i) {
        const f32 t = static_cast<f32>(i);
        f32 v = 0;
        switch (kind) {
        case 'f': v = 1.25f; break;
        case 's': v = 0.0004f * t; break;
        case 'n': v = 0.01f * noise(random); break;
        case 'j': v = 12.0f + 0.00001f * t + 0.0009f * noise(random); break;
        default: v = std::sin(t * 0.001f); break;
        }
        values.emplace_back(v, 0.0f, 0.0f);
    }
    return values;
}

std::vector<u8> Straight(const std::vector<btVector3>& values, f32 e1, f32 e2)
{
    const u32 n = static_cast<u32>(values.size());
    std::vector<u8> keep(n, 0);
    keep[0] = 1;
    u32 p = 0;
    for (u32 k = 1; k < n; ++k) {
        const i64 r = FindKeyToKeep(values.data(), 0, p, k, e1, e2);
        if (r != -1) {
            keep[r] = 1;
            p = static_cast<u32>(r);
        }
    }
    keep[n - 1] = 1;
    return keep;
}

struct Curve {
    std::vector<f32> values;
    bool rotation = false;
};

// Every curve of the file with the property it animates.
std::vector<Curve> ReadCurves(const std::string& path)
{
    FbxDocument doc;
    const std::string error = ReadFbxFile(path, doc);
    if (!error.empty()) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), error.c_str());
        return {};
    }
    std::map<i64, std::vector<f32>> values;
    for (const FbxDocNode* object : doc.FindAll("Objects/AnimationCurve"))
        if (const FbxDocNode* keys = object->Find("KeyValueFloat"))
            for (f64 v : keys->Numbers(0).value_or(std::vector<f64>{}))
                values[object->Int(0).value_or(0)].push_back(static_cast<f32>(v));
    std::map<i64, std::string> nodeProperty;
    for (const FbxConnection& link : doc.Connections())
        if (link.kind == "OP" && !values.count(link.child))
            nodeProperty[link.child] = link.property;
    std::vector<Curve> curves;
    for (const FbxConnection& link : doc.Connections())
        if (link.kind == "OP" && values.count(link.child) && nodeProperty.count(link.parent))
            curves.push_back({values[link.child], nodeProperty[link.parent] == "Lcl Rotation"});
    return curves;
}

} // namespace

int main(int argc, char** argv)
{
    const f32 e1 = 0.002f, e2 = 0.003f;
    std::printf("synthetic channels, e1 %g e2 %g: CPU ns per frame\n", e1, e2);
    for (char kind : {'f', 's', 'n', 'c', 'j'}) {
        std::printf("%c:", kind);
        for (u32 n : {3000u, 30000u, 100000u}) {
            const std::vector<btVector3> values = Channel(kind, n);
            std::vector<u8> keep(n, 0);
            const double start = CpuSeconds();
            ReduceChannel(values.data(), n, 0, e1, e2, keep.data());
            const double seconds = CpuSeconds() - start;
            std::printf("  %6u frames %7.1f", n, seconds * 1e9 / n);
            if (n == 3000) {
                const double plain = CpuSeconds();
                const bool same = Straight(values, e1, e2) == keep;
                std::printf(" (plain walk %.1f%s)", (CpuSeconds() - plain) * 1e9 / n, same ? "" : ", DIFFERENT KEYS");
            }
        }
        std::printf("\n");
    }
    if (argc < 2)
        return 0;

    // The curves of a run, translations at the default tolerances in export
    // units (0.002 and 0.003 over an import scale of 0.01) and rotations in
    // degrees; each repeated end to end, as a looped motion gives them.
    const std::vector<Curve> curves = ReadCurves(argv[1]);
    if (curves.empty())
        return 1;
    std::printf("%zu curves of %s: CPU ns per frame, all curves\n", curves.size(), argv[1]);
    // The best of a few rounds: the machine's speed drifts between them.
    constexpr int kRounds = 3;
    double previous = 0;
    for (u32 n : {3000u, 30000u, 100000u}) {
        double seconds = 0;
        u64 kept = 0;
        for (const Curve& curve : curves) {
            if (curve.values.empty())
                continue;
            std::vector<btVector3> values;
            values.reserve(n);
            for (u32 i = 0; i < n; ++i)
                values.emplace_back(curve.values[i % curve.values.size()], 0.0f, 0.0f);
            std::vector<u8> keep(n, 0);
            double best = 0;
            for (int round = 0; round < kRounds; ++round) {
                std::fill(keep.begin(), keep.end(), 0);
                const double start = CpuSeconds();
                ReduceChannel(values.data(), n, 0, curve.rotation ? 0.02f : 0.2f, curve.rotation ? 0.03f : 0.3f,
                              keep.data());
                const double took = CpuSeconds() - start;
                best = round == 0 ? took : std::min(best, took);
            }
            seconds += best;
            for (u8 k : keep)
                kept += k;
        }
        const double perFrame = seconds * 1e9 / n;
        std::printf("  %6u frames: %.3f s, %.1f ns per frame, %llu keys kept", n, seconds, perFrame,
                    static_cast<unsigned long long>(kept));
        if (previous > 0)
            std::printf(", %.2f x the shorter run's per frame", perFrame / previous);
        std::printf("\n");
        previous = perFrame;
    }
    return 0;
}
