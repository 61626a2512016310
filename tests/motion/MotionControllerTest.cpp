/*
 * Checks how MotionController ties the tracks of a motion to the bones, morphs and IK chains of a
 * model, and what Update writes into them for a given frame. One fixture builds a small model in
 * code and parses motions from bytes made by VmdBuilder; the other reads a real model and motion
 * and skips without them. Names are bound, and missing ones logged, when a controller is
 * constructed, so a test that changes the model or the settings constructs a new one. Results are
 * read from the model itself, where they stay from one controller to the next.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "config/XMLConfig.h"
#include "model/records/MMDBone.h"
#include "model/records/MMDIK.h"
#include "model/records/MMDModel.h"
#include "model/records/MMDMorph.h"
#include "model/physics/MMDRigidBody.h"
#include "model/physics/PhysicsWorld.h"
#include "motion/MotionController.h"
#include "motion/MotionTestSupport.h"
#include "support/ReadModelAt.h"

namespace VELMORA {
namespace {

XMLConfig DefaultConfig()
{
    XMLConfig config;
    config.globalSettings.Validate();
    config.bulletPhysics.Validate();
    return config;
}

// Seven characters of two bytes, 14 in all, one short of the 15-byte name field of a bone key. One
// more lead byte fills the field and leaves half a character at its end, as a longer name cut by
// the format would.
const std::string kSjisSevenKana = "\x82\xa0\x82\xa2\x82\xa4\x82\xa6\x82\xa8\x82\xa9\x82\xab"; // あいうえおかき

// A hand-made model: bones (one owning an IK chain, one driven by a
// simulated body), morphs; and motions built with VmdBuilder.
class ControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        config = DefaultConfig();
        model = std::make_shared<MMDModel>();
        // The tests address these by position: 0 is a plain bone, 1 owns the IK chain, 2 drives
        // from the simulated body and 3 has the name that is too long for the field.
        for (const char16_t* name : {u"センター", u"左足ＩＫ", u"髪", u"あいうえおかきくけこ"}) {
            auto bone = std::make_shared<MMDBone>(model.get());
            // Read before the bone is added, so the index equals the bone's position in the list.
            bone->index = static_cast<i32>(model->bones.Count());
            bone->nameJp = StringW(name);
            model->bones.PushBack(bone);
        }
        model->bones[1]->ik = std::make_shared<MMDIK>(model.get());
        body = std::make_shared<MMDRigidBody>(model.get());
        body->mode = 1;
        model->rigidBodies.PushBack(body);
        model->bones[2]->dynamicRigidBody = body.get();
        for (const char16_t* name : {u"まばたき", u"笑い"}) {
            auto morph = std::make_shared<MMDMorph>(model.get());
            morph->nameJp = StringW(name);
            model->morphs.PushBack(morph);
        }
    }

    void TearDown() override
    {
        // The bone holds a bare pointer to the body, so it is unhooked before Clear empties the
        // model.
        model->bones[2]->dynamicRigidBody = nullptr;
        model->Clear();
    }

    MMDBone& Bone(u32 i) { return *model->bones[i]; }

    bool Read(const VmdBuilder& builder)
    {
        return ParseBytes(motion, builder.Build());
    }

    XMLConfig config;
    // Controllers receive the model and the motion by pointer. As members of the fixture, these
    // outlive the controllers local to a test.
    std::shared_ptr<MMDModel> model;
    std::shared_ptr<MMDRigidBody> body;
    VMDMotion motion;
};

TEST_F(ControllerTest, CutNamesBindByPrefixOnlyWithoutAnExactName)
{
    VmdBuilder builder;
    builder.bones.push_back({kSjisSevenKana + "\x82", 0}); // filled the field: may be cut
    builder.bones.push_back({kSjisSevenKana, 0});           // ended by a NUL: exact only
    builder.bones.push_back({"\x8d\xb6", 0});               // 左, not cut
    builder.morphs.push_back({"\x82\xdc\x82\xce\x82\xbd\x82\xab", 0, 1.0f}); // まばたき
    builder.morphs.push_back({"\x8b\x83\x82\xab", 0, 1.0f});                     // 泣き
    ASSERT_TRUE(Read(builder));
    LogCapture log;
    MotionController controller(config, model.get(), &motion);
    // Of the three bone tracks only the one that filled its field binds: its half character is
    // left out of the match, and the seven kana begin the ten-kana name of bone 3. The same seven
    // kana ended by a NUL must match a whole name, so they are logged as not found.
    ASSERT_EQ(controller.boneBindings.Count(), 1u);
    EXPECT_EQ(controller.boneBindings[0].bone, &Bone(3));
    ASSERT_EQ(controller.morphBindings.Count(), 1u);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"MotionController: Not found bone. あいうえおかき",
                                                   "MotionController: Not found bone. 左",
                                                   "MotionController: Not found morph. 泣き"}));

    // With a bone of exactly the cut name, that bone is the one bound.
    auto exact = std::make_shared<MMDBone>(model.get());
    exact->nameJp = StringW(u"あいうえおかき");
    // Added last, behind the longer name that the prefix would reach first. Both tracks still bind
    // to it, so an exact name has to be looked for in the whole list before any prefix is tried.
    model->bones.PushBack(exact);
    MotionController again(config, model.get(), &motion);
    ASSERT_EQ(again.boneBindings.Count(), 2u);
    EXPECT_EQ(again.boneBindings[0].bone, exact.get());
    EXPECT_EQ(again.boneBindings[1].bone, exact.get());
}

TEST_F(ControllerTest, WritesMotionSlotsWithTheirIdentityFlagsAtClampedFrames)
{
    VmdBuilder builder;
    VmdBuilder::BoneKey start{"\x83\x5a\x83\x93\x83\x5e\x81\x5b", 0}; // センター
    start.position = {1, 2, 3};
    // Stands for the same rotation as (0, 0, 0, 1), but the identity flag asks for w = 1, so this
    // key must come out unflagged.
    start.rotation = {0, 0, 0, -1};
    VmdBuilder::BoneKey end = start;
    end.frame = 10;
    end.position = {0, 0, 0};
    end.rotation = {0, 0, 0, 1};
    builder.bones = {start, end};
    ASSERT_TRUE(Read(builder));
    MotionController controller(config, model.get(), &motion);
    const struct {
        f64 t;
        f32 x;
        u8 translationIdentity;
        f32 w;
        u8 rotationIdentity;
    } cases[] = {
        {-3, 1, 0, -1, 0}, // frame 0; (0, 0, 0, -1) is not flagged
        {std::nan(""), 1, 0, -1, 0},
        {15, 0, 1, 1, 1},  // past maxFrame 10: frame 10
        {10, 0, 1, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.t);
        // Cleared so that each case shows Update setting it, not a leftover of the case before.
        Bone(0).hasMotion = 0;
        controller.Update(c.t);
        EXPECT_EQ(Bone(0).hasMotion, 1);
        EXPECT_EQ(Bone(0).motionTranslation.value[0], c.x);
        // z changes sign on its way from the key into the slot: 3 in the motion is -3 on the bone.
        // An x of 0 marks the cases that land on frame 10, where the whole position is zero.
        EXPECT_EQ(Bone(0).motionTranslation.value[2], c.x == 0 ? 0.0f : -3.0f);
        EXPECT_EQ(Bone(0).motionTranslation.identity, c.translationIdentity);
        EXPECT_EQ(Bone(0).motionRotation.value[3], c.w);
        EXPECT_EQ(Bone(0).motionRotation.identity, c.rotationIdentity);
    }
    // Bones without a binding are not touched.
    EXPECT_EQ(Bone(1).hasMotion, 0);
}

TEST_F(ControllerTest, PhysicsOffKeysFreezeTheBonesSimulatedBody)
{
    VmdBuilder builder;
    VmdBuilder::BoneKey off{"\x94\xaf", 0}; // 髪
    // Marks the key at frame 0 alone; the key at frame 10 stays unmarked and hands the body back
    // to the simulation.
    VmdBuilder::MarkPhysicsOff(off);
    VmdBuilder::BoneKey on{"\x94\xaf", 10};
    builder.bones = {off, on};
    ASSERT_TRUE(Read(builder));
    const struct {
        i32 setting;
        u8 freezeListed;
        f64 t;
        u8 frozen;
    } cases[] = {
        {1, 0, 0, 1}, {1, 0, 5, 1}, {1, 0, 10, 0}, // the mark holds until the next key
        {0, 0, 0, 0},                              // the switch is off: never touched
        {1, 1, 10, 1},                             // freeze-listed stays frozen
    };
    for (const auto& c : cases) {
        config.globalSettings.supportVMDPhysicsDisabled = c.setting;
        body->freezeListed = c.freezeListed;
        // Starts from the state a body has without any motion, so a difference after Update comes
        // from the keys. In the last case frame 10 would release the body, and being freeze-listed
        // must win.
        body->frozen = c.freezeListed;
        MotionController controller(config, model.get(), &motion);
        controller.Update(c.t);
        EXPECT_EQ(body->frozen, c.frozen) << c.setting << " " << int(c.freezeListed) << " " << c.t;
    }
}

TEST_F(ControllerTest, IKSwitchesFromTheLatestFrame)
{
    const std::string leftFootIK = kSjisLeftFootIK;
    VmdBuilder builder;
    // Besides the chain's bone, this names a bone that has no chain and a name the model lacks;
    // both have to be passed over.
    builder.showIK.push_back({0, 1, {{leftFootIK, 0}, {"\x94\xaf", 0}, {"none", 0}}});
    builder.showIK.push_back({10, 1, {{leftFootIK, 1}}});
    builder.showIK.push_back({20, 1, {{"\x94\xaf", 1}}});
    builder.morphs.push_back({"x", 30, 0}); // frames are clamped to the last bone or morph key
    ASSERT_TRUE(Read(builder));
    MMDIK& chain = *Bone(1).ik;
    MotionController controller(config, model.get(), &motion);
    // At 9.5 frame 0 still holds. At 25 the latest frame is 20, which names only the other bone,
    // so the chain keeps the switch of frame 10. The step back to 3 must turn it off again, so the
    // state cannot simply be carried on from the previous Update.
    for (const auto& [t, disabled] : std::vector<std::pair<f64, u8>>{{0, 1}, {9.5, 1}, {10, 0}, {25, 0}, {3, 1}}) {
        controller.Update(t);
        EXPECT_EQ(chain.disabled, disabled) << t;
    }
    config.globalSettings.supportVMDIKDisabled = 0;
    MotionController ignoring(config, model.get(), &motion);
    ignoring.Update(0);
    EXPECT_EQ(chain.disabled, 1); // left as it was
}

// The chain takes the switch that writing every entry of the state in order
// would leave, forward and backward in time: the last entry naming it
// decides. The first frame keeps its repeats, and a later frame sets only
// the first entry of a name, so after frames 0 {off, on} and 10 {off} the
// chain stays on.
TEST_F(ControllerTest, IKSwitchesMatchEveryEntryWrittenInOrder)
{
    using Frames = std::vector<VmdBuilder::ShowIKFrame>;
    const std::string ik = kSjisLeftFootIK;
    // In the second case frame 10 lists on, off, on for one name. Only the first counts there, so
    // the chain is on at 10 and 12, and frame 20 turns it off. The times jump backward in both
    // cases to show that the answer depends on the frame and not on the path to it.
    const struct {
        Frames frames;
        std::vector<std::pair<f64, u8>> disabledAt;
    } cases[] = {
        {Frames{{0, 1, {{ik, 0}, {ik, 1}}}, {10, 1, {{ik, 0}}}, {20, 1, {{"none", 1}, {ik, 1}, {ik, 0}}}},
         {{0, 0}, {10, 0}, {15, 0}, {20, 0}, {5, 0}, {30, 0}}},
        {Frames{{0, 1, {{ik, 0}}}, {10, 1, {{ik, 1}, {ik, 0}, {ik, 1}}}, {20, 1, {{ik, 0}}}},
         {{0, 1}, {10, 0}, {20, 1}, {12, 0}, {0, 1}, {25, 1}}},
    };
    for (const auto& c : cases) {
        VmdBuilder builder;
        builder.showIK = c.frames;
        builder.morphs.push_back({"x", 30, 0});
        VMDMotion switches;
        ASSERT_TRUE(ParseBytes(switches, builder.Build()));
        MMDIK& chain = *Bone(1).ik;
        chain.disabled = 0;
        MotionController controller(config, model.get(), &switches);
        for (const auto& [t, disabled] : c.disabledAt) {
            controller.Update(t);
            EXPECT_EQ(chain.disabled, disabled) << t;
            VMDShowIKFrame state;
            ASSERT_TRUE(switches.GetShowIKState(t, state));
            // Replays the merged state by hand: starting from the present switch, each entry that
            // resolves to the chain's bone overwrites the one before, so the last entry decides.
            // The lookup gets the entry's full-length flag too, so cut names resolve by prefix.
            u8 written = chain.disabled;
            for (const VMDIKState& entry : state.states)
                if (model->FindBone(entry.name.ToString(), entry.fullLength).get() == &Bone(1))
                    written = entry.enabled == 0 ? 1 : 0;
            EXPECT_EQ(chain.disabled, written) << t;
        }
    }
}

TEST_F(ControllerTest, MorphsWithoutABindingKeepTheirWeight)
{
    VmdBuilder first;
    first.morphs.push_back({"\x8f\xce\x82\xa2", 0, 0.0f}); // 笑い
    first.morphs.push_back({"\x8f\xce\x82\xa2", 10, 0.8f});
    ASSERT_TRUE(Read(first));
    MotionController controller(config, model.get(), &motion);
    controller.Update(5);
    // Halfway between the weights 0 at frame 0 and 0.8 at frame 10, blended linearly.
    EXPECT_FLOAT_EQ(model->morphs[1]->weight, 0.4f);
    controller.Update(10);
    EXPECT_FLOAT_EQ(model->morphs[1]->weight, 0.8f);

    VMDMotion second;
    VmdBuilder other;
    other.morphs.push_back({"\x82\xdc\x82\xce\x82\xbd\x82\xab", 0, 0.3f}); // まばたき
    ASSERT_TRUE(ParseBytes(second, other.Build()));
    MotionController next(config, model.get(), &second);
    next.Update(0);
    EXPECT_FLOAT_EQ(model->morphs[0]->weight, 0.3f);
    // The second motion does not name this morph, so the 0.8 left by the first controller must
    // survive; resetting unbound morphs to 0 would fail here.
    EXPECT_FLOAT_EQ(model->morphs[1]->weight, 0.8f);

    // A null model is accepted: it yields no bindings, and Update has nothing to write to.
    MotionController none(config, nullptr, &second);
    none.Update(0); // nothing bound, nothing done
    EXPECT_TRUE(none.boneBindings.Empty());
}

// Gene_light.pmx read as the run reads it, physics included.
class GeneMotion : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string modelPath = TestDataPath("gene/Gene_light.pmx");
        const std::string motionPath = TestDataPath("gene/motion/26_mortifying.vmd");
        if (!std::filesystem::exists(modelPath) || !std::filesystem::exists(motionPath))
            GTEST_SKIP() << "test data not present";
        config = DefaultConfig();
        world = std::make_shared<PhysicsWorld>();
        world->Create(config);
        model = std::make_shared<MMDModel>();
        // Ends with SetUp, so the log lines of loading do not reach the captures that the tests
        // open to count lines.
        LogCapture quiet;
        ASSERT_TRUE(ReadModelAt(*model, config, WidePath(modelPath), 1, world));
        ASSERT_TRUE(motion.Load(WidePath(motionPath)));
    }

    void TearDown() override
    {
        // GoogleTest runs TearDown after a skip in SetUp as well, and the skip comes before the
        // model is made, so the pointer can be null here.
        if (model)
            model->Clear();
        // The model was read with this world, so the fixture lets go of the model first.
        model.reset();
        world.reset();
    }

    XMLConfig config;
    std::shared_ptr<PhysicsWorld> world;
    std::shared_ptr<MMDModel> model;
    VMDMotion motion;
};

TEST_F(GeneMotion, EveryMotionBindsSomeCutNamesByPrefix)
{
    LogCapture log;
    MotionController controller(config, model.get(), &motion);
    EXPECT_TRUE(log.lines.empty()); // no "Not found" line
    EXPECT_EQ(controller.boneBindings.Count(), 222u);
    EXPECT_EQ(controller.morphBindings.Count(), 178u);
    // Names that filled their 15-byte field: most match a model name
    // exactly; the others bind to the first name they begin.
    u32 cutBones = 0, cutMorphs = 0;
    // Collects motion name and model name wherever the two differ, bones before morphs, in binding
    // order. The fixed positions checked below rely on that order.
    std::vector<std::pair<std::string, std::string>> byPrefix;
    for (const auto& b : controller.boneBindings) {
        // The flag is 0 or 1, so the sum counts the names that filled their field.
        cutBones += b.keys->fullLength;
        if (!b.keys->name.Equals(b.bone->nameJp))
            byPrefix.emplace_back(ToUtf8(b.keys->name.ToString()).CStr(), ToUtf8(b.bone->nameJp).CStr());
    }
    for (const auto& m : controller.morphBindings) {
        cutMorphs += m.keys->fullLength;
        if (!m.keys->name.Equals(m.morph->nameJp))
            byPrefix.emplace_back(ToUtf8(m.keys->name.ToString()).CStr(), ToUtf8(m.morph->nameJp).CStr());
    }
    EXPECT_EQ(cutBones, 10u);
    EXPECT_EQ(cutMorphs, 42u);
    ASSERT_EQ(byPrefix.size(), 28u);
    // The motion's name takes 15 bytes: five two-byte characters and five single-byte ones. The
    // model's name is one letter longer, and that letter was cut.
    EXPECT_EQ(byPrefix[0], (std::pair<std::string, std::string>{"前クローク2_1xc", "前クローク2_1xca"}));
    EXPECT_EQ(byPrefix[1], (std::pair<std::string, std::string>{"browOuterUpRigh", "browOuterUpRight"}));
    EXPECT_EQ(byPrefix[27], (std::pair<std::string, std::string>{"cheek_blush_geo", "cheek_blush_geo_C"}));
}

TEST_F(GeneMotion, TheToggleMotionNamesBonesAndMorphsGeneLacks)
{
    VMDMotion other;
    ASSERT_TRUE(other.Load(WidePath(TestDataPath("tiny/physics_toggle_test_yyb10th.vmd"))));
    LogCapture log;
    MotionController controller(config, model.get(), &other);
    u32 bones = 0, morphs = 0;
    for (const std::string& line : log.lines) {
        bones += line.rfind("MotionController: Not found bone. ", 0) == 0;
        morphs += line.rfind("MotionController: Not found morph. ", 0) == 0;
    }
    // A track either binds or leaves one log line, so the two counts add up to the tracks of the
    // motion. The third check rules out lines of another kind.
    EXPECT_EQ(controller.boneBindings.Count() + bones, other.boneMotions.Count());
    EXPECT_EQ(controller.morphBindings.Count() + morphs, other.morphMotions.Count());
    EXPECT_EQ(bones + morphs, log.lines.size());
    std::printf("toggle motion on Gene: %u of %u bone motions and %u of %u morph motions bind\n",
                controller.boneBindings.Count(), other.boneMotions.Count(), controller.morphBindings.Count(),
                other.morphMotions.Count());
}

TEST_F(GeneMotion, MorphWeightsMatchTheReferenceRuntime)
{
    std::ifstream table(TestDataPath("oracle/gene_26_mortifying_fk.tsv"));
    if (!table)
        GTEST_SKIP() << "reference poses not present";
    // frame -> morph name -> weight; a morph not listed at a frame is 0.
    std::map<f64, std::map<std::string, f64>> expected;
    std::string line;
    while (std::getline(table, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string frame, kind, name, value;
        std::getline(fields, frame, '\t');
        std::getline(fields, kind, '\t');
        // Creates the entry even when the line is no morph line. A frame without any morph line
        // then still takes part, with a weight of 0 expected for each morph.
        expected[std::stod(frame)];
        if (kind != "morph")
            continue;
        std::getline(fields, name, '\t');
        std::getline(fields, value, '\t');
        expected[std::stod(frame)][name] = std::stod(value);
    }
    ASSERT_EQ(expected.size(), 42u);
    LogCapture quiet;
    MotionController controller(config, model.get(), &motion);
    f64 largest = 0;
    // The map hands out its frames in rising order, whatever their order in the table.
    for (const auto& [frame, weights] : expected) {
        controller.Update(frame);
        u32 listed = 0;
        for (const auto& morph : model->morphs) {
            const std::string name(ToUtf8(morph->nameJp).CStr());
            const auto it = weights.find(name);
            const f64 want = it == weights.end() ? 0.0 : it->second;
            // The loop walks the model's morphs, so a name in the table that the model lacks would
            // go unnoticed. Comparing this count with the size of the frame's list after the loop
            // brings it to light.
            listed += it != weights.end();
            const f64 difference = std::fabs(morph->weight - want);
            largest = std::max(largest, difference);
            EXPECT_LT(difference, 1e-4) << "frame " << frame << " morph " << name;
        }
        EXPECT_EQ(listed, weights.size()) << "frame " << frame;
    }
    std::printf("largest morph weight difference from the reference: %.3g\n", largest);
}

} // namespace
} // namespace VELMORA
