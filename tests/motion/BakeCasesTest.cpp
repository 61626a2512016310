// The bake's choices on a small built model, seen on the scene it builds:
// stack names, the debug range, sub-step times, which nodes get keys (freeze
// list, bones without weights, generated bones), the top node with and
// without animRootTransformFlag, the "Null" stack and the refusal of a
// motion too long to record.
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/ConfigSetup.h"
#include "config/XMLConfig.h"
#include "export/FbxSave.h"
#include "export/FbxSceneBuilder.h"
#include "fbx/Fbx.h"
#include "foundation/TextConvert.h"
#include "model/records/MMDBone.h"
#include "model/records/MMDModel.h"
#include "model/physics/PhysicsWorld.h"
#include "motion/AnimationBake.h"
#include "motion/VMDMotion.h"
#include "prepare/ExportNames.h"
#include "support/ImportModelAt.h"
#include "support/LogCapture.h"
#include "support/PmxBuilder.h"
#include "support/ScratchFolder.h"
#include "motion/ModelPerMotion.h"
#include "support/VmdBuilder.h"

namespace VELMORA {
namespace {

constexpr i64 kTicksPerFrame = 1539538600; // 1/30 s

// Bone indices of the test model.
enum : i32 { kParent, kCenter, kLowerBody, kLeg, kKnee, kOrnament, kOrnamentTip, kBoneCount };

std::string Sjis(const char16_t* name)
{
    const StringA bytes = ToShiftJis(StringW(name));
    return std::string(bytes.CStr(), bytes.Length());
}

// Seven bones; every one but the ornament and its tip carries a vertex.
PmxBuilder TestModel()
{
    PmxBuilder pmx;
    struct BoneRow {
        const char16_t* name;
        i32 parent;
        PmxBuilder::Vec3 position;
    };
    const BoneRow rows[kBoneCount] = {
        {u"全ての親", -1, {0, 0, 0}},   {u"センター", kParent, {0, 8, 0}}, {u"下半身", kCenter, {0, 10, 0}},
        {u"左足", kLowerBody, {1, 9, 0}}, {u"左ひざ", kLeg, {1, 5, 0}},    {u"飾り", kLowerBody, {0, 9, -1}},
        {u"飾り先", kOrnament, {0, 8, -1}},
    };
    for (const BoneRow& row : rows) {
        PmxBuilder::Bone bone;
        bone.name = row.name;
        bone.parent = row.parent;
        bone.position = row.position;
        pmx.bones.push_back(bone);
    }
    for (i32 b : {kParent, kCenter, kLowerBody, kLeg, kKnee}) {
        PmxBuilder::Vertex v;
        v.position = pmx.bones[static_cast<size_t>(b)].position;
        v.bones = {b, 0, 0, 0};
        pmx.vertices.push_back(v);
    }
    pmx.indices = {0, 1, 2, 2, 3, 4};
    PmxBuilder::Material material;
    material.indexCount = static_cast<u32>(pmx.indices.size());
    pmx.materials.push_back(material);
    return pmx;
}

// The lower body turns about y and the centre moves along x over 15 frames.
VmdBuilder TestMotion(u32 lastFrame = 15)
{
    VmdBuilder vmd;
    for (u32 frame : {0u, lastFrame}) {
        const f32 t = static_cast<f32>(frame) / static_cast<f32>(lastFrame);
        VmdBuilder::BoneKey lower;
        lower.name = Sjis(u"下半身");
        lower.frame = frame;
        const f32 half = 0.5f * t * 1.2f; // up to 1.2 rad
        lower.rotation = {0, std::sin(half), 0, std::cos(half)};
        vmd.bones.push_back(lower);
        VmdBuilder::BoneKey center;
        center.name = Sjis(u"センター");
        center.frame = frame;
        center.position = {3 * t, 0, 0};
        vmd.bones.push_back(center);
    }
    return vmd;
}

// One scene built with the bake, in the suite's FBX manager.
struct Baked {
    Baked() = default;
    Baked(const Baked&) = delete;
    Baked& operator=(const Baked&) = delete;
    ~Baked()
    {
        if (model)
            model->Clear();
    }

    std::shared_ptr<MMDModel> model;
    FbxScene* scene = nullptr;
    bool baked = false;
    f64 scale = 0; // the effective vertexScale
    std::vector<f64> subSteps;
    LogCapture log;

    FbxNode* Node(i32 bone) const { return model->bones[static_cast<u32>(bone)]->fbxNode; }
    FbxNode* Top() const { return model->rootBone->fbxNode; }

    int StackCount() const { return scene->GetSrcObjectCount<FbxAnimStack>(); }
    FbxAnimStack* Stack(int i) const { return scene->GetSrcObject<FbxAnimStack>(i); }
    FbxAnimLayer* Layer(int stack = 0) const { return Stack(stack)->GetMember(0); }

    // The curve of a node's "T" or "R" channel on a stack's layer, or null.
    FbxAnimCurve* Curve(FbxNode* node, char property, const char* channel, int stack = 0) const
    {
        FbxProperty& p = property == 'T' ? static_cast<FbxProperty&>(node->LclTranslation)
                                         : static_cast<FbxProperty&>(node->LclRotation);
        return p.GetCurve(Layer(stack), channel, false);
    }
    bool Keyed(i32 bone) const { return Curve(Node(bone), 'R', "X") != nullptr; }
};

using Settings = std::function<void(XMLConfig&)>;
// Changes the scene's node tree before the bake walks it.
using SceneChange = std::function<void(FbxNode* root)>;
// Changes the source of each motion's model.
using ModelSourceChange = std::function<void(ModelInstanceFunction& source)>;

// `motionNames` are paths below a scratch folder; each gets `vmd`.
std::unique_ptr<Baked> Bake(const Settings& settings, const VmdBuilder& vmd = TestMotion(),
                            const std::vector<std::string>& motionNames = {"dance.vmd"},
                            const SceneChange& sceneChange = {}, const ModelSourceChange& modelSourceChange = {})
{
    auto result = std::make_unique<Baked>();
    ScratchFolder folder;
    const std::string modelPath = folder.Path("model.pmx");
    EXPECT_TRUE(TestModel().WriteFile(modelPath));
    std::vector<std::string> motionPaths;
    for (const std::string& name : motionNames) {
        motionPaths.push_back(folder.Root() + "/" + name);
        std::filesystem::create_directories(std::filesystem::path(motionPaths.back()).parent_path());
        EXPECT_TRUE(vmd.WriteFile(motionPaths.back()));
    }

    XMLConfig config;
    config.globalSettings.animKeyReductionFlag = 0;
    config.globalSettings.animAwakeWaitingTime = 0;
    if (settings)
        settings(config);
    config.globalSettings.Validate();
    config.bulletPhysics.Validate();
    const XMLConfig readConfig = config;
    auto world = std::make_shared<PhysicsWorld>();
    world->Create(config);
    result->model = std::make_shared<MMDModel>();
    EXPECT_TRUE(ImportModelAt(*result->model, config, FromUtf8(StringA(modelPath.c_str())), 1, world));
    ApplyEffectiveScale(config, result->model->boundingBoxSize.y());
    result->scale = config.globalSettings.vertexScale;
    PrepareMorphNames(*result->model, config);
    PrepareMaterialNames(*result->model, config);
    PrepareBoneNames(*result->model, config);

    MotionList motions;
    for (const std::string& motionPath : motionPaths) {
        auto motion = std::make_shared<VMDMotion>();
        EXPECT_TRUE(motion->Load(FromUtf8(StringA(motionPath.c_str()))));
        motions.PushBack(motion);
    }

    const AnimationBakeFunction bake = [&](FbxSceneBuilder& builder, FbxNode* root) {
        AnimationBake baker(builder);
        baker.modelInstance = ModelPerMotion(builder, readConfig);
        if (modelSourceChange)
            modelSourceChange(baker.modelInstance);
        baker.subStepPosed = [&](f64 t) { result->subSteps.push_back(t); };
        if (sceneChange)
            sceneChange(root);
        return baker.CreateAnimations(root);
    };
    result->scene = FbxScene::Create(GetProcessFbxManager(), "");
    result->baked =
        FbxSceneBuilder::BuildScene(GetProcessFbxManager(), result->scene, result->model, &motions, &config, &bake);
    return result;
}

// Every scene of the suite lives in one manager, so that several can be
// compared.
class BakeCases : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(CreateFbxManager()); }
    static void TearDownTestSuite() { DestroyFbxManager(); }
};

TEST_F(BakeCases, StackNamesFollowTheTwoFlags)
{
    struct Case {
        i32 addExt;
        i32 legacy;
        const char* name;
    } cases[] = {{1, 0, "dance_vmd"}, {1, 1, "dance.vmd"}, {0, 0, "dance"}, {0, 1, "dance"}};
    for (const Case& c : cases) {
        const auto baked = Bake([&](XMLConfig& config) {
            config.globalSettings.addMotionNameExtFlag = c.addExt;
            config.globalSettings.addMotionNameExtAsLegacyFlag = c.legacy;
        });
        ASSERT_EQ(baked->StackCount(), 1);
        EXPECT_STREQ(baked->Stack(0)->GetName(), c.name) << c.addExt << c.legacy;
        ASSERT_EQ(baked->Stack(0)->GetMemberCount(), 1);
        EXPECT_STREQ(baked->Layer()->GetName(), "Base Layer");
        // The format itself ends with a line break, before the log's own.
        EXPECT_TRUE(baked->log.Contains("CreateAnimation " + std::string(c.name) + "\n"));
    }
}

// Motions of one file name from several folders: each stack gets its own
// name, a taken one a numeric suffix, with one line each. The "Null" stack
// keeps its name: a motion named so takes a suffix instead.
TEST_F(BakeCases, ATakenStackNameGetsANumericSuffix)
{
    struct Case {
        const char* name;
        i32 addExt;
        i32 nullStack;
        std::vector<std::string> motions;
        std::vector<std::string> stacks;
        u32 renamed; // the stacks logged as renamed
        // The name the last renamed motion wanted, and the one it got.
        const char* taken;
        const char* given;
    };
    const Case cases[] = {
        {"one file name in three folders", 1, 0, {"x/m.vmd", "y/m.vmd", "z/m.vmd"}, {"m_vmd", "m_vmd_2", "m_vmd_3"}, 2,
         "m_vmd", "m_vmd_3"},
        {"a suffixed name already taken", 0, 0, {"x/m.vmd", "m_2.vmd", "y/m.vmd"}, {"m", "m_2", "m_3"}, 1, "m", "m_3"},
        {"distinct names are kept", 1, 0, {"x/m.vmd", "x/n.vmd"}, {"m_vmd", "n_vmd"}, 0, "", ""},
        {"a motion named Null", 0, 1, {"Null.vmd"}, {"Null_2", "Null"}, 1, "Null", "Null_2"},
        {"two motions named Null", 0, 1, {"x/Null.vmd", "y/Null.vmd"}, {"Null_2", "Null_3", "Null"}, 2, "Null",
         "Null_3"},
        {"a motion named Null without the null stack", 0, 0, {"Null.vmd"}, {"Null"}, 0, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto baked = Bake(
            [&](XMLConfig& config) {
                config.globalSettings.addMotionNameExtFlag = c.addExt;
                config.globalSettings.animNullAnimationFlag = c.nullStack;
            },
            TestMotion(), c.motions);
        EXPECT_TRUE(baked->baked);
        ASSERT_EQ(baked->StackCount(), static_cast<int>(c.stacks.size()));
        for (std::size_t i = 0; i < c.stacks.size(); ++i)
            EXPECT_STREQ(baked->Stack(static_cast<int>(i))->GetName(), c.stacks[i].c_str());
        std::vector<std::string> renamed;
        for (const std::string& line : baked->log.lines)
            if (line.rfind("[Warning] Animation stack name ", 0) == 0)
                renamed.push_back(line);
        ASSERT_EQ(renamed.size(), c.renamed);
        if (c.renamed > 0) {
            // The line names both names and the motion's path.
            const std::string& line = renamed.back();
            const std::string head =
                "[Warning] Animation stack name " + std::string(c.taken) + " is already taken: the stack of ";
            const std::string tail = "/" + c.motions.back() + " is named " + c.given + ".";
            EXPECT_EQ(line.rfind(head, 0), 0u) << line;
            EXPECT_TRUE(line.size() >= tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0)
                << line;
        }
        EXPECT_TRUE(baked->log.Contains("CreateAnimation " + c.stacks[c.motions.size() - 1] + "\n"));
    }
}

TEST_F(BakeCases, SubStepTimesAtEachRate)
{
    struct Case {
        i32 fps;
        std::vector<f64> times; // frames 0 to 2
        bool warned;
    } cases[] = {
        {60, {0, 0, 0.5, 1, 1.5, 2}, false},
        {45, {0, 1, 2}, false},
        {20, {0, 1, 2}, true},
    };
    for (const Case& c : cases) {
        const auto baked = Bake(
            [&](XMLConfig& config) {
                config.bulletPhysics.framePerSecond = c.fps;
                config.globalSettings.debugAnimBeginFrame = 0;
                config.globalSettings.debugAnimEndFrame = 2;
            });
        EXPECT_EQ(baked->subSteps, c.times) << c.fps;
        EXPECT_EQ(baked->log.Contains("Unsupported FramePerSecond 20"), c.warned) << c.fps;
    }
}

TEST_F(BakeCases, DebugRangeIsKeyedFromTimeZero)
{
    // Frames 10 to 15 of a 15-frame motion: six keys at 0 .. 5/30 s, and
    // the keys are the poses of frames 10 .. 15.
    const auto whole = Bake({});
    const auto window = Bake([](XMLConfig& config) {
        config.globalSettings.debugAnimBeginFrame = 10;
        config.globalSettings.debugAnimEndFrame = 20;
    });
    const FbxAnimCurve* all = whole->Curve(whole->Node(kCenter), 'T', "X");
    const FbxAnimCurve* part = window->Curve(window->Node(kCenter), 'T', "X");
    ASSERT_TRUE(all && part);
    ASSERT_EQ(all->KeyGetCount(), 16);
    ASSERT_EQ(part->KeyGetCount(), 6);
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(part->KeyTimes()[static_cast<size_t>(k)], k * kTicksPerFrame);
        EXPECT_FLOAT_EQ(part->KeyGetValue(k), all->KeyGetValue(10 + k));
    }
    EXPECT_TRUE(window->log.Contains("10/15"));
    EXPECT_TRUE(window->log.Contains("15/15"));
}

TEST_F(BakeCases, EmptyRangeGivesAStackWithoutKeys)
{
    // A negative begin with an end below the last frame: start > end.
    const auto baked = Bake([](XMLConfig& config) {
        config.globalSettings.debugAnimBeginFrame = -5;
        config.globalSettings.debugAnimEndFrame = 10;
    });
    ASSERT_EQ(baked->StackCount(), 1);
    EXPECT_TRUE(baked->subSteps.empty());
    const FbxAnimCurve* curve = baked->Curve(baked->Node(kCenter), 'T', "X");
    EXPECT_TRUE(curve == nullptr || curve->KeyGetCount() == 0);
    EXPECT_TRUE(baked->log.Contains("10/10"));
}

TEST_F(BakeCases, WhichNodesGetKeys)
{
    struct Case {
        const char* what;
        Settings settings;
        std::vector<i32> keyed;
        std::vector<i32> unkeyed;
    };
    const auto freeze = [](i32 recursively) {
        return [recursively](XMLConfig& config) {
            NameEntry entry = NameEntry::FreezeBone();
            entry.name = StringW(u"左足");
            if (recursively != -1)
                entry.value = recursively;
            config.freezeMotionList.PushBack(entry);
        };
    };
    const Case cases[] = {
        {"defaults", {}, {kParent, kCenter, kLowerBody, kLeg, kKnee, kOrnament, kOrnamentTip}, {}},
        {"freeze, recursively preset", freeze(-1), {kLowerBody, kOrnament}, {kLeg, kKnee}},
        {"freeze, recursively 1", freeze(1), {kLowerBody}, {kLeg, kKnee}},
        {"freeze, recursively 0", freeze(0), {kLowerBody, kKnee}, {kLeg}},
        {"bones without weights", [](XMLConfig& c) { c.globalSettings.nullBoneAnimationFlag = 0; },
         {kParent, kCenter, kLowerBody, kLeg, kKnee}, {kOrnament, kOrnamentTip}},
    };
    for (const Case& c : cases) {
        const auto baked = Bake(c.settings);
        for (i32 bone : c.keyed)
            EXPECT_TRUE(baked->Keyed(bone)) << c.what << ": bone " << bone;
        for (i32 bone : c.unkeyed)
            EXPECT_FALSE(baked->Keyed(bone)) << c.what << ": bone " << bone;
        // Generated bones never get keys.
        for (const std::shared_ptr<MMDBone>* slot :
             {&baked->model->charBone, &baked->model->leftThumb0MBone, &baked->model->rightThumb0MBone})
            if (*slot && (*slot)->fbxNode) {
                EXPECT_EQ(baked->Curve((*slot)->fbxNode, 'R', "X"), nullptr) << c.what;
            }
    }
}

TEST_F(BakeCases, ANodeWithoutABoneIsLoggedEveryFrameAndTheOthersAreKeyed)
{
    const auto baked = Bake({}, TestMotion(), {"dance.vmd"}, [](FbxNode* root) {
        FbxNode* stray = FbxNode::Create(root->GetScene(), "stray");
        ASSERT_TRUE(stray && root->AddChild(stray));
    });
    ASSERT_TRUE(baked->baked);
    size_t logged = 0;
    for (const std::string& line : baked->log.lines)
        logged += line == "Nothing bone. stray" ? 1 : 0;
    // Frames 0 .. 15, once while recording and once while writing keys.
    EXPECT_EQ(logged, 32u);
    for (i32 bone : {kParent, kCenter, kLowerBody, kLeg, kKnee})
        EXPECT_TRUE(baked->Keyed(bone)) << bone;
}

// The motions are posed one at a time here (the sub-step hook is set), so
// the second model made is the second motion's. The run is not saved once
// a motion fails, so the bake stops there: the motion after it is not
// posed.
TEST_F(BakeCases, AMotionWithoutItsModelFailsAndTheBakeStopsThere)
{
    u32 made = 0;
    const auto baked = Bake(
        [](XMLConfig& config) { config.globalSettings.animNullAnimationFlag = 1; }, TestMotion(),
        {"a.vmd", "b.vmd", "c.vmd"}, {}, [&made](ModelInstanceFunction& source) {
            source = [&made, read = source]() { return ++made == 2 ? nullptr : read(); };
        });
    EXPECT_FALSE(baked->baked);
    EXPECT_EQ(made, 2u);
    ASSERT_EQ(baked->StackCount(), 2);
    EXPECT_STREQ(baked->Stack(0)->GetName(), "a_vmd");
    EXPECT_STREQ(baked->Stack(1)->GetName(), "Null");
    EXPECT_NE(baked->Curve(baked->Node(kCenter), 'T', "X", 0), nullptr);
    std::vector<std::string> errors;
    for (const std::string& line : baked->log.lines)
        if (line.rfind("[Error] ", 0) == 0)
            errors.push_back(line);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("[Error] The model could not be made again to bake the motion "), 0u) << errors[0];
    EXPECT_NE(errors[0].find("/b.vmd. "), std::string::npos) << errors[0];
}

TEST_F(BakeCases, TopNodeWithAndWithoutTheRootTransform)
{
    const u32 last = 15;
    const auto plain = Bake({});
    const auto moved = Bake([](XMLConfig& config) { config.globalSettings.animRootTransformFlag = 1; });
    const FbxAnimCurve* plainRy = plain->Curve(plain->Top(), 'R', "Y");
    const FbxAnimCurve* plainTx = plain->Curve(plain->Top(), 'T', "X");
    ASSERT_TRUE(plainRy && plainTx);
    for (u32 k = 0; k <= last; ++k) {
        EXPECT_EQ(plainRy->KeyGetValue(static_cast<int>(k)), 0.0f);
        EXPECT_EQ(plainTx->KeyGetValue(static_cast<int>(k)), 0.0f);
    }

    // Keyed with the lower body's rotation and the place of its head minus
    // its rotated rest position: at the last frame 1.2 rad about y (mirrored
    // by the reader, so -68.75 degrees) and the centre's move along x.
    const FbxAnimCurve* ry = moved->Curve(moved->Top(), 'R', "Y");
    const FbxAnimCurve* tx = moved->Curve(moved->Top(), 'T', "X");
    const FbxAnimCurve* ty = moved->Curve(moved->Top(), 'T', "Y");
    ASSERT_TRUE(ry && tx && ty);
    EXPECT_NEAR(std::fabs(ry->KeyGetValue(static_cast<int>(last))), 1.2 * 180.0 / M_PI, 1e-3);
    EXPECT_NEAR(ry->KeyGetValue(0), 0.0, 1e-4);
    // The lower body's head (0, 10, 0) lies on the turning axis, so the
    // translation is the centre's move along x alone.
    EXPECT_NEAR(tx->KeyGetValue(static_cast<int>(last)), 3.0 * moved->scale, 1e-4 * moved->scale);
    EXPECT_NEAR(ty->KeyGetValue(static_cast<int>(last)), 0.0, 1e-4 * moved->scale);
    EXPECT_NEAR(tx->KeyGetValue(0), 0.0, 1e-4 * moved->scale);
    // The turn moves from the lower body's keys to the top node's: the two
    // together turn the lower body as before.
    const FbxAnimCurve* lowerRy = moved->Curve(moved->Node(kLowerBody), 'R', "Y");
    const FbxAnimCurve* plainLowerRy = plain->Curve(plain->Node(kLowerBody), 'R', "Y");
    ASSERT_TRUE(lowerRy && plainLowerRy);
    EXPECT_NEAR(plainLowerRy->KeyGetValue(static_cast<int>(last)), ry->KeyGetValue(static_cast<int>(last)), 1e-3);
    for (u32 k = 0; k <= last; ++k)
        EXPECT_NEAR(lowerRy->KeyGetValue(static_cast<int>(k)) + ry->KeyGetValue(static_cast<int>(k)),
                    plainLowerRy->KeyGetValue(static_cast<int>(k)), 1e-3);
}

TEST_F(BakeCases, NullStackComesLastWithOneConstantKey)
{
    const auto baked = Bake([](XMLConfig& config) { config.globalSettings.animNullAnimationFlag = 1; });
    ASSERT_EQ(baked->StackCount(), 2);
    EXPECT_STREQ(baked->Stack(0)->GetName(), "dance_vmd");
    EXPECT_STREQ(baked->Stack(1)->GetName(), "Null");
    const FbxAnimCurve* z = baked->Curve(baked->Top(), 'T', "Z", 1);
    ASSERT_TRUE(z);
    ASSERT_EQ(z->KeyGetCount(), 1);
    EXPECT_EQ(z->KeyTimes()[0], 0);
    EXPECT_EQ(z->KeyGetValue(0), 0.0f);
    EXPECT_EQ(z->KeyGetInterpolation(0), FbxAnimCurveDef::eInterpolationConstant);
    EXPECT_EQ(baked->Curve(baked->Top(), 'T', "X", 1), nullptr);
    EXPECT_EQ(baked->Layer(1)->GetMemberCount(), 1);
}

TEST_F(BakeCases, MotionTooLongToRecordIsRefused)
{
    // 100,000,001 frames, far above what a bake may take (and 8 animated
    // nodes x 64 bytes a frame, far above 4 GiB): refused before anything
    // is posed, with a message, and the scene is built without its stack.
    VmdBuilder vmd = TestMotion();
    vmd.bones.back().frame = 100'000'000;
    const auto baked = Bake({}, vmd, {"long.vmd"});
    EXPECT_FALSE(baked->baked);
    EXPECT_EQ(baked->StackCount(), 0);
    EXPECT_TRUE(baked->subSteps.empty());
    bool said = false;
    for (const std::string& line : baked->log.lines)
        said = said || line.rfind("[Error] Motion too long to bake: 100000001 frames, more than the 1048576 frames "
                                  "allowed.",
                                  0) == 0;
    EXPECT_TRUE(said);
    EXPECT_NE(baked->Node(kCenter), nullptr);
}

TEST_F(BakeCases, TooLongMessageGivesTheTrueCounts)
{
    // The last frame a VMD can name, and one frame past the limit. (Past
    // 4 GiB within the frame limit takes more nodes: see the entry's test.)
    struct Case {
        u32 lastKey;
        const char* line;
    } const cases[] = {
        {4'294'967'295u, "[Error] Motion too long to bake: 4294967296 frames, more than the 1048576 frames allowed."},
        {1'048'576u, "[Error] Motion too long to bake: 1048577 frames, more than the 1048576 frames allowed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lastKey);
        VmdBuilder vmd = TestMotion();
        vmd.bones.back().frame = c.lastKey;
        const auto baked = Bake({}, vmd, {"long.vmd"});
        EXPECT_FALSE(baked->baked);
        EXPECT_EQ(baked->StackCount(), 0);
        bool said = false;
        for (const std::string& line : baked->log.lines)
            said = said || line.rfind(c.line, 0) == 0;
        EXPECT_TRUE(said);
    }
}

} // namespace
} // namespace VELMORA
