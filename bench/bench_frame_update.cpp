// Frames per second of the whole frame update (motion, morphs, bones, IK,
// two physics sub-steps per 30 fps frame, alignment and contact pass) of
// Gene_light.pmx under 26_mortifying.vmd looped to 3,000 frames, against the
// bare physics floor: the same world stepped as often with nothing else.
//
//   bench_frame_update [frames]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "model/physics/PhysicsStep.h"
#include "motion/GeneFrames.h"

using namespace VELMORA;

namespace {

// Processor time first: the machine may be shared.
struct Timer {
    std::chrono::steady_clock::time_point wall = std::chrono::steady_clock::now();
    std::clock_t cpu = std::clock();

    double Cpu() const { return static_cast<double>(std::clock() - cpu) / CLOCKS_PER_SEC; }
    double Wall() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count(); }
};

} // namespace

int main(int argc, char** argv)
{
    if (!GeneFrames::DataPresent()) {
        std::printf("test data not present\n");
        return 0;
    }
    const u32 frames = argc > 1 ? static_cast<u32>(std::strtoul(argv[1], nullptr, 10)) : 3000;

    GeneFrames update;
    if (!update.Load(true)) {
        std::fprintf(stderr, "Gene or its motion could not be read\n");
        return 1;
    }
    // The floor starts from the same warmed-up state.
    GeneFrames floor;
    if (!floor.Load(true))
        return 1;
    const u32 steps = frames * update.rate.subSteps;

    // The two run in turns of a few frames each, so that a change in the
    // load of a shared machine falls on both alike and the ratio holds.
    constexpr u32 kTurn = 50;
    double updateCpu = 0, updateWall = 0, floorCpu = 0, floorWall = 0;
    for (u32 first = 0; first < frames; first += kTurn) {
        const u32 last = std::min(frames, first + kTurn);
        const Timer updateTimer;
        for (u32 f = first; f < last; ++f)
            update.LoopedFrame(f);
        updateCpu += updateTimer.Cpu();
        updateWall += updateTimer.Wall();
        const Timer floorTimer;
        for (u32 s = first * update.rate.subSteps; s < last * update.rate.subSteps; ++s)
            StepWorldFixed(*floor.world);
        floorCpu += floorTimer.Cpu();
        floorWall += floorTimer.Wall();
    }

    // Where the frame update's time goes: the same frames, sub-step by
    // sub-step as the driver runs them, each part timed on its own.
    GeneFrames parts;
    if (!parts.Load(true))
        return 1;
    double poseTime = 0, stepTime = 0, physicsTime = 0;
    const u32 length = parts.motion.maxFrame + 1;
    for (u32 f = 0; f < frames; ++f) {
        const u32 local = f % length;
        if (local == 0 && f != 0)
            parts.controller = std::make_unique<MotionController>(parts.config, parts.model.get(), &parts.motion);
        for (u32 s = 0; s < parts.rate.subSteps; ++s) {
            const f64 t = local == 0 ? 0.0 : local - 1.0 + (s + 1.0) / parts.rate.subSteps;
            const auto a = std::chrono::steady_clock::now();
            PoseModelStep(*parts.model, parts.pose, t);
            const auto b = std::chrono::steady_clock::now();
            StepWorldFixed(*parts.world);
            const auto c = std::chrono::steady_clock::now();
            parts.model->UpdatePhysics(parts.rate.stepTime);
            const auto d = std::chrono::steady_clock::now();
            poseTime += std::chrono::duration<double>(b - a).count();
            stepTime += std::chrono::duration<double>(c - b).count();
            physicsTime += std::chrono::duration<double>(d - c).count();
        }
    }

    // The same update with the IK chains off: how much of the gap the
    // solver's iterations make.
    GeneFrames noIK;
    if (!noIK.Load(true))
        return 1;
    noIK.model->ikEnabled = 0;
    Timer noIKTimer;
    for (u32 f = 0; f < frames; ++f)
        noIK.LoopedFrame(f);
    const double noIKCpu = noIKTimer.Cpu();

    const double updateFps = frames / updateCpu, floorFps = frames / floorCpu;
    std::printf("Gene + 26_mortifying looped, %u frames, %u physics steps (%d fps world)\n", frames, steps,
                update.rate.framesPerSecond);
    std::printf("frame update: %.3f s processor (%.3f s wall), %.1f frames/s\n", updateCpu, updateWall, updateFps);
    std::printf("physics floor: %.3f s processor (%.3f s wall), %.1f frames/s\n", floorCpu, floorWall, floorFps);
    std::printf("frame update parts (wall): pose and bones %.3f s, world steps %.3f s, after-step work %.3f s\n",
                poseTime, stepTime, physicsTime);
    std::printf("frame update without IK: %.3f s processor, %.1f frames/s (ratio %.3f)\n", noIKCpu, frames / noIKCpu,
                (frames / noIKCpu) / floorFps);
    std::printf("ratio (update / floor frames per second): %.3f\n", updateFps / floorFps);
    return 0;
}
