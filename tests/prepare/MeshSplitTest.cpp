/*
 * Checks the mesh splitter on small hand-built models whose groups can be worked out on paper. A
 * SplitModel builder adds quads, materials and morphs; SplitMesh then divides the faces, and
 * DescribeGroups turns each group into a line of its faces, morphs and materials for comparison.
 * The tests cover groups by morph, by deform type and by shadow casting, the cases where a split
 * is given up, the log lines, the step inside PostLoad and morphs added after the split. Materials
 * take faces in the order in which they were added, so the order of builder calls decides which
 * face has which number.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "config/ConfigItems.h"
#include "config/XMLConfig.h"
#include "prepare/MeshGroup.h"
#include "prepare/MeshSplit.h"
#include "prepare/SplitModel.h"
#include "support/LogCapture.h"

namespace VELMORA {
namespace {

using Groups = std::vector<std::string>;

// The results also stay in the model, so a test can go on working with them.
Groups Split(MMDModel& model, const SplitMeshFlags& flags, const Array<NameEntry>& boneList = {})
{
    SplitMesh(model, flags, boneList);
    return DescribeGroups(model);
}

// Counts lines equal to the whole text, so a message that was written twice can be told from one
// written once.
size_t CountLines(const LogCapture& log, const std::string& line)
{
    return static_cast<size_t>(std::count(log.lines.begin(), log.lines.end(), line));
}

// Four quads: q0 and q1 share material 0, q2 has material 1, q3 material 2.
// Morph 0 moves the vertex of q0 that lies on face 0 only; morph 1 such a
// vertex of q3, or of q1 (the material of morph 0) when `sameMaterial`.
// A bone morph and the base skin never form groups.
std::unique_ptr<MMDModel> FourQuads(bool sameMaterial = false)
{
    // Each quad adds four vertices and two faces: q0 has vertices 0 to 3 and faces 0 and 1, q3 has
    // vertices 12 to 15 and faces 6 and 7.
    SplitModel b;
    const u32 q0 = b.Quad(0, 0), q1 = b.Quad(3, 0);
    b.Material(4);
    b.Quad(6, 0);
    b.Material(2);
    const u32 q3 = b.Quad(9, 0);
    b.Material(2);
    // Corner 1 is on the first face of a quad only, while corners 0 and 2 are on both.
    b.VertexMorph({static_cast<i32>(q0 + 1)});
    b.VertexMorph({static_cast<i32>(sameMaterial ? q1 + 1 : q3 + 1)});
    // Vertex 8 belongs to q2, which no vertex morph touches. If this morph or the base skin formed
    // a group, faces 4 and 5 would leave the unused one.
    b.VertexMorph({8}, MMDMorph::kBone);
    MMDMorph& base = b.VertexMorph({8, 9});
    base.isBase = 1;
    base.baseMatchesModel = 1;
    b.Finish();
    // The move is needed: the model is a member of the builder, so it is not moved implicitly, and
    // a unique_ptr cannot be copied.
    return std::move(b.model);
}

TEST(MeshSplit, MorphGroups)
{
    struct Case {
        const char* name;
        bool sameMaterial;
        SplitMeshFlags flags;
        Groups expected;
    };
    // The morphs touch faces 0 and 6. Extra widens that to materials 0 and 2, which are faces 0 to
    // 3 and 6 to 7. Combine puts both morphs into one group even though they have nothing in
    // common. In the shared-material case the touched faces are 0 and 2, both in material 0, so
    // one group results without combine. Faces that no morph takes form the first group.
    const Case cases[] = {
        {"defaults: one group takes every morph with its whole materials", false,
         {.vertexMorph = true, .vertexMorphExtra = true, .vertexMorphCombine = true},
         {"faces 4,5 | morphs - | materials 1", "faces 0,1,2,3,6,7 | morphs 0,1 | materials 0,2"}},
        {"without extra only the faces around the targets", false,
         {.vertexMorph = true, .vertexMorphCombine = true},
         {"faces 1,2,3,4,5,7 | morphs - | materials 0,1,2", "faces 0,6 | morphs 0,1 | materials 0,2"}},
        {"without combine unrelated morphs part", false,
         {.vertexMorph = true, .vertexMorphExtra = true},
         {"faces 4,5 | morphs - | materials 1", "faces 0,1,2,3 | morphs 0 | materials 0",
          "faces 6,7 | morphs 1 | materials 2"}},
        {"a shared material relates two morphs", true, {.vertexMorph = true},
         {"faces 1,3,4,5,6,7 | morphs - | materials 0,1,2", "faces 0,2 | morphs 0,1 | materials 0"}},
        {"without the morph switch the unused group holds everything", false, {},
         {"faces 0,1,2,3,4,5,6,7 | morphs 0,1 | materials 0,1,2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case gets a model of its own, so no groups carry over from the one before.
        auto model = FourQuads(c.sameMaterial);
        EXPECT_EQ(Split(*model, c.flags), c.expected);
    }
}

TEST(MeshSplit, MorphsAtOnePoint)
{
    // Neither extra nor combine is on, so unrelated morphs would normally get separate groups;
    // where they share one below, the collapsed quad is the reason.
    const SplitMeshFlags flags{.vertexMorph = true};
    {
        SCOPED_TRACE("a null group takes the next morph");
        SplitModel b;
        // All the corners of this quad lie at one point. Morph 0 takes only face 0, which accounts
        // for the vertex count of 3 in the log line.
        const u32 c = b.CollapsedQuad(0, 0);
        const u32 q = b.Quad(3, 0);
        b.Material(2);
        b.Material(2);
        b.VertexMorph({static_cast<i32>(c + 1)});
        b.VertexMorph({static_cast<i32>(q + 1)});
        LogCapture log;
        EXPECT_EQ(Split(b.Finish(), flags),
                  (Groups{"faces 1,3 | morphs - | materials 0,1", "faces 0,2 | morphs 0,1 | materials 0,1"}));
        EXPECT_TRUE(log.Contains("NullVertices morphID = 0, vertexCount = 3"));
    }
    {
        SCOPED_TRACE("a morph collapsing to one point joins the current group");
        SplitModel b;
        const u32 q = b.Quad(0, 0);
        // The order is reversed here: morph 0 already has a proper group when morph 1 turns out to
        // have no extent, so face 2 joins that group.
        const u32 c = b.CollapsedQuad(3, 0);
        b.Material(2);
        b.Material(2);
        b.VertexMorph({static_cast<i32>(q + 1)});
        b.VertexMorph({static_cast<i32>(c + 1)});
        LogCapture log;
        EXPECT_EQ(Split(b.Finish(), flags),
                  (Groups{"faces 1,3 | morphs - | materials 0,1", "faces 0,2 | morphs 0,1 | materials 0,1"}));
        EXPECT_TRUE(log.Contains("NullVertices morphID = 1"));
    }
    {
        SCOPED_TRACE("a group at one point is dropped and its faces stay unused");
        SplitModel b;
        const u32 c = b.CollapsedQuad(0, 0);
        b.Quad(3, 0);
        b.Material(2);
        b.Material(2);
        // No later morph comes to join the group, so it is dropped, and the unused group reports
        // morph 0 as one of its own.
        b.VertexMorph({static_cast<i32>(c + 1)});
        LogCapture log;
        EXPECT_EQ(Split(b.Finish(), flags), (Groups{"faces 0,1,2,3 | morphs 0 | materials 0,1"}));
        EXPECT_TRUE(log.Contains("meshGroup is null"));
        EXPECT_TRUE(log.Contains(" unused Using morph [1][0]"));
    }
}

// q0 BDEF2 (material 0); q1 with one SDEF vertex b, so face 2 (a, b, c) is
// SDEF and face 3 (a, c, d) is not (material 1); q2 QDEF (material 2); face
// 6 shares c and d of q1 with material 3.
std::unique_ptr<MMDModel> DeformModel(f32 alpha, i32 morphTarget = -1)
{
    // Vertices 0 to 3 form the BDEF2 quad, a to d are 4 to 7, the QDEF quad has 8 to 11 and the
    // last vertex is 12. The faces are 0 and 1, 2 and 3, 4 and 5, and 6, one set for each
    // material.
    SplitModel b;
    b.Quad(0, 0, 0, VertexSkin::kBDEF2);
    b.Material(2);
    const u32 a = b.Vertex(3, 0);
    b.Vertex(4, 0, 0, VertexSkin::kSDEF);
    b.Vertex(4, 1);
    b.Vertex(3, 1);
    b.Face(a, a + 1, a + 2);
    b.Face(a, a + 2, a + 3);
    // Only this material takes the given alpha, so the cases can make the surroundings of the SDEF
    // face transparent or opaque.
    b.Material(2, true, alpha);
    const u32 q2 = b.Quad(6, 0, 0, VertexSkin::kQDEF);
    b.Material(2);
    // Touches the SDEF face at c but has another material, which shows whether growth stops at a
    // material border.
    b.Face(a + 2, a + 3, b.Vertex(3, 5));
    b.Material(1);
    // The target is counted from the first vertex of the QDEF quad; a negative value adds no
    // morph.
    if (morphTarget >= 0)
        b.VertexMorph({static_cast<i32>(q2) + morphTarget});
    b.Finish();
    return std::move(b.model);
}

TEST(MeshSplit, DeformGroup)
{
    struct Case {
        const char* name;
        f32 alpha;
        SplitMeshFlags flags;
        Groups expected;
    };
    // Face 2 has the SDEF vertex, and faces 4 and 5 have QDEF vertices. This is the result
    // whenever nothing grows.
    const Groups sdefAndQdef = {"faces 0,1,3,6 | morphs - | materials 0,1,3", "faces 2,4,5 | morphs - | materials 1,2"};
    // Growth adds face 3, which shares an edge and the material with face 2. Face 6 stays out
    // because its material differs.
    const Groups grown = {"faces 0,1,6 | morphs - | materials 0,3", "faces 2,3,4,5 | morphs - | materials 1,2"};
    // Growing needs the extra switch and either a transparent material, here alpha 0.5, or the
    // extra alpha switch as well.
    const Case cases[] = {
        {"faces with an SDEF or QDEF vertex", 1.0f, {.xdef = true}, sdefAndQdef},
        {"extra grows only through transparent materials", 1.0f, {.xdef = true, .xdefExtra = true}, sdefAndQdef},
        {"extra grows within a transparent material", 0.5f, {.xdef = true, .xdefExtra = true}, grown},
        {"extra alpha grows within any material", 1.0f, {.xdef = true, .xdefExtra = true, .xdefExtraAlpha = true},
         grown},
        {"extra alpha alone does nothing", 0.5f, {.xdef = true, .xdefExtraAlpha = true}, sdefAndQdef},
        {"off", 1.0f, {}, {"faces 0,1,2,3,4,5,6 | morphs - | materials 0,1,2,3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = DeformModel(c.alpha);
        EXPECT_EQ(Split(*model, c.flags), c.expected);
    }
}

TEST(MeshSplit, GroupOrderIsUnusedThenDeformThenMorphs)
{
    auto model = DeformModel(1.0f, 0); // the morph takes both QDEF faces
    // Faces 4 and 5 qualify for both the deform group and the morph group. The morph group gets
    // them, which leaves the deform group with face 2 alone.
    EXPECT_EQ(Split(*model, {.xdef = true, .vertexMorph = true, .vertexMorphCombine = true}),
              (Groups{"faces 0,1,3,6 | morphs - | materials 0,1,3", "faces 2 | morphs - | materials 1",
                      "faces 4,5 | morphs 0 | materials 2"}));
}

// Quads q0 .. q(n-1), quad k drawn by material k.
struct ShadowCase {
    const char* name;
    // Entry k says whether material k casts shadows; the number of entries is also the number of
    // quads.
    std::vector<bool> casts;
    std::vector<std::vector<u32>> morphs; // targets as (quad, corner) pairs
    SplitMeshFlags flags;
    Groups expected;
    // Log lines that must each appear exactly once.
    std::vector<std::string> lines;
};

TEST(MeshSplit, ShadowCasting)
{
    const SplitMeshFlags shadowOnly{.noShadowCasting = true};
    const SplitMeshFlags defaults{.vertexMorph = true, .vertexMorphExtra = true, .vertexMorphCombine = true,
                                  .noShadowCasting = true};
    // The casting part comes before the other. In the spanning case, morph 0 moves vertices of
    // quads 0 and 1, so material 1 joins the casting part and only faces 4 and 5 are split off. In
    // the last case the same move happens, but morph 1 then spans quad 1, now on the casting side,
    // and quad 2, which is not. The split is given up and all eight faces stay together.
    const ShadowCase cases[] = {
        {"mixed materials split", {true, false}, {}, shadowOnly,
         {"faces 0,1 | morphs - | materials 0", "faces 2,3 | morphs - | materials 1"}, {}},
        {"uniform materials stay whole", {true, true}, {}, shadowOnly,
         {"faces 0,1,2,3 | morphs - | materials 0,1"}, {}},
        {"the switch off", {true, false}, {}, {}, {"faces 0,1,2,3 | morphs - | materials 0,1"}, {}},
        {"each group splits in place", {true, false, true, false}, {{2, 1}, {3, 1}}, defaults,
         {"faces 0,1 | morphs - | materials 0", "faces 2,3 | morphs - | materials 1",
          "faces 4,5 | morphs 0 | materials 2", "faces 6,7 | morphs 1 | materials 3"},
         {}},
        {"a spanning morph moves its material to the casting part", {true, false, false}, {{0, 1, 1, 1, 1, 2}},
         shadowOnly, {"faces 0,1,2,3 | morphs 0 | materials 0,1", "faces 4,5 | morphs - | materials 2"},
         {"Forcing NoShadowCasting to ShadowCasting MorphID 0 MaterialID 1"}},
        {"a morph left spanning after the move abandons the split", {true, false, false, false},
         {{0, 1, 1, 1}, {1, 3, 2, 1}}, shadowOnly,
         {"faces 0,1,2,3,4,5,6,7 | morphs 0,1 | materials 0,1,2,3"},
         {"Forcing NoShadowCasting to ShadowCasting MorphID 0 MaterialID 1", "[Error] Overlapped MorphID 1"}},
    };
    for (const ShadowCase& c : cases) {
        SCOPED_TRACE(c.name);
        SplitModel b;
        std::vector<u32> quads;
        for (size_t k = 0; k < c.casts.size(); ++k) {
            // Quads are three units apart and share no vertices, so only materials and morphs can
            // relate them.
            quads.push_back(b.Quad(3.0f * static_cast<f32>(k), 0));
            b.Material(2, c.casts[k]);
        }
        for (const std::vector<u32>& targets : c.morphs) {
            std::vector<i32> vertices;
            // Reads two entries at a time: {0, 1, 1, 1, 1, 2} becomes vertices 1, 5 and 6.
            for (size_t t = 0; t + 1 < targets.size(); t += 2)
                vertices.push_back(static_cast<i32>(quads[targets[t]] + targets[t + 1]));
            b.VertexMorph(vertices);
        }
        LogCapture log;
        EXPECT_EQ(Split(b.Finish(), c.flags), c.expected);
        for (const std::string& line : c.lines)
            EXPECT_EQ(CountLines(log, line), 1u) << line;
    }
}

TEST(MeshSplit, ShadowSplitNeedsCleanParts)
{
    {
        SCOPED_TRACE("a face straddling both kinds of material");
        SplitModel b;
        b.Quad(0, 0);
        b.Quad(3, 0);
        // The last arguments give the materials 4 and 8 of the twelve indices. Face 1 uses indices
        // 3, 4 and 5, so it begins in the casting material and ends in the other, and it cannot be
        // given to either part.
        b.Material(0, true, 1.0f, 4);
        b.Material(0, false, 1.0f, 8);
        LogCapture log;
        EXPECT_EQ(Split(b.Finish(), {.noShadowCasting = true}), (Groups{"faces 0,1,2,3 | morphs - | materials 0,1"}));
        EXPECT_TRUE(log.Contains("[Error] Overwrapped FaceID 1"));
    }
    {
        SCOPED_TRACE("a part at one point");
        SplitModel b;
        b.Quad(0, 0);
        b.Material(2, true);
        // The part without shadows would consist of this quad alone and have no extent, so the
        // split is dropped and the group stays whole.
        b.CollapsedQuad(3, 0);
        b.Material(2, false);
        EXPECT_EQ(Split(b.Finish(), {.noShadowCasting = true}), (Groups{"faces 0,1,2,3 | morphs - | materials 0,1"}));
    }
}

TEST(MeshSplit, PostLoadStep)
{
    struct Case {
        const char* name;
        // Changes the validated defaults for one case.
        std::function<void(XMLConfig&)> configure;
        // Each line must be in the log; an empty list means that no line may mention the split at
        // all.
        std::vector<std::string> lines;
        // Groups left in the model afterwards. A split that ends with a single group leaves none.
        size_t groups;
    };
    // The model is one quad with one material and a morph on face 0. By default the morph takes
    // the whole material, which makes one group; with extra off, face 1 is left over and makes a
    // second.
    const Case cases[] = {
        {"one group disables the split", [](XMLConfig&) {},
         {"Split Mesh Begin(XDEF 0, XDEFEx 0, XDEFExA 0, Morph 1 MorphExtra 1 MorphCombine 1 NoShadowCasting 1 "
          "BoneName 0)",
          "Split Mesh End(1)", "Split Mesh Disabled."},
         0},
        {"stored values and the bone-list count are logged",
         [](XMLConfig& config) {
             // The log has to show this 2 as stored, not reduced to on or off.
             config.globalSettings.splitMeshXDEFFlag = 2;
             config.globalSettings.splitMeshNoShadowCastingFlag = 0;
             config.splitMeshBoneList.PushBack(NameEntry{StringW(u"Nothing"), 0});
             config.splitMeshBoneList.PushBack(NameEntry{StringW(u"None"), 0});
         },
         {"Split Mesh Begin(XDEF 2, XDEFEx 0, XDEFExA 0, Morph 1 MorphExtra 1 MorphCombine 1 NoShadowCasting 0 "
          "BoneName 2)",
          "Split Mesh End(1)", "Split Mesh Disabled."},
         0},
        {"two groups are kept", [](XMLConfig& config) { config.globalSettings.splitMeshVertexMorphExtraFlag = 0; },
         {"Split Mesh End(2)"}, 2},
        {"off", [](XMLConfig& config) { config.globalSettings.splitMeshFlag = 0; }, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XMLConfig config;
        // Validation comes first, so the values a case sets reach PostLoad without passing through
        // it.
        config.globalSettings.Validate();
        c.configure(config);
        SplitModel b;
        const u32 q = b.Quad(0, 0);
        b.Material(2);
        b.VertexMorph({static_cast<i32>(q + 1)});
        LogCapture log;
        // The split runs here as a step of PostLoad, which reads the switches from the
        // configuration instead of taking flags directly.
        b.model->PostLoad(config);
        for (const std::string& line : c.lines)
            EXPECT_TRUE(log.Contains(line)) << line;
        if (c.lines.empty()) {
            for (const std::string& line : log.lines)
                EXPECT_EQ(line.find("Split Mesh"), std::string::npos) << line;
        }
        EXPECT_EQ(b.model->meshGroupResults.Count(), c.groups);
    }
}

TEST(MeshSplit, MorphListLines)
{
    MeshGroup group;
    // The flags are set at positions 0, 2, 3 and 10, so the line gives a count of 4 and then those
    // numbers.
    for (u8 flag : {1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 1})
        group.morphs.PushBack(flag);
    Array<u8> reference;
    // Over the four shared positions, morph 2 is set only in the group and counts as added; morph
    // 1 is set only here and counts as removed.
    for (u8 flag : {1, 1, 0, 1})
        reference.PushBack(flag);
    LogCapture log;
    group.LogUsingMorphs(u"unused");
    group.LogMorphChanges(u"unused", reference); // morph 10 lies beyond the shorter length
    EXPECT_EQ(log.lines, (std::vector<std::string>{" unused Using morph [4][0,2,3,10]", " unused Added morph [1][2]",
                                                   " [Warning] unused Removed morph [1][1]"}));

    MeshGroup none;
    none.morphs.PushBack(0);
    // Earlier lines are dropped so that the final check sees only what this group logs. With no
    // morph set and no difference to report, both calls must stay silent.
    log.lines.clear();
    none.LogUsingMorphs(u"xdef");
    none.LogMorphChanges(u"xdef", none.morphs);
    EXPECT_TRUE(log.lines.empty());
}

TEST(MeshSplit, MorphsAppendedAfterTheSplitJoinTheGroupsOfTheirVertices)
{
    // This model already has four morphs, so those appended below are numbers 4 to 7.
    auto model = FourQuads();
    SplitMesh(*model, {.vertexMorph = true, .vertexMorphExtra = true, .vertexMorphCombine = true}, {});
    ASSERT_EQ(model->meshGroupResults.Count(), 2u); // q2 unused; q0, q1, q3 with the morphs
    // Adds a morph to the model only; the groups do not know of it until AddLateMorphsToMeshGroups
    // runs.
    auto append = [&](u32 type, std::vector<i32> targets) {
        auto morph = std::make_shared<MMDMorph>(model.get());
        morph->morphType = type;
        for (i32 t : targets)
            morph->targetIndices.PushBack(t);
        model->morphs.PushBack(morph);
    };
    append(MMDMorph::kVertex, {-1, 9});   // q2 only (the -1 is skipped)
    append(MMDMorph::kVertex, {0, 8});    // both groups
    append(MMDMorph::kBone, {0});         // not a vertex morph
    append(MMDMorph::kVertex, {});        // no targets
    AddLateMorphsToMeshGroups(*model);
    EXPECT_EQ(DescribeGroups(*model),
              (Groups{"faces 4,5 | morphs 4,5 | materials 1", "faces 0,1,2,3,6,7 | morphs 0,1,5 | materials 0,2"}));
    // The flag list of each group must grow to all eight morphs, including the two that join no
    // group, so that any morph number can be looked up in it.
    for (const MeshGroupResult& r : model->meshGroupResults)
        EXPECT_EQ(r.morphs.Count(), model->morphs.Count());
}

} // namespace
} // namespace VELMORA
