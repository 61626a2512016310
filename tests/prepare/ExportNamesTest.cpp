/*
 * Checks the names under which bones, morphs, skeleton nodes and materials are exported. Apart
 * from the material names, each result depends on an XMLConfig, so the tests take the default one,
 * set flags and rename entries, and compare the result as UTF-8 text. Bones and morphs read
 * separate rename lists with separate flags. Node names are then built from an already translated
 * name by adding prefixes.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "model/records/MMDBone.h"
#include "model/records/MMDModel.h"
#include "prepare/ExportNames.h"
#include "prepare/NamesTestSupport.h"
#include "support/ByteWriter.h"

namespace VELMORA {
namespace {

using Pairs = std::vector<std::pair<const char16_t*, const char*>>;

// The label also becomes part of the test's name, so it has to be unique and made of letters and
// digits, as GoogleTest requires. The order of renames is part of the case.
struct BoneNameCase {
    const char* label;
    const char16_t* name;
    Pairs renames;
    i32 prefixFlag;
    // At 0 the name is returned as it is, without a prefix even when prefixFlag is 1.
    i32 renameFlag;
    std::string expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// BoneNameCase; without it a failure would print the raw bytes of the case.
void PrintTo(const BoneNameCase& c, std::ostream* os)
{
    *os << c.label;
}

std::string Utf8(const char16_t* text)
{
    return ByteWriter::Utf8(text);
}

std::vector<BoneNameCase> BoneNameCases()
{
    // With the prefix flag set, the IK marker is cut out and "IK_" put in front. The rest is
    // covered from its start by the first entry in list order that fits: 左足 gives Left, then Leg.
    // If a piece has no entry, the whole original name is used, marker included. With the flag
    // clear the marker stays and is renamed like other text. "Char" replaces an empty name, but
    // not one that was just the marker.
    const Pairs leftLeg = {{u"左", "Left"}, {u"足", "Leg"}};
    return {
        {"WideIK", u"左足ＩＫ", leftLeg, 1, 1, "IK_LeftLeg"},
        {"AsciiIK", u"左足IK", leftLeg, 1, 1, "IK_LeftLeg"},
        // The full-width marker is looked for first, wherever the ASCII one is.
        {"WideIKFirst", u"左IK足ＩＫ", {{u"左", "L"}, {u"IK", "I"}, {u"足", "F"}}, 1, 1, "IK_LIF"},
        {"PartlyCoveredReadsTheWholeName", u"左足ＩＫ", {{u"左", "Left"}}, 1, 1, "IK_" + Utf8(u"左足ＩＫ")},
        {"EntryOnlyInsideTheName", u"右左", {{u"左", "Left"}}, 1, 1, "joint_" + Utf8(u"右左")},
        {"NoMarkerGivesJoint", u"左足", leftLeg, 1, 1, "joint_LeftLeg"},
        {"PrefixFlagClear", u"左足", leftLeg, 0, 1, "LeftLeg"},
        {"PrefixFlagClearKeepsTheMarker", u"左足IK", {{u"左", "L"}, {u"足", "F"}, {u"IK", "Ik"}}, 0, 1, "LFIk"},
        {"PrefixFlagClearFallback", u"右", leftLeg, 0, 1, Utf8(u"右")},
        {"OnlyTheMarker", u"ＩＫ", {}, 1, 1, "IK_"},
        {"EmptyWithPrefix", u"", {}, 1, 1, "joint_Char"},
        {"EmptyWithoutPrefix", u"", {}, 0, 1, "Char"},
        {"EmptyRenameOff", u"", {}, 1, 0, ""},
        {"RenameOff", u"左足ＩＫ", leftLeg, 1, 0, Utf8(u"左足ＩＫ")},
        {"FirstEntryInListOrder", u"左足", {{u"左", "L"}, {u"左足", "X"}, {u"足", "F"}}, 0, 1, "LF"},
        {"LongerEntryListedFirst", u"左足", {{u"左足", "X"}, {u"左", "L"}}, 0, 1, "X"},
        {"EmptyFromNeverMatches", u"左足", {{u"", "Z"}, {u"左", "L"}, {u"足", "F"}}, 0, 1, "LF"},
    };
}

class RomanizedBoneNames : public testing::TestWithParam<BoneNameCase> {};

TEST_P(RomanizedBoneNames, Romanizes)
{
    const BoneNameCase& c = GetParam();
    XMLConfig config = DefaultConfig();
    config.globalSettings.prefixBoneRenameFlag = c.prefixFlag;
    config.globalSettings.boneRenameFlag = c.renameFlag;
    for (const auto& [from, to] : c.renames)
        AddRenames(config.renameList, {{from, to}});
    EXPECT_EQ(Text(RomanizeBoneName(StringW(c.name), config)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(ExportNames, RomanizedBoneNames, testing::ValuesIn(BoneNameCases()),
                         [](const testing::TestParamInfo<BoneNameCase>& info) { return std::string(info.param.label); });

TEST(ExportNames, BoneNamesIgnoreTheMorphList)
{
    XMLConfig config = DefaultConfig();
    AddRenames(config.morphRenameList, {{u"左", "Left"}});
    EXPECT_EQ(Text(RomanizeBoneName(StringW(u"左"), config)), "joint_" + Utf8(u"左"));
}

TEST(ExportNames, MorphNames)
{
    XMLConfig config = DefaultConfig();
    config.globalSettings.morphRenameFlag = 1;
    AddRenames(config.morphRenameList, {{u"笑", "smile"}, {u"目", "eye"}});
    AddRenames(config.renameList, {{u"あ", "A"}});

    // The pieces are joined before the first letter is raised, so smile and eye give Smileeye. あ
    // has an entry in the bone list alone, which morphs do not read, and 笑あ falls back as a whole
    // because one piece is uncovered.
    struct {
        const char16_t* name;
        std::string expected;
    } cases[] = {
        {u"笑目", "Smileeye"},
        {u"目", "Eye"},
        {u"あ", Utf8(u"あ")}, // no entry, no library: the UTF-8 bytes
        {u"笑あ", Utf8(u"笑あ")},
        {u"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Text(RomanizeMorphName(StringW(c.name), config)), c.expected) << c.expected;

    config.globalSettings.morphRenameFlag = 0;
    EXPECT_EQ(Text(RomanizeMorphName(StringW(u"笑"), config)), Utf8(u"笑"));
}

TEST(ExportNames, MorphNamesCapitalizeOnlyALowerCaseAsciiLetter)
{
    XMLConfig config = DefaultConfig();
    config.globalSettings.morphRenameFlag = 1;
    // The brace directly follows z in ASCII, so it tests the upper end of the letter range.
    AddRenames(config.morphRenameList, {{u"a", "zed"}, {u"b", "9x"}, {u"c", "Up"}, {u"d", "{x"}});
    EXPECT_EQ(Text(RomanizeMorphName(StringW(u"a"), config)), "Zed");
    EXPECT_EQ(Text(RomanizeMorphName(StringW(u"b"), config)), "9x");
    EXPECT_EQ(Text(RomanizeMorphName(StringW(u"c"), config)), "Up");
    EXPECT_EQ(Text(RomanizeMorphName(StringW(u"d"), config)), "{x");
}

TEST(ExportNames, NodeNames)
{
    // The number comes first and the "!" after it. The "!" marks a bone that no vertex is weighted
    // to, so with 5 weighted vertices it is left out even though its flag is set.
    struct {
        i32 nullFlag;
        i32 numberFlag;
        u32 weighted;
        const char* translated;
        const char* expected;
    } cases[] = {
        {1, 1, 0, "Root", "12.!Root"},
        {1, 1, 5, "Root", "12.Root"},
        {1, 0, 0, "Root", "!Root"},
        {0, 1, 0, "Root", "12.Root"},
        {0, 0, 0, "Root", "Root"},
        {1, 1, 0, "", "12.!"},
    };
    MMDModel model;
    for (const auto& c : cases) {
        XMLConfig config = DefaultConfig();
        config.globalSettings.prefixNullBoneNameFlag = c.nullFlag;
        config.globalSettings.prefixBoneNoNameFlag = c.numberFlag;
        MMDBone bone(&model);
        bone.exportBoneID = 12;
        bone.weightedVertexCount = c.weighted;
        bone.translatedName = StringA(c.translated);
        FinalizeBoneNodeName(bone, config);
        EXPECT_EQ(Text(bone.skeletonName), c.expected);
        // The prefixes go into skeletonName; the translated name has to stay as it was.
        EXPECT_EQ(Text(bone.translatedName), c.translated);
    }
}

TEST(ExportNames, EscapeMaterialName)
{
    // A dot is replaced at the very end of the name alone: "x.." becomes "x._" and the dot in
    // 肌.png stays. Each other replaced character becomes one underscore, so the length is kept.
    struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"Body/Skin.", "Body_Skin_"},
        {"a\tb\\c:d*e?f\"g<h>i|j", "a_b_c_d_e_f_g_h_i_j"},
        {"x..", "x._"},
        {Utf8(u"肌.png"), Utf8(u"肌.png")},
        {".", "_"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Text(EscapeMaterialName(StringA(c.in.c_str()))), c.out) << c.in;
}

TEST(ExportNames, JointPrefixFollowsTheBonePrefixFlag)
{
    XMLConfig config = DefaultConfig();
    EXPECT_EQ(Text(AddJointPrefix(config, StringA("LeftThumb0M"))), "joint_LeftThumb0M");
    config.globalSettings.prefixBoneRenameFlag = 0;
    EXPECT_EQ(Text(AddJointPrefix(config, StringA("LeftThumb0M"))), "LeftThumb0M");
}

} // namespace
} // namespace VELMORA
