/*
 * Checks how VMDMotion turns the bytes of a .vmd file into keys grouped by bone or morph name and
 * sorted by frame, and how it fails on short or wrong bytes. The tests on real files skip when the
 * test data is not there. The parse tests take bytes from a VmdBuilder, sometimes cut or extend
 * them, and pass them to ParseBytes. A LogCapture made before the parse collects the log, so a
 * test can demand one exact message or silence.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <set>

#include "motion/MotionTestSupport.h"

namespace VELMORA {
namespace {

// Lets tests compare floats by their bits: == takes -0.0f and 0.0f for equal, and a NaN never
// equals itself.
u32 FloatBits(f32 v)
{
    u32 bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

f32 FromBits(u32 bits)
{
    f32 v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// Gives the first motion whose name matches, or null. fullLength is not compared, so of two
// motions that differ only in that flag the earlier one is returned. The pointer leads into the
// motion's own array.
const VMDBoneMotion* FindBoneMotion(const VMDMotion& motion, const std::u16string& name)
{
    for (const VMDBoneMotion& m : motion.boneMotions)
        if (m.name.Equals(StringW(name.c_str())))
            return &m;
    return nullptr;
}

TEST(VMDMotionFiles, ReadEverySectionOfTheRealMotions)
{
    const struct {
        const char* path;
        u32 boneMotions, boneKeys, morphMotions, morphKeys, maxFrame, showIKFrames, ikStates;
    } cases[] = {
        {"gene/motion/02_laugh.vmd", 222, 548, 178, 393, 300, 1, 6},
        {"gene/motion/26_mortifying.vmd", 222, 1043, 178, 406, 300, 1, 6},
        {"gene/motion/stand.vmd", 222, 470, 178, 184, 120, 1, 6},
        {"tiny/physics_toggle_test_yyb10th.vmd", 439, 454, 100, 100, 100, 1, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string path = TestDataPath(c.path);
        // GTEST_SKIP returns from the whole test, so the first absent file also ends the cases
        // after it.
        if (!std::filesystem::exists(path))
            GTEST_SKIP() << "test data not present";
        VMDMotion motion;
        ASSERT_TRUE(motion.Load(WidePath(path)));
        EXPECT_EQ(Units(motion.path), Units(WidePath(path)));
        u32 boneKeys = 0, morphKeys = 0, largest = 0;
        for (const VMDBoneMotion& m : motion.boneMotions) {
            boneKeys += m.keys.Count();
            EXPECT_EQ(m.recordCount, m.keys.Count());
            for (u32 i = 0; i < m.keys.Count(); ++i) {
                largest = std::max(largest, m.keys[i].frame);
                // The first key has no predecessor, and i - 1 would wrap at 0. Equal neighbours
                // pass, since the frames only must not fall.
                if (i > 0) {
                    EXPECT_LE(m.keys[i - 1].frame, m.keys[i].frame);
                }
            }
        }
        for (const VMDMorphMotion& m : motion.morphMotions) {
            morphKeys += m.keys.Count();
            for (u32 i = 0; i < m.keys.Count(); ++i) {
                largest = std::max(largest, m.keys[i].frame);
                if (i > 0) {
                    EXPECT_LE(m.keys[i - 1].frame, m.keys[i].frame);
                }
            }
        }
        EXPECT_EQ(motion.boneMotions.Count(), c.boneMotions);
        EXPECT_EQ(boneKeys, c.boneKeys);
        EXPECT_EQ(motion.morphMotions.Count(), c.morphMotions);
        EXPECT_EQ(morphKeys, c.morphKeys);
        EXPECT_EQ(motion.maxFrame, c.maxFrame);
        EXPECT_EQ(largest, c.maxFrame);
        EXPECT_EQ(motion.cameraKeys.Count(), 0u);
        EXPECT_EQ(motion.lightKeys.Count(), 0u);
        EXPECT_EQ(motion.selfShadowKeys.Count(), 0u);
        ASSERT_EQ(motion.showIKFrames.Count(), c.showIKFrames);
        EXPECT_EQ(motion.showIKFrames[0].states.Count(), c.ikStates);
    }
}

TEST(VMDMotionFiles, KeysOfOneBoneComeOutSortedWithTheirSwitches)
{
    const std::string path = TestDataPath("gene/motion/26_mortifying.vmd");
    if (!std::filesystem::exists(path))
        GTEST_SKIP() << "test data not present";
    VMDMotion motion;
    ASSERT_TRUE(motion.Load(WidePath(path)));
    // The file holds this bone's keys at 0, 60, 5, 40, 45, 30, 20, 70, 80.
    const VMDBoneMotion* head = FindBoneMotion(motion, u"頭先");
    ASSERT_NE(head, nullptr);
    std::vector<u32> frames;
    for (const VMDBoneKeyFrame& key : head->keys)
        frames.push_back(key.frame);
    EXPECT_EQ(frames, (std::vector<u32>{0, 5, 20, 30, 40, 45, 60, 70, 80}));
    // The switches of the six IK chains, all on at frame 0.
    const VMDShowIKFrame& ik = motion.showIKFrames[0];
    EXPECT_EQ(ik.frame, 0u);
    EXPECT_EQ(ik.show, 1);
    EXPECT_EQ(Units(ik.states[1].name.ToString()), u"左足ＩＫ");
    for (const VMDIKState& state : ik.states) {
        EXPECT_EQ(state.enabled, 1);
        EXPECT_EQ(state.fullLength, 0);
    }
}

TEST(VMDMotionFiles, PhysicsOffKeysOfTheToggleMotion)
{
    const std::string path = TestDataPath("tiny/physics_toggle_test_yyb10th.vmd");
    if (!std::filesystem::exists(path))
        GTEST_SKIP() << "test data not present";
    VMDMotion motion;
    ASSERT_TRUE(motion.Load(WidePath(path)));
    // physicsOff is 0 or 1, so the sum is the number of marked keys.
    u32 marked = 0;
    for (const VMDBoneMotion& m : motion.boneMotions)
        for (const VMDBoneKeyFrame& k : m.keys)
            marked += k.physicsOff;
    EXPECT_EQ(marked, 9u);
}

TEST(VMDMotionLoad, AFileThatCannotBeOpenedOrReadFails)
{
    VMDMotion motion;
    EXPECT_FALSE(motion.Load(WidePath("/nonexistent-velmora/missing.vmd")));
    EXPECT_EQ(motion.maxFrame, 0u);
    // A directory: POSIX systems can open one for reading, but the read then fails, which is the
    // second way for Load to fail.
    EXPECT_FALSE(motion.Load(WidePath("/")));
    EXPECT_TRUE(motion.boneMotions.Empty());
}

TEST(VMDMotionParse, SectionsThatEndTheFile)
{
    VmdBuilder empty;
    empty.optionalSections = 0;
    std::vector<u8> bytes = empty.Build();
    // 50 bytes of header, then the bone and morph counts, 4 bytes each and both 0.
    ASSERT_EQ(bytes.size(), 58u);
    {
        LogCapture log;
        VMDMotion motion;
        EXPECT_TRUE(ParseBytes(motion, bytes));
        EXPECT_EQ(motion.maxFrame, 0u);
        EXPECT_TRUE(log.lines.empty());
    }
    // Each tail breaks off inside a later count. Nine bytes, for example, give the camera count 0,
    // the light count 0 and one byte of the self-shadow count, so the message names that third
    // count.
    const struct {
        std::vector<u8> tail;
        const char* message;
    } cases[] = {
        {{0, 0}, "VMDMotion::Parse(): Read() failed. numTotalCameraKeyFrame"},
        {{0, 0, 0, 0, 0}, "VMDMotion::Parse(): Read() failed. numTotalLightKeyFrame"},
        {{0, 0, 0, 0, 0, 0, 0, 0, 1}, "VMDMotion::Parse(): Read() failed. numTotalSelfShadowKeyFrame"},
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7, 7}, "VMDMotion::Parse(): Read() failed. numTotalShowIKKeyFrame"},
    };
    for (const auto& c : cases) {
        std::vector<u8> file = bytes;
        file.insert(file.end(), c.tail.begin(), c.tail.end());
        LogCapture log;
        VMDMotion motion;
        EXPECT_FALSE(ParseBytes(motion, file));
        EXPECT_EQ(log.lines, std::vector<std::string>{c.message});
    }
    // Bytes after the show-IK section are ignored.
    VmdBuilder full;
    std::vector<u8> file = full.Build();
    file.push_back(0xAB);
    VMDMotion motion;
    EXPECT_TRUE(ParseBytes(motion, file));
}

TEST(VMDMotionParse, HeaderAndRequiredSections)
{
    VmdBuilder builder;
    builder.bones.push_back({kSjisCenter, 3});
    const std::vector<u8> full = builder.Build();
    // At 49 bytes the header itself is short, which fails without a message. 54 + 111 holds the
    // bone count and its one whole record, yet the absent morph count is an error, unlike an
    // absent camera section. 54 + 110 lacks the last byte of the record.
    const struct {
        std::vector<u8> bytes;
        std::vector<std::string> log;
    } cases[] = {
        {std::vector<u8>(full.begin(), full.begin() + 49), {}},
        {std::vector<u8>(full.begin(), full.begin() + 50), {"VMDMotion::Parse(): Read() failed. numTotalBoneKeyFrame"}},
        {std::vector<u8>(full.begin(), full.begin() + 54 + 111),
         {"VMDMotion::Parse(): Read() failed. numTotalMorphKeyFrame"}},
        {std::vector<u8>(full.begin(), full.begin() + 54 + 110),
         {"VMDMotion::Parse(): ReadLock() failed. numTotalBoneKeyFrame 1"}},
    };
    for (const auto& c : cases) {
        LogCapture log;
        VMDMotion motion;
        // Set beforehand to show that a failed parse still clears the path the motion held.
        motion.path = StringW(u"kept?");
        EXPECT_FALSE(ParseBytes(motion, c.bytes));
        EXPECT_EQ(log.lines, c.log);
        EXPECT_TRUE(motion.path.Empty());
        EXPECT_TRUE(motion.boneMotions.Empty());
    }
    // The first signature has one character more than the accepted one and the second differs in
    // its last digit, so a matching start is not enough.
    for (const std::string signature : {"Vocaloid Motion Data 00020", "Vocaloid Motion Data 0001", ""}) {
        VmdBuilder wrong;
        wrong.signature = signature;
        LogCapture log;
        VMDMotion motion;
        EXPECT_FALSE(ParseBytes(motion, wrong.Build()));
        EXPECT_EQ(log.lines, std::vector<std::string>{"VMDMotion::Parse(): Don't supported sign."});
    }
    // The signature is compared up to its NUL: what follows it is not read.
    VmdBuilder trailing;
    // The NUL is appended as a char, because a string made from a single literal would end at it.
    trailing.signature = std::string("Vocaloid Motion Data 0002") + '\0' + "xyz";
    VMDMotion motion;
    EXPECT_TRUE(ParseBytes(motion, trailing.Build()));
}

TEST(VMDMotionParse, NamesOfFifteenBytes)
{
    // 14 bytes of text and a lead byte in the last position: the lead byte
    // is dropped, and the flag tells the two fields apart.
    const std::string fourteen = "\x82\xa0\x82\xa2\x82\xa4\x82\xa6\x82\xa8\x82\xa9\x82\xab"; // あいうえおかき
    VmdBuilder builder;
    // Records 1 and 3 fill the 15 bytes and record 2 leaves one free. The first motion therefore
    // gets two keys and the second gets one, though both names decode to the same seven
    // characters.
    builder.bones.push_back({fourteen + "\x82", 1});
    builder.bones.push_back({fourteen, 2});
    builder.bones.push_back({fourteen + "\x82", 3});
    builder.morphs.push_back({fourteen + "\x82", 4, 0.5f});
    builder.morphs.push_back({fourteen, 5, 0.25f});
    VMDMotion motion;
    ASSERT_TRUE(ParseBytes(motion, builder.Build()));
    ASSERT_EQ(motion.boneMotions.Count(), 2u);
    EXPECT_EQ(Units(motion.boneMotions[0].name.ToString()), u"あいうえおかき");
    EXPECT_EQ(motion.boneMotions[0].fullLength, 1);
    EXPECT_EQ(motion.boneMotions[0].keys.Count(), 2u);
    EXPECT_EQ(Units(motion.boneMotions[1].name.ToString()), u"あいうえおかき");
    EXPECT_EQ(motion.boneMotions[1].fullLength, 0);
    ASSERT_EQ(motion.morphMotions.Count(), 2u);
    EXPECT_EQ(motion.morphMotions[0].fullLength, 1);
    EXPECT_EQ(motion.morphMotions[1].fullLength, 0);

    // Fourteen letters and a lone lead byte: the text length is 14, but NameFillsField still gives
    // 1, as all 15 raw bytes are in use.
    const u8 field[15] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 0x82};
    EXPECT_EQ(GetSjisMotionNameLength(field), 14u);
    EXPECT_EQ(Units(ConvertSjisMotionName(field)), u"abcdefghijklmn");
    const u8 empty[15] = {};
    EXPECT_TRUE(ConvertSjisMotionName(empty).Empty());
    EXPECT_EQ(NameFillsField(empty, 15), 0);
    EXPECT_EQ(NameFillsField(field, 15), 1);
}

TEST(VMDMotionParse, KeysAreSortedAndMaxFrameIsTheLargest)
{
    VmdBuilder builder;
    // Each position repeats its frame number, which shows that the sort moves whole keys: after it
    // the key at frame 10 still holds 10.
    for (u32 frame : {30u, 10u, 20u}) {
        VmdBuilder::BoneKey key{kSjisCenter, frame};
        key.position[0] = static_cast<f32>(frame);
        builder.bones.push_back(key);
    }
    // The largest frame, 45, is in a morph key and comes before a smaller one, so maxFrame can
    // follow neither the bones alone nor the last record read.
    builder.morphs.push_back({"a", 45, 1.0f});
    builder.morphs.push_back({"a", 5, 0.0f});
    builder.bones.push_back({"b", 4});
    VMDMotion motion;
    ASSERT_TRUE(ParseBytes(motion, builder.Build()));
    ASSERT_EQ(motion.boneMotions.Count(), 2u);
    const VMDBoneMotion& center = motion.boneMotions[0];
    ASSERT_EQ(center.keys.Count(), 3u);
    EXPECT_EQ(center.keys[0].frame, 10u);
    EXPECT_EQ(center.keys[1].frame, 20u);
    EXPECT_EQ(center.keys[2].frame, 30u);
    EXPECT_EQ(center.keys[0].position[0], 10.0f);
    EXPECT_EQ(motion.morphMotions[0].keys[0].frame, 5u);
    EXPECT_EQ(motion.maxFrame, 45u);
}

// For bone keys the order of two steps matters. A value that is not finite becomes 0 first; then z
// of the position and x and y of the rotation change sign, unless they are zero. So 3 becomes -3,
// while a NaN gives +0 and not -0. Camera and self-shadow distances are negated even at 0.
TEST(VMDMotionParse, ValuesAreGuardedAndMirrored)
{
    VmdBuilder builder;
    VmdBuilder::BoneKey key{"b", 0};
    key.position = {1, 2, 0};
    key.rotation = {0.1f, 0.2f, 0.3f, FromBits(0x7F800000)};
    builder.bones.push_back(key);
    VmdBuilder::BoneKey second{"b", 1};
    second.position = {1, 2, 3};
    second.rotation = {FromBits(0xFF800001), -0.0f, 0.3f, 0.9f};
    builder.bones.push_back(second);
    // 0x7F000000 is 2 to the power 127, huge but finite, so it comes through bit for bit.
    builder.morphs.push_back({"m", 0, FromBits(0x7F000000)}); // weights are not guarded
    VmdBuilder::CameraKey camera;
    camera.distance = 0;
    camera.position = {1, 2, 3};
    camera.rotation = {1, -1, 0.5f};
    camera.viewAngle = 45;
    camera.perspective = 7;
    builder.cameras.push_back(camera);
    builder.lights.push_back({2, {0.1f, 0.2f, 0.3f}, {1, 2, 3}});
    builder.selfShadows.push_back({3, 2, 0.0f});
    VMDMotion motion;
    ASSERT_TRUE(ParseBytes(motion, builder.Build()));
    const VMDBoneKeyFrame& a = motion.boneMotions[0].keys[0];
    EXPECT_EQ(FloatBits(a.position[2]), FloatBits(0.0f)); // stays +0
    EXPECT_EQ(a.rotation[0], -0.1f);
    EXPECT_EQ(a.rotation[1], -0.2f);
    EXPECT_EQ(a.rotation[2], 0.3f);
    EXPECT_EQ(a.rotation[3], 0.0f); // infinity read as 0
    const VMDBoneKeyFrame& b = motion.boneMotions[0].keys[1];
    EXPECT_EQ(b.position[2], -3.0f);
    EXPECT_EQ(FloatBits(b.rotation[0]), FloatBits(0.0f)); // NaN read as 0, then kept
    EXPECT_EQ(FloatBits(b.rotation[1]), FloatBits(-0.0f)); // a zero keeps its sign
    EXPECT_EQ(FloatBits(motion.morphMotions[0].keys[0].weight), 0x7F000000u);

    ASSERT_EQ(motion.cameraKeys.Count(), 1u);
    const VMDCameraKeyFrame& c = motion.cameraKeys[0];
    EXPECT_EQ(FloatBits(c.distance), FloatBits(-0.0f)); // always negated
    EXPECT_EQ(c.position[2], -3.0f);
    // Camera angles go from radians to degrees, 1 becoming 57.29578 in size, and x and y change
    // sign while z keeps its own.
    EXPECT_FLOAT_EQ(c.rotation[0], -57.29578f);
    EXPECT_FLOAT_EQ(c.rotation[1], 57.29578f);
    EXPECT_FLOAT_EQ(c.rotation[2], 0.5f * 57.29578f);
    EXPECT_EQ(c.viewAngle, 45.0f);
    EXPECT_EQ(c.perspective, 1);
    EXPECT_EQ(c.linearMask, 0x3Fu); // all-zero curve bytes are straight lines
    ASSERT_EQ(motion.lightKeys.Count(), 1u);
    EXPECT_EQ(motion.lightKeys[0].direction[2], -3.0f);
    EXPECT_EQ(motion.lightKeys[0].colour[1], 0.2f);
    ASSERT_EQ(motion.selfShadowKeys.Count(), 1u);
    EXPECT_EQ(motion.selfShadowKeys[0].mode, 2u);
    EXPECT_EQ(FloatBits(motion.selfShadowKeys[0].distance), FloatBits(-0.0f));
    EXPECT_EQ(motion.maxFrame, 1u); // camera, light and shadow frames do not count
}

// A weight that is not a finite number would reach every vertex of the morph
// and .anim.bytes: it reads as 0, with one warning per motion.
TEST(VMDMotionParse, MorphWeightsThatAreNotFiniteReadAsZero)
{
    VmdBuilder builder;
    builder.morphs.push_back({"m", 0, FromBits(0x7FC00000)}); // NaN
    builder.morphs.push_back({"m", 1, FromBits(0x7F800000)}); // +infinity
    builder.morphs.push_back({"n", 2, FromBits(0xFF800000)}); // -infinity
    builder.morphs.push_back({"n", 3, 2.5f});
    // The second round parses the same bytes into a new motion and must warn again, with the count
    // back at 3 and not at 6.
    for (int motionNumber = 0; motionNumber < 2; ++motionNumber) {
        LogCapture log;
        VMDMotion motion;
        ASSERT_TRUE(ParseBytes(motion, builder.Build()));
        ASSERT_EQ(motion.morphMotions.Count(), 2u);
        EXPECT_EQ(FloatBits(motion.morphMotions[0].keys[0].weight), FloatBits(0.0f));
        EXPECT_EQ(FloatBits(motion.morphMotions[0].keys[1].weight), FloatBits(0.0f));
        EXPECT_EQ(FloatBits(motion.morphMotions[1].keys[0].weight), FloatBits(0.0f));
        EXPECT_EQ(motion.morphMotions[1].keys[1].weight, 2.5f);
        EXPECT_EQ(log.lines, std::vector<std::string>{
                                 "VMDMotion::Parse(): Warning: 3 morph weights are not finite numbers; read as 0."});
    }
}

TEST(VMDMotionParse, PhysicsOffMarkIsAlsoACurve)
{
    VmdBuilder builder;
    VmdBuilder::BoneKey key{"b", 0};
    // The mark overwrites x1 of the Z curve and x1 of the rotation curve. linearMask has one bit
    // per curve, X, Y, Z and rotation from the lowest up, so only X and Y remain: 1 + 2 = 3.
    VmdBuilder::MarkPhysicsOff(key);
    builder.bones.push_back(key);
    VmdBuilder::BoneKey half{"b", 1};
    // Index 2 is x1 of Z. The mark needs 0x0F at index 3 as well, so this key does not count as
    // marked.
    half.curves[2] = 0x63; // only one of the two bytes
    builder.bones.push_back(half);
    VMDMotion motion;
    ASSERT_TRUE(ParseBytes(motion, builder.Build()));
    const VMDBoneKeyFrame& a = motion.boneMotions[0].keys[0];
    EXPECT_EQ(a.physicsOff, 1);
    // x1 of the Z curve is 0x63 while its y1 stays 20: no longer a line.
    EXPECT_EQ(a.linearMask, 0x3u);
    EXPECT_EQ(a.tableSize, 65u);
    EXPECT_EQ(motion.boneMotions[0].keys[1].physicsOff, 0);
}

TEST(VMDMotionParse, CurvesUnderThePhysicsSwitchComeFromTheirCopies)
{
    // Straight X and Y curves, an eased Z curve and a straight rotation,
    // written with the shifted copies in rows 1 to 3; the physics switch
    // (on: 0, 0; off: 0x63, 0x0F) overwrites x1 of Z and rotation in row 0.
    const std::array<u8, 16> curves{20, 20, 64, 20, 20, 20, 0, 20, 107, 107, 64, 107, 107, 107, 127, 107};
    struct Case {
        std::array<u8, 2> switchBytes;
        u8 physicsOff;
    };
    for (const Case& c : {Case{{0, 0}, 0}, Case{{0x63, 0x0F}, 1}}) {
        VmdBuilder builder;
        VmdBuilder::BoneKey key{"b", 0};
        // The 16 bytes hold x1 for X, Y, Z and rotation, then y1, x2 and y2 in the same order.
        // Indexes 2, 6, 10 and 14 give Z the points (64, 0) and (64, 127), as passed to
        // MakeCurveTable below.
        key.curves = curves;
        // With the copies present, x1 of Z reads as 64 and x1 of rotation as 20 whatever the
        // switch holds, so both cases expect the same curves.
        key.shiftedRows = true;
        key.switchBytes = c.switchBytes;
        builder.bones.push_back(key);
        VMDMotion motion;
        ASSERT_TRUE(ParseBytes(motion, builder.Build()));
        const VMDBoneKeyFrame& k = motion.boneMotions[0].keys[0];
        EXPECT_EQ(k.physicsOff, c.physicsOff);
        // Binary 1011: X, Y and rotation are lines and Z is not. Without the copies, the mark also
        // costs rotation its bit.
        EXPECT_EQ(k.linearMask, 0xBu);
        const VMDCurveTable eased = MakeCurveTable(64, 0, 64, 127);
        for (u32 e = 0; e < 65; ++e)
            EXPECT_EQ(k.tables[2].Entry(e), eased.Entry(e)) << e;
    }
}

TEST(VMDMotionParse, ShowIKFramesAndTheirSwitches)
{
    VmdBuilder builder;
    // The later frame is added first, so the parse must sort. The 20 characters fill the name
    // field and leave no NUL, so the length must stop at 20.
    builder.showIK.push_back({20, 0, {{kSjisLeftFootIK, 0}, {std::string(20, 'x'), 1}}});
    builder.showIK.push_back({0, 1, {}});
    VMDMotion motion;
    ASSERT_TRUE(ParseBytes(motion, builder.Build()));
    ASSERT_EQ(motion.showIKFrames.Count(), 2u);
    EXPECT_EQ(motion.showIKFrames[0].frame, 0u);
    EXPECT_TRUE(motion.showIKFrames[0].states.Empty());
    const VMDShowIKFrame& f = motion.showIKFrames[1];
    EXPECT_EQ(f.show, 0);
    ASSERT_EQ(f.states.Count(), 2u);
    EXPECT_EQ(Units(f.states[0].name.ToString()), u"左足ＩＫ");
    EXPECT_EQ(f.states[0].fullLength, 0);
    EXPECT_EQ(f.states[0].enabled, 0);
    EXPECT_EQ(f.states[1].name.length, 20u);
    EXPECT_EQ(f.states[1].fullLength, 1);
    EXPECT_EQ(f.states[1].enabled, 1);
}

// A small motion with a record in every section.
std::vector<u8> EverySection()
{
    // The sizes in the truncation test rest on these counts, two bone records and one in each
    // other section, and must change with them.
    VmdBuilder builder;
    builder.bones.push_back({kSjisCenter, 0});
    builder.bones.push_back({kSjisCenter, 5});
    builder.morphs.push_back({"m", 2, 1.0f});
    builder.cameras.push_back({});
    builder.lights.push_back({});
    builder.selfShadows.push_back({});
    builder.showIK.push_back({0, 1, {{kSjisLeftFootIK, 0}}});
    return builder.Build();
}

TEST(VMDMotionHostile, EveryTruncationFailsWithOneMessageOrEndsAtASection)
{
    const std::vector<u8> full = EverySection();
    // Where a prefix ends right after a section, the file is whole.
    const std::set<size_t> sectionEnds = {
        50 + 4 + 2 * 111 + 4 + 23,                         // after the morphs
        50 + 4 + 2 * 111 + 4 + 23 + 4 + 61,                // after the camera
        50 + 4 + 2 * 111 + 4 + 23 + 4 + 61 + 4 + 28,       // after the light
        50 + 4 + 2 * 111 + 4 + 23 + 4 + 61 + 4 + 28 + 4 + 9, // after the self shadow
    };
    // The ends are 303, 368, 400 and 413 bytes. The end of the bones, 276, is not among them,
    // since the morph count must follow. The full size is left out here and parsed after the loop.
    for (size_t length = 0; length < full.size(); ++length) {
        SCOPED_TRACE(length);
        LogCapture log;
        VMDMotion motion;
        const bool ok = ParseBytes(motion, std::vector<u8>(full.begin(), full.begin() + length));
        EXPECT_EQ(ok, sectionEnds.count(length) == 1);
        // Below 50 bytes the header is incomplete, which fails without a log line; from 50 on, a
        // failure logs exactly one.
        if (ok || length < 50) {
            EXPECT_TRUE(log.lines.empty());
            continue;
        }
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_EQ(log.lines[0].rfind("VMDMotion::Parse(): ", 0), 0u);
        // A late failure leaves nothing from the earlier sections: a cut at 305 bytes, inside the
        // camera count, gives no bone motions although every bone record was whole.
        EXPECT_TRUE(motion.boneMotions.Empty());
        EXPECT_EQ(motion.maxFrame, 0u);
    }
    VMDMotion whole;
    EXPECT_TRUE(ParseBytes(whole, full));
}

TEST(VMDMotionHostile, CountsBeyondTheBytesFailAtOnce)
{
    VmdBuilder base;
    base.optionalSections = 0;
    const std::vector<u8> header = base.Build(); // header, bone count 0, morph count 0
    // Keeps the start of the header, then appends the words low byte first and the single bytes.
    // keep is 50 to replace the bone count, 54 for the morph count and 58 to go on with the camera
    // count.
    auto withTail = [&](size_t keep, std::vector<u32> words, std::vector<u8> bytes = {}) {
        std::vector<u8> file(header.begin(), header.begin() + keep);
        for (u32 w : words)
            for (int b = 0; b < 4; ++b)
                file.push_back(static_cast<u8>(w >> (8 * b)));
        file.insert(file.end(), bytes.begin(), bytes.end());
        return file;
    };
    // Messages show counts as signed, so 4000000000 prints as 4000000000 - 4294967296 =
    // -294967296. The size can also pass 32 bits: 186737709 morphs of 23 bytes make 4294967307,
    // which is 11 in a u32. Show-IK frames vary in length, so a huge count fails only at the first
    // frame that is short.
    const struct {
        std::vector<u8> file;
        const char* message;
    } cases[] = {
        {withTail(50, {0xFFFFFFFFu}), "VMDMotion::Parse(): ReadLock() failed. numTotalBoneKeyFrame -1"},
        {withTail(50, {0x80000000u}), "VMDMotion::Parse(): ReadLock() failed. numTotalBoneKeyFrame -2147483648"},
        {withTail(50, {38695912u}), "VMDMotion::Parse(): ReadLock() failed. numTotalBoneKeyFrame 38695912"},
        {withTail(54, {186737709u}), "VMDMotion::Parse(): ReadLock() failed. numTotalMorphKeyFrame 186737709"},
        {withTail(58, {70409299u}), "VMDMotion::Parse(): ReadLock() failed. numTotalCameraKeyFrame 70409299"},
        {withTail(58, {0, 4000000000u}), "VMDMotion::Parse(): ReadLock() failed. numTotalLightKeyFrame -294967296"},
        {withTail(58, {0, 0, 0x7FFFFFFFu, 1}),
         "VMDMotion::Parse(): ReadLock() failed. numTotalSelfShadowKeyFrame 2147483647"},
        {withTail(58, {0, 0, 0, 4000000000u}), "VMDMotion::Parse(): Read() failed. showIKFrame 0"},
        {withTail(58, {0, 0, 0, 4000000000u, 7}, {1, 0, 0, 0, 0}), "VMDMotion::Parse(): Read() failed. showIKFrame 1"},
        {withTail(58, {0, 0, 0, 1, 0}, {1, 0xFF, 0xFF, 0xFF, 0xEE}),
         "VMDMotion::Parse(): ReadLock() failed. ikCount -285212673"},
        {withTail(58, {0, 0, 0, 2, 0}, {1, 1, 0, 0, 0, 'a', 0}), "VMDMotion::Parse(): ReadLock() failed. ikCount 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        LogCapture log;
        VMDMotion motion;
        EXPECT_FALSE(ParseBytes(motion, c.file));
        EXPECT_EQ(log.lines, std::vector<std::string>{c.message});
        // A claim of 4000000000 frames must not turn into that many entries; no case here holds
        // more than one whole frame.
        EXPECT_TRUE(motion.showIKFrames.Count() <= 1);
    }
}

TEST(VMDMotionHostile, AFrameAtTheTopOfTheRangeDoesNotWrap)
{
    VmdBuilder builder;
    VmdBuilder::BoneKey first{"b", 0};
    VmdBuilder::BoneKey last{"b", 0xFFFFFFFFu};
    last.position = {10, 0, 0};
    // The later key goes in first, so the sort has work to do, and it must compare unsigned: as a
    // signed number 0xFFFFFFFF is -1 and would stay in front.
    builder.bones = {last, first};
    builder.morphs.push_back({"m", 0xFFFFFFFFu, 1.0f});
    builder.morphs.push_back({"m", 0, 0.0f});
    VMDMotion motion;
    ASSERT_TRUE(ParseBytes(motion, builder.Build()));
    EXPECT_EQ(motion.maxFrame, 0xFFFFFFFFu);
    VMDBoneSample sample;
    // Half of 4294967295 lies midway between position 0 and position 10. The frame is a double
    // because a float, with 24 significant bits, would round it to 2147483648.
    ASSERT_TRUE(motion.boneMotions[0].Evaluate(2147483647.5, sample));
    EXPECT_NEAR(sample.position[0], 5.0f, 1e-5);
    ASSERT_TRUE(motion.boneMotions[0].Evaluate(4294967295.0, sample));
    EXPECT_EQ(sample.position[0], 10.0f);
    f32 weight = 0;
    // One frame before the last key the weight is 1 - 1/4294967295, well within the tolerance
    // around 1.
    ASSERT_TRUE(motion.morphMotions[0].Evaluate(4294967294.0, weight));
    EXPECT_NEAR(weight, 1.0f, 1e-6);
}

} // namespace
} // namespace VELMORA
