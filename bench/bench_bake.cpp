// The animation bake of Gene_light.pmx with 26_mortifying.vmd looped to
// 3,000 frames (physics on, two sub-steps per frame at the default 60 fps):
// frames per second of the whole bake (pose, IK, physics, record, reduce,
// write keys) beside two floors of the same frames: the bare physics (the
// world stepped as often, as the frame-update benchmark measures it) and the
// frame update driven by the motion without recording; and the peak memory
// against the recorded frames' size. The bake poses the motion on a model of
// its own, read from the file again, as a run of several motions poses each
// (a run of one motion poses it on the scene's model), so that every round
// starts from the model as loaded. Wall-clock times: run it on a quiet
// machine. The physics floor and the bake take turns for a few rounds and
// the best run of each is compared, since a virtual machine's speed drifts
// between runs; every round's ratio is shown as well. The CPU time of the measuring thread is given too: on a busy
// machine it still shows how much work the bake leaves on its own thread.
//
//   bench_bake [testdata folder]     (default: ../shared/testdata beside the source)

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "config/ConfigSetup.h"
#include "config/XMLConfig.h"
#include "export/FbxSave.h"
#include "export/FbxSceneBuilder.h"
#include "fbx/Fbx.h"
#include "foundation/Log.h"
#include "foundation/TextConvert.h"
#include "model/records/MMDBone.h"
#include "model/records/MMDModel.h"
#include "model/pose/ModelFrameDriver.h"
#include "model/physics/PhysicsStep.h"
#include "model/physics/PhysicsWorld.h"
#include "motion/AnimationBake.h"
#include "motion/MotionController.h"
#include "motion/ModelPerMotion.h"
#include "motion/VMDMotion.h"
#include "prepare/ExportNames.h"
#include "support/ImportModelAt.h"

using namespace VELMORA;

namespace {

constexpr u32 kFrames = 3000;
constexpr u32 kRounds = 3;

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// CPU time of the calling thread.
double ThreadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Wall-clock and measuring-thread CPU seconds of one run.
struct Timing {
    double wall = 0;
    double cpu = 0;

    struct Start {
        std::chrono::steady_clock::time_point wall = std::chrono::steady_clock::now();
        double cpu = ThreadSeconds();
        Timing Stop() const { return {Seconds(wall), ThreadSeconds() - cpu}; }
    };
};

// The fastest run: the one least slowed by the rest of the machine.
Timing Best(const std::vector<Timing>& runs)
{
    Timing best = runs.front();
    for (const Timing& run : runs) {
        best.wall = std::min(best.wall, run.wall);
        best.cpu = std::min(best.cpu, run.cpu);
    }
    return best;
}

double PeakMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

double CurrentMiB()
{
    long pages = 0, resident = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(resident) * 4096.0 / (1024.0 * 1024.0);
}

// Each track's keys repeated every `period` frames up to kFrames.
template <typename Tracks>
void RepeatKeys(Tracks& tracks, u32 period)
{
    for (auto& track : tracks) {
        const u32 count = track.keys.Count();
        for (u32 start = period; start <= kFrames; start += period)
            for (u32 i = 0; i < count; ++i) {
                auto key = track.keys[i];
                key.frame += start;
                if (key.frame <= kFrames)
                    track.keys.PushBack(key);
            }
    }
}

// The motion's keys repeated after its own end until kFrames is reached.
void Loop(VMDMotion& motion)
{
    const u32 period = motion.maxFrame + 1;
    RepeatKeys(motion.boneMotions, period);
    RepeatKeys(motion.morphMotions, period);
    motion.maxFrame = kFrames;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string data = argc > 1 ? argv[1] : VELMORA_BENCH_TESTDATA;
    // The bake's phase lines mark where its time goes.
    using Marks = std::vector<std::pair<std::string, std::chrono::steady_clock::time_point>>;
    Marks marks, firstMarks;
    SetLogSink([&marks](const char* text, std::size_t length) {
        const std::string line(text, length);
        if (line.rfind("Phase", 0) == 0 || line.rfind("CreateAnimation", 0) == 0 || line.rfind("Create Animation End", 0) == 0)
            marks.emplace_back(line.substr(0, line.find_first_of("\r\n")), std::chrono::steady_clock::now());
    });

    XMLConfig config;
    config.globalSettings.Validate();
    config.bulletPhysics.Validate();
    const XMLConfig readConfig = config;
    auto world = std::make_shared<PhysicsWorld>();
    world->Create(config);
    auto model = std::make_shared<MMDModel>();
    const std::string modelPath = data + "/gene/Gene_light.pmx";
    if (!ImportModelAt(*model, config, FromUtf8(modelPath.c_str(), static_cast<u32>(modelPath.size())), 1, world)) {
        std::fprintf(stderr, "cannot read %s\n", modelPath.c_str());
        return 1;
    }
    ApplyEffectiveScale(config, model->boundingBoxSize.y());
    PrepareMorphNames(*model, config);
    PrepareMaterialNames(*model, config);
    PrepareBoneNames(*model, config);
    const double modelMiB = CurrentMiB();

    auto motion = std::make_shared<VMDMotion>();
    const std::string motionPath = data + "/gene/motion/26_mortifying.vmd";
    if (!motion->Load(FromUtf8(motionPath.c_str(), static_cast<u32>(motionPath.size())))) {
        std::fprintf(stderr, "cannot read %s\n", motionPath.c_str());
        return 1;
    }
    Loop(*motion);

    // The frame update driven by the motion, without recording.
    const MotionStepRate rate = GetMotionStepRate(config, *model);
    Timing frameUpdate;
    {
        MotionController controller(config, model.get(), motion.get());
        model->SetupPhysics(config);
        const FramePoser pose = [&controller](f64 t) { controller.Update(t); };
        WarmUpModel(config, *model, pose, 0);
        const Timing::Start start;
        for (u32 f = 0; f <= kFrames; ++f)
            RunModelFrame(*model, pose, rate, f, 0);
        frameUpdate = start.Stop();
    }
    // The bare physics floor of the frame-update benchmark: the world
    // stepped as often, nothing else, from where the last run left the bodies.
    const auto stepFloor = [&world, &rate] {
        const Timing::Start start;
        for (u32 f = 0; f <= kFrames; ++f)
            for (u32 s = 0; s < rate.subSteps; ++s)
                StepWorldFixed(*world);
        return start.Stop();
    };

    if (!CreateFbxManager())
        return 1;
    FbxScene* scene = FbxScene::Create(GetProcessFbxManager(), "");
    MotionList motions;
    motions.PushBack(motion);
    u32 animatedNodes = 0;
    // Floor and bake take turns, and every bake lies between two floors: a
    // change in this machine's speed during the run falls on both alike.
    std::vector<Timing> floors, bakes;
    double peakMiB = 0;
    const AnimationBakeFunction bake = [&](FbxSceneBuilder& builder, FbxNode* root) {
        bool ok = true;
        for (u32 round = 0; round < kRounds && ok; ++round) {
            floors.push_back(stepFloor());
            AnimationBake baker(builder);
            baker.modelInstance = ModelPerMotion(builder, readConfig);
            animatedNodes = baker.CountAnimatedNodes(root);
            const Timing::Start start;
            ok = baker.CreateAnimations(root);
            bakes.push_back(start.Stop());
            if (round == 0) {
                peakMiB = PeakMiB(); // later rounds add their stacks to the scene
                firstMarks = marks;  // the phases of the first bake are shown
            }
        }
        floors.push_back(stepFloor());
        return ok;
    };
    config.globalSettings.blendShapesFlag = 0; // the scene around the bake stays small
    FbxSceneBuilder::BuildScene(GetProcessFbxManager(), scene, model, &motions, &config, &bake);
    if (bakes.empty())
        return 1;

    const double frames = kFrames + 1;
    const double recordedMiB = frames * animatedNodes * 64.0 / (1024.0 * 1024.0);
    std::printf("bake: %u frames x %u sub-steps, %u animated nodes, %u rounds of floor and bake\n", kFrames + 1,
                rate.subSteps, animatedNodes, static_cast<u32>(bakes.size()));
    for (std::size_t i = 0; i < bakes.size(); ++i) {
        const double floor = (floors[i].wall + floors[i + 1].wall) / 2;
        std::printf("  round %zu: physics floor %.2f s (mean of the two around the bake), bake %.2f s: %.2f x the "
                    "floor\n",
                    i + 1, floor, bakes[i].wall, floor / bakes[i].wall);
    }
    const Timing floor = Best(floors), best = Best(bakes);
    std::printf("physics floor (best): %.2f s, %.1f frames/s\n", floor.wall, frames / floor.wall);
    std::printf("frame update with the motion, no recording: %.2f s, %.1f frames/s\n", frameUpdate.wall,
                frames / frameUpdate.wall);
    std::printf("bake (record + reduce + write keys, best): %.2f s, %.1f frames/s (%.2f x the physics floor, %.2f x "
                "the frame update)\n",
                best.wall, frames / best.wall, floor.wall / best.wall, frameUpdate.wall / best.wall);
    std::printf("CPU of the measuring thread (best): physics floor %.2f s, frame update %.2f s, bake %.2f s (floor / "
                "bake %.2f)\n",
                floor.cpu, frameUpdate.cpu, best.cpu, floor.cpu / best.cpu);
    for (std::size_t i = 0; i + 1 < firstMarks.size(); ++i)
        std::printf("  %-16s %.2f s\n", firstMarks[i].first.c_str(),
                    std::chrono::duration<double>(firstMarks[i + 1].second - firstMarks[i].second).count());
    // The scene's model and the bake's own copy.
    std::printf("memory: model %.1f MiB, recorded frames %.1f MiB, peak of the first bake %.1f MiB (limit 2 x "
                "recorded + 2 x model = %.1f MiB)\n",
                modelMiB, recordedMiB, peakMiB, 2.0 * recordedMiB + 2.0 * modelMiB);
    DestroyFbxManager();
    model->Clear();
    return 0;
}
