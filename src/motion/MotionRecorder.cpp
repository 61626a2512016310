#include "motion/MotionRecorder.h"

#include "config/XMLConfig.h"
#include "foundation/WorkerPool.h"
#include "model/records/MMDModel.h"

namespace VELMORA {

void MotionRecorder::Init(const XMLConfig& configuration, std::shared_ptr<MMDModel> model_, u32 frameCount_)
{
    model = std::move(model_);
    frameCount = frameCount_;
    root.reset();
    bones.Release();
    workList.Release();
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
        recorder->Init(scale, t1, t2, r1, r2, frameCount);
        return recorder;
    };
    root = make();
    bones.Reserve(model->bones.Count());
    for (u32 i = 0; i < model->bones.Count(); ++i)
        bones.PushBack(make());
}

void MotionRecorder::Process(bool reduce)
{
    Process(reduce, GetWorkerPool());
}

void MotionRecorder::Process(bool reduce, WorkerPool& pool)
{
    keyReduction = reduce ? 1 : 0;
    workList.Release();
    workList.Reserve(bones.Count());
    for (const std::shared_ptr<BoneRecorder>& recorder : bones)
        if (recorder && recorder->FrameCount() != 0)
            workList.PushBack(recorder);
    pool.Submit([this](u32 first, u32 count) { ProcessRange(first, count); }, workList.Count() + 1);
    pool.WaitAll();
}

void MotionRecorder::ProcessRange(u32 first, u32 count)
{
    for (u32 i = first; i < first + count; ++i) {
        BoneRecorder* recorder = i < workList.Count() ? workList[i].get() : root.get();
        if (recorder)
            recorder->Process(keyReduction != 0, rotationOrderToZXY != 0);
    }
}

std::shared_ptr<BoneRecorder> MotionRecorder::GetTrack(i64 i) const
{
    if (i < 0 || i >= static_cast<i64>(bones.Count()))
        return {};
    return bones[static_cast<u32>(i)];
}

} // namespace VELMORA
