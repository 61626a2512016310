#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include <LinearMath/btTransform.h>

#include "foundation/Types.h"
#include "motion/BakeGlobals.h"

namespace VELMORA {

class BoneRecorder;
class WorkerPool;

// The recording of one bake, taken off the bake's thread: the bake only
// copies each frame's captured bone transforms into a run of frames; the
// worker pool turns every finished run into each track's frames, converts
// them to translations and angles and reduces the keys as far as they go,
// while the bake poses the next frames. No frame is kept once converted.
//
// A track's runs are converted in order whatever thread takes them: the item
// of a run waits for the track's previous run. Items are handed out job by
// job, so that one is already running and the wait cannot deadlock.
class RecordingStream {
public:
    struct Track {
        BoneRecorder* recorder = nullptr;
        TrackFrameSource source;
    };

    // `frameCount` frames (indices 0 .. frameCount - 1) of `captureCount`
    // captured transforms each; `reduce` and `zxy` as BoneRecorder::BeginTracks.
    RecordingStream(WorkerPool& pool, std::vector<Track> tracks, u32 captureCount, u32 frameCount, bool localAxis,
                    bool reduce, bool zxy);
    // Waits for every run it handed out.
    ~RecordingStream();
    RecordingStream(const RecordingStream&) = delete;
    RecordingStream& operator=(const RecordingStream&) = delete;

    // Sizes every track for the whole bake on the pool, where the runs'
    // pages are first touched too.
    void Begin();
    // The captures of the next frame, to be filled before EndFrame; waits
    // while every run's slots are still being converted.
    btTransform* NextFrame();
    // Hands the run to the pool when it is full.
    void EndFrame();
    // Hands out the last run and waits until every track is done.
    void Finish();
    // Some track could not be sized (out of memory); it got no keys.
    bool Failed() const { return failed_.load(std::memory_order_relaxed); }

    // Every run is one pool job, whose hand-off wakes a worker per chunk: a
    // run holds at least kRunFrames frames and, with few tracks, as many more
    // as make kRunWork track frames, up to kMaxRunFrames, so that a small
    // model's bake is not all hand-offs. Short bakes take shorter and fewer
    // runs: a run holds no more than an eighth of the bake's frames, and
    // there are no more runs in flight (kRuns) than frames.
    static constexpr u32 kRunFrames = 64;
    static constexpr u32 kRunWork = 64 * 64;
    static constexpr u32 kMaxRunFrames = 1024;
    static constexpr u32 kRuns = 4;

private:
    struct Run {
        std::vector<btTransform> captures; // runFrames_ x captureCount_, frame-major
        u32 first = 0;
        u32 count = 0;
        // Tracks that have yet to convert it; 1 while Begin's job first
        // touches its pages.
        std::atomic<u32> pending{0};
    };

    void Submit();
    // Sizes one track; false when it could not be sized.
    bool BeginTrack(u32 index);
    // Items [first, first + count) of the run's job: those tracks' frames of the run.
    void ConvertRun(u32 sequence, Run& run, u32 first, u32 count);
    void WaitForAll();

    WorkerPool& pool_;
    std::vector<Track> tracks_;
    const u32 captureCount_;
    const u32 frameCount_;
    const bool localAxis_;
    const bool reduce_;
    const bool zxy_;
    const u32 runFrames_;
    const u32 runCount_;
    std::unique_ptr<Run[]> runs_;
    // Per track: the runs it has converted, plus 1 once it is sized.
    std::unique_ptr<std::atomic<u32>[]> done_;
    std::atomic<u32> sizing_{0}; // tracks still being sized
    std::atomic<bool> failed_{false};
    u32 sequence_ = 0;  // runs handed out
    u32 filled_ = 0;    // frames in the run being filled
    u32 nextFrame_ = 0; // the first frame of the run being filled
    bool begun_ = false;
};

} // namespace VELMORA
