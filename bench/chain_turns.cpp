// How far the physics chains of a model turn under a motion: per link (a
// bone driven by a simulated body that hangs by a joint from its ancestor's
// body), the frames at which it turns more than an angle from rest, the
// frames beyond 1.5 times its joint's limit, its largest turn and how far
// its head leaves the place its parent gives it; for each warm-up length.
//
//   chain_turns <model.pmx|pmd> <motion.vmd> [degrees=45] [first warm-up s=1] [last warm-up s=6] [bone names...]
//
// With bone names, also their keys beyond the angle summed per warm-up, and
// the median of those sums over the warm-ups.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "motion/ChainTurns.h"

using namespace VELMORA;

namespace {

constexpr f64 kDegrees = 57.29577951308232;

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: chain_turns <model> <motion.vmd> [degrees=45] [first warm-up s=1] [last warm-up s=6] "
                     "[bone names...]\n");
        return 2;
    }
    const f64 degrees = argc > 3 ? std::atof(argv[3]) : 45.0;
    const i32 first = argc > 4 ? std::atoi(argv[4]) : 1;
    const i32 last = argc > 5 ? std::atoi(argv[5]) : 6;
    const std::vector<std::string> names(argv + std::min(argc, 6), argv + argc);
    const f64 angle = degrees / kDegrees;

    std::vector<u32> namedCounts;
    for (i32 warmUp = first; warmUp <= last; ++warmUp) {
        ChainTurnRun run;
        if (!run.Load(argv[1], argv[2], warmUp)) {
            std::fprintf(stderr, "cannot read %s or %s\n", argv[1], argv[2]);
            return 1;
        }
        const std::vector<ChainLink> links = FindChainLinks(*run.model);
        std::vector<std::size_t> named;
        for (const std::string& name : names)
            for (std::size_t i = 0; i < links.size(); ++i)
                if (links[i].name == name)
                    named.push_back(i);
        const std::vector<ChainTurnCount> counts = run.Bake(links, angle);
        u32 namedBeyond = 0;
        for (std::size_t i : named)
            namedBeyond += counts[i].beyondAngle;
        namedCounts.push_back(namedBeyond);
        std::printf("warm-up %d s: %zu links, %u keys each\n", warmUp, links.size(),
                    counts.empty() ? 0 : counts[0].keys);
        std::printf("  %7s %7s %7s %8s %8s %8s %8s  %s\n", "mass", "anchor", "limit", ">angle", ">1.5lim", "largest",
                    "gap", "link (* light)");
        u32 overLimit = 0;
        f64 gap = 0;
        for (std::size_t i = 0; i < links.size(); ++i) {
            const ChainLink& l = links[i];
            const ChainTurnCount& c = counts[i];
            const bool over = l.Light() && c.beyondLimit * 100 > c.keys;
            overLimit += over ? 1 : 0;
            gap = std::max(gap, c.largestGap);
            std::printf("  %7.3f %7.3f %7.1f %8u %8u %8.1f %8.4f  %s%s%s\n", l.mass, l.anchorMass,
                        l.jointLimit * kDegrees, c.beyondAngle, c.beyondLimit, c.largest * kDegrees, c.largestGap,
                        l.name.c_str(), l.Light() ? " *" : "", over ? "  (beyond 1.5x its limit at >1% of keys)" : "");
        }
        std::printf("  light links beyond 1.5x their limit at more than 1%% of keys: %u; largest gap %.4f\n", overLimit,
                    gap);
        if (!named.empty())
            std::printf("  keys of the %zu named links beyond %.1f degrees: %u\n", named.size(), degrees, namedBeyond);
    }
    if (!names.empty() && !namedCounts.empty()) {
        std::printf("named links beyond %.1f degrees, keys per warm-up:", degrees);
        for (u32 count : namedCounts)
            std::printf(" %u", count);
        std::printf("; median %.1f\n", Median(namedCounts));
    }
    return 0;
}
