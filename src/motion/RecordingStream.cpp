#include "motion/RecordingStream.h"

#include <algorithm>
#include <new>
#include <utility>

#include "foundation/WorkerPool.h"
#include "motion/BoneRecorder.h"

namespace VELMORA {

namespace {

void WaitUntilZero(std::atomic<u32>& counter)
{
    for (u32 value = counter.load(std::memory_order_acquire); value != 0;
         value = counter.load(std::memory_order_acquire))
        counter.wait(value, std::memory_order_acquire);
}

// Frames per run for a bake of frameCount frames that records `tracks` tracks
// from `captures` transforms per frame.
u32 RunFrames(u32 frameCount, std::size_t tracks, u32 captures)
{
    const std::size_t width = std::max<std::size_t>({tracks, captures, 1});
    const u32 byWork = static_cast<u32>(std::clamp<std::size_t>(
        RecordingStream::kRunWork / width, RecordingStream::kRunFrames, RecordingStream::kMaxRunFrames));
    return std::clamp(frameCount / 8, 1u, byWork);
}

} // namespace

RecordingStream::RecordingStream(WorkerPool& pool, std::vector<Track> tracks, u32 captureCount, u32 frameCount,
                                 bool localAxis, bool reduce, bool zxy)
    : pool_(pool), tracks_(std::move(tracks)), captureCount_(captureCount), frameCount_(frameCount),
      localAxis_(localAxis), reduce_(reduce), zxy_(zxy),
      runFrames_(RunFrames(frameCount, tracks_.size(), captureCount)),
      runCount_(std::clamp(frameCount, 1u, kRuns)), runs_(new Run[runCount_]),
      done_(new std::atomic<u32>[tracks_.size()])
{
    for (u32 i = 0; i < runCount_; ++i)
        runs_[i].captures.resize(std::size_t{runFrames_} * captureCount_);
    for (std::size_t i = 0; i < tracks_.size(); ++i)
        done_[i].store(0, std::memory_order_relaxed);
}

RecordingStream::~RecordingStream()
{
    WaitForAll();
}

void RecordingStream::Begin()
{
    if (begun_ || tracks_.empty())
        return;
    const u32 count = static_cast<u32>(tracks_.size());
    // The runs' pages are touched on the pool too, before the first capture
    // (NextFrame waits for it), rather than by the bake's thread. The job is
    // made before the counters it clears are set: a job that cannot be made
    // leaves nothing to wait for.
    WorkerPoolFunction sizeTracks = [this, count](u32 first, u32 n) {
        u32 sized = 0;
        for (u32 i = first; i < first + n; ++i) {
            if (i >= count) {
                Run& run = runs_[i - count];
                std::fill(run.captures.begin(), run.captures.end(), btTransform::getIdentity());
                run.pending.store(0, std::memory_order_release);
                run.pending.notify_all();
                continue;
            }
            if (!BeginTrack(i))
                failed_.store(true, std::memory_order_relaxed);
            done_[i].store(1, std::memory_order_release);
            done_[i].notify_all();
            ++sized;
        }
        if (sized > 0 && sizing_.fetch_sub(sized, std::memory_order_acq_rel) == sized)
            sizing_.notify_all();
    };
    begun_ = true;
    sizing_.store(count, std::memory_order_relaxed);
    for (u32 r = 0; r < runCount_; ++r)
        runs_[r].pending.store(1, std::memory_order_relaxed);
    pool_.Submit(std::move(sizeTracks), count + runCount_);
}

btTransform* RecordingStream::NextFrame()
{
    Run& run = runs_[sequence_ % runCount_];
    if (filled_ == 0)
        WaitUntilZero(run.pending);
    return run.captures.data() + std::size_t{filled_} * captureCount_;
}

void RecordingStream::EndFrame()
{
    ++filled_;
    if (filled_ == runFrames_)
        Submit();
}

void RecordingStream::Finish()
{
    Submit();
    WaitForAll();
}

void RecordingStream::Submit()
{
    if (filled_ == 0)
        return;
    Run& run = runs_[sequence_ % runCount_];
    run.first = nextFrame_;
    run.count = filled_;
    nextFrame_ += filled_;
    filled_ = 0;
    if (!begun_ || tracks_.empty())
        return;
    const u32 count = static_cast<u32>(tracks_.size());
    const u32 sequence = sequence_;
    WorkerPoolFunction convert = [this, sequence, &run](u32 first, u32 n) { ConvertRun(sequence, run, first, n); };
    ++sequence_;
    run.pending.store(count, std::memory_order_relaxed);
    pool_.Submit(std::move(convert), count);
}

void RecordingStream::ConvertRun(u32 sequence, Run& run, u32 first, u32 count)
{
    // Converted a slice at a time: the tracks take their frames in runs of any length alike.
    btTransform frames[kRunFrames];
    const bool last = run.first + run.count == frameCount_;
    for (u32 i = first; i < first + count; ++i) {
        // The track's previous run (or its sizing) first.
        std::atomic<u32>& done = done_[i];
        for (u32 value = done.load(std::memory_order_acquire); value != sequence + 1;
             value = done.load(std::memory_order_acquire))
            done.wait(value, std::memory_order_acquire);

        const Track& track = tracks_[i];
        // A track that cannot take its frames fails the recording; the
        // counters below still move on, or the bake would wait for ever.
        try {
            if (track.recorder->Tracking() && !failed_.load(std::memory_order_relaxed)) {
                for (u32 slice = 0; slice < run.count; slice += kRunFrames) {
                    const u32 n = std::min(kRunFrames, run.count - slice);
                    for (u32 f = 0; f < n; ++f)
                        frames[f] = track.source.Evaluate(
                            run.captures.data() + std::size_t{slice + f} * captureCount_, localAxis_);
                    track.recorder->AppendFrames(frames, n);
                }
                if (last)
                    track.recorder->FinishTracks();
            }
        } catch (const std::bad_alloc&) {
            failed_.store(true, std::memory_order_relaxed);
        }
        done.store(sequence + 2, std::memory_order_release);
        done.notify_all();
    }
    if (run.pending.fetch_sub(count, std::memory_order_acq_rel) == count)
        run.pending.notify_all();
}

bool RecordingStream::BeginTrack(u32 index)
{
    try {
        return tracks_[index].recorder->BeginTracks(frameCount_, reduce_, zxy_);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void RecordingStream::WaitForAll()
{
    WaitUntilZero(sizing_);
    for (u32 i = 0; i < runCount_; ++i)
        WaitUntilZero(runs_[i].pending);
}

} // namespace VELMORA
