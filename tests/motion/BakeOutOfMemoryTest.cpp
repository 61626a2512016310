// A motion whose recording runs out of memory fails the bake at that motion:
// it is named, the motions before it keep their stacks and those after it
// are neither written nor logged, whatever the thread count.
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <vector>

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
#include "model/records/MMDBone.h"
#include "model/records/MMDModel.h"
#include "motion/AnimationBake.h"
#include "motion/ModelPerMotion.h"
#include "motion/VMDMotion.h"
#include "prepare/ExportNames.h"
#include "support/AllocationFailure.h"
#include "support/ImportModelAt.h"
#include "support/LogCapture.h"
#include "support/PmxBuilder.h"
#include "support/VmdBuilder.h"

namespace VELMORA {
namespace {

constexpr int kMotions = 5;
constexpr int kFailing = 2;

// The small test model in `folder`, read and named as a run does before its
// export; `readConfig` is the configuration each motion's model is read with.
void PrepareModel(const ScratchFolder& folder, XMLConfig& config, XMLConfig& readConfig,
                  std::shared_ptr<MMDModel>& model)
{
    const std::string modelPath = folder.Path("model.pmx");
    ASSERT_TRUE(PmxBuilder::Small().WriteFile(modelPath));
    config.globalSettings.animAwakeWaitingTime = 0;
    config.globalSettings.Validate();
    config.bulletPhysics.Validate();
    readConfig = config;
    model = std::make_shared<MMDModel>();
    auto world = std::make_shared<PhysicsWorld>();
    world->Create(config);
    ASSERT_TRUE(ImportModelAt(*model, config, FromUtf8(StringA(modelPath.c_str())), 1, world));
    ApplyEffectiveScale(config, model->boundingBoxSize.y());
    model->SetupPhysics(config);
    PrepareMorphNames(*model, config);
    PrepareMaterialNames(*model, config);
    PrepareBoneNames(*model, config);
}

// Builds a scene of the motions baked on `pool`, the bake's hooks and model
// source set by `arrange`; with `refuseFrom`, aligned allocations of that
// many bytes or more fail while the motions are baked. False when the bake
// failed.
bool BakeOnPool(FbxScene* scene, const std::shared_ptr<MMDModel>& model, const MotionList& motions,
                const XMLConfig& config, WorkerPool& pool, const std::function<void(FbxSceneBuilder&, AnimationBake&)>& arrange,
                std::optional<std::size_t> refuseFrom)
{
    const AnimationBakeFunction bake = [&](FbxSceneBuilder& builder, FbxNode* root) {
        AnimationBake baker(builder, &pool);
        arrange(builder, baker);
        std::optional<FailLargeAllocations> outOfMemory;
        if (refuseFrom)
            outOfMemory.emplace(*refuseFrom);
        return baker.CreateAnimations(root);
    };
    const bool baked = FbxSceneBuilder::BuildScene(GetProcessFbxManager(), scene, model, &motions, &config, &bake);
    pool.Stop();
    return baked;
}

TEST(BakeOutOfMemory, TheFailingMotionIsNamedAndNoneAfterItIsWritten)
{
    struct Case {
        const char* name;
        // The failing motion's last frame: long enough that its tracks alone
        // pass the allocation cap, or as short as the others.
        u32 failingLastFrame;
        // An allocation that fails while the motion is posed, rather than
        // when its tracks are sized (a hook: the motions are posed one at a
        // time then).
        bool throwWhilePosing;
    } const cases[] = {
        {"the tracks cannot be sized", 200'000, false},
        {"an allocation throws while posing", 60, true},
    };
    ASSERT_TRUE(CreateFbxManager());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScratchFolder folder;
        XMLConfig config;
        XMLConfig readConfig;
        std::shared_ptr<MMDModel> model;
        ASSERT_NO_FATAL_FAILURE(PrepareModel(folder, config, readConfig, model));

        MotionList motions;
        std::vector<std::string> paths;
        for (int i = 0; i < kMotions; ++i) {
            VmdBuilder vmd;
            vmd.bones.push_back({"bone", 0});
            vmd.bones.push_back({"bone", i == kFailing ? c.failingLastFrame : 60u});
            paths.push_back(folder.Root() + "/m" + std::to_string(i) + ".vmd");
            ASSERT_TRUE(vmd.WriteFile(paths.back()));
            auto motion = std::make_shared<VMDMotion>();
            ASSERT_TRUE(motion->Load(FromUtf8(StringA(paths.back().c_str()))));
            motions.PushBack(motion);
        }

        WorkerPool pool(4);
        const auto arrange = [&](FbxSceneBuilder& builder, AnimationBake& baker) {
            baker.modelInstance = ModelPerMotion(builder, readConfig);
            if (c.throwWhilePosing) {
                const StringW failing = motions[kFailing]->path;
                baker.frameRecorded = [failing](const VMDMotion& motion, u32 index) {
                    if (index == 10 && motion.path == failing)
                        throw std::bad_alloc();
                };
            }
        };
        LogCapture log;
        FbxScene* scene = FbxScene::Create(GetProcessFbxManager(), "");
        EXPECT_FALSE(BakeOnPool(scene, model, motions, config, pool, arrange,
                                c.throwWhilePosing ? std::nullopt : std::optional<std::size_t>(std::size_t{1} << 20)));

        EXPECT_EQ(scene->GetSrcObjectCount<FbxAnimStack>(), kFailing);
        const std::string error = "[Error] Out of memory while recording the motion. " + paths[kFailing];
        std::vector<std::string> phases; // from the first motion posed to the end of the bake
        for (const std::string& line : log.lines)
            if (line.rfind("Phase", 0) == 0 || line == error || line == "Create Animation End.")
                phases.push_back(line);
        // Each motion before the failing one is posed, reduced and written;
        // the failing one ends at its error, and the bake ends there.
        std::vector<std::string> expected;
        for (int i = 0; i < kFailing; ++i)
            expected.insert(expected.end(), {"Phase1", "Phase2", "Phase3"});
        expected.insert(expected.end(), {"Phase1", error, "Create Animation End."});
        EXPECT_EQ(phases, expected);
        model->Clear();
    }
    DestroyFbxManager();
}

// A motion posed beside the failing one, after it on the command line, is
// never written: it stops at its next frame rather than posing to its end.
// The failing motion is the first and cannot size its tracks; the other is
// keyed to move its bone a little each frame, so the bone's last motion
// translation tells how far it went.
TEST(BakeOutOfMemory, AMotionAfterTheFailingOneStopsPosing)
{
    constexpr u32 kFailingLast = 1'000'000; // tracks of 16 MB: refused
    constexpr u32 kOtherLast = 150'000;     // tracks of 2.4 MB: made
    constexpr f32 kStep = 1e-4f;            // the bone's move each frame
    const ScratchFolder folder;
    XMLConfig config;
    XMLConfig readConfig;
    std::shared_ptr<MMDModel> model;
    ASSERT_NO_FATAL_FAILURE(PrepareModel(folder, config, readConfig, model));
    ASSERT_TRUE(CreateFbxManager());

    MotionList motions;
    for (const u32 last : {kFailingLast, kOtherLast}) {
        VmdBuilder vmd;
        const std::string center = "\x83\x5a\x83\x93\x83\x5e\x81\x5b"; // センター in Shift-JIS
        vmd.bones.push_back({center, 0});
        VmdBuilder::BoneKey end{center, last};
        end.position = {static_cast<f32>(last) * kStep, 0, 0};
        vmd.bones.push_back(end);
        const std::string path = folder.Root() + "/m" + std::to_string(last) + ".vmd";
        ASSERT_TRUE(vmd.WriteFile(path));
        auto motion = std::make_shared<VMDMotion>();
        ASSERT_TRUE(motion->Load(FromUtf8(StringA(path.c_str()))));
        motions.PushBack(motion);
    }

    WorkerPool pool(4); // both motions are posed at once
    std::mutex lock;
    std::vector<std::shared_ptr<MMDModel>> posed;
    const auto arrange = [&](FbxSceneBuilder& builder, AnimationBake& baker) {
        baker.modelInstance = [&, read = ModelPerMotion(builder, readConfig)] {
            std::shared_ptr<MMDModel> made = read();
            std::lock_guard<std::mutex> hold(lock);
            posed.push_back(made);
            return made;
        };
    };
    LogCapture log;
    FbxScene* scene = FbxScene::Create(GetProcessFbxManager(), "");
    EXPECT_FALSE(BakeOnPool(scene, model, motions, config, pool, arrange, std::size_t{4} << 20));

    EXPECT_EQ(scene->GetSrcObjectCount<FbxAnimStack>(), 0);
    ASSERT_EQ(posed.size(), 2u);
    for (const std::shared_ptr<MMDModel>& made : posed) {
        ASSERT_TRUE(made);
        // The bone's motion translation of the last frame posed.
        const f32 moved = std::fabs(made->FindBoneByName(StringW(u"センター"))->motionTranslation.value[0]);
        EXPECT_LT(moved, kOtherLast * kStep / 2) << "a motion posed on after the one before it failed";
    }
    for (const std::shared_ptr<MMDModel>& made : posed)
        made->Clear();
    model->Clear();
    DestroyFbxManager();
}

} // namespace
} // namespace VELMORA
