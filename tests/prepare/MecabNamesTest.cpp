/*
 * Checks how Japanese bone, morph and material names become export names when a reading library is
 * loaded at run time, and what they become when it is absent or gives unusable text. A
 * MecabSession loads one of several test libraries and counts the calls, their inputs and the
 * texts released, while LibraryModel supplies two names of each kind and runs the three
 * preparation passes over them. Results are compared with UTF-8 text, the library's input with
 * Shift-JIS bytes. A log capture has to be opened before the step whose messages a test counts.
 */
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

#include "foundation/TextConvert.h"
#include "model/records/MMDBone.h"
#include "model/records/MMDMaterial.h"
#include "model/records/MMDModel.h"
#include "model/records/MMDMorph.h"
#include "prepare/ExportNames.h"
#include "prepare/MecabNames.h"
#include "prepare/NamesTestSupport.h"
#include "support/ByteWriter.h"
#include "support/LogCapture.h"

namespace VELMORA {
namespace {

std::string Utf8(const char16_t* text)
{
    return ByteWriter::Utf8(text);
}

// The bytes the library is expected to receive, for comparison with the session's recorded inputs.
std::string Sjis(const char16_t* text)
{
    return Text(ToShiftJis(StringW(text)));
}

// Counts lines, not occurrences: a line that holds the text twice adds one.
size_t CountContaining(const LogCapture& log, const std::string& part)
{
    size_t n = 0;
    for (const std::string& line : log.lines)
        n += line.find(part) != std::string::npos;
    return n;
}

// Two bones, two morphs and two materials whose names the table library
// does not know, so every reading is the library's fallback or answer.
class LibraryModel {
public:
    LibraryModel()
    {
        // Morph renaming is switched on explicitly; the bone and material settings stay as
        // DefaultConfig gives them.
        config.globalSettings.morphRenameFlag = 1;
        for (const char16_t* name : {u"肩", u"頭"}) {
            auto bone = std::make_shared<MMDBone>(&model);
            // Taken before the bone is appended, so the two bones get indices 0 and 1, equal to
            // their places in the list.
            bone->index = static_cast<i32>(model.bones.Count());
            bone->originalSortedBoneID = bone->index;
            bone->nameJp = StringW(name);
            model.bones.PushBack(bone);
            auto morph = std::make_shared<MMDMorph>(&model);
            morph->nameJp = StringW(name);
            model.morphs.PushBack(morph);
            auto material = std::make_shared<MMDMaterial>(&model);
            material->nameJp = StringW(name);
            model.materials.PushBack(material);
        }
        // Done after the loop so that both bones are in it, in the same order as their indices.
        model.sortedBones = model.bones;
    }

    // Each kind of name is prepared exactly once, so with a library loaded the two names of three
    // kinds give six readings.
    void PrepareAll()
    {
        PrepareMorphNames(model, config);
        PrepareMaterialNames(model, config);
        PrepareBoneNames(model, config);
    }

    std::string Bone(u32 i) const { return Text(model.bones[i]->translatedName); }
    std::string Morph(u32 i) const { return Text(model.morphs[i]->translatedName); }
    std::string Material(u32 i) const { return Text(model.materials[i]->translatedName); }

    MMDModel model;
    // Default member initialisers run before the constructor's body, so the morph flag set there
    // is not overwritten.
    XMLConfig config = DefaultConfig();
};

TEST(MecabNames, TheLibraryReadsTheShiftJisFormOfEachName)
{
    MecabSession mecab(VELMORA_MECAB_TABLE);
    ASSERT_TRUE(mecab.loaded);
    NameReading reading{"bone"};
    EXPECT_EQ(Text(ReadName(StringW(u"右腕"), reading)), "migiude");
    // An ASSERT, because looking at input 0 makes sense only if a call was recorded.
    ASSERT_EQ(mecab.Calls(), 1);
    EXPECT_EQ(mecab.Input(0), Sjis(u"右腕"));
    EXPECT_EQ(mecab.Releases(), 1);
    EXPECT_EQ(mecab.Outstanding(), 0);
}

TEST(MecabNames, ReadingsBecomeExportNames)
{
    MecabSession mecab(VELMORA_MECAB_TABLE);
    ASSERT_TRUE(mecab.loaded);
    XMLConfig config = DefaultConfig();
    config.globalSettings.morphRenameFlag = 1;
    AddRenames(config.renameList, {{u"左", "Left"}});

    // Not covered by the list: the whole name, IK marker included, is read.
    EXPECT_EQ(Text(RomanizeBoneName(StringW(u"左足ＩＫ"), config)), "IK_hidariashi_ik");
    // The list entry for the first character covers only part of this name and is not applied. The
    // library receives the name whole, with its full-width letters unchanged.
    EXPECT_EQ(mecab.Input(0), Sjis(u"左足ＩＫ"));
    // Covered by the list: the library is not asked.
    EXPECT_EQ(Text(RomanizeBoneName(StringW(u"左"), config)), "joint_Left");
    // Still the one call from the first name, which shows that the listed name was resolved
    // without the library.
    EXPECT_EQ(mecab.Calls(), 1);
    EXPECT_EQ(Text(RomanizeMorphName(StringW(u"あ"), config)), "Aaa");
    EXPECT_EQ(mecab.Releases(), mecab.Calls());
}

// Prepares the same material twice, with the flag at its default and then at zero. The leading
// "0." is present both times, so only the part after it depends on the flag.
TEST(MecabNames, MaterialsUseTheLibraryOnlyWithTheirRenameFlag)
{
    MecabSession mecab(VELMORA_MECAB_TABLE);
    ASSERT_TRUE(mecab.loaded);
    MMDModel model;
    auto material = std::make_shared<MMDMaterial>(&model);
    material->nameJp = StringW(u"体");
    model.materials.PushBack(material);
    XMLConfig config = DefaultConfig();

    PrepareMaterialNames(model, config);
    EXPECT_EQ(Text(material->materialName), "0.karada");
    config.globalSettings.materialRenameFlag = 0;
    PrepareMaterialNames(model, config);
    EXPECT_EQ(Text(material->materialName), "0." + Utf8(u"体"));
    // The second pass made no call: with the flag off the library is not asked at all, rather than
    // asked and ignored.
    EXPECT_EQ(mecab.Calls(), 1);
}

// No session is opened here. Names keep their text in UTF-8, bones still get their prefix, and
// there is no warning about readings because none was attempted.
TEST(MecabNames, WithoutTheLibraryNamesAreUtf8)
{
    LogCapture log;
    LibraryModel names;
    names.PrepareAll();
    EXPECT_EQ(names.Bone(0), "joint_" + Utf8(u"肩"));
    EXPECT_EQ(names.Morph(1), Utf8(u"頭"));
    EXPECT_EQ(names.Material(0), Utf8(u"肩"));
    EXPECT_EQ(CountContaining(log, "no usable reading"), 0u);
}

// Readings that would break the writers fall back to UTF-8, with one warning
// per kind of name; every text the library handed out is released.
struct FaultyLibrary {
    // Also serves as the test name, so it has to be unique and made of letters and digits.
    const char* label;
    const char* path;
    bool answers; // returns a text (to be released) rather than NULL
};

// Googletest finds this by argument-dependent lookup and prints the label instead of the raw bytes
// of the struct.
void PrintTo(const FaultyLibrary& c, std::ostream* os)
{
    *os << c.label;
}

class FaultyLibraries : public testing::TestWithParam<FaultyLibrary> {};

TEST_P(FaultyLibraries, FallBackToUtf8)
{
    MecabSession mecab(GetParam().path);
    ASSERT_TRUE(mecab.loaded);
    // Opened after the library has loaded, so only messages from preparing the names are counted.
    LogCapture log;
    LibraryModel names;
    names.PrepareAll();

    EXPECT_EQ(names.Bone(0), "joint_" + Utf8(u"肩"));
    EXPECT_EQ(names.Bone(1), "joint_" + Utf8(u"頭"));
    EXPECT_EQ(names.Morph(0), Utf8(u"肩"));
    EXPECT_EQ(names.Material(1), Utf8(u"頭"));
    // Six unusable readings give three warnings: the second name of each kind falls back silently.
    EXPECT_EQ(CountContaining(log, "no usable reading"), 3u);
    for (const char* kind : {"the bone name", "the morph name", "the material name"})
        EXPECT_EQ(CountContaining(log, kind), 1u) << kind;

    // Two names of three kinds. An unusable answer does not stop the library from being asked for
    // the next name.
    EXPECT_EQ(mecab.Calls(), 6);
    // A NULL answer leaves nothing to release; any other text must be given back even when it is
    // rejected.
    EXPECT_EQ(mecab.Releases(), GetParam().answers ? 6 : 0);
    EXPECT_EQ(mecab.Outstanding(), 0);
}

INSTANTIATE_TEST_SUITE_P(MecabNames, FaultyLibraries,
                         testing::Values(FaultyLibrary{"ReturnsNull", VELMORA_MECAB_NULL, false},
                                         FaultyLibrary{"ControlCharacters", VELMORA_MECAB_CONTROL, true},
                                         FaultyLibrary{"InvalidUtf8", VELMORA_MECAB_INVALID_UTF8, true},
                                         FaultyLibrary{"Empty", VELMORA_MECAB_EMPTY, true},
                                         // Unknown names come back as their Shift-JIS bytes.
                                         FaultyLibrary{"EchoesShiftJis", VELMORA_MECAB_TABLE, true}),
                         [](const testing::TestParamInfo<FaultyLibrary>& info) {
                             return std::string(info.param.label);
                         });

// Bone and morph names keep markup characters as they are. The material name has angle brackets,
// double quotes and the slash replaced by underscores, while the ampersand, the apostrophe and the
// equals sign stay.
TEST(MecabNames, MarkupIsKeptForTheWritersToEscape)
{
    MecabSession mecab(VELMORA_MECAB_MARKUP);
    ASSERT_TRUE(mecab.loaded);
    LibraryModel names;
    names.PrepareAll();
    const std::string reading = "<b a=\"1\">&amp;'x'</b>";
    EXPECT_EQ(names.Bone(0), "joint_" + reading);
    EXPECT_EQ(names.Morph(0), reading);
    EXPECT_EQ(names.Material(0), "_b a=_1__&amp;'x'__b_");
    EXPECT_EQ(mecab.Outstanding(), 0);
}

TEST(MecabNames, ALibraryMissingAnEntryPointIsNotUsed)
{
    for (const auto& [path, missing] : {std::pair{VELMORA_MECAB_NO_FREE, "mecab_free"},
                                        std::pair{VELMORA_MECAB_NO_SPARSE, "mecab_sparse"}}) {
        // Opened before the session, because the message naming the absent function is written
        // while the library loads.
        LogCapture log;
        MecabSession mecab(path);
        EXPECT_FALSE(mecab.loaded);
        EXPECT_FALSE(IsMecabLoaded());
        EXPECT_EQ(CountContaining(log, missing), 1u) << missing;
        LibraryModel names;
        names.PrepareAll();
        EXPECT_EQ(names.Bone(0), "joint_" + Utf8(u"肩"));
        // A library that was turned down behaves like none at all, so no reading is attempted and
        // none is reported as unusable.
        EXPECT_EQ(CountContaining(log, "no usable reading"), 0u);
    }
}

TEST(MecabNames, UsableReadings)
{
    // A usable reading is not empty, is well-formed UTF-8 and contains no control character. Being
    // well formed is not enough: the C1 control is a valid sequence and is still refused.
    struct {
        std::string bytes;
        bool usable;
    } cases[] = {
        {"migiude", true},
        {Utf8(u"右腕 Ω"), true},
        {"\xf0\x9f\x98\x80", true}, // a four-byte sequence
        {"", false},
        {"a\tb", false},
        {"a\x7f", false},
        {"\xc2\x85", false},         // C1 control
        {"\xc0\xaf", false},         // overlong
        {"\xed\xa0\x80", false},     // surrogate
        {"\xe6\x97", false},         // truncated
        {"\xf4\x90\x80\x80", false}, // above U+10FFFF
        {"\x89\x45\x98\x72", false}, // Shift-JIS
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsUsableReading(StringA(c.bytes.c_str())), c.usable) << c.bytes;
}

} // namespace
} // namespace VELMORA
