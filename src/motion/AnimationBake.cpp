#include "motion/AnimationBake.h"

#include "config/XMLConfig.h"
#include "fbx/Fbx.h"
#include "foundation/Log.h"
#include "foundation/TextConvert.h"
#include "foundation/WorkerPool.h"
#include "model/MMDBone.h"
#include "model/MMDModel.h"
#include "model/ModelFrameDriver.h"
#include "motion/BakeProgress.h"
#include "motion/BakeRange.h"
#include "motion/MotionController.h"
#include "motion/MotionRecorder.h"
#include "motion/MotionStackName.h"
#include "motion/VMDMotion.h"

namespace VELMORA {

AnimationBake::AnimationBake(FbxSceneBuilder& builder, WorkerPool* pool) : builder_(builder), pool_(pool) {}

bool AnimationBake::CreateAnimations(FbxNode* root)
{
    LogPrintf(kLogConsole, "Create Animation Begin.");
    if (FbxScene* scene = builder_.scene) {
        scene->GetGlobalSettings().SetTimeMode(FbxTime::eFrames30);
        scene->GetGlobalSettings().SetTimelineDefaultTimeSpan(FbxTimeSpan(FbxTime(0), FbxTime(0)));
    }
    stackNames_.Clear();
    bool baked = true;
    if (builder_.motions && root && builder_.configuration) {
        for (const std::shared_ptr<VMDMotion>& motion : *builder_.motions)
            if (motion)
                baked = CreateAnimation(root, *motion) && baked;
        if (builder_.configuration->globalSettings.animNullAnimationFlag)
            CreateNullAnimation(root);
    }
    LogPrintf(kLogConsole, "Create Animation End.");
    return baked;
}

bool AnimationBake::CreateAnimation(FbxNode* root, const VMDMotion& motion)
{
    MMDModel* model = builder_.model.get();
    FbxScene* scene = builder_.scene;
    const XMLConfig* configuration = builder_.configuration;
    if (!model || !scene || !root || !configuration)
        return true;
    const GlobalSettings& settings = configuration->globalSettings;

    const StringW name = TakeStackName(MotionStackName(motion.path, settings), &motion.path);
    LogPrintfW(kLogConsole, u"CreateAnimation %s\n", name.CStr());

    // Bounds the storage of the recorded tracks, which grows with the
    // animated nodes and the frames: refuse a bake that could not hold them.
    const BakeRange range = ComputeBakeRange(settings, motion.maxFrame);
    const u64 nodes = CountAnimatedNodes(root);
    const u64 bytes = range.Empty() ? 0 : (u64{range.frames} + 1) * nodes * sizeof(btTransform);
    if (bytes > kBakeRecordLimit) {
        const StringA path = ToUtf8(motion.path);
        LogPrintf(kLogConsole,
                  "[Error] Motion too long to bake: %u frames of %u animated bones need %llu MiB of recorded "
                  "transforms, more than the %llu MiB allowed. %s",
                  range.frames + 1, static_cast<u32>(nodes), static_cast<unsigned long long>(bytes >> 20),
                  static_cast<unsigned long long>(kBakeRecordLimit >> 20), path.CStr());
        return false;
    }

    const StringA stackName = ToUtf8(name);
    FbxAnimStack* stack = FbxAnimStack::Create(scene, stackName.CStr());
    FbxAnimLayer* layer = FbxAnimLayer::Create(scene, "Base Layer");
    if (!stack || !layer)
        return true;
    stack->AddMember(layer);

    MotionController controller(*configuration, model, &motion);
    model->SetupPhysics(*configuration);
    lowerBody_ = model->FindBoneByName(StringW(u"下半身")).get();

    WorkerPool& pool = pool_ ? *pool_ : GetWorkerPool();
    MotionRecorder recorder;
    recorder.Init(*configuration, builder_.model, range.frames);
    PlanNodes(root, recorder);
    // The tracks are sized, filled and reduced and their keys written on the
    // pool while the model is posed; the frames themselves are never kept.
    for (std::size_t t = 0; t < tracks_.size(); ++t) {
        plan_[trackNodes_[t]].keysStreamed = true;
        tracks_[t].curves = plan_[trackNodes_[t]].curves;
    }
    RecordingStream stream(pool, tracks_, static_cast<u32>(captureBones_.size()),
                           range.Empty() ? 0 : range.frames + 1, localAxis_, settings.animKeyReductionFlag != 0,
                           recorder.rotationOrderToZXY != 0);
    if (!range.Empty())
        stream.Begin([this, layer] { MakeCurves(layer); });

    // The bodies settle into the start pose before the first frame.
    const FramePoser pose = [&controller](f64 t) { controller.Update(t); };
    WarmUpModel(*configuration, *model, pose, range.start);

    const MotionStepRate rate = GetMotionStepRate(*configuration, *model);
    if (!rate.supported)
        LogPrintf(kLogConsole, "Unsupported FramePerSecond %d", rate.framesPerSecond);
    const FramePoser poseSubStep = [&](f64 t) {
        if (subStepPosed)
            subStepPosed(t);
        controller.Update(t);
    };

    LogPrintf(kLogConsole, "Phase1");
    const btTransform* lastCaptures = nullptr;
    BakeProgress recording(range.start, range.end, range.frames);
    for (u64 f = range.start; !range.Empty() && f <= range.end && !stream.Failed(); ++f) {
        const u32 frame = static_cast<u32>(f);
        recording.Frame(frame);
        RunModelFrame(*model, poseSubStep, rate, frame, range.start);
        btTransform* captures = stream.NextFrame();
        CaptureFrame(captures);
        LogMissingNodes();
        if (frameRecorded) {
            ApplyGlobals(captures);
            frameRecorded(motion, frame - range.start);
        }
        lastCaptures = captures;
        stream.EndFrame();
    }
    recording.Finish();
    stream.Finish();
    if (stream.Failed()) {
        const StringA path = ToUtf8(motion.path);
        LogPrintf(kLogConsole, "[Error] Out of memory while recording the motion. %s", path.CStr());
        layer->Destroy();
        stack->Destroy();
        return false;
    }
    // The bones are left holding the last frame's globals.
    if (lastCaptures)
        ApplyGlobals(lastCaptures);

    // The tracks were reduced as their frames came in.
    LogPrintf(kLogConsole, "Phase2");

    LogPrintf(kLogConsole, "Phase3");
    BakeProgress writing(range.start, range.end, range.frames);
    for (u64 f = range.start; !range.Empty() && f <= range.end; ++f) {
        const u32 frame = static_cast<u32>(f);
        writing.Frame(frame);
        WritePlannedKeys(layer, frame - range.start, frame == range.start, frame == range.end);
    }
    writing.Finish();
    plan_.clear();
    missingNodes_.clear();
    tracks_.clear();

    if (settings.blendShapesFlag && settings.animBlendShapesFlag)
        LogPrintf(kLogConsole, "Phase BlensShapes");
    return true;
}

void AnimationBake::CreateNullAnimation(FbxNode* root)
{
    if (!builder_.model || !builder_.scene || !root)
        return;
    const StringA name = ToUtf8(TakeStackName(StringW(u"Null"), nullptr));
    FbxAnimStack* stack = FbxAnimStack::Create(builder_.scene, name.CStr());
    FbxAnimLayer* layer = FbxAnimLayer::Create(builder_.scene, "Base Layer");
    if (!stack || !layer)
        return;
    stack->AddMember(layer);
    FbxAnimCurve* curve = GetAnimCurve(root->LclTranslation, layer, FBXSDK_CURVENODE_COMPONENT_Z);
    if (!curve)
        return;
    curve->KeyModifyBegin();
    const int key = curve->KeyAdd(FbxTime(0));
    curve->KeySetValue(key, 0.0f);
    curve->KeySetInterpolation(key, FbxAnimCurveDef::eInterpolationConstant);
    curve->KeyModifyEnd();
}

StringW AnimationBake::TakeStackName(const StringW& name, const StringW* motionPath)
{
    StringW unique = stackNames_.Take(name);
    if (!(unique == name)) {
        if (motionPath)
            LogPrintfW(kLogConsole, u"[Warning] Animation stack name %s is already taken: the stack of %s is named %s.",
                       name.CStr(), motionPath->CStr(), unique.CStr());
        else
            LogPrintfW(kLogConsole, u"[Warning] Animation stack name %s is already taken: the stack is named %s.",
                       name.CStr(), unique.CStr());
    }
    return unique;
}

bool BakeAnimations(FbxSceneBuilder& builder, FbxNode* root)
{
    return AnimationBake(builder).CreateAnimations(root);
}

} // namespace VELMORA
