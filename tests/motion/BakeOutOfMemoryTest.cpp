// A motion whose recording runs out of memory fails the bake at that motion:
// it is named, the motions before it keep their stacks and those after it
// are neither written nor logged, whatever the thread count.
#include <memory>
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
#include "model/TempFolder.h"
#include "model/physics/PhysicsWorld.h"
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
        const TempFolder folder;
        const std::string modelPath = folder.path + "/model.pmx";
        ASSERT_TRUE(PmxBuilder::Small().WriteFile(modelPath));
        XMLConfig config;
        config.globalSettings.animAwakeWaitingTime = 0;
        config.globalSettings.Validate();
        config.bulletPhysics.Validate();
        const XMLConfig readConfig = config;
        auto model = std::make_shared<MMDModel>();
        auto world = std::make_shared<PhysicsWorld>();
        world->Create(config);
        ASSERT_TRUE(ImportModelAt(*model, config, FromUtf8(StringA(modelPath.c_str())), 1, world));
        ApplyEffectiveScale(config, model->boundingBoxSize.y());
        model->SetupPhysics(config);
        PrepareMorphNames(*model, config);
        PrepareMaterialNames(*model, config);
        PrepareBoneNames(*model, config);

        MotionList motions;
        std::vector<std::string> paths;
        for (int i = 0; i < kMotions; ++i) {
            VmdBuilder vmd;
            vmd.bones.push_back({"bone", 0});
            vmd.bones.push_back({"bone", i == kFailing ? c.failingLastFrame : 60u});
            paths.push_back(folder.path + "/m" + std::to_string(i) + ".vmd");
            ASSERT_TRUE(vmd.WriteFile(paths.back()));
            auto motion = std::make_shared<VMDMotion>();
            ASSERT_TRUE(motion->Load(FromUtf8(StringA(paths.back().c_str()))));
            motions.PushBack(motion);
        }

        WorkerPool pool(4);
        std::optional<FailLargeAllocations> outOfMemory;
        const AnimationBakeFunction bake = [&](FbxSceneBuilder& builder, FbxNode* root) {
            AnimationBake baker(builder, &pool);
            baker.modelInstance = ModelPerMotion(builder, readConfig);
            if (c.throwWhilePosing) {
                const StringW failing = motions[kFailing]->path;
                baker.frameRecorded = [failing](const VMDMotion& motion, u32 index) {
                    if (index == 10 && motion.path == failing)
                        throw std::bad_alloc();
                };
            } else {
                outOfMemory.emplace(std::size_t{1} << 20);
            }
            const bool baked = baker.CreateAnimations(root);
            outOfMemory.reset();
            return baked;
        };
        LogCapture log;
        FbxScene* scene = FbxScene::Create(GetProcessFbxManager(), "");
        EXPECT_FALSE(FbxSceneBuilder::BuildScene(GetProcessFbxManager(), scene, model, &motions, &config, &bake));
        pool.Stop();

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

} // namespace
} // namespace VELMORA
