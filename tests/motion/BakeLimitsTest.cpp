// What bounds a bake: the frames and bytes one motion may take, and the
// budget of the motions posed side by side, which counts each motion's own
// model with its recorded frames.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include <gtest/gtest.h>

#include "config/ConfigSetup.h"
#include "config/XMLConfig.h"
#include "export/FbxSave.h"
#include "export/FbxSceneBuilder.h"
#include "fbx/Fbx.h"
#include "foundation/TextConvert.h"
#include "foundation/WorkerPool.h"
#include "support/ScratchFolder.h"
#include "model/physics/PhysicsWorld.h"
#include "model/read/ModelFile.h"
#include "model/records/MMDModel.h"
#include "motion/AnimationBake.h"
#include "motion/VMDMotion.h"
#include "prepare/ExportNames.h"
#include "prepare/ModelImport.h"
#include "support/LogCapture.h"
#include "support/PmxBuilder.h"
#include "support/VmdBuilder.h"

namespace VELMORA {
namespace {

TEST(BakeLimits, AMotionFitsUpToTheFrameLimitAndFourGiB)
{
    constexpr u64 kLimit = u64{1} << 20;
    struct Case {
        u64 frames;
        u64 nodes;
        BakeLength length;
    } const cases[] = {
        {0, 8, BakeLength::kFits},
        {kLimit, 8, BakeLength::kFits},
        {kLimit + 1, 1, BakeLength::kTooManyFrames},
        // The frame limit is told first.
        {kLimit + 1, 1'000'000, BakeLength::kTooManyFrames},
        {u64{1} << 32, 8, BakeLength::kTooManyFrames},
        // 2^20 frames x 64 nodes x 64 bytes is 4 GiB exactly.
        {kLimit, 64, BakeLength::kFits},
        {kLimit, 65, BakeLength::kTooManyBytes},
        {1000, u64{1} << 40, BakeLength::kTooManyBytes},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckBakeLength(c.frames, c.nodes), c.length) << c.frames << " frames, " << c.nodes << " nodes";
    EXPECT_EQ(BakeRecordBytes(kLimit, 64), u64{4} << 30);
}

// The scene of a small model baked with several motions, each on a model of
// its own made from one read of the model file, on a pool of four threads.
// Counts how many of those models live at once; the first few are held
// until all of them are made, so that the count is what the bake lets live
// together, not what the threads' timing happened to give.
class BakeBudget : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(CreateFbxManager()); }
    static void TearDownTestSuite() { DestroyFbxManager(); }

    // The most motion models alive at once, with each counted at
    // `modelBytes` and the first `together` held until that many are made;
    // `stacks` gets the number of stacks written.
    u32 MostModelsAtOnce(u64 modelBytes, u32 together, int& stacks)
    {
        const ScratchFolder folder;
        const std::string modelPath = folder.Path("model.pmx");
        EXPECT_TRUE(PmxBuilder::Small().WriteFile(modelPath));
        const std::shared_ptr<const ModelFile> file = ModelFile::Read(FromUtf8(StringA(modelPath.c_str())));
        EXPECT_TRUE(file);

        XMLConfig config;
        config.globalSettings.animAwakeWaitingTime = 0;
        config.globalSettings.Validate();
        config.bulletPhysics.Validate();
        const XMLConfig readConfig = config;
        const auto makeModel = [&]() -> std::shared_ptr<MMDModel> {
            auto world = std::make_shared<PhysicsWorld>();
            world->Create(readConfig);
            auto model = std::make_shared<MMDModel>();
            if (!file || !ImportModel(*model, readConfig, *file, 1, std::move(world)))
                return nullptr;
            return model;
        };
        LogCapture log;
        const std::shared_ptr<MMDModel> model = makeModel();
        EXPECT_TRUE(model);
        if (!model)
            return 0;
        ApplyEffectiveScale(config, model->boundingBoxSize.y());
        model->SetupPhysics(config);
        PrepareMorphNames(*model, config);
        PrepareMaterialNames(*model, config);
        PrepareBoneNames(*model, config);

        VmdBuilder vmd;
        for (u32 frame : {0u, 120u})
            vmd.bones.push_back({"bone", frame});
        MotionList motions;
        for (int i = 0; i < 6; ++i) {
            const std::string path = folder.Root() + "/m" + std::to_string(i) + ".vmd";
            EXPECT_TRUE(vmd.WriteFile(path));
            auto motion = std::make_shared<VMDMotion>();
            EXPECT_TRUE(motion->Load(FromUtf8(StringA(path.c_str()))));
            motions.PushBack(motion);
        }

        std::atomic<u32> live{0};
        std::atomic<u32> most{0};
        std::mutex gateLock;
        std::condition_variable gate;
        u32 started = 0;
        WorkerPool pool(4);
        const AnimationBakeFunction bake = [&](FbxSceneBuilder& builder, FbxNode* root) {
            AnimationBake baker(builder, &pool);
            baker.modelInstance = [&]() -> std::shared_ptr<MMDModel> {
                std::shared_ptr<MMDModel> made = makeModel();
                if (!made)
                    return nullptr;
                made->SetupPhysics(config);
                const u32 now = ++live;
                u32 seen = most.load();
                while (now > seen && !most.compare_exchange_weak(seen, now)) {
                }
                {
                    std::unique_lock<std::mutex> hold(gateLock);
                    const bool held = ++started <= together;
                    gate.notify_all();
                    // Bounded so that a bake that never lets them live
                    // together fails the count instead of hanging; a bake
                    // that does releases them at once.
                    if (held)
                        gate.wait_for(hold, std::chrono::minutes(1), [&] { return started >= together; });
                }
                // The same model, counted out when the bake lets it go.
                return std::shared_ptr<MMDModel>(made.get(), [made, &live](MMDModel*) mutable {
                    --live;
                    made.reset();
                });
            };
            baker.modelInstanceBytes = modelBytes;
            return baker.CreateAnimations(root);
        };
        FbxScene* scene = FbxScene::Create(GetProcessFbxManager(), "");
        EXPECT_TRUE(FbxSceneBuilder::BuildScene(GetProcessFbxManager(), scene, model, &motions, &config, &bake));
        pool.Stop();
        stacks = scene->GetSrcObjectCount<FbxAnimStack>();
        model->Clear();
        EXPECT_EQ(live.load(), 0u);
        return most.load();
    }
};

TEST_F(BakeBudget, EachMotionsModelCountsAgainstTheBudget)
{
    struct Case {
        u64 modelBytes;
        u32 most;
    } const cases[] = {
        // A model as large as the budget: one motion at a time.
        {kBakeInFlightBudget, 1},
        // A third of it, with the recorded frames on top: two at a time.
        {kBakeInFlightBudget / 3, 2},
        // A quarter: three at a time (a fourth passes it with the frames),
        // fewer than the pool's threads.
        {kBakeInFlightBudget / 4, 3},
        // Models that cost nothing: as many as the pool has threads.
        {0, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.modelBytes);
        int stacks = 0;
        EXPECT_EQ(MostModelsAtOnce(c.modelBytes, c.most, stacks), c.most);
        EXPECT_EQ(stacks, 6);
    }
}

} // namespace
} // namespace VELMORA
