/*
 * Drives a model through motion frames, alternating a full pose with a physics step. The warm-up
 * repeats the start frame for a configured time; after that each motion frame is split into
 * sub-steps whose count and length come from the step rate, so the rate has to be worked out
 * before frames are run.
 */
#include "model/pose/ModelFrameDriver.h"

#include "config/XMLConfig.h"
#include "model/records/MMDBone.h"
#include "model/records/MMDModel.h"
#include "model/physics/PhysicsStep.h"
#include "model/physics/PhysicsWorld.h"

namespace VELMORA {

namespace {

constexpr f32 kFrameTime = 0.033333335f; // one 30 fps frame

} // namespace

MotionStepRate GetMotionStepRate(const XMLConfig& config, const MMDModel& model)
{
    MotionStepRate rate;
    i32 fps = model.physicsWorld ? model.physicsWorld->FramesPerSecond() : config.bulletPhysics.framePerSecond;
    if (fps <= 0)
        fps = 60;
    rate.framesPerSecond = fps;
    // Whole division: 60 gives 2 sub-steps, while 20 gives 0, which is marked unsupported and
    // still runs as 1.
    const i32 subSteps = fps / 30;
    rate.supported = subSteps >= 1;
    rate.subSteps = subSteps >= 1 ? static_cast<u32>(subSteps) : 1;
    rate.stepTime = 1.0f / static_cast<f32>(fps);
    return rate;
}

void PoseModelStep(MMDModel& model, const FramePoser& pose, f64 t)
{
    for (const std::shared_ptr<MMDBone>& bone : model.sortedBones)
        bone->ClearMotion();
    if (pose)
        pose(t);
    model.UpdateMorphs();
    for (const std::shared_ptr<MMDBone>& bone : model.sortedBones)
        bone->ComposeMotion();
    model.UpdateBones();
}

void WarmUpModel(const XMLConfig& config, MMDModel& model, const FramePoser& pose, u32 startFrame)
{
    const f64 start = static_cast<f64>(startFrame);
    if (pose)
        pose(start);
    model.BeginWarmUp();
    model.WarmUpPhysics(config);
    const i64 seconds = config.globalSettings.animAwakeWaitingTime;
    if (seconds <= 0)
        return;
    // A waiting time of 2 gives 61 steps.
    const i64 steps = seconds * 30 + 1;
    for (i64 i = 0; i < steps; ++i) {
        PoseModelStep(model, pose, start);
        if (model.physicsWorld)
            StepWorldFrame(*model.physicsWorld);
        model.UpdatePhysics(kFrameTime);
    }
}

void RunModelFrame(MMDModel& model, const FramePoser& pose, const MotionStepRate& rate, u32 frame, u32 startFrame)
{
    const u32 m = rate.subSteps;
    for (u32 s = 0; s < m; ++s) {
        f64 t = static_cast<f64>(frame);
        // With m 2, frame 10 is posed at 9.5 and then at 10; the start frame has no earlier frame
        // to come from, so it stays whole.
        if (frame != startFrame && m != 1)
            t = static_cast<f64>(frame) - 1.0 + static_cast<f64>(s + 1) / static_cast<f64>(m);
        PoseModelStep(model, pose, t);
        if (model.physicsWorld)
            StepWorldFixed(*model.physicsWorld);
        model.UpdatePhysics(rate.stepTime);
    }
}

} // namespace VELMORA
