/*
 * Checks the names and numbers that morphs, materials and bones carry into the export. Each
 * fixture holds a model and a default configuration; a test fills the model from short rows, runs
 * one of the Prepare functions and reads the results back as UTF-8. Several tests change a setting
 * and run the same function again on the same model, which works because names are made anew from
 * the source names. One morph test loads an analysis library through MecabSession, so that
 * readings take part in the naming.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "model/records/MMDBone.h"
#include "model/records/MMDMaterial.h"
#include "model/records/MMDModel.h"
#include "model/records/MMDMorph.h"
#include "model/records/MMDTexture.h"
#include "prepare/ExportNames.h"
#include "prepare/NamesTestSupport.h"
#include "support/ByteWriter.h"
#include "support/LogCapture.h"

namespace VELMORA {
namespace {

std::string Utf8(const char16_t* text)
{
    // Exported names are UTF-8 while source names are UTF-16, so the expected text is converted
    // from the spelling that went in.
    return ByteWriter::Utf8(text);
}

// ---- Morphs ----

struct MorphRow {
    const char16_t* name;
    u32 type;
    // How many vertices the morph moves; the targets are numbered from 0. A vertex morph with 0
    // targets does not become a blend shape.
    u32 targets;
    u8 isBase;
    // Matters together with isBase: a base skin is left out of the blend shapes and the numbering
    // only if it matches the model.
    u8 baseMatchesModel;
};

class MorphNames : public testing::Test {
protected:
    void Build(std::initializer_list<MorphRow> rows)
    {
        for (const MorphRow& s : rows) {
            auto morph = std::make_shared<MMDMorph>(&model);
            morph->nameJp = StringW(s.name);
            morph->morphType = s.type;
            for (u32 i = 0; i < s.targets; ++i)
                morph->targetIndices.PushBack(static_cast<i32>(i));
            morph->isBase = s.isBase;
            morph->baseMatchesModel = s.baseMatchesModel;
            // A marker that PrepareMorphNames overwrites for blend shapes, so finding it
            // afterwards means that the morph was passed over.
            morph->blendShapeName = StringA("kept");
            model.morphs.PushBack(morph);
        }
    }
    std::string Shape(u32 i) const { return Text(model.morphs[i]->blendShapeName); }

    MMDModel model;
    XMLConfig config = DefaultConfig();
};

TEST_F(MorphNames, TheMatchingBaseSkinShiftsTheNumbersAfterIt)
{
    // A morph's number is its place in the list less the matching base before it. The bone morph
    // and the empty morph give no shape but still use up their numbers 1 and 2, so the unnamed
    // morph at place 4 gets 3.
    Build({{u"base", 1, 4, 1, 1},
           {u"あ", 1, 2, 0, 0},
           {u"bone", 2, 1, 0, 0},
           {u"empty", 1, 0, 0, 0},
           {u"", 1, 1, 0, 0}});
    PrepareMorphNames(model, config);
    EXPECT_EQ(Shape(0), "kept");
    EXPECT_EQ(Shape(1), Utf8(u"あ"));
    EXPECT_EQ(Shape(2), "kept");
    EXPECT_EQ(Shape(3), "kept");
    EXPECT_EQ(Shape(4), "3"); // unnamed: its number

    // The prefix is put before a name. An unnamed morph is already called by its number and does
    // not become "3.3". The bone morph gets a translated name although it has no shape.
    config.globalSettings.prefixMorphNoNameFlag = 1;
    PrepareMorphNames(model, config);
    EXPECT_EQ(Shape(1), "0." + Utf8(u"あ"));
    EXPECT_EQ(Shape(4), "3");
    EXPECT_EQ(Text(model.morphs[2]->translatedName), "bone");
}

TEST_F(MorphNames, ABaseThatDoesNotMatchTheModelIsAnOrdinaryMorph)
{
    // The base at place 0 does not match, so it is numbered like the rest. The matching one at
    // place 2 drops out, and c at place 3 moves down to number 2.
    Build({{u"base", 1, 4, 1, 0}, {u"a", 1, 2, 0, 0}, {u"b", 1, 2, 1, 1}, {u"c", 1, 2, 0, 0}});
    config.globalSettings.prefixMorphNoNameFlag = 1;
    PrepareMorphNames(model, config);
    EXPECT_EQ(Shape(0), "0.base");
    EXPECT_EQ(Shape(1), "1.a");
    EXPECT_EQ(Shape(2), "kept");
    EXPECT_EQ(Shape(3), "2.c");
}

// Blend shapes of one model never share a name: readers reach shapes by
// name. Rows: morph names (type 1 with offsets unless marked), the switches,
// and the blend-shape and export names that come out.
struct AlikeCase {
    // Becomes part of the test's name, where gtest accepts letters, digits and underscores; it has
    // to differ from case to case.
    const char* label;
    std::vector<MorphRow> rows;
    i32 morphRenameFlag;
    i32 prefixMorphNoNameFlag;
    std::vector<std::string> shapes;     // "kept": not a blend shape
    // One for every morph, blend shape or not. It takes over a suffix given to the shape, but it
    // may repeat: with numbered shapes both morphs stay "smile" here.
    std::vector<std::string> translated;
    // Each names the morph by its index, which tells apart two of one name.
    std::vector<std::string> warnings;
};

class AlikeMorphNames : public testing::TestWithParam<AlikeCase> {};

// Suffixes start at _2 and skip names held anywhere in the model, including by later morphs. In
// AlikeOnlyWhenRenamedOn morph 1 becomes Smile_3, because Smile_2 belongs to the morph after it.
// The first holder of a name keeps it without a suffix.
TEST_P(AlikeMorphNames, TakenNamesGetTheFirstFreeSuffix)
{
    const AlikeCase& c = GetParam();
    MMDModel model;
    // The base fields of the rows are not carried over; every case leaves them at 0.
    for (const MorphRow& row : c.rows) {
        auto morph = std::make_shared<MMDMorph>(&model);
        morph->nameJp = StringW(row.name);
        morph->morphType = row.type;
        for (u32 i = 0; i < row.targets; ++i)
            morph->targetIndices.PushBack(static_cast<i32>(i));
        morph->blendShapeName = StringA("kept");
        model.morphs.PushBack(morph);
    }
    XMLConfig config = DefaultConfig();
    config.globalSettings.morphRenameFlag = c.morphRenameFlag;
    config.globalSettings.prefixMorphNoNameFlag = c.prefixMorphNoNameFlag;
    LogCapture log;
    PrepareMorphNames(model, config);

    std::vector<std::string> shapes, translated;
    for (const auto& morph : model.morphs) {
        shapes.push_back(Text(morph->blendShapeName));
        translated.push_back(Text(morph->translatedName));
    }
    EXPECT_EQ(shapes, c.shapes);
    EXPECT_EQ(translated, c.translated);
    // The whole list is compared, so a case with an empty list also fails if distinct names cause
    // a warning.
    std::vector<std::string> warnings;
    for (const std::string& line : log.lines)
        if (line.rfind("[Warning] Blend shape name ", 0) == 0)
            warnings.push_back(line);
    EXPECT_EQ(warnings, c.warnings);
}

const AlikeCase kAlikeCases[] = {
    {"SameNames", {{u"smile", 1, 1, 0, 0}, {u"smile", 1, 1, 0, 0}, {u"blink", 1, 1, 0, 0}, {u"smile", 1, 1, 0, 0}},
     0, 0, {"smile", "smile_2", "blink", "smile_3"}, {"smile", "smile_2", "blink", "smile_3"},
     {"[Warning] Blend shape name smile is already taken: the shape of morph 1 (smile) is named smile_2.",
      "[Warning] Blend shape name smile is already taken: the shape of morph 3 (smile) is named smile_3."}},
    // Upper-casing the first letter makes "smile" read as "Smile" only with
    // the switch; a model's own "Smile_2" keeps its name either way.
    {"AlikeOnlyWhenRenamedOff", {{u"smile", 1, 1, 0, 0}, {u"Smile", 1, 1, 0, 0}, {u"Smile_2", 1, 1, 0, 0}}, 0, 0,
     {"smile", "Smile", "Smile_2"}, {"smile", "Smile", "Smile_2"}, {}},
    {"AlikeOnlyWhenRenamedOn", {{u"smile", 1, 1, 0, 0}, {u"Smile", 1, 1, 0, 0}, {u"Smile_2", 1, 1, 0, 0}}, 1, 0,
     {"Smile", "Smile_3", "Smile_2"}, {"Smile", "Smile_3", "Smile_2"},
     {"[Warning] Blend shape name Smile is already taken: the shape of morph 1 (Smile) is named Smile_3."}},
    // Numbered names are distinct already.
    {"Numbered", {{u"smile", 1, 1, 0, 0}, {u"smile", 1, 1, 0, 0}}, 0, 1, {"0.smile", "1.smile"}, {"smile", "smile"}, {}},
    // Only blend shapes take names; an unnamed one is named by its number,
    // which a morph named "0" then cannot have.
    {"OnlyBlendShapesAndNumbers",
     {{u"", 1, 1, 0, 0}, {u"smile", 2, 1, 0, 0}, {u"smile", 1, 1, 0, 0}, {u"0", 1, 1, 0, 0}, {u"0", 1, 0, 0, 0}}, 0,
     0, {"0", "kept", "smile", "0_2", "kept"}, {"", "smile", "smile", "0_2", "0"},
     {"[Warning] Blend shape name 0 is already taken: the shape of morph 3 (0) is named 0_2."}},
};

// The label replaces the running number in each test's name.
INSTANTIATE_TEST_SUITE_P(Cases, AlikeMorphNames, testing::ValuesIn(kAlikeCases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(AlikeMorphNamesThroughTheLibrary, ReadingsThatMeetAreMadeDistinctAndSaidOnce)
{
    // Declared before the model, so it is destroyed after it and the library stays loaded
    // throughout the naming.
    MecabSession mecab(VELMORA_MECAB_TABLE);
    ASSERT_TRUE(mecab.loaded);
    MMDModel model;
    for (const char16_t* name : {u"あ", u"Aaa"}) { // あ reads aaa, which becomes Aaa
        auto morph = std::make_shared<MMDMorph>(&model);
        morph->nameJp = StringW(name);
        morph->morphType = MMDMorph::kVertex;
        morph->targetIndices.PushBack(0);
        model.morphs.PushBack(morph);
    }
    XMLConfig config = DefaultConfig();
    // The clash depends on this switch: upper-casing the first letter turns the reading aaa into
    // Aaa, the name the second morph already has.
    config.globalSettings.morphRenameFlag = 1;
    LogCapture log;
    PrepareMorphNames(model, config);
    EXPECT_EQ(Text(model.morphs[0]->blendShapeName), "Aaa");
    EXPECT_EQ(Text(model.morphs[1]->blendShapeName), "Aaa_2");
    EXPECT_EQ(Text(model.morphs[1]->translatedName), "Aaa_2");
    EXPECT_TRUE(
        log.Contains("[Warning] Blend shape name Aaa is already taken: the shape of morph 1 (Aaa) is named Aaa_2."));
}

// ---- Materials ----

class MaterialNames : public testing::Test {
protected:
    // A null texture gives a material without one, which is the case where an unnamed material has
    // nothing but its number.
    void Add(const char16_t* name, const char16_t* texture)
    {
        auto material = std::make_shared<MMDMaterial>(&model);
        material->nameJp = StringW(name);
        if (texture) {
            material->texture = std::make_shared<MMDTexture>();
            material->texture->fileName = StringW(texture);
        }
        model.materials.PushBack(material);
    }
    std::string Name(u32 i) const { return Text(model.materials[i]->materialName); }
    std::string Translated(u32 i) const { return Text(model.materials[i]->translatedName); }

    MMDModel model;
    XMLConfig config = DefaultConfig();
};

// The name comes from the material, else from its texture's file name, else it is the bare number.
// A backslash decides the cut before a slash does: tex\sub/skin.png leaves sub/skin.png, whose
// slash is then escaped, while a/b.png leaves b.png. A path that ends in a backslash leaves
// nothing and counts as unnamed.
TEST_F(MaterialNames, NamesNumbersAndEscapes)
{
    Add(u"体", nullptr);
    Add(u"", u"tex\\sub/skin.png"); // the part after the last '\'
    Add(u"", u"a/b.png");
    Add(u"", nullptr);
    Add(u"Body/Skin.", nullptr);
    Add(u"", u"tex\\");
    PrepareMaterialNames(model, config);
    EXPECT_EQ(Name(0), "0." + Utf8(u"体"));
    EXPECT_EQ(Name(1), "1.sub_skin.png");
    EXPECT_EQ(Name(2), "2.b.png");
    EXPECT_EQ(Name(3), "3");
    EXPECT_EQ(Name(4), "4.Body_Skin_");
    EXPECT_EQ(Name(5), "5");
    EXPECT_EQ(Translated(4), "Body_Skin_");
    EXPECT_EQ(Translated(3), "");

    // Both switches are off now. Slashes and the final dot stay, and the number goes from named
    // materials, but an unnamed one still needs it as its whole name.
    config.globalSettings.prefixMaterialNoNameFlag = 0;
    config.globalSettings.escapeMaterialNameFlag = 0;
    PrepareMaterialNames(model, config);
    EXPECT_EQ(Name(0), Utf8(u"体"));
    EXPECT_EQ(Name(1), "sub/skin.png");
    EXPECT_EQ(Name(3), "3");
    EXPECT_EQ(Name(4), "Body/Skin.");
}

// ---- Bones ----

struct BoneRow {
    const char16_t* name;
    // 0 is no hand role, 1 the wrist, 3 and 4 the first and second thumb joint. 2 is the thumb
    // base, the role the generated bones get.
    i32 handType;
    // 1 is left and 2 is right.
    i32 side;
    f32 x;
};

class BoneNames : public testing::Test {
protected:
    // File order is the evaluation order; the root is the import's own.
    void Build(std::initializer_list<BoneRow> rows, bool withRoot = true)
    {
        // A height of 5, against 1 for the bones of the rows, lets a test see which bone a
        // generated one took its origin from.
        if (withRoot) {
            model.SetRootBone(std::make_shared<MMDBone>(&model));
            model.rootBone->origin = btVector3(0, 5, 0);
        }
        for (const BoneRow& s : rows) {
            auto bone = std::make_shared<MMDBone>(&model);
            // The count is read before the bone is added, so index is its place in the list.
            bone->index = static_cast<i32>(model.bones.Count());
            bone->originalSortedBoneID = bone->index;
            bone->nameJp = StringW(s.name);
            bone->handBoneType = s.handType;
            bone->side = s.side;
            bone->origin = btVector3(s.x, 1, 0);
            // A bone without weighted vertices gets a '!' in its skeleton name, so the rows start
            // out with one.
            bone->weightedVertexCount = 1;
            model.bones.PushBack(bone);
        }
        // A separate list, filled once the bones are complete. A test that adds a bone later has
        // to copy it again.
        model.sortedBones = model.bones;
    }
    // Entry i is the evaluation place of file bone i. Numbers absent from the result belong to
    // generated bones.
    std::vector<i32> SortedIds() const
    {
        std::vector<i32> ids;
        for (const auto& bone : model.bones)
            ids.push_back(bone->sortedBoneID);
        return ids;
    }

    MMDModel model;
    XMLConfig config = DefaultConfig();
};

TEST_F(BoneNames, FileBonesAndGeneratedRoot)
{
    Build({{u"センター", 0, 0, 0}, {u"右足ＩＫ", 0, 0, 0}});
    // The entries replace parts of a name, so 右足 becomes RightLeg from two of them. The ＩＫ at the
    // end moves to the front as IK_, where other file bones have joint_.
    AddRenames(config.renameList, {{u"センター", "Center"}, {u"右", "Right"}, {u"足", "Leg"}});
    model.bones[1]->weightedVertexCount = 0;
    PrepareBoneNames(model, config);
    EXPECT_EQ(Text(model.bones[0]->skeletonName), "0.joint_Center");
    EXPECT_EQ(Text(model.bones[1]->skeletonName), "1.!IK_RightLeg");
    EXPECT_EQ(SortedIds(), (std::vector<i32>{1, 2}));
    // The root has two numbers that pull apart: it is exported after the two file bones, as 2, but
    // evaluated before them, as 0, which moves the file bones on to 1 and 2.
    const MMDBone& root = *model.rootBone;
    EXPECT_EQ(Text(root.translatedName), "Root");
    EXPECT_EQ(Text(root.skeletonName), "2.!Root");
    EXPECT_EQ(root.exportBoneID, 2);
    EXPECT_EQ(root.sortedBoneID, 0);
    EXPECT_TRUE(root.nameJp.EqualsRange(StringW(u"ルート")));
    EXPECT_FALSE(model.charBone);

    // Without renaming, the translated name is the source name unchanged, with neither the list
    // nor the joint_ and IK_ prefixes applied.
    config.globalSettings.boneRenameFlag = 0;
    PrepareBoneNames(model, config);
    EXPECT_EQ(Text(model.rootBone->translatedName), Utf8(u"ルート"));
    EXPECT_EQ(Text(model.bones[1]->translatedName), Utf8(u"右足ＩＫ"));
}

// Generated bones are exported behind the three file bones, root 3 and character 4, but evaluated
// in front of them as 0 and 1, so the file bones start at 2. The character bone stands at the
// root's origin and has index -1, as it has no place in the file's list.
TEST_F(BoneNames, CharacterBoneFollowsTheGeneratedRoot)
{
    Build({{u"a", 0, 0, 0}, {u"b", 0, 0, 0}, {u"c", 0, 0, 0}});
    config.globalSettings.dummyCharBoneFlag = 1;
    PrepareBoneNames(model, config);
    ASSERT_TRUE(model.charBone);
    const MMDBone& chara = *model.charBone;
    EXPECT_EQ(model.rootBone->sortedBoneID, 0);
    EXPECT_EQ(chara.sortedBoneID, 1);
    EXPECT_EQ(SortedIds(), (std::vector<i32>{2, 3, 4}));
    EXPECT_EQ(model.rootBone->exportBoneID, 3);
    EXPECT_EQ(chara.exportBoneID, 4);
    EXPECT_EQ(Text(chara.translatedName), "Char");
    EXPECT_EQ(Text(chara.skeletonName), "4.!Char");
    EXPECT_EQ(chara.index, -1);
    EXPECT_EQ(chara.origin.y(), 5);
    EXPECT_EQ(model.bones.Count(), 3u); // generated bones stay out of the lists
}

// With no root to follow, the character bone takes evaluation place 0 and the first export number
// after the single file bone.
TEST_F(BoneNames, CharacterBoneWithoutARoot)
{
    Build({{u"a", 0, 0, 0}}, false);
    config.globalSettings.dummyCharBoneFlag = 1;
    config.globalSettings.boneRenameFlag = 0;
    PrepareBoneNames(model, config);
    ASSERT_TRUE(model.charBone);
    EXPECT_EQ(model.charBone->sortedBoneID, 0);
    EXPECT_EQ(model.charBone->exportBoneID, 1);
    EXPECT_EQ(Text(model.charBone->translatedName), Utf8(u"キャラ"));
    EXPECT_EQ(model.bones[0]->sortedBoneID, 1);
}

// Wrist and two thumb joints per side; the right side spells digits in ASCII.
const std::initializer_list<BoneRow> kHands = {
    {u"左手首", 1, 1, 2}, {u"左親指１", 3, 1, 4}, {u"左親指２", 4, 1, 5},
    {u"右手首", 1, 2, -2}, {u"右親指1", 3, 2, -4}, {u"右親指2", 4, 2, -5},
};

TEST_F(BoneNames, ThumbBaseBonesComeRightBeforeTheFirstJoint)
{
    Build(kHands);
    PrepareBoneNames(model, config);
    ASSERT_TRUE(model.leftThumb0MBone);
    ASSERT_TRUE(model.rightThumb0MBone);
    const MMDBone& left = *model.leftThumb0MBone;
    const MMDBone& right = *model.rightThumb0MBone;

    // The new name copies the digit style of the joint beside it: full-width ０Ｍ on the left, ASCII
    // 0M on the right.
    EXPECT_TRUE(left.nameJp.EqualsRange(StringW(u"左親指０Ｍ")));
    EXPECT_TRUE(right.nameJp.EqualsRange(StringW(u"右親指0M")));
    EXPECT_EQ(Text(left.translatedName), "joint_LeftThumb0M");
    EXPECT_EQ(Text(right.translatedName), "joint_RightThumb0M");
    // Export numbers go on after the file: six bones take 0 to 5, the root 6, then the left and
    // the right base.
    EXPECT_EQ(left.exportBoneID, 7);
    EXPECT_EQ(right.exportBoneID, 8);
    EXPECT_EQ(Text(left.skeletonName), "7.!joint_LeftThumb0M");

    // Root 0; 左手首 1; the left base takes 2 from 左親指１, which moves on
    // with everything after it; the right base then takes 右親指1's place.
    EXPECT_EQ(left.sortedBoneID, 2);
    EXPECT_EQ(right.sortedBoneID, 6);
    EXPECT_EQ(SortedIds(), (std::vector<i32>{1, 3, 4, 5, 7, 8}));

    EXPECT_EQ(left.handBoneType, 2);
    EXPECT_EQ(left.side, 1);
    EXPECT_EQ(left.finger, 1);
    EXPECT_EQ(left.humanType, 25);
    EXPECT_EQ(right.side, 2);
    EXPECT_EQ(right.humanType, 40);
    // Half way between the wrist at 2 and the first joint at 4, and mirrored on the right side.
    EXPECT_EQ(left.origin.x(), 3);
    EXPECT_EQ(right.origin.x(), -3);
    EXPECT_EQ(left.origin.y(), 1);
}

// The added bone is the left thumb base by its name, which is enough to stop a second one when the
// option is 0. The right side has no such bone and still gets its base. Its export number is 8:
// seven file bones, then the root at 7, with no number lost to the left side.
TEST_F(BoneNames, AFileBaseJointKeepsTheThumbFromBeingMadeWithoutTheOption)
{
    Build(kHands);
    auto base = std::make_shared<MMDBone>(&model);
    base->index = 6;
    base->originalSortedBoneID = 6;
    base->nameJp = StringW(u"左親指0");
    model.bones.PushBack(base);
    model.sortedBones = model.bones;
    config.globalSettings.handBone4HumanoidModThumb0 = 0;
    PrepareBoneNames(model, config);
    EXPECT_FALSE(model.leftThumb0MBone);
    ASSERT_TRUE(model.rightThumb0MBone);
    EXPECT_EQ(model.rightThumb0MBone->exportBoneID, 8);
}

// With the option at its default the left base is made although the file has one. The role must
// not be held twice, so the file's bone drops to hand type 0 and its old type is kept in
// savedHandBoneType.
TEST_F(BoneNames, AClassifiedBaseJointHandsOverItsHandType)
{
    Build(kHands);
    auto base = std::make_shared<MMDBone>(&model);
    base->index = 6;
    base->originalSortedBoneID = 6;
    base->nameJp = StringW(u"左親指０");
    base->handBoneType = 2;
    model.bones.PushBack(base);
    model.sortedBones = model.bones;
    PrepareBoneNames(model, config);
    EXPECT_TRUE(model.leftThumb0MBone);
    EXPECT_EQ(base->handBoneType, 0);
    EXPECT_EQ(base->savedHandBoneType, 2);
}

TEST_F(BoneNames, NoThumbBonesWithoutTheSettingOrTheBones)
{
    Build(kHands);
    config.globalSettings.handBone4Humanoid = 0;
    PrepareBoneNames(model, config);
    EXPECT_FALSE(model.leftThumb0MBone);
    EXPECT_FALSE(model.rightThumb0MBone);

    // A wrist without a hand role (no fingers below it) gives no thumb.
    config.globalSettings.handBone4Humanoid = 1;
    // The left side now has no wrist role. On the right the first joint is renamed to another
    // finger while its hand type stays 3, so the type alone is not enough to find the thumb.
    model.bones[0]->handBoneType = 0;
    model.bones[4]->nameJp = StringW(u"右人差指1");
    PrepareBoneNames(model, config);
    EXPECT_FALSE(model.leftThumb0MBone);
    EXPECT_FALSE(model.rightThumb0MBone);
    // Only the root stands before the file bones, so their places run on from 1 without a gap.
    EXPECT_EQ(SortedIds(), (std::vector<i32>{1, 2, 3, 4, 5, 6}));
}

} // namespace
} // namespace VELMORA
