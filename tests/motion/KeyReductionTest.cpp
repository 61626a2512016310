/*
 * Holds the fast key reduction to the flags of the straight loop on tracks made in code. Lists of
 * floats become vector tracks, and both reductions run over one channel of them with a pair of
 * tolerances, e1 and e2. Small tracks have their kept keys written out by hand; random, long and
 * non-finite ones compare the two results flag for flag; the longest ones check the fast reduction
 * alone against the two end keys. The random generators start from fixed seeds, so a failure can
 * be repeated.
 */
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "motion/KeyReduction.h"
#include "motion/StraightKeyReduction.h"

namespace VELMORA {
namespace {

// Channel 1 mirrors channel 0, so its deviations have the same size and the opposite sign. Both
// channels must therefore keep the same keys, which catches a test that forgets the absolute
// value.
std::vector<btVector3> Track(const std::vector<f32>& xs)
{
    std::vector<btVector3> out;
    for (f32 x : xs)
        out.emplace_back(x, -x, 0.0f);
    return out;
}

std::vector<u32> Kept(const std::vector<u8>& keep)
{
    std::vector<u32> out;
    for (u32 i = 0; i < keep.size(); ++i)
        if (keep[i])
            out.push_back(i);
    return out;
}

// Each value is computed from its index instead of adding up steps, so rounding does not build up
// along the ramp.
std::vector<f32> Ramp(u32 n, f32 start, f32 step)
{
    std::vector<f32> out;
    for (u32 i = 0; i < n; ++i)
        out.push_back(start + step * static_cast<f32>(i));
    return out;
}

struct ReductionCase {
    const char* name;
    std::vector<f32> values;
    std::vector<u32> kept;
};

TEST(KeyReduction, KeepsTheKeysWhereTheLineBreaks)
{
    // Expected keys for e1 = 0.02 and e2 = 0.03. A segment breaks on one deviation above e2 or two
    // in a row above e1, and the key before the candidate is kept. In {0, 0, 0.025, 0.025, 0, 0}
    // the line from key 0 to candidate 4 is flat, keys 2 and 3 are both off by 0.025, and key 3 is
    // kept. With a key on the line between the two deviations, the count starts again and the
    // segment goes on.
    const std::vector<ReductionCase> cases = {
        {"one frame", {5.0f}, {0}},
        {"two frames", {0.0f, 3.0f}, {0, 1}},
        {"step", {0, 0, 1, 1, 1}, {0, 1, 2, 4}},
        {"constant", std::vector<f32>(50, 0.7f), {0, 49}},
        {"linear", Ramp(50, -1.0f, 0.25f), {0, 49}},
        {"one deviation between e1 and e2", {0, 0, 0.025f, 0, 0}, {0, 4}},
        {"two deviations above e1 in a row", {0, 0, 0.025f, 0.025f, 0, 0}, {0, 3, 5}},
        {"one deviation above e2", {0, 0, 0.05f, 0, 0}, {0, 2, 4}},
        {"two deviations above e1 apart", {0, 0, 0.025f, 0, 0.025f, 0, 0}, {0, 6}},
        {"a corner", {0, 1, 2, 3, 2, 1, 0}, {0, 3, 6}},
    };
    for (const ReductionCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<btVector3> track = Track(c.values);
        for (u32 channel : {0u, 1u}) {
            EXPECT_EQ(Kept(StraightKeep(track, channel, 0.02f, 0.03f)), c.kept);
            EXPECT_EQ(Kept(FastKeep(track, channel, 0.02f, 0.03f)), c.kept);
        }
    }
}

TEST(KeyReduction, FindKeyToKeepAnswersForTheKeyBeforeTheCandidate)
{
    const std::vector<btVector3> track = Track({0, 0, 0.05f, 0, 0});
    // Candidates 0 and 1 have no key between themselves and the start, so there is nothing to
    // deviate.
    EXPECT_EQ(FindKeyToKeep(track.data(), 0, 0, 0, 0.02f, 0.03f), -1);
    EXPECT_EQ(FindKeyToKeep(track.data(), 0, 0, 1, 0.02f, 0.03f), -1);
    // The line now rises to 0.05 and passes key 1 at 0.025: a single deviation above e1 and below
    // e2. With candidate 3 the line is flat, key 2 is off by 0.05, and the answer is 2.
    EXPECT_EQ(FindKeyToKeep(track.data(), 0, 0, 2, 0.02f, 0.03f), -1);
    EXPECT_EQ(FindKeyToKeep(track.data(), 0, 0, 3, 0.02f, 0.03f), 2);
    // Strict tests: a deviation equal to e2 survives.
    const std::vector<btVector3> edge = Track({0, 0.5f, 0});
    EXPECT_EQ(FindKeyToKeep(edge.data(), 0, 0, 2, 0.5f, 0.5f), -1);
}

// Tracks made of the runs a bake produces: flat holds, straight ramps,
// jitter, isolated spikes, sudden jumps and the odd NaN.
std::vector<btVector3> RandomTrack(std::mt19937& random, u32 n, f32 magnitude)
{
    std::uniform_real_distribution<f32> unit(-1.0f, 1.0f);
    std::uniform_int_distribution<int> kind(0, 7);
    std::uniform_int_distribution<u32> length(1, 40);
    std::vector<f32> xs;
    f32 v = unit(random) * magnitude;
    while (xs.size() < n) {
        const u32 run = length(random);
        const int k = kind(random);
        const f32 step = unit(random) * magnitude * 0.05f;
        // Runs from 1e-7 to 0.1, so some jitter vanishes under the tolerances and some breaks
        // segments at nearly every key.
        const f32 noise = std::pow(10.0f, unit(random) * 3.0f - 4.0f);
        for (u32 i = 0; i < run && xs.size() < n; ++i) {
            switch (k) {
            case 0: break;                                   // hold
            case 1: v += step; break;                        // ramp
            case 2: v += step + unit(random) * noise; break; // ramp with jitter
            case 3: xs.push_back(v + unit(random) * noise); continue;
            // Pushes the spike without moving `v`, so the track returns to its level after one
            // key.
            case 4: xs.push_back(i == run / 2 ? v + unit(random) * 0.04f : v); continue; // spike
            // Setting i to the run length ends the run after this key; `break` leaves only the
            // switch, so the new value is still pushed below.
            case 5: v = unit(random) * magnitude; i = run; break; // jump
            case 6: v += unit(random) * 1e-7f; break;        // below the flat threshold
            default:
                if (random() % 50 == 0) {
                    xs.push_back(std::numeric_limits<f32>::quiet_NaN());
                    continue;
                }
                v += step * static_cast<f32>(i) * 0.1f; // slow curve
            }
            xs.push_back(v);
        }
    }
    return Track(xs);
}

TEST(KeyReduction, MatchesTheStraightLoopOnRandomTracks)
{
    std::mt19937 random(1234);
    // Includes pairs out of order, zeros, a negative e2 and NaN. Comparisons with NaN are false,
    // so the fast reduction must also ask its questions the same way round as the loop, for
    // instance "above" and not "not below".
    const f32 tolerances[][2] = {{0.02f, 0.03f}, {0.002f, 0.003f}, {0.03f, 0.02f}, {0.0f, 0.0f},
                                 {0.5f, 0.5f},   {1e-6f, 2e-6f},   {0.02f, -1.0f},
                                 {std::numeric_limits<f32>::quiet_NaN(), 0.03f}};
    const f32 magnitudes[] = {0.05f, 1.0f, 180.0f, 5000.0f};
    int tracks = 0;
    for (int round = 0; round < 60; ++round) {
        for (const auto& e : tolerances) {
            for (f32 magnitude : magnitudes) {
                // One generator feeds the whole test, so adding a tolerance or a magnitude changes
                // the tracks that follow.
                const std::vector<btVector3> track = RandomTrack(random, 300, magnitude);
                for (u32 channel : {0u, 1u}) {
                    ASSERT_EQ(FastKeep(track, channel, e[0], e[1]), StraightKeep(track, channel, e[0], e[1]))
                        << "round " << round << " e1 " << e[0] << " e2 " << e[1] << " magnitude " << magnitude;
                }
                ++tracks;
            }
        }
    }
    EXPECT_EQ(tracks, 60 * 8 * 4);
}

// Long tracks, where segments outgrow a short walk: what a recorded channel
// does over thousands of frames, and what lies near the thresholds.
struct LongTrack {
    const char* name;
    std::vector<f32> values;
};

std::vector<LongTrack> LongTracks()
{
    std::mt19937 random(99);
    std::uniform_real_distribution<f32> unit(-1.0f, 1.0f);
    // Calls `value` in rising order of the index, which the random tracks need to come out the
    // same each time.
    auto make = [](u32 n, auto value) {
        std::vector<f32> out;
        for (u32 i = 0; i < n; ++i)
            out.push_back(value(i, static_cast<f32>(i)));
        return out;
    };
    std::vector<LongTrack> tracks;
    tracks.push_back({"jitter around e1 on a slow drift",
                      make(4000, [&](u32, f32 t) { return 12.0f + 0.001f * t + 0.026f * unit(random); })});
    // At a crest the curve bends by 3 * 0.002 * 0.002 = 1.2e-5 per frame squared, so a chord of
    // about 115 frames strays 0.02 from it: 1.2e-5 * 115 * 115 / 8.
    tracks.push_back({"small jitter on a slow curve",
                      make(4000, [&](u32, f32 t) { return 3.0f * std::sin(t * 0.002f) + 0.004f * unit(random); })});
    // Every other key off the line by more than e1 and less than e2.
    tracks.push_back({"zigzag between e1 and e2",
                      make(3000, [](u32 i, f32 t) { return 0.01f * t + (i % 2 ? 0.025f : 0.0f); })});
    tracks.push_back({"isolated spikes above e1",
                      make(3000, [&](u32 i, f32 t) { return -0.003f * t + (i % 7 == 3 ? 0.021f + 0.008f * unit(random) : 0.0f); })});
    // Now and then two keys in a row on either side of the line, both beyond
    // e1: only the slopes that pass between them fail both.
    tracks.push_back({"pairs straddling the line", make(4000, [&](u32 i, f32 t) {
                          const f32 side = i % 37 == 0 ? 0.0205f : i % 37 == 1 ? -0.0205f : 0.0f;
                          return 0.003f * t + side + 0.0005f * unit(random);
                      })});
    // Unwrapped angles in degrees, turning on past 180.
    tracks.push_back({"a turn past the seam",
                      make(4000, [&](u32, f32 t) { return 170.0f + 0.0137f * t + 0.002f * unit(random); })});
    // Whole numbers on a line: exact in single precision, every deviation 0.
    tracks.push_back({"exact ramp", make(3000, [](u32, f32 t) { return 2.0f * t - 700.0f; })});
    // Deviations that land on the thresholds exactly.
    tracks.push_back({"deviations of exactly 0.5",
                      make(3000, [](u32 i, f32 t) { return 0.25f * t + (i % 3 == 0 ? 0.5f : 0.0f); })});
    tracks.push_back({"flat with steps below the flat threshold",
                      make(3000, [&](u32 i, f32) { return 1.0f + (i % 5 == 0 ? 1e-7f * unit(random) : 0.0f); })});
    // Short segments for 60,000 frames, then a slow ramp: lines far from
    // frame 0 round coarsely.
    tracks.push_back({"a slow ramp after 60,000 frames", make(63000, [&](u32 i, f32 t) {
                          return i < 60000 ? 0.5f * unit(random) : 400.0f + 0.05f * (t - 60000.0f) + 0.01f * unit(random);
                      })});
    return tracks;
}

TEST(KeyReduction, MatchesTheStraightLoopOnLongTracks)
{
    const f32 nan = std::numeric_limits<f32>::quiet_NaN();
    const f32 tolerances[][2] = {{0.02f, 0.03f}, {0.02f, 0.05f}, {0.03f, 0.02f}, {0.02f, 0.02f}, {0.0f, 0.0f},
                                 {0.5f, 0.5f},   {1e-6f, 2e-6f}, {nan, 0.03f},   {0.02f, nan}};
    for (const LongTrack& t : LongTracks()) {
        const std::vector<btVector3> track = Track(t.values);
        for (const auto& e : tolerances) {
            ASSERT_EQ(FastKeep(track, 0, e[0], e[1]), StraightKeep(track, 0, e[0], e[1]))
                << t.name << ", e1 " << e[0] << " e2 " << e[1];
        }
    }
}

TEST(KeyReduction, NonFiniteValuesGiveTheStraightLoopsFlags)
{
    const f32 nan = std::numeric_limits<f32>::quiet_NaN();
    const f32 inf = std::numeric_limits<f32>::infinity();
    // Finite values can fail as well: from 3e38 to -3e38 the difference exceeds the f32 range and
    // becomes infinite. An infinite end gives an infinite slope, and infinity times 0 or minus
    // infinity turns into NaN, so the flags hang on how each comparison treats it.
    const std::vector<std::vector<f32>> tracks = {
        {nan, 0, 0, 1, 2, 3},
        {0, 0, nan, 0, 0, 0.05f, 0},
        {0, 1, 2, nan, 4, 5, 6},
        {0, inf, 0, 0, 0},
        {inf, inf, 0, 1},
        {0, 0, 0, -inf, 0, 0},
        {3e38f, -3e38f, 3e38f, 0, 1},
    };
    for (const std::vector<f32>& xs : tracks) {
        const std::vector<btVector3> track = Track(xs);
        EXPECT_EQ(FastKeep(track, 0, 0.02f, 0.03f), StraightKeep(track, 0, 0.02f, 0.03f));
    }
}

TEST(KeyReduction, LongFlatAndStraightChannelsKeepTheirEnds)
{
    // 100,000 frames: the straight loop would walk about 5e9 keys here.
    const u32 n = 100000;
    std::vector<btVector3> flat(n, btVector3(1.5f, -2.0f, 0.0f));
    // Channel 1 falls from 90 to about 40. Single precision rounds there by a few millionths, far
    // less than e1 = 0.002, so rounding alone must not break the line.
    std::vector<btVector3> ramp;
    for (u32 i = 0; i < n; ++i)
        ramp.emplace_back(0.001f * static_cast<f32>(i), 90.0f - 0.0005f * static_cast<f32>(i), 0.0f);
    for (u32 channel : {0u, 1u}) {
        EXPECT_EQ(Kept(FastKeep(flat, channel, 0.002f, 0.003f)), (std::vector<u32>{0, n - 1}));
        EXPECT_EQ(Kept(FastKeep(ramp, channel, 0.002f, 0.003f)), (std::vector<u32>{0, n - 1}));
    }
}

} // namespace
} // namespace VELMORA
