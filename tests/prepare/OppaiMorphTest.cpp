/*
 * Checks a generated vertex morph that pushes vertices along z near a point between two bones,
 * from the formula up to a real model. The first tests call the offset function directly; the next
 * ones run PostLoad or AppendOppaiMorph on small StretchModel models and look at the warnings and
 * the finished record. The bones are found by name there, so the names and the settings of
 * OppaiConfig decide whether a morph appears. The last test loads a model file several times with
 * different settings and is skipped when the test data is absent.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "config/XMLConfig.h"
#include "foundation/TextConvert.h"
#include "model/records/MMDMorph.h"
#include "prepare/LoadedModel.h"
#include "prepare/MeshSplit.h"
#include "prepare/OppaiMorph.h"
#include "prepare/StretchModel.h"
#include "support/LogCapture.h"

namespace VELMORA {
namespace {

// Bones at (0, 0, 0) and (0, 2, 0): with centre 0.5 and radius 1 the centre
// H is (0, 1, 0), r is 1, the bone axis is y and the sideways axis x, so
// th1 = |V.y| pi, th2 = |V.x| pi and the ramp k = V.z clamped to [0, 1].
TEST(OppaiMorph, OffsetOfOneVertex)
{
    struct Case {
        const char* name;
        btVector3 position;
        // Selects the falloff. Methods 1 and 2 push more at the side than in the middle (0.2
        // against 0.1, 0.175 against 0.105), while method 0 is strongest in the middle; 3 is no
        // known method and moves nothing.
        i32 method;
        f32 expectedZ; // < 0: no displacement
    };
    // With method 0 the push is 0.25 straight in front of H. Half way along the axis V.y is 0.5,
    // th1 is pi/2 and the push halves to 0.125; a full r along the axis th1 is pi and nothing
    // moves. The sideways rows do the same with th2. At z = 0.5 the ramp k is 0.5, which also
    // gives 0.125.
    const Case cases[] = {
        {"in front of the centre", btVector3(0, 1, 1), 0, 0.25f},
        {"half the ramp", btVector3(0, 1, 0.5f), 0, 0.125f},
        {"ramp clamped at 1", btVector3(0, 1, 2), 0, 0.25f},
        {"at the centre", btVector3(0, 1, 0), 0, -1},
        {"behind", btVector3(0, 1, -1), 0, -1},
        {"r along the axis", btVector3(0, 2, 1), 0, -1},
        {"half way along the axis", btVector3(0, 1.5f, 1), 0, 0.125f},
        {"sideways, method 0", btVector3(0.5f, 1, 1), 0, 0.125f},
        {"sideways, method 1", btVector3(0.5f, 1, 1), 1, 0.2f},
        {"sideways, method 2", btVector3(0.5f, 1, 1), 2, 0.175f},
        {"middle, method 1", btVector3(0, 1, 1), 1, 0.1f},
        {"middle, method 2", btVector3(0, 1, 1), 2, 0.105f},
        {"method 3", btVector3(0, 1, 1), 3, -1},
        {"sideways beyond r", btVector3(1.0f, 1, 1), 0, -1},
    };
    StretchModel m;
    const MMDBone& lower = m.PlacedBone(u"上半身", 0, 0, 0);
    const MMDBone& upper = m.PlacedBone(u"首", 0, 2, 0);
    for (const Case& c : cases) {
        // No case has a coordinate of 9, so an x or y that the function leaves unwritten fails the
        // comparison below.
        btVector3 moved(9, 9, 9);
        const bool displaced = ComputeOppaiOffset(c.position, lower, upper, c.method, 0.5f, 0.5f, 1.0f, moved);
        EXPECT_EQ(displaced, c.expectedZ >= 0) << c.name;
        if (!displaced)
            continue;
        // The result is the displaced position, not the difference. x and y must come through
        // exactly, since the push is along z alone.
        EXPECT_EQ(moved.x(), c.position.x()) << c.name;
        EXPECT_EQ(moved.y(), c.position.y()) << c.name;
        EXPECT_NEAR(moved.z() - c.position.z(), c.expectedZ, 1e-6f) << c.name;
        EXPECT_EQ(moved.w(), 0.0f) << c.name;
    }
}

// Each row takes away something the formula needs: two distinct bone positions, a bone axis that
// is not parallel to the push along z, or a radius above zero. Such input must report no
// displacement anywhere instead of spreading a division by zero into the vertices.
TEST(OppaiMorph, DegenerateBonesDisplaceNothing)
{
    struct Case { const char* name; btVector3 upper; f32 radius; };
    const Case cases[] = {
        {"bones coincide", btVector3(0, 0, 0), 1.0f},
        {"axis along z", btVector3(0, 0, 2), 1.0f},
        {"radius 0", btVector3(0, 2, 0), 0.0f},
    };
    for (const Case& c : cases) {
        StretchModel m;
        const MMDBone& lower = m.PlacedBone(u"a");
        const MMDBone& upper = m.PlacedBone(u"b", c.upper.x(), c.upper.y(), c.upper.z());
        u32 displaced = 0;
        // The step 0.25 is exact in binary, so both ends are reached: 17 by 17 positions, in front
        // of the bones and behind them. The bool result adds 1 for a displaced position.
        for (f32 x = -2; x <= 2; x += 0.25f)
            for (f32 z = -2; z <= 2; z += 0.25f) {
                btVector3 moved;
                displaced += ComputeOppaiOffset(btVector3(x, 0.5f, z), lower, upper, 0, 0.5f, 0.5f, c.radius, moved);
            }
        EXPECT_EQ(displaced, 0u) << c.name;
    }
}

XMLConfig OppaiConfig(i32 flag)
{
    XMLConfig config;
    // Validate comes first to put the settings at their defaults, then the values the tests rely
    // on are set on top. A centre of 0.5 between bones at heights 0 and 2 puts H at height 1,
    // where the test points lie.
    config.globalSettings.Validate();
    config.globalSettings.morphOppaiFlag = flag;
    config.globalSettings.morphOppaiCenter = 0.5;
    return config;
}

struct Outcome {
    u32 morphs;
    // Kept in log order, so a comparison also fixes that the first bone is reported before the
    // second.
    std::vector<std::string> warnings;
};

Outcome PostLoadWithBones(const std::vector<const char16_t*>& bones, i32 flag)
{
    StretchModel m;
    // With two or more names the last bone goes to height 2 and the others to the origin; a single
    // bone stays at the origin. The last name is recognised by its pointer, not by its text.
    for (const char16_t* name : bones)
        m.PlacedBone(name, 0, name == bones.back() && bones.size() > 1 ? 2.0f : 0.0f, 0);
    m.Point(0, 1, 1);
    m.Point(0, 1, -1);
    m.Point(0, 1, 0.5f);
    m.Face(0, 1, 2);
    m.Material(u"skin", 1);
    LogCapture log;
    m.model->PostLoad(OppaiConfig(flag));
    Outcome outcome{m.model->morphs.Count(), {}};
    // rfind from position 0 can match only at the start of the line, so this is a prefix test.
    // Other messages that PostLoad logs are left out of the comparison.
    for (const std::string& line : log.lines)
        if (line.rfind("[Warning] Not found morphOppai", 0) == 0)
            outcome.warnings.push_back(line);
    return outcome;
}

TEST(OppaiMorph, MadeOnlyWithTheFlagAndBothBones)
{
    const std::string first = "[Warning] Not found morphOppaiBoneName1 上半身. Skip create morphOppai.";
    const std::string second = "[Warning] Not found morphOppaiBoneName2 首. Skip create morphOppai.";
    struct Case {
        const char* name;
        std::vector<const char16_t*> bones;
        i32 flag;
        Outcome expected;
    };
    // With the flag off a missing morph is no news, so nothing is logged. With it on, each missing
    // bone gets its own warning: the search for the second goes on after the first has failed.
    const Case cases[] = {
        {"flag off", {u"上半身", u"首"}, 0, {0, {}}},
        {"both bones", {u"上半身", u"首"}, 1, {1, {}}},
        {"neither bone", {u"センター"}, 1, {0, {first, second}}},
        {"only the second missing", {u"上半身"}, 1, {0, {second}}},
        {"only the first missing", {u"首"}, 1, {0, {first}}},
    };
    for (const Case& c : cases) {
        const Outcome got = PostLoadWithBones(c.bones, c.flag);
        EXPECT_EQ(got.morphs, c.expected.morphs) << c.name;
        EXPECT_EQ(got.warnings, c.expected.warnings) << c.name;
    }
}

TEST(OppaiMorph, TheMorphRecord)
{
    StretchModel m;
    m.PlacedBone(u"上半身", 0, 0, 0);
    m.PlacedBone(u"首", 0, 2, 0);
    m.Point(0, 1, 1);     // full
    m.Point(0, 1, -1);    // behind
    m.Point(0, 1, 0.5f);  // half
    // A morph already in the list shows that the new one is appended and takes its place in the
    // list, 1, as its index.
    auto existing = std::make_shared<MMDMorph>(m.model.get());
    existing->index = 0;
    m.model->morphs.PushBack(existing);
    ASSERT_TRUE(AppendOppaiMorph(*m.model, OppaiConfig(1)));
    ASSERT_EQ(m.model->morphs.Count(), 2u);
    const MMDMorph& morph = *m.model->morphs[1];
    EXPECT_EQ(morph.index, 1);
    EXPECT_EQ(std::u16string(morph.nameJp.CStr()), u"おっぱい");
    EXPECT_EQ(std::u16string(morph.nameEn.CStr()), u"Oppai");
    EXPECT_EQ(morph.panel, 4u);
    EXPECT_EQ(morph.morphType, static_cast<u32>(MMDMorph::kVertex));
    // targetIndices and offsets run in parallel and hold just the vertices that move. Vertex 1
    // lies behind the centre and is left out, so entry 1 belongs to vertex 2.
    ASSERT_EQ(morph.targetIndices.Count(), 2u);
    EXPECT_EQ(morph.targetIndices[0], 0);
    EXPECT_EQ(morph.targetIndices[1], 2);
    ASSERT_EQ(morph.offsets.Count(), 2u);
    EXPECT_NEAR(morph.offsets[0].z(), 0.25f, 1e-6f);
    EXPECT_NEAR(morph.offsets[1].z(), 0.125f, 1e-6f);
    // Unlike the position ComputeOppaiOffset gives back, the record stores differences, so x and y
    // are zero here.
    for (const btVector3& offset : morph.offsets) {
        EXPECT_EQ(offset.x(), 0.0f);
        EXPECT_EQ(offset.y(), 0.0f);
        EXPECT_EQ(offset.w(), 0.0f);
    }

    // A morph that moves nothing is still added.
    StretchModel away;
    away.PlacedBone(u"上半身", 0, 0, 0);
    away.PlacedBone(u"首", 0, 2, 0);
    away.Point(0, 1, -5);
    ASSERT_TRUE(AppendOppaiMorph(*away.model, OppaiConfig(1)));
    EXPECT_EQ(away.model->morphs[0]->targetIndices.Count(), 0u);
}

u32 GeneratedTargets(const MMDModel& model)
{
    // The generated morph is appended last. The model must have at least one morph, because the
    // unsigned count would wrap at zero.
    return model.morphs[model.morphs.Count() - 1]->targetIndices.Count();
}

// On the real model: the morph is made, and a split puts it into exactly
// the groups that hold one of its vertices.
TEST(OppaiMorph, GeneWithTheMeshSplit)
{
    if (!HaveTestData())
        GTEST_SKIP() << "No test data at " << TestDataPath();
    XMLConfig off;
    off.globalSettings.Validate();
    off.bulletPhysics.Validate();
    LoadedModel plain;
    ASSERT_TRUE(plain.Load("gene/Gene_light.pmx", off));
    EXPECT_EQ(plain.model->morphs.Count(), 184u);

    // A copy that differs in one flag, so the step from 184 to 185 morphs comes from that flag.
    XMLConfig on = off;
    on.globalSettings.morphOppaiFlag = 1;
    LoadedModel gene;
    ASSERT_TRUE(gene.Load("gene/Gene_light.pmx", on));
    ASSERT_EQ(gene.model->morphs.Count(), 185u);
    const MMDMorph& morph = *gene.model->morphs.Back();
    EXPECT_EQ(std::u16string(morph.nameJp.CStr()), u"おっぱい");
    const u32 targets = GeneratedTargets(*gene.model);
    // Loose bounds instead of an exact count: the morph has to reach a real area of the mesh, but
    // not a large share of it.
    EXPECT_GT(targets, 100u);
    EXPECT_LT(targets, gene.model->positions.Count() / 4);
    std::printf("Gene_light.pmx generated morph: %u targets of %u vertices\n", targets,
                gene.model->positions.Count());

    // The split, by vertex morphs, with the generated morph.
    XMLConfig split = on;
    split.globalSettings.splitMeshFlag = 1;
    split.globalSettings.splitMeshVertexMorphFlag = 1;
    LoadedModel parts;
    ASSERT_TRUE(parts.Load("gene/Gene_light.pmx", split));
    const MMDModel& model = *parts.model;
    // With fewer than two groups the check below could not show that the morph is kept out of a
    // group.
    ASSERT_GE(model.meshGroupResults.Count(), 2u);
    EXPECT_EQ(GeneratedTargets(model), targets);
    const u32 k = model.morphs.Count() - 1;
    u32 holding = 0;
    for (const MeshGroupResult& group : model.meshGroupResults) {
        ASSERT_EQ(group.morphs.Count(), model.morphs.Count());
        bool touches = false;
        // group.vertices is indexed by the vertex number of the whole model, so the morph's
        // targets can be looked up without translation; nonzero means the group holds the vertex.
        for (i32 target : model.morphs[k]->targetIndices)
            touches = touches || group.vertices[static_cast<u32>(target)] != 0;
        EXPECT_EQ(group.morphs[k], touches ? 1 : 0);
        holding += touches ? 1 : 0;
    }
    EXPECT_GE(holding, 1u);
}

} // namespace
} // namespace VELMORA
