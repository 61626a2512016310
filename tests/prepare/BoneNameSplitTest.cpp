/*
 * Checks how a list of bone name patterns cuts a mesh into groups of faces. A small model is built
 * with SplitModel, SplitMesh cuts it in place, and DescribeGroups turns the result into text that
 * is compared whole, so the order of the groups counts as much as their content. Log lines are
 * checked by presence alone. The table of cases runs on one strip of seven faces whose neighbours
 * differ in how many vertices they share, which tells the extend values apart.
 */
#include <gtest/gtest.h>

#include <iterator>

#include "config/ConfigItems.h"
#include "prepare/BoneNameSplit.h"
#include "prepare/MeshSplit.h"
#include "prepare/SplitModel.h"
#include "support/LogCapture.h"

namespace VELMORA {
namespace {

using Groups = std::vector<std::string>;

TEST(BoneNameSplit, MatchSplitMeshBone)
{
    struct Case {
        const char16_t* pattern;
        const char16_t* bone;
        bool match;
    };
    // A pattern has to cover the whole name in the same letter case: "Hair" and "hair*" both miss
    // HairA. Semicolons separate alternatives and empty pieces between them are skipped, so
    // ";HairA;" matches while ";" alone does not. A bone without a name is not matched even by
    // "*".
    const Case cases[] = {
        {u"HairA", u"HairA", true},   {u"Hair?", u"HairA", true},  {u"Foo;;Hair*", u"HairB", true},
        {u";HairA;", u"HairA", true}, {u"Foo;Bar", u"HairA", false}, {u"hair*", u"HairA", false},
        {u"", u"HairA", false},       {u";", u"HairA", false},     {u"*", u"", false},
        {u"Hair", u"HairA", false},
    };
    MMDModel model;
    for (size_t i = 0; i < std::size(cases); ++i) {
        MMDBone bone(&model);
        bone.nameJp = StringW(cases[i].bone);
        EXPECT_EQ(MatchSplitMeshBone(bone, NameEntry{StringW(cases[i].pattern), 0}), cases[i].match) << i;
    }
}

// Bones Hips (0), HairA (1), HairB (2). Material 0 draws a strip: face 0
// holds the one HairA vertex; face 1 shares two vertices with it, face 2 two
// with face 1, face 3 one with face 2, face 4 none. Material 1 draws face 5,
// which shares a vertex with face 1, and face 6 of HairB. In kBothMorphs,
// morph 0 moves the HairA vertex and a vertex only face 5 holds; morph 1 a
// vertex only face 3 holds.
using MorphTargets = std::vector<std::vector<i32>>;
const MorphTargets kBothMorphs = {{0, 10}, {5}};

std::unique_ptr<MMDModel> StripModel(const MorphTargets& morphs)
{
    SplitModel b;
    b.Bone(u"Hips");
    b.Bone(u"HairA", 0);
    b.Bone(u"HairB", 0);
    // No two vertices coincide, so no part here shrinks to a single point; such a part would hand
    // its faces back, as the last test shows.
    const f32 xy[15][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {2, 1}, {2, 2}, {3, 2}, {5, 5},
                           {6, 5}, {5, 6}, {1, 3}, {0, 3}, {8, 0}, {9, 0}, {8, 1}};
    for (u32 v = 0; v < 15; ++v)
        b.Vertex(xy[v][0], xy[v][1], v == 0 ? 1 : v >= 12 ? 2 : 0);
    const u32 faces[7][3] = {{0, 1, 2}, {1, 2, 3}, {2, 3, 4}, {4, 5, 6}, {7, 8, 9}, {3, 10, 11}, {12, 13, 14}};
    for (const auto& f : faces)
        b.Face(f[0], f[1], f[2]);
    b.Material(5);
    b.Material(2);
    for (const std::vector<i32>& targets : morphs)
        b.VertexMorph(targets);
    b.Finish();
    return std::move(b.model);
}

// The defaulted fields mean no log check, no morphs and a split without morph flags.
struct BoneCase {
    const char* name;
    std::vector<NameEntry> entries;
    Groups expected;
    std::vector<std::string> lines = {};
    // With kBothMorphs and extend 3, the HairA part starts from face 0, takes morph 0 because it
    // moves vertex 0, and then takes face 5 because the same morph moves vertex 10 there. Morph 1
    // touches neither face and stays with the rest.
    MorphTargets morphs = {};
    SplitMeshFlags flags = {};
};

NameEntry Entry(const char16_t* name, i32 extend) { return NameEntry{StringW(name), extend}; }

TEST(BoneNameSplit, Parts)
{
    const std::string rest = "faces 1,2,3,4,5,6 | morphs - | materials 0,1";
    const std::string hairA = "faces 0 | morphs - | materials 0";
    // The extend cases grow from face 0. Extend 2 adds face 1 (shared vertices 1 and 2), then face
    // 2 (2 and 3), and stops at face 3, which shares vertex 4 alone. Extend 1 takes face 3 as
    // well, but not face 5, which shares vertex 3 with face 1 yet belongs to material 1. Extend 0
    // takes all of material 0.
    const BoneCase cases[] = {
        {"extend 3: the faces of the bone's vertices", {Entry(u"HairA", 3)}, {rest, hairA},
         {"Split by Bone Name [HairA]", " Match to [1:HairA]"}},
        {"extend 2: neighbours sharing two vertices", {Entry(u"HairA", 2)},
         {"faces 3,4,5,6 | morphs - | materials 0,1", "faces 0,1,2 | morphs - | materials 0"}},
        {"extend 1: neighbours sharing a vertex", {Entry(u"HairA", 1)},
         {"faces 4,5,6 | morphs - | materials 0,1", "faces 0,1,2,3 | morphs - | materials 0"}},
        {"extend 0: the whole material", {Entry(u"HairA", 0)},
         {"faces 5,6 | morphs - | materials 1", "faces 0,1,2,3,4 | morphs - | materials 0"}},
        {"another extend value extends nothing", {Entry(u"HairA", 7)}, {rest, hairA}},
        {"an entry matching nothing leaves the faces to later entries", {Entry(u"Nope", 3), Entry(u"Hair*", 3)},
         {"faces 1,2,3,4,5 | morphs - | materials 0,1", "faces 0,6 | morphs - | materials 0,1"},
         {" Nothing Bone [Nope]", " Match to [1:HairA]", " Match to [2:HairB]"}},
        {"a bone matched once is not matched again", {Entry(u"HairA", 3), Entry(u"Hair*", 3)},
         {"faces 1,2,3,4,5 | morphs - | materials 0,1", hairA, "faces 6 | morphs - | materials 1"}},
        {"one part covering the group leaves it whole", {Entry(u"*", 3)},
         {"faces 0,1,2,3,4,5,6 | morphs - | materials 0,1"}},
        {"parts covering the group without a rest", {Entry(u"HairA", 0), Entry(u"*", 0)},
         {"faces 0,1,2,3,4 | morphs - | materials 0", "faces 5,6 | morphs - | materials 1"}},
        {"an empty name", {Entry(u"", 3)}, {"faces 0,1,2,3,4,5,6 | morphs - | materials 0,1"},
         {"Split by Bone Name []", " Nothing Bone []"}},
        {"a part takes the morphs on its faces and their faces", {Entry(u"HairA", 3)},
         {"faces 1,2,3,4,6 | morphs 1 | materials 0,1", "faces 0,5 | morphs 0 | materials 0,1"},
         {" [Bone] Using morph [1][0]", " [Bone](Unused) Using morph [1][1]"}, kBothMorphs},
        {"the parts of the unused group go to the front in part order", {Entry(u"HairA", 3)},
         {"faces 1,2,4,5,6 | morphs - | materials 0,1", hairA, "faces 3 | morphs 0 | materials 0"},
         {" Nothing Bone [HairA]"}, {{5}}, {.vertexMorph = true, .vertexMorphCombine = true}},
        {"the parts of a morph group are appended in part order", {Entry(u"HairA", 3)},
         {"faces 1,2,4,6 | morphs - | materials 0,1", "faces 3 | morphs 1 | materials 0",
          "faces 0,5 | morphs 0 | materials 0,1"},
         {}, kBothMorphs, {.vertexMorph = true, .vertexMorphCombine = true}},
    };
    for (const BoneCase& c : cases) {
        SCOPED_TRACE(c.name);
        // SplitMesh changes the model it is given, so each case starts from a new strip.
        auto model = StripModel(c.morphs);
        Array<NameEntry> list;
        for (const NameEntry& e : c.entries)
            list.PushBack(e);
        LogCapture log;
        SplitMesh(*model, c.flags, list);
        EXPECT_EQ(DescribeGroups(*model), c.expected);
        for (const std::string& line : c.lines)
            EXPECT_TRUE(log.Contains(line)) << line;
    }
}

// Dot matches bone 1 and would take faces 2 and 3, but their vertices lie at one point, so the
// part is given up and the faces return to the rest. That is why the log holds both a match and a
// "Nothing Bone" line for Dot. HairA still gets faces 4 and 5.
TEST(BoneNameSplit, AnEntryAtOnePointGivesItsFacesBack)
{
    SplitModel b;
    b.Bone(u"Hips");
    b.Bone(u"Dot", 0);
    b.Bone(u"HairA", 0);
    b.Quad(0, 0, 0);
    b.CollapsedQuad(3, 0, 1);
    b.Quad(6, 0, 2);
    b.Material(2);
    b.Material(2);
    b.Material(2);
    Array<NameEntry> list;
    list.PushBack(Entry(u"Dot", 3));
    list.PushBack(Entry(u"HairA", 3));
    LogCapture log;
    SplitMesh(b.Finish(), {}, list);
    EXPECT_EQ(DescribeGroups(*b.model),
              (Groups{"faces 0,1,2,3 | morphs - | materials 0,1", "faces 4,5 | morphs - | materials 2"}));
    EXPECT_TRUE(log.Contains(" Match to [1:Dot]"));
    EXPECT_TRUE(log.Contains(" Nothing Bone [Dot]"));
}

} // namespace
} // namespace VELMORA
