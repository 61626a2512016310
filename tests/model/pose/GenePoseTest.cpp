#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "config/ConfigSetup.h"
#include "config/XMLConfig.h"
#include "foundation/TextConvert.h"
#include "model/BoneFixture.h"
#include "model/physics/PhysicsWorld.h"
#include "model/PoseFixture.h"
#include "support/LogCapture.h"
#include "support/ReadModelAt.h"

namespace VELMORA {
namespace {

const std::string kTestData = VELMORA_TESTDATA_DIR;

// A repeatable pseudo-random number in [-1, 1] from a key.
f32 Noise(u32 key)
{
    key ^= key >> 16;
    key *= 0x7feb352dU;
    key ^= key >> 15;
    key *= 0x846ca68bU;
    key ^= key >> 16;
    return static_cast<f32>(key & 0xFFFFFF) / static_cast<f32>(0x7FFFFF) - 1.0f;
}

u32 NameKey(const StringW& name)
{
    u32 h = 2166136261U;
    for (u32 i = 0; i < name.Length(); ++i)
        h = (h ^ name[i]) * 16777619U;
    return h;
}

class GenePose : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::filesystem::is_directory(kTestData))
            GTEST_SKIP() << "No test data at " << kTestData << "; the real-file tests are skipped.";
        world = PrepareDefaultRun(config);
    }

    void TearDown() override
    {
        for (auto& model : models)
            model->Clear();
        models.clear();
        world.reset();
    }

    MMDModel& Load(const char* relative)
    {
        const std::string path = kTestData + "/" + relative;
        auto model = std::make_shared<MMDModel>();
        LogCapture quiet;
        EXPECT_TRUE(ReadModelAt(*model, config, FromUtf8(path.c_str(), static_cast<u32>(path.size())), 0, world));
        models.push_back(model);
        return *model;
    }

    // Poses a frame the same way on every model of Gene: the bones that
    // `keyed` names (by file index) turn by up to 0.4 rad, the centre and
    // the IK bones also move. The values depend on the bone name and the
    // frame only.
    static void PoseFrame(MMDModel& model, u32 frame, const std::vector<bool>& keyed)
    {
        ClearAllMotion(model);
        for (const auto& bone : model.bones) {
            if (!keyed[static_cast<u32>(bone->index)])
                continue;
            const u32 key = NameKey(bone->nameJp) * 31 + frame * 7919;
            // Twist bones turn about their own axis, as an animator can key them.
            const btVector3 axis = (bone->flags & kBoneFixedAxis) ? bone->Axes().unitFixedAxis
                                                                   : btVector3(Noise(key), Noise(key + 1), Noise(key + 2));
            if (axis.length() < 0.1f)
                continue;
            bone->hasMotion = 1;
            bone->motionRotation = Rotation(btQuaternion(axis, 0.4f * Noise(key + 3)));
            const bool moves = (bone->flags & kBoneIK) || bone->nameJp == StringW(u"センター");
            if (moves)
                bone->motionTranslation = Translation(Noise(key + 4), Noise(key + 5), Noise(key + 6));
        }
    }

    // The bones a motion would key: those that take rotation and neither
    // inherit nor follow in any of the models.
    static std::vector<bool> KeyedBones(std::initializer_list<const MMDModel*> models)
    {
        std::vector<bool> keyed((*models.begin())->bones.Count(), true);
        for (const MMDModel* model : models) {
            for (const auto& bone : model->bones) {
                const bool plain = bone->boneType != 5 && bone->boneType != 9 && bone->boneType != 7 &&
                                   !(bone->flags & (kBoneInherenceRotate | kBoneInherenceTranslate)) &&
                                   (model->fileType == kPmd || (bone->flags & kBoneRotate));
                keyed[static_cast<u32>(bone->index)] = keyed[static_cast<u32>(bone->index)] && plain;
            }
        }
        return keyed;
    }

    XMLConfig config;
    std::shared_ptr<PhysicsWorld> world;
    std::vector<std::shared_ptr<MMDModel>> models;
};

// The world a bone would have if every world were recomputed from the top.
btTransform EagerWorld(MMDBone& bone)
{
    if (!bone.parent)
        return bone.GetLocalTransform();
    return EagerWorld(*bone.parent) * bone.GetLocalTransform();
}

TEST_F(GenePose, LazyWorldsEqualAnEagerRecomputeBitForBit)
{
    MMDModel& model = Load("gene/Gene_light.pmx");
    ASSERT_EQ(model.fileType, kPmx);
    const std::vector<bool> keyed = KeyedBones({&model});
    u32 solvedChains = 0;
    for (u32 frame = 0; frame < 40; ++frame) {
        PoseFrame(model, frame, keyed);
        EvaluateFrame(model);
        for (const auto& bone : model.bones) {
            const btTransform lazy = bone->GetWorldTransform();
            EXPECT_TRUE(SameBits(lazy, EagerWorld(*bone))) << "bone " << bone->index << " frame " << frame;
            EXPECT_TRUE(SameBits(bone->GetBindTransform(),
                                 btTransform(lazy.getBasis(), lazy.getBasis() * -bone->origin + lazy.getOrigin())));
        }
        for (const auto& ik : model.iks)
            solvedChains += ik->targetBone->ikHandled;
    }
    EXPECT_EQ(solvedChains, 40u * model.iks.Count());
}

// Forward kinematics only: the two files' IK chains differ (knee limits,
// step angles, the cloak chain's limits), so solved poses are compared on a
// real motion, where the goals are the animator's.
TEST_F(GenePose, PmdAndPmxGiveTheSameForwardPose)
{
    MMDModel& pmx = Load("gene/Gene_light.pmx");
    MMDModel& pmd = Load("gene/Gene_light.pmd");
    ASSERT_EQ(pmx.bones.Count(), pmd.bones.Count());
    const std::vector<bool> keyed = KeyedBones({&pmx, &pmd});
    {
        pmx.ikEnabled = pmd.ikEnabled = 0;
        f32 worst = 0;
        std::string where;
        for (u32 frame = 0; frame < 20; ++frame) {
            PoseFrame(pmx, frame, keyed);
            PoseFrame(pmd, frame, keyed);
            EvaluateFrame(pmx);
            EvaluateFrame(pmd);
            for (u32 i = 0; i < pmx.bones.Count(); ++i) {
                const btTransform a = pmx.bones[i]->GetWorldTransform();
                const btTransform b = pmd.bones[i]->GetWorldTransform();
                const f32 d = std::max(a.getOrigin().distance(b.getOrigin()),
                                       RotationDistance(a.getRotation(), b.getRotation()));
                if (d > worst) {
                    worst = d;
                    where = Utf8(pmx.bones[i]->nameJp) + " frame " + std::to_string(frame);
                }
            }
        }
        std::printf("PMD vs PMX without IK: largest difference %g at %s\n", worst, where.c_str());
        EXPECT_LT(worst, 1e-4f) << where;
    }
}

} // namespace
} // namespace VELMORA
