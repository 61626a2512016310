/*
 * These tests check that recorded tracks do not depend on how the frames are cut into runs or on
 * how many threads convert them. TrackFrames generates repeatable motion, OneRunBytes records it
 * in a single run as the expected result, and TrackBytes flattens both sides for a bitwise
 * comparison. The first test cuts the runs by hand, the second sends captures through a
 * RecordingStream on a WorkerPool. A stream is driven by Begin, then NextFrame and EndFrame around
 * each frame's captures, then Finish, after which the recorders are read.
 */
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/WorkerPool.h"
#include "motion/BoneRecorder.h"
#include "motion/RecordingStream.h"

namespace VELMORA {
namespace {

// Expected and tested recorders must share these settings, since another scale or tolerance would
// change the bytes being compared.
void InitRecorder(BoneRecorder& recorder)
{
    recorder.Init(0.5f, 0.002f, 0.003f, 0.02f, 0.03f);
}

// A track that turns past the +-pi seam, holds still, moves in straight
// lines and jitters around the tolerances, so that every path of the
// unwrapping and of the reduction is taken.
std::vector<btTransform> TrackFrames(u32 seed, u32 n)
{
    // The same seed gives the same frames within a build. Values may differ between standard
    // libraries, which does no harm because the expected tracks are computed from the same frames.
    std::mt19937 random(seed);
    std::uniform_real_distribution<f32> unit(-1.0f, 1.0f);
    // Adding 2 keeps z at 1 or more, so the vector never has zero length when it is normalized.
    const btVector3 axis = btVector3(unit(random), unit(random), unit(random) + 2.0f).normalized();
    std::vector<btTransform> frames;
    f32 angle = unit(random) * 3.0f;
    btVector3 origin(0, 0, 0);
    btVector3 velocity(0, 0, 0);
    f32 spin = 0;
    for (u32 i = 0; i < n; ++i) {
        // Each stretch of 23 frames draws a new mode: 0 stops the rotation, 1 spins by up to 0.3
        // rad per frame, 2 stops the translation, and 3 turns slowly while moving. At 0.3 rad a
        // stretch covers 6.9 rad, more than a full turn.
        if (i % 23 == 0) {
            const u32 mode = random() % 4;
            spin = mode == 0 ? 0.0f : unit(random) * (mode == 1 ? 0.3f : 0.01f);
            velocity = mode == 2 ? btVector3(0, 0, 0) : btVector3(unit(random), unit(random), 0) * 0.01f;
        }
        // The angle grows without being wrapped, but the matrix keeps it only modulo a turn, so
        // the recorder has to restore the turns.
        angle += spin;
        origin += velocity;
        // Added to the output and not to origin, so the noise does not build up. About one frame
        // in three gets it, and the scale 0.5 brings its 0.004 down to 0.002, the smallest
        // tolerance given to InitRecorder.
        const btVector3 jitter = random() % 3 == 0 ? btVector3(unit(random), 0, unit(random)) * 0.004f : btVector3(0, 0, 0);
        btMatrix3x3 basis;
        basis.setRotation(btQuaternion(axis, angle));
        frames.emplace_back(basis, origin + jitter);
    }
    return frames;
}

// Bitwise, so that a last-bit difference shows.
std::vector<u8> TrackBytes(const BoneRecorder& recorder)
{
    std::vector<u8> bytes;
    // Comparing bytes also tells 0.0 from -0.0, which a float comparison would call equal.
    auto add = [&bytes](const void* data, std::size_t size) {
        const u8* p = static_cast<const u8*>(data);
        bytes.insert(bytes.end(), p, p + size);
    };
    for (u32 i = 0; i < recorder.translations.Count(); ++i)
        for (int c = 0; c < 3; ++c) {
            const f32 t = recorder.translations[i][c];
            const f32 a = recorder.angles[i][c];
            add(&t, sizeof t);
            add(&a, sizeof a);
        }
    // A flag is one byte, so the count is also the size in bytes.
    for (const Array<u8>& keep : recorder.keep)
        add(keep.Data(), keep.Count());
    return bytes;
}

// The tracks of every frame taken in one run.
std::vector<u8> OneRunBytes(const std::vector<btTransform>& frames, bool reduce, bool zxy)
{
    BoneRecorder recorder;
    InitRecorder(recorder);
    const u32 n = static_cast<u32>(frames.size());
    // ASSERT_TRUE cannot be used in a function that returns a value, so a failure is recorded and
    // the run goes on.
    EXPECT_TRUE(recorder.BeginTracks(n, reduce, zxy));
    recorder.AppendFrames(frames.data(), n);
    recorder.FinishTracks();
    return TrackBytes(recorder);
}

TEST(BoneRecorder, TracksTakenInRunsOfAnySizeAreTheSame)
{
    struct Case {
        bool reduce;
        bool zxy;
        u32 frames;
    };
    const Case cases[] = {{true, false, 700}, {true, true, 700}, {false, false, 300}, {false, true, 300},
                          {true, false, 1},   {false, false, 1}};
    // Created once outside the loops, so each case and seed gets its own sequence of run lengths.
    std::mt19937 random(7);
    for (const Case& c : cases) {
        for (u32 seed = 0; seed < 8; ++seed) {
            SCOPED_TRACE(testing::Message() << "reduce " << c.reduce << " zxy " << c.zxy << " frames " << c.frames
                                            << " seed " << seed);
            const std::vector<btTransform> frames = TrackFrames(seed, c.frames);
            BoneRecorder runs;
            InitRecorder(runs);
            ASSERT_TRUE(runs.BeginTracks(c.frames, c.reduce, c.zxy));
            for (u32 first = 0; first < c.frames;) {
                // Runs are 1 to 70 frames long, cut to what remains: with 300 frames and first at
                // 280, a draw of 35 becomes 20. The count is never zero, so the loop ends exactly
                // at c.frames.
                const u32 count = std::min<u32>(1 + random() % 70, c.frames - first);
                runs.AppendFrames(frames.data() + first, count);
                first += count;
            }
            runs.FinishTracks();
            EXPECT_EQ(TrackBytes(runs), OneRunBytes(frames, c.reduce, c.zxy));
            // Whatever the reduction does, the first and last keys stay, checked here on one
            // channel each.
            EXPECT_EQ(runs.keep[BoneRecorder::kRotationZ][0], 1);
            EXPECT_EQ(runs.keep[BoneRecorder::kTranslationX][c.frames - 1], 1);
        }
    }
}

// Each track's source is its own capture as the top node's global, so the
// frames a track records are the captures themselves.
std::vector<RecordingStream::Track> CaptureTracks(std::vector<std::unique_ptr<BoneRecorder>>& recorders)
{
    std::vector<RecordingStream::Track> tracks;
    for (u32 i = 0; i < recorders.size(); ++i) {
        recorders[i] = std::make_unique<BoneRecorder>();
        InitRecorder(*recorders[i]);
        RecordingStream::Track track;
        // The stream gets a plain pointer while the caller's vector keeps ownership, so the
        // recorders must outlive the stream.
        track.recorder = recorders[i].get();
        track.source.top = true;
        track.source.global.kind = NodeGlobal::kBone;
        // Track i reads slot i of the array that NextFrame returns.
        track.source.global.capture = i;
        tracks.push_back(track);
    }
    return tracks;
}

// The tracks of a stream are those of one run, in any run size and on any
// number of threads. Few tracks take long runs: 2 tracks over 9,000 frames
// fill runs of the longest length, converted in slices.
TEST(RecordingStream, TracksAreThoseOfOneRunWhateverThePoolSize)
{
    struct Case {
        u32 tracks;
        u32 frames;
    };
    // With 29 tracks there is more than one for each of 8 threads; with 2 there are fewer tracks
    // than threads in the larger pools.
    const Case cases[] = {{29, 1}, {29, 9}, {29, 64}, {29, 65}, {29, 1000}, {2, 1000}, {2, 9000}};
    for (const Case& c : cases) {
        std::vector<std::vector<btTransform>> source;
        // Each track has its own seed, so captures delivered to the wrong recorder would show as a
        // mismatch.
        for (u32 t = 0; t < c.tracks; ++t)
            source.push_back(TrackFrames(100 + t, c.frames));
        for (const u32 threads : {1u, 3u, 8u}) {
            SCOPED_TRACE(testing::Message() << c.tracks << " tracks, " << c.frames << " frames on " << threads
                                            << " threads");
            WorkerPool pool(threads);
            std::vector<std::unique_ptr<BoneRecorder>> recorders(c.tracks);
            {
                // The inner block destroys the stream before the pool is stopped, while the
                // recorders declared outside it stay readable.
                RecordingStream stream(pool, CaptureTracks(recorders), c.tracks, c.frames, false, true, false);
                stream.Begin();
                for (u32 f = 0; f < c.frames; ++f) {
                    // The pointer is fetched anew for each frame, and all slots are filled before
                    // EndFrame hands the frame over.
                    btTransform* captures = stream.NextFrame();
                    for (u32 t = 0; t < c.tracks; ++t)
                        captures[t] = source[t][f];
                    stream.EndFrame();
                }
                stream.Finish();
                EXPECT_FALSE(stream.Failed());
            }
            pool.Stop();
            for (u32 t = 0; t < c.tracks; ++t) {
                SCOPED_TRACE(testing::Message() << "track " << t);
                // The expected bytes come from a plain BoneRecorder without the pool. ASSERT ends
                // the test at the first differing track, which avoids printing long byte lists for
                // the rest.
                ASSERT_EQ(TrackBytes(*recorders[t]), OneRunBytes(source[t], true, false));
            }
        }
    }
}

} // namespace
} // namespace VELMORA
