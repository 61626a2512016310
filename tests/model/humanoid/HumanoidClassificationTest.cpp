/*
 * Checks which human type, side, finger and per-kind types ClassifyHumanoidBones gives to bones,
 * judged from their names and parent links. Small builders produce skeletons as name and parent
 * pairs, BuildModel turns such a list into an MMDModel, and the parameterized test classifies it
 * once and compares the listed bones and log line counts with a table row. A LogCapture has to be
 * alive before the classification runs, since the counts are taken from its lines. Separate tests
 * cover a chain that is not complete, a loop in the parents and the clearing of a single kind.
 */
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "model/humanoid/HumanoidClassification.h"
#include "model/records/MMDBone.h"
#include "model/records/MMDModel.h"
#include "support/ByteWriter.h"
#include "support/LogCapture.h"

namespace VELMORA {
namespace {

// A bone and the name of its parent (empty: under the root).
struct NamedBone {
    std::u16string name;
    std::u16string parent;
};
using Skeleton = std::vector<NamedBone>;

// Keeps the order of the parts, which matters twice: BuildModel looks for a parent among earlier
// bones only, and a bone's position becomes the index printed in the expected log lines.
Skeleton Join(std::initializer_list<Skeleton> parts)
{
    Skeleton all;
    for (const Skeleton& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// side + word + "１", "２", ... as a chain under `parent`.
Skeleton FingerChain(const std::u16string& side, const std::u16string& word, const std::u16string& parent,
                     int first, int last)
{
    // Indexed by the joint number itself, so first and last must stay within 0 to 3. The digits
    // are full-width; half-width ones are written out by hand in the table where a case needs
    // them.
    static const char16_t* const kDigits[] = {u"０", u"１", u"２", u"３"};
    Skeleton chain;
    std::u16string above = parent;
    // Each joint becomes the parent of the next. For 左, 親指, 1 to 2 under 左手首 this gives 左親指１ under
    // 左手首, then 左親指２ under 左親指１. If first is above last the chain is empty.
    for (int d = first; d <= last; ++d) {
        chain.push_back({side + word + kDigits[d], above});
        above = chain.back().name;
    }
    return chain;
}

struct HandOptions {
    bool thumb0 = false;                  // the thumb starts at joint 0
    std::u16string indexWord = u"人差指"; // spelling of the index finger
};

// The five chains all start at the wrist, so they are siblings. They add 2 + 4 * 3 = 14 bones, or
// 15 when the thumb starts at joint 0; a bone placed after the hand in a table row shifts its
// index accordingly.
Skeleton Fingers(const std::u16string& side, HandOptions options = {})
{
    const std::u16string wrist = side + u"手首";
    return Join({
        FingerChain(side, u"親指", wrist, options.thumb0 ? 0 : 1, 2),
        FingerChain(side, options.indexWord, wrist, 1, 3),
        FingerChain(side, u"中指", wrist, 1, 3),
        FingerChain(side, u"薬指", wrist, 1, 3),
        FingerChain(side, u"小指", wrist, 1, 3),
    });
}

struct ArmOptions {
    bool elbow = true;
    bool fingers = true;
    HandOptions hand;
};

ArmOptions WithoutElbow()
{
    ArmOptions o;
    o.elbow = false;
    return o;
}

ArmOptions WithoutFingers()
{
    ArmOptions o;
    o.fingers = false;
    return o;
}

ArmOptions WithThumb0()
{
    ArmOptions o;
    o.hand.thumb0 = true;
    return o;
}

ArmOptions WithIndexWord(const std::u16string& word)
{
    ArmOptions o;
    o.hand.indexWord = word;
    return o;
}

// 肩, 腕, ひじ, 手首 (and fingers) of one side under `torso`.
Skeleton Arm(const std::u16string& side, const std::u16string& torso, ArmOptions options = {})
{
    // The shoulder hangs from the given torso bone, so a caller can attach the arm to 上半身 or to a
    // lower torso bone such as 上半身2, which must come earlier in the joined skeleton.
    Skeleton arm = {{side + u"肩", torso}, {side + u"腕", side + u"肩"}};
    if (options.elbow)
        arm.push_back({side + u"ひじ", side + u"腕"});
    // The wrist takes the last bone so far as its parent: the elbow, or the upper arm when the
    // elbow is left out. The hierarchy stays connected either way, so only the missing elbow
    // breaks the chain.
    arm.push_back({side + u"手首", arm.back().name});
    if (options.fingers)
        arm = Join({arm, Fingers(side, options.hand)});
    return arm;
}

// The suffix goes on the four leg bones but not on 下半身, so chains with different suffixes, such as
// plain and D, become rivals under one hip master.
Skeleton LegChain(const std::u16string& suffix)
{
    const std::u16string s = suffix;
    return {{u"右足" + s, u"下半身"},
            {u"右ひざ" + s, u"右足" + s},
            {u"右足首" + s, u"右ひざ" + s},
            {u"右つま先" + s, u"右足首" + s}};
}

// A model whose file order is the skeleton's order; parents must come first.
std::unique_ptr<MMDModel> BuildModel(const Skeleton& skeleton)
{
    auto model = std::make_unique<MMDModel>();
    model->SetRootBone(std::make_shared<MMDBone>(model.get()));
    for (const NamedBone& entry : skeleton) {
        auto bone = std::make_shared<MMDBone>(model.get());
        // The count before the push is the position this bone will get, so index and place in
        // model->bones agree. The loop below relies on that when it stores earlier->index as the
        // file parent.
        bone->index = static_cast<i32>(model->bones.Count());
        bone->originalSortedBoneID = bone->index;
        bone->nameJp = StringW(entry.name.c_str());
        // The root is the parent until a named one is found. A parent name that is empty,
        // misspelled or listed later therefore leaves the bone under the root without an error.
        bone->parent = model->rootBone.get();
        bone->hasRootParent = 1;
        // There is no break, so if a name occurs more than once the latest earlier bone wins. File
        // parent, parent pointer and root flag change together, because the classification follows
        // both kinds of link.
        for (const auto& earlier : model->bones) {
            if (!entry.parent.empty() && earlier->nameJp.EqualsRange(StringW(entry.parent.c_str()))) {
                bone->originalParentBoneID = earlier->index;
                bone->parent = earlier.get();
                bone->hasRootParent = 0;
            }
        }
        model->bones.PushBack(bone);
    }
    // The evaluation order is the file order here; shuffled orders are tried in the tests of the
    // passes.
    model->sortedBones = model->bones;
    return model;
}

// Returns the first bone of that name, or null when there is none. The pointer belongs to the
// model and is valid only while the model lives.
const MMDBone* FindBone(const MMDModel& model, const std::u16string& name)
{
    for (const auto& bone : model.bones)
        if (bone->nameJp.EqualsRange(StringW(name.c_str())))
            return bone.get();
    return nullptr;
}

std::string Utf8(const std::u16string& s)
{
    return ByteWriter::Utf8(s);
}

// Types in the order body, arm, leg, hand, head.
using Types = std::array<i32, 5>;

// What one bone must hold after classification. Bones of the skeleton without such an entry are
// not checked, so a row lists just those that matter to it.
struct Expect {
    std::u16string name;
    i32 humanType;
    i32 side;
    i32 finger;
    Types types;
};

// The line must match a captured line in full, and the count is exact: 0 demands that the line is
// absent, 2 that it appears twice.
struct LogExpect {
    std::string line;
    size_t count;
};

struct Case {
    // Also becomes the name of the test instance, so it must be unique and made of letters and
    // digits.
    const char* label;
    Skeleton skeleton;
    u32 thumbOption;
    std::vector<Expect> expect;
    std::vector<LogExpect> logs;
};

// GoogleTest finds this by argument-dependent lookup and prints the label in failures instead of
// the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.label;
}

size_t CountLines(const LogCapture& log, const std::string& line)
{
    size_t n = 0;
    // The comparison adds 1 for a line equal in full and 0 otherwise.
    for (const std::string& l : log.lines)
        n += l == line;
    return n;
}

const Skeleton kTorso = {{u"上半身", u""}};

// A zero in the types means no role of that kind. One bone may hold several: 左手首 has {0, 5, 0, 1,
// 0}, the fifth step of the arm and the first of the hand. The finger numbers in the rows follow a
// pattern: 25 on the left or 40 on the right, plus 3 for each finger after the thumb, plus the
// hand type less 2. So 左小指２ is 25 + 12 + 1 = 38 and 右人差し指３ is 40 + 3 + 2 = 45.
std::vector<Case> Cases()
{
    // The number before a name in a log line is the bone's index, so adding or moving a bone in a
    // skeleton changes the expected lines. With the torso at 0, four arm bones at 1 to 4 and a
    // 15-bone hand at 5 to 19, the extra 左小指0 is bone 20. In the last row 右肩左 carries both side
    // words: it is expected with the right shoulder's type 13 but with side 0.
    return {
        {"UsualArm",
         Join({kTorso, Arm(u"左", u"上半身")}),
         1,
         {
             {u"上半身", 8, 0, 0, {2, 1, 0, 0, 0}},
             {u"左肩", 12, 1, 0, {0, 2, 0, 0, 0}},
             {u"左腕", 14, 1, 0, {0, 3, 0, 0, 0}},
             {u"左ひじ", 16, 1, 0, {0, 4, 0, 0, 0}},
             {u"左手首", 18, 1, 0, {0, 5, 0, 1, 0}},
             {u"左親指１", 26, 1, 1, {0, 0, 0, 3, 0}},
             {u"左人差指１", 28, 1, 2, {0, 0, 0, 2, 0}},
             {u"左人差指３", 30, 1, 2, {0, 0, 0, 4, 0}},
             {u"左小指２", 38, 1, 5, {0, 0, 0, 3, 0}},
         },
         {
             {"BodyBone(Torso) 0:上半身", 1},
             {"ArmBone(Torso) 0:上半身", 1},
             {"ArmBone(Shoulder) 1:左肩", 1},
             {"ArmBone(Arm) 2:左腕", 1},
             {"ArmBone(Elbow) 3:左ひじ", 1},
             {"ArmBone(Wrist) 4:左手首", 1},
             {"HandBone(Wrist) 4:左手首", 1},
             {"HandBone(Finger) 5:左親指１", 1},
             {"Level1 Passed 1 - 上半身", 1},
             {"Level1 Passed 2 - 左肩", 1},
             {"Level1 Passed 3 - 左腕", 1},
             {"Level1 Passed 4 - 左ひじ", 1},
             {"Level1 Passed 5 - 左手首", 1},
             {"Level1 Passed 1 - 左手首", 1},
         }},
        // The wrist loses its hand role but keeps its side: still the left hand.
        {"ArmWithoutFingers",
         Join({kTorso, Arm(u"左", u"上半身", WithoutFingers())}),
         1,
         {
             {u"左肩", 12, 1, 0, {0, 2, 0, 0, 0}},
             {u"左手首", 18, 1, 0, {0, 5, 0, 0, 0}},
         },
         {
             {"HandBone(Wrist) 4:左手首", 1},
             {"Level1 Passed 5 - 左手首", 1},
             {"Level1 Passed 1 - 左手首", 0},
         }},
        {"LowestTorsoStartsTheArm",
         Join({kTorso, {{u"上半身2", u"上半身"}}, Arm(u"左", u"上半身2")}),
         1,
         {
             {u"上半身", 8, 0, 0, {2, 0, 0, 0, 0}},
             {u"上半身2", 9, 0, 0, {3, 1, 0, 0, 0}},
             {u"左肩", 12, 1, 0, {0, 2, 0, 0, 0}},
         },
         {
             {"BodyBone(Torso2) 1:上半身2", 1},
             {"ArmBone(Torso) 1:上半身2", 1},
         }},
        // Without 左ひじ the left arm has no chain; the torso keeps its arm
        // role through the right arm, the left wrist its hand role.
        {"ArmWithoutElbow",
         Join({kTorso, Arm(u"左", u"上半身", WithoutElbow()), Arm(u"右", u"上半身")}),
         1,
         {
             {u"上半身", 8, 0, 0, {2, 1, 0, 0, 0}},
             {u"左肩", 0, 0, 0, {0, 0, 0, 0, 0}},
             {u"左腕", 0, 0, 0, {0, 0, 0, 0, 0}},
             {u"左手首", 0, 1, 0, {0, 0, 0, 1, 0}},
             {u"右肩", 13, 2, 0, {0, 2, 0, 0, 0}},
             {u"右手首", 19, 2, 0, {0, 5, 0, 1, 0}},
         },
         {
             {"Level1 Passed 2 - 左肩", 0},
             {"Level1 Passed 5 - 左手首", 0},
             {"Level1 Passed 1 - 左手首", 1},
         }},
        {"LegChain",
         {{u"下半身", u""},
          {u"左足", u"下半身"},
          {u"左ひざ", u"左足"},
          {u"左足首", u"左ひざ"},
          {u"左つま先", u"左足首"}},
         1,
         {
             {u"下半身", 1, 0, 0, {1, 0, 1, 0, 0}},
             {u"左足", 2, 1, 0, {0, 0, 2, 0, 0}},
             {u"左ひざ", 4, 1, 0, {0, 0, 3, 0, 0}},
             {u"左足首", 6, 1, 0, {0, 0, 4, 0, 0}},
             {u"左つま先", 20, 1, 0, {0, 0, 5, 0, 0}},
         },
         {
             {"BodyBone(HipMaster) 0:下半身", 1},
             {"LegBone(HipMaster) 0:下半身", 1},
             {"LegBone(Hip) 1:左足", 1},
             {"LegBone(Knee) 2:左ひざ", 1},
             {"LegBone(Foot) 3:左足首", 1},
             {"LegBone(Toes) 4:左つま先", 1},
         }},
        // A limb found by prefix loses to the exact one of the same side.
        {"IKAndDBones",
         Join({{{u"下半身", u""}},
               LegChain(u""),
               LegChain(u"D"),
               {{u"右足ＩＫ", u""}, {u"右つま先ＩＫ", u"右足ＩＫ"}, {u"右足IK", u""}}}),
         1,
         {
             {u"右足", 3, 2, 0, {0, 0, 2, 0, 0}},
             {u"右つま先", 21, 2, 0, {0, 0, 5, 0, 0}},
             {u"右足D", 0, 0, 0, {0, 0, 0, 0, 0}},
             {u"右足首D", 0, 0, 0, {0, 0, 0, 0, 0}},
             {u"右足ＩＫ", 0, 0, 0, {0, 0, 0, 0, 0}},
             {u"右つま先ＩＫ", 0, 0, 0, {0, 0, 0, 0, 0}},
             {u"右足IK", 0, 0, 0, {0, 0, 0, 0, 0}},
         },
         {
             {"LegBone(Hip) 5:右足D", 1},
             {"LegBone(Foot) 7:右足首D", 1},
             {"RemoveHierarchy 2 - 右足D", 1},
             {"LegBone(Hip) 9:右足ＩＫ", 0},
             {"LegBone(Toes) 10:右つま先ＩＫ", 0},
             {"LegBone(Hip) 11:右足IK", 0},
         }},
        {"PrefixLegAlone",
         Join({{{u"下半身", u""}}, LegChain(u"D")}),
         1,
         {
             {u"右足D", 3, 2, 0, {0, 0, 2, 0, 0}},
             {u"右ひざD", 5, 2, 0, {0, 0, 3, 0, 0}},
             {u"右足首D", 7, 2, 0, {0, 0, 4, 0, 0}},
             {u"右つま先D", 21, 2, 0, {0, 0, 5, 0, 0}},
         },
         {{"RemoveHierarchy 2 - 右足D", 0}}},
        // Thumb option set: joint 0 is left to the export names.
        {"ThumbOptionSet",
         Join({kTorso, Arm(u"左", u"上半身", WithThumb0()), {{u"左小指0", u"左手首"}}}),
         1,
         {
             {u"左親指０", 0, 0, 0, {0, 0, 0, 0, 0}},
             {u"左親指１", 26, 1, 1, {0, 0, 0, 3, 0}},
             {u"左親指２", 27, 1, 1, {0, 0, 0, 4, 0}},
             {u"左小指0", 0, 0, 0, {0, 0, 0, 0, 0}},
         },
         {
             {"!HandBone(Finger) 5:左親指０", 2},
             {"!HandBone(Finger) 20:左小指0", 2},
             {"Level1 Passed 3 - 左親指１", 1},
         }},
        {"ThumbOptionClear",
         Join({kTorso, Arm(u"左", u"上半身", WithThumb0()), {{u"左小指0", u"左手首"}}}),
         0,
         {
             {u"左親指０", 25, 1, 1, {0, 0, 0, 2, 0}},
             {u"左親指１", 26, 1, 1, {0, 0, 0, 3, 0}},
             {u"左親指２", 27, 1, 1, {0, 0, 0, 4, 0}},
             {u"左小指0", 0, 0, 0, {0, 0, 0, 0, 0}},
         },
         {
             {"HandBone(Finger) 5:左親指０", 1},
             {"!HandBone(Finger) 5:左親指０", 0},
             {"!HandBone(Finger) 20:左小指0", 2},
         }},
        // A finger name must start with its side word.
        {"Fingers",
         Join({kTorso, Arm(u"右", u"上半身", WithIndexWord(u"人差し指")), {{u"人差指1", u"右手首"}}}),
         1,
         {
             {u"右人差し指３", 45, 2, 2, {0, 0, 0, 4, 0}},
             {u"右中指１", 46, 2, 3, {0, 0, 0, 2, 0}},
             {u"右小指３", 54, 2, 5, {0, 0, 0, 4, 0}},
             {u"人差指1", 0, 0, 0, {0, 0, 0, 0, 0}},
         },
         {}},
        {"NeckAndEyes",
         Join({kTorso,
               {{u"首", u"上半身"},
                {u"頭", u"首"},
                {u"右目", u"頭"},
                {u"左目", u"頭"},
                {u"顎", u"頭"},
                {u"右肩左", u"上半身"},
                {u"右腕", u"右肩左"},
                {u"右ひじ", u"右腕"},
                {u"右手首", u"右ひじ"}}}),
         1,
         {
             {u"首", 10, 0, 0, {4, 0, 0, 0, 1}},
             {u"頭", 11, 0, 0, {0, 0, 0, 0, 2}},
             {u"右目", 23, 2, 0, {0, 0, 0, 0, 3}},
             {u"左目", 22, 1, 0, {0, 0, 0, 0, 3}},
             {u"顎", 24, 0, 0, {0, 0, 0, 0, 0}},
             {u"右肩左", 13, 0, 0, {0, 2, 0, 0, 0}},
         },
         {
             {"BodyBone(Neck) 1:首", 1},
             {"HeadBone(Neck) 1:首", 1},
             {"HeadBone(Head) 2:頭", 1},
             {"HeadBone(Eye) 3:右目", 1},
             {"ArmBone(Shoulder) 6:右肩左", 1},
         }},
    };
}

class HumanoidCases : public testing::TestWithParam<Case> {};

TEST_P(HumanoidCases, ClassifiesEachBone)
{
    const Case& c = GetParam();
    auto model = BuildModel(c.skeleton);
    // Made after the model is built, so only lines from the classification are counted.
    LogCapture log;
    ClassifyHumanoidBones(*model, c.thumbOption);

    for (const Expect& e : c.expect) {
        SCOPED_TRACE(Utf8(e.name));
        const MMDBone* bone = FindBone(*model, e.name);
        // Fatal, because the checks below dereference the bone; a misspelled name in the table
        // ends the test here.
        ASSERT_NE(bone, nullptr);
        EXPECT_EQ(bone->humanType, e.humanType);
        EXPECT_EQ(bone->side, e.side);
        EXPECT_EQ(bone->finger, e.finger);
        // The order must be that of Types, or the table would be compared with the wrong kinds.
        const Types types = {bone->bodyBoneType, bone->armBoneType, bone->legBoneType, bone->handBoneType,
                             bone->headBoneType};
        EXPECT_EQ(types, e.types);
    }
    for (const LogExpect& l : c.logs)
        EXPECT_EQ(CountLines(log, l.line), l.count) << l.line;
}

// The generated test names come from the labels, so one case can be picked with a filter instead
// of by its position in the table.
INSTANTIATE_TEST_SUITE_P(Humanoid, HumanoidCases, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.label); });

// The right leg is complete but found by prefix, while 左足 has the exact name and no knee below it.
// The prefix chain stays, with match mode 1, and the lone exact bone ends without a leg type and
// without a side.
TEST(Humanoid, AnExactBoneWithoutItsChainLosesItsSide)
{
    auto model = BuildModel(Join({{{u"下半身", u""}}, LegChain(u"D"), {{u"左足", u"下半身"}}}));
    LogCapture log;
    ClassifyHumanoidBones(*model, 1);
    EXPECT_EQ(FindBone(*model, u"右足D")->legMatchMode, 1);
    EXPECT_EQ(FindBone(*model, u"左足")->legBoneType, 0);
    EXPECT_EQ(FindBone(*model, u"左足")->side, 0);
}

TEST(Humanoid, ALoopInTheParentsEnds)
{
    // Both walks (parent pointers and file parents) meet the loop.
    auto model = BuildModel({{u"上半身", u""}, {u"左肩", u"上半身"}, {u"左腕", u"左肩"}, {u"左ひじ", u"左腕"}});
    // The bones are taken by position: 1 is the shoulder and 3 the elbow. Making the elbow the
    // shoulder's parent closes the ring 1, 3, 2, 1 and cuts it off from the torso.
    MMDBone& shoulder = *model->bones[1];
    MMDBone& elbow = *model->bones[3];
    shoulder.parent = &elbow;
    shoulder.originalParentBoneID = elbow.index;
    LogCapture log;
    ClassifyHumanoidBones(*model, 1);
    // Reaching this line already shows that the walks end. No arm chain can be complete without a
    // path to the torso, so even the torso loses its arm role.
    for (const auto& bone : model->bones)
        EXPECT_EQ(bone->armBoneType, 0);
}

// The order of the two clears is the point. After the hand is cleared the arm type is still set,
// so side stays 1 while finger drops to 0; clearing the arm then leaves no kind that needs the
// side, and it becomes 0 as well.
TEST(Humanoid, ClearingOneKindKeepsTheSideOfAnother)
{
    MMDModel model;
    MMDBone bone(&model);
    bone.armBoneType = 5;
    bone.handBoneType = 2;
    bone.side = 1;
    bone.finger = 3;
    ClearHumanKind(bone, HumanKind::kHand);
    EXPECT_EQ(bone.side, 1);
    EXPECT_EQ(bone.finger, 0);
    ClearHumanKind(bone, HumanKind::kArm);
    EXPECT_EQ(bone.side, 0);
}

} // namespace
} // namespace VELMORA
