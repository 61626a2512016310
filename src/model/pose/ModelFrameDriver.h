#pragma once

#include <functional>

#include "foundation/Types.h"

namespace VELMORA {

class MMDModel;
class XMLConfig;

// Runs a model through a motion frame by frame the way the animation bake
// does; the bake and the physics tests share it. `pose` writes the motion
// of a (possibly fractional) frame into the bones and morphs, typically
// `[&](f64 t) { controller.Update(t); }` with the motion's controller. Per
// motion:
//
//     MotionController controller(config, &model, &motion);
//     model.SetupPhysics(config);
//     const FramePoser pose = [&](f64 t) { controller.Update(t); };
//     WarmUpModel(config, model, pose, start);
//     const MotionStepRate rate = GetMotionStepRate(config, model);
//     if (!rate.supported) ... log "Unsupported FramePerSecond %d" ...
//     for (u32 f = start; f <= end; ++f) {
//         RunModelFrame(model, pose, rate, f, start);
//         ... read the bones (GetWorldTransform, GetBindTransform) ...
//     }
//
// Logging is the caller's.
using FramePoser = std::function<void(f64 frame)>;

// Physics sub-steps per 30 fps motion frame.
struct MotionStepRate {
    i32 framesPerSecond = 60; // the world's, else `framePerSecond`; <= 0 as 60
    u32 subSteps = 2;         // framesPerSecond / 30, at least 1
    f32 stepTime = 1.0f / 60; // 1 / framesPerSecond
    bool supported = true;    // false when framesPerSecond / 30 was below 1
};

MotionStepRate GetMotionStepRate(const XMLConfig& config, const MMDModel& model);

// One pose of the model at frame t: every bone's motion cleared, `pose`,
// the morphs, the composed bone slots and the bone passes with IK
// (MMDModel::UpdateBones). The world is not stepped.
void PoseModelStep(MMDModel& model, const FramePoser& pose, f64 t);

// The warm-up at the start frame: the start pose as every bone's warm-up
// target (BeginWarmUp, WarmUpPhysics), then animAwakeWaitingTime x 30 + 1
// frames held on the start pose so the bodies settle. Call after
// MMDModel::SetupPhysics.
void WarmUpModel(const XMLConfig& config, MMDModel& model, const FramePoser& pose, u32 startFrame);

// Frame `frame` in `rate.subSteps` physics sub-steps, each posed between
// the previous frame and this one (the last on the frame itself; all on it
// at the start frame), stepped by one fixed step and finished with
// MMDModel::UpdatePhysics.
void RunModelFrame(MMDModel& model, const FramePoser& pose, const MotionStepRate& rate, u32 frame, u32 startFrame);

} // namespace VELMORA
