#include "motion/AnimationBake.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "config/XMLConfig.h"
#include "fbx/Fbx.h"
#include "foundation/Log.h"
#include "foundation/TextConvert.h"
#include "foundation/WorkerPool.h"
#include "model/records/MMDBone.h"
#include "model/records/MMDModel.h"
#include "model/pose/ModelFrameDriver.h"
#include "motion/BakeProgress.h"
#include "motion/BakeRange.h"
#include "motion/MotionController.h"
#include "motion/MotionRecorder.h"
#include "motion/MotionStackName.h"
#include "motion/VMDMotion.h"

namespace VELMORA {

namespace {

// The name of the stack animNullAnimationFlag adds.
constexpr char16_t kNullStackName[] = u"Null";

// The bones of `model` that stand for `primary`'s: file bones by index, the
// root by its slot. Null for the export names' generated bones, which only
// `primary` has.
MMDBone* CounterpartBone(const MMDModel& primary, MMDModel& model, const MMDBone* bone)
{
    if (!bone)
        return nullptr;
    if (bone == primary.rootBone.get())
        return model.rootBone.get();
    const i32 index = bone->index;
    if (index >= 0 && static_cast<u32>(index) < primary.bones.Count() &&
        primary.bones[static_cast<u32>(index)].get() == bone && static_cast<u32>(index) < model.bones.Count())
        return model.bones[static_cast<u32>(index)].get();
    return nullptr;
}

} // namespace

u64 BakeRecordBytes(u64 frames, u64 nodes)
{
    constexpr u64 kMax = ~u64{0};
    const u64 perFrame = nodes > kMax / kBakeNodeFrameBytes ? kMax : nodes * kBakeNodeFrameBytes;
    if (perFrame != 0 && frames > kMax / perFrame)
        return kMax;
    return frames * perFrame;
}

BakeLength CheckBakeLength(u64 frames, u64 nodes)
{
    if (frames > kBakeFrameLimit)
        return BakeLength::kTooManyFrames;
    if (BakeRecordBytes(frames, nodes) > kBakeRecordLimit)
        return BakeLength::kTooManyBytes;
    return BakeLength::kFits;
}

AnimationBake::AnimationBake(FbxSceneBuilder& builder, WorkerPool* pool) : builder_(builder), pool_(pool) {}

AnimationBake::~AnimationBake() = default;

bool AnimationBake::CreateAnimations(FbxNode* root)
{
    LogPrintf(kLogConsole, "Create Animation Begin.");
    if (FbxScene* scene = builder_.scene) {
        scene->GetGlobalSettings().SetTimeMode(FbxTime::eFrames30);
        scene->GetGlobalSettings().SetTimelineDefaultTimeSpan(FbxTimeSpan(FbxTime(0), FbxTime(0)));
    }
    stackNames_->Clear();
    bool baked = true;
    bool refused = false;
    if (builder_.motions && root && builder_.configuration) {
        // The "Null" stack keeps its name whatever the motions are called.
        const bool nullStack = builder_.configuration->globalSettings.animNullAnimationFlag != 0;
        if (nullStack)
            stackNames_->Take(StringW(kNullStackName));
        // Every motion is sized and planned before any is posed: one that is
        // too long stops the run before anything is baked.
        std::vector<std::unique_ptr<AnimationBake>> bakes;
        for (const std::shared_ptr<VMDMotion>& motion : *builder_.motions) {
            if (!motion)
                continue;
            std::unique_ptr<AnimationBake> bake = MotionBake();
            HoldLogLines(&bake->log_);
            const Prepared prepared = bake->PrepareMotion(root, *motion);
            HoldLogLines(nullptr);
            if (prepared == Prepared::kReady) {
                bakes.push_back(std::move(bake));
            } else {
                refused = refused || prepared == Prepared::kRefused;
                WriteLogLines(bake->log_);
            }
        }
        if (refused) {
            builder_.animationsRefused = true;
            LogPrintf(kLogConsole, "Create Animation End.");
            return false;
        }
        baked = BakeMotions(bakes);
        if (nullStack)
            CreateNullAnimation(root);
    }
    LogPrintf(kLogConsole, "Create Animation End.");
    return baked;
}

std::unique_ptr<AnimationBake> AnimationBake::MotionBake() const
{
    auto bake = std::make_unique<AnimationBake>(builder_, pool_);
    bake->frameRecorded = frameRecorded;
    bake->subStepPosed = subStepPosed;
    bake->modelInstance = modelInstance;
    bake->modelInstanceBytes = modelInstanceBytes;
    bake->stackNames_ = stackNames_;
    return bake;
}

AnimationBake::Prepared AnimationBake::PrepareMotion(FbxNode* root, const VMDMotion& motion)
{
    MMDModel* model = builder_.model.get();
    const XMLConfig* configuration = builder_.configuration;
    if (!model || !builder_.scene || !root || !configuration)
        return Prepared::kSkipped;
    const GlobalSettings& settings = configuration->globalSettings;

    motion_ = &motion;
    name_ = TakeStackName(MotionStackName(motion.path, settings), motion.path);
    LogPrintfW(kLogConsole, u"CreateAnimation %s\n", name_.CStr());

    // Bounds the time of the bake, which grows with the frames, and the
    // storage of the recorded tracks, which grows with the animated nodes
    // and the frames: refuse a bake that could not finish or hold them.
    range_ = ComputeBakeRange(settings, motion.maxFrame);
    const u64 nodes = CountAnimatedNodes(root);
    const u64 frames = range_.Empty() ? 0 : u64{range_.frames} + 1;
    recordBytes_ = BakeRecordBytes(frames, nodes);
    inFlightBytes_ = recordBytes_ > ~u64{0} - modelInstanceBytes ? ~u64{0} : recordBytes_ + modelInstanceBytes;
    const BakeLength length = CheckBakeLength(frames, nodes);
    if (length == BakeLength::kTooManyFrames) {
        const StringA path = ToUtf8(motion.path);
        LogPrintf(kLogConsole, "[Error] Motion too long to bake: %llu frames, more than the %llu frames allowed. %s",
                  static_cast<unsigned long long>(frames), static_cast<unsigned long long>(kBakeFrameLimit),
                  path.CStr());
        return Prepared::kRefused;
    }
    if (length == BakeLength::kTooManyBytes) {
        const StringA path = ToUtf8(motion.path);
        LogPrintf(kLogConsole,
                  "[Error] Motion too long to bake: %llu frames x %llu keyed skeleton nodes x %llu bytes of "
                  "recorded transforms = %llu bytes, more than the %llu bytes (%llu MiB) allowed. %s",
                  static_cast<unsigned long long>(frames), static_cast<unsigned long long>(nodes),
                  static_cast<unsigned long long>(kBakeNodeFrameBytes), static_cast<unsigned long long>(recordBytes_),
                  static_cast<unsigned long long>(kBakeRecordLimit),
                  static_cast<unsigned long long>(kBakeRecordLimit >> 20), path.CStr());
        return Prepared::kRefused;
    }

    lowerBody_ = model->FindBoneByName(StringW(u"下半身")).get();
    recorder_ = std::make_unique<MotionRecorder>();
    recorder_->Init(*configuration, builder_.model);
    PlanNodes(root, *recorder_);
    FixCaptures();
    return Prepared::kReady;
}

void AnimationBake::ResolveCaptures(MMDModel& model)
{
    const MMDModel& primary = *builder_.model;
    captureFrom_.assign(captureBones_.size(), nullptr);
    for (std::size_t i = 0; i < captureBones_.size(); ++i)
        captureFrom_[i] = CounterpartBone(primary, model, captureBones_[i]);
}

void AnimationBake::FixCaptures()
{
    MMDModel& primary = *builder_.model;
    fixedCaptures_.assign(captureBones_.size(), btTransform::getIdentity());
    for (std::size_t i = 0; i < captureBones_.size(); ++i) {
        MMDBone* bone = captureBones_[i];
        if (!CounterpartBone(primary, primary, bone))
            fixedCaptures_[i] = localAxis_ ? bone->GetWorldTransform() : bone->GetBindTransform();
    }
}

void AnimationBake::CaptureResolved(btTransform* captures) const
{
    for (std::size_t i = 0; i < captureFrom_.size(); ++i) {
        MMDBone* bone = captureFrom_[i];
        if (!bone)
            captures[i] = fixedCaptures_[i];
        else if (localAxis_)
            captures[i] = bone->GetWorldTransform();
        else
            captures[i] = bone->GetBindTransform();
    }
}

void AnimationBake::RecordMotion()
{
    HoldLogLines(&log_);
    const XMLConfig& configuration = *builder_.configuration;
    const GlobalSettings& settings = configuration.globalSettings;
    const VMDMotion& motion = *motion_;

    {
        // Its lines were logged with the scene's model, made the same way.
        LogLines loading;
        HoldLogLines(&loading);
        posed_ = modelInstance ? modelInstance() : nullptr;
        HoldLogLines(&log_);
        if (!posed_) {
            const StringA path = ToUtf8(builder_.model->filePath);
            const StringA motionPath = ToUtf8(motion.path);
            LogPrintf(kLogConsole, "[Error] The model could not be made again to bake the motion %s. %s",
                      motionPath.CStr(), path.CStr());
            outcome_ = Outcome::kNoModel;
            HoldLogLines(nullptr);
            return;
        }
    }
    MMDModel& model = *posed_;
    ResolveCaptures(model);

    MotionController controller(configuration, &model, &motion);
    model.SetupPhysics(configuration);

    WorkerPool& pool = pool_ ? *pool_ : GetWorkerPool();
    // The tracks are sized, filled and reduced on the pool while the model
    // is posed; the frames themselves are never kept.
    RecordingStream stream(pool, tracks_, static_cast<u32>(captureBones_.size()),
                           range_.Empty() ? 0 : range_.frames + 1, localAxis_, settings.animKeyReductionFlag != 0,
                           recorder_->rotationOrderToZXY != 0);
    if (!range_.Empty())
        stream.Begin();

    // The bodies settle into the start pose before the first frame.
    const FramePoser pose = [&controller](f64 t) { controller.Update(t); };
    WarmUpModel(configuration, model, pose, range_.start);

    const MotionStepRate rate = GetMotionStepRate(configuration, model);
    if (!rate.supported)
        LogPrintf(kLogConsole, "Unsupported FramePerSecond %d", rate.framesPerSecond);
    const FramePoser poseSubStep = [&](f64 t) {
        if (subStepPosed)
            subStepPosed(t);
        controller.Update(t);
    };

    LogPrintf(kLogConsole, "Phase1");
    const btTransform* lastCaptures = nullptr;
    BakeProgress recording(range_.start, range_.end, range_.frames);
    const auto abandoned = [this] {
        return firstFailed_ && firstFailed_->load(std::memory_order_relaxed) < order_;
    };
    for (u64 f = range_.start; !range_.Empty() && f <= range_.end && !stream.Failed() && !abandoned(); ++f) {
        const u32 frame = static_cast<u32>(f);
        recording.Frame(frame);
        RunModelFrame(model, poseSubStep, rate, frame, range_.start);
        btTransform* captures = stream.NextFrame();
        CaptureResolved(captures);
        LogMissingNodes();
        if (frameRecorded) {
            ApplyGlobals(captures);
            frameRecorded(motion, frame - range_.start);
        }
        lastCaptures = captures;
        stream.EndFrame();
    }
    recording.Finish();
    // The bones are left holding the last frame's globals.
    if (lastCaptures)
        lastCaptures_.assign(lastCaptures, lastCaptures + captureBones_.size());
    stream.Finish();
    // The motion's own model is not needed for writing.
    posed_.reset();
    if (stream.Failed()) {
        FailOutOfMemory();
    } else if (abandoned()) {
        outcome_ = Outcome::kAbandoned;
    } else {
        // The tracks were reduced as their frames came in.
        LogPrintf(kLogConsole, "Phase2");
    }
    HoldLogLines(nullptr);
}

void AnimationBake::FailOutOfMemory()
{
    outcome_ = Outcome::kOutOfMemory;
    // The motion's model goes first: the message needs a little memory.
    posed_.reset();
    HoldLogLines(&log_);
    try {
        const StringA path = ToUtf8(motion_->path);
        LogPrintf(kLogConsole, "[Error] Out of memory while recording the motion. %s", path.CStr());
    } catch (const std::bad_alloc&) {
        // The motion still fails; only its message is lost.
    }
    HoldLogLines(nullptr);
}

bool AnimationBake::WriteMotion()
{
    WriteLogLines(log_);
    if (outcome_ != Outcome::kRecorded)
        return false;
    const GlobalSettings& settings = builder_.configuration->globalSettings;
    FbxScene* scene = builder_.scene;

    const StringA stackName = ToUtf8(name_);
    FbxAnimStack* stack = FbxAnimStack::Create(scene, stackName.CStr());
    FbxAnimLayer* layer = FbxAnimLayer::Create(scene, "Base Layer");
    if (!stack || !layer)
        return true;
    stack->AddMember(layer);
    if (!lastCaptures_.empty())
        ApplyGlobals(lastCaptures_.data());

    LogPrintf(kLogConsole, "Phase3");
    BakeProgress writing(range_.start, range_.end, range_.frames);
    for (u64 f = range_.start; !range_.Empty() && f <= range_.end; ++f) {
        const u32 frame = static_cast<u32>(f);
        writing.Frame(frame);
        WritePlannedKeys(layer, frame - range_.start, frame == range_.start, frame == range_.end);
    }
    writing.Finish();
    plan_.clear();
    missingNodes_.clear();
    tracks_.clear();
    recorder_.reset();

    if (settings.blendShapesFlag && settings.animBlendShapesFlag)
        LogPrintf(kLogConsole, "Phase BlensShapes");
    return true;
}

bool AnimationBake::BakeMotions(std::vector<std::unique_ptr<AnimationBake>>& bakes)
{
    const std::size_t count = bakes.size();
    if (count == 0)
        return true;
    WorkerPool& pool = pool_ ? *pool_ : GetWorkerPool();
    // The test hooks read the builder's model and expect one motion at a time.
    const bool apart = !frameRecorded && !subStepPosed;
    const std::size_t slots =
        apart ? std::clamp<std::size_t>(pool.GetThreadCount(), 1, count) : 1;

    // A motion starts when fewer than `slots` motions are started and not
    // yet written, and its recorded frames and model fit the budget with
    // theirs (the first of them always starts).
    std::mutex lock;
    std::condition_variable changed;
    std::size_t next = 0;
    std::size_t written = 0;
    u64 heldBytes = 0;
    std::vector<u8> recorded(count, 0);
    std::exception_ptr failure;
    // Once a motion could not be baked the export is not saved: the motions
    // after it are not started, and those already posing stop. The ones
    // before it go on, so that the log ends at the failed motion whatever
    // the thread count.
    std::atomic<std::size_t> firstFailed{count};
    for (std::size_t i = 0; i < count; ++i) {
        bakes[i]->order_ = i;
        bakes[i]->firstFailed_ = &firstFailed;
    }
    const auto stopped = [&] { return firstFailed.load() < count; };
    const auto canStart = [&] {
        if (next == count || failure || stopped())
            return true;
        if (next - written >= slots)
            return false;
        return next == written ||
               (heldBytes <= kBakeInFlightBudget && bakes[next]->inFlightBytes_ <= kBakeInFlightBudget - heldBytes);
    };
    // The next motion to pose, taken with its bytes; the caller holds the lock.
    const auto takeNext = [&] {
        heldBytes += bakes[next]->inFlightBytes_;
        return next++;
    };
    // Poses motion i, which the caller has taken.
    const auto poseMotion = [&](std::size_t i) {
        try {
            bakes[i]->RecordMotion();
        } catch (const std::bad_alloc&) {
            // Memory ran out outside the tracks' own sizing: the same
            // failure of this motion.
            bakes[i]->FailOutOfMemory();
        } catch (...) {
            HoldLogLines(nullptr);
            std::lock_guard<std::mutex> hold(lock);
            if (!failure)
                failure = std::current_exception();
        }
        {
            std::lock_guard<std::mutex> hold(lock);
            recorded[i] = 1;
            const Outcome outcome = bakes[i]->outcome_;
            if (outcome != Outcome::kRecorded && outcome != Outcome::kAbandoned && i < firstFailed.load())
                firstFailed.store(i);
        }
        changed.notify_all();
    };
    const auto poseMotions = [&] {
        for (;;) {
            std::size_t i = 0;
            {
                std::unique_lock<std::mutex> hold(lock);
                changed.wait(hold, canStart);
                if (next == count || failure || stopped())
                    return;
                i = takeNext();
            }
            poseMotion(i);
        }
    };

    // A thread that cannot start (a process or memory limit) is no failure:
    // the ones that did pose every motion, and with none this thread poses
    // each motion before it writes it.
    std::vector<std::thread> threads;
    threads.reserve(slots);
    for (std::size_t t = 0; t < slots; ++t) {
        try {
            threads.emplace_back(poseMotions);
        } catch (const std::system_error&) {
            break;
        } catch (const std::bad_alloc&) {
            break;
        }
    }
    const bool poseHere = threads.empty();

    bool baked = true;
    try {
        for (std::size_t i = 0; i < count; ++i) {
            // A failure or a failed motion ended the loop at the motion
            // before: this one is next.
            if (poseHere) {
                {
                    std::lock_guard<std::mutex> hold(lock);
                    takeNext();
                }
                poseMotion(i);
            }
            {
                std::unique_lock<std::mutex> hold(lock);
                changed.wait(hold, [&] { return recorded[i] != 0 || failure || (stopped() && i >= next); });
                if (failure)
                    break;
                if (recorded[i] == 0) {
                    // Not started: an earlier motion failed.
                    baked = false;
                    break;
                }
            }
            baked = bakes[i]->WriteMotion() && baked;
            const u64 bytes = bakes[i]->inFlightBytes_;
            bakes[i].reset();
            {
                std::lock_guard<std::mutex> hold(lock);
                ++written;
                heldBytes -= bytes;
            }
            changed.notify_all();
            // The motions after it are not written either, whether or not
            // they were started, so that the log ends at the same motion
            // whatever the thread count.
            if (!baked)
                break;
        }
    } catch (...) {
        // The posing threads stop at their next motion; the failure goes on
        // once they are joined.
        {
            std::lock_guard<std::mutex> hold(lock);
            if (!failure)
                failure = std::current_exception();
        }
        changed.notify_all();
    }
    for (std::thread& thread : threads)
        thread.join();
    if (failure)
        std::rethrow_exception(failure);
    return baked;
}

void AnimationBake::CreateNullAnimation(FbxNode* root)
{
    if (!builder_.model || !builder_.scene || !root)
        return;
    const StringA name = ToUtf8(StringW(kNullStackName));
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

StringW AnimationBake::TakeStackName(const StringW& name, const StringW& motionPath)
{
    StringW unique = stackNames_->Take(name);
    if (!(unique == name))
        LogPrintfW(kLogConsole, u"[Warning] Animation stack name %s is already taken: the stack of %s is named %s.",
                   name.CStr(), motionPath.CStr(), unique.CStr());
    return unique;
}

} // namespace VELMORA
