/*
 * Creates the recorders of a bake and hands them out by bone index. Init passes one scale and one
 * set of tolerances to every recorder, and GetTrack shares ownership of the one asked for.
 */
#include "motion/MotionRecorder.h"

#include "config/XMLConfig.h"
#include "model/records/MMDModel.h"

namespace VELMORA {

void MotionRecorder::Init(const XMLConfig& configuration, std::shared_ptr<MMDModel> model_)
{
    model = std::move(model_);
    // Cleared before the early return, so a repeated Init without a usable model leaves no
    // recorders of the previous one behind.
    root.reset();
    bones.Release();
    const GlobalSettings& settings = configuration.globalSettings;
    rotationOrderToZXY = settings.rotationOrderToZXY != 0 ? 1 : 0;
    if (!model || !model->rootBone)
        return;

    const f32 scale = static_cast<f32>(settings.vertexScale);
    const f32 t1 = static_cast<f32>(settings.animKeyTranslationEpsilon1);
    const f32 t2 = static_cast<f32>(settings.animKeyTranslationEpsilon2);
    const f32 r1 = static_cast<f32>(settings.animKeyRotationEpsilon1);
    const f32 r2 = static_cast<f32>(settings.animKeyRotationEpsilon2);
    auto make = [&] {
        auto recorder = std::make_shared<BoneRecorder>();
        recorder->Init(scale, t1, t2, r1, r2);
        return recorder;
    };
    root = make();
    bones.Reserve(model->bones.Count());
    for (u32 i = 0; i < model->bones.Count(); ++i)
        bones.PushBack(make());
}

std::shared_ptr<BoneRecorder> MotionRecorder::GetTrack(i64 i) const
{
    // Compared as signed 64-bit values: an index of -1 gives an empty pointer instead of wrapping
    // to a large unsigned one.
    if (i < 0 || i >= static_cast<i64>(bones.Count()))
        return {};
    return bones[static_cast<u32>(i)];
}

} // namespace VELMORA
