/*
 * Checks the steps that prepare a model's bones once they are read: cutting loops in parent and
 * inheritance links, sorting bones into evaluation order, collecting IK chains, and filling sorted
 * places, parent offsets and weight counts. Most tests set the links of an in-memory model by
 * hand, one parses raw PMD records. Results are read from sortedBones, the bone fields and the
 * captured log. Sorting has to come before collecting chains or finishing the order, and loops are
 * cut before offsets are taken, since an offset depends on the final parent.
 */
#include <vector>

#include <gtest/gtest.h>

#include "model/pose/BoneSetup.h"
#include "model/BoneFixture.h"
#include "model/records/MMDBone.h"
#include "model/records/MMDIK.h"
#include "model/records/MMDModel.h"
#include "support/LogCapture.h"

namespace VELMORA {
namespace {

std::vector<i32> SortedIndices(const MMDModel& model)
{
    std::vector<i32> out;
    for (const auto& bone : model.sortedBones)
        out.push_back(bone->index);
    return out;
}

// ------------------------------------------------------ evaluation order

TEST(BoneEvaluationOrder, PmxSortsByPhysicsPassLayerAndIndex)
{
    struct Case {
        const char* what;
        std::vector<std::pair<u32, u32>> bones; // (flags, layer) in file order
        std::vector<i32> want;
    };
    // In the first case bone 1 goes last in spite of its layer 0, because the physics pass
    // outranks the layer. The others sort by layer into 2, 0, 3. Read as signed, 0xFFFFFFFF would
    // be -1 and would put bone 3 first.
    const Case cases[] = {
        {"layers, after physics last, layer unsigned",
         {{0, 1}, {kBoneTransformAfterPhysics, 0}, {0, 0}, {0, 0xFFFFFFFFu}},
         {2, 0, 3, 1}},
        {"equal keys keep the file order", {{0, 2}, {0, 2}, {0, 2}}, {0, 1, 2}},
        {"after physics sorted among themselves",
         {{kBoneTransformAfterPhysics, 5}, {kBoneTransformAfterPhysics, 1}, {0, 9}},
         {2, 1, 0}},
        {"no bones", {}, {}},
    };
    for (const Case& c : cases) {
        auto model = MakeBoneModel(static_cast<u32>(c.bones.size()));
        for (u32 i = 0; i < c.bones.size(); ++i) {
            Bone(*model, i).flags = c.bones[i].first;
            Bone(*model, i).transformLayerID = c.bones[i].second;
        }
        SortBonesPMX(*model);
        EXPECT_EQ(SortedIndices(*model), c.want) << c.what;
    }
}

// Layer and physics flag are set so that the PMX rule would give 2, 0, 1. The PMD sort has to
// ignore both.
TEST(BoneEvaluationOrder, PmdKeepsTheFileOrder)
{
    auto model = MakeBoneModel(3);
    Bone(*model, 0).transformLayerID = 5;
    Bone(*model, 1).flags = kBoneTransformAfterPhysics;
    SortBonesPMD(*model);
    EXPECT_EQ(SortedIndices(*model), (std::vector<i32>{0, 1, 2}));
}

TEST(BoneEvaluationOrder, ChainsAreCollectedInEvaluationOrder)
{
    auto model = MakeBoneModel(3);
    // Layer 1 moves bone 0 behind bone 2, so the chains come out in the reverse of their file
    // order.
    Bone(*model, 0).transformLayerID = 1;
    Bone(*model, 0).ik = std::make_shared<MMDIK>(model.get());
    Bone(*model, 2).ik = std::make_shared<MMDIK>(model.get());
    SortBonesPMX(*model);
    CollectIKChains(*model);
    ASSERT_EQ(model->iks.Count(), 2u);
    EXPECT_EQ(model->iks[0], Bone(*model, 2).ik);
    EXPECT_EQ(model->iks[1], Bone(*model, 0).ik);
}

TEST(BoneEvaluationOrder, FinishSetsSortedPlacesOffsetsAndWeights)
{
    auto model = MakeBoneModel(3);
    Bone(*model, 0).transformLayerID = 1;
    Bone(*model, 0).origin = btVector3(0, 1, 0);
    Bone(*model, 1).origin = btVector3(0, 3, 0);
    Bone(*model, 1).parent = &Bone(*model, 0);
    Bone(*model, 2).parent = model->rootBone.get();
    Bone(*model, 2).origin = btVector3(2, 0, 0);
    VertexSkin skin;
    skin.boneIndices[0] = 1;
    skin.weights[0] = 1;
    skin.boneIndices[1] = 7; // names no bone
    skin.weights[1] = 1;
    model->vertexSkins.PushBack(skin);
    model->vertexSkins.PushBack(skin);

    SortBonesPMX(*model);
    FinishBoneOrder(*model);
    // Bones 1 and 2 share layer 0 and keep their file order, and bone 0 with layer 1 follows them.
    // Bone 1 is thus evaluated before its own parent, yet its offset is still 3 - 1 = 2.
    EXPECT_EQ(Bone(*model, 1).originalSortedBoneID, 0);
    EXPECT_EQ(Bone(*model, 2).originalSortedBoneID, 1);
    EXPECT_EQ(Bone(*model, 0).originalSortedBoneID, 2);
    EXPECT_FLOAT_EQ(Bone(*model, 1).offsetFromParent.y(), 2.0f);
    EXPECT_FLOAT_EQ(Bone(*model, 1).offsetLength, 2.0f);
    EXPECT_FLOAT_EQ(Bone(*model, 2).offsetFromParent.x(), 2.0f);
    EXPECT_EQ(Bone(*model, 0).weightedVertexCount, 0u);
    // Two vertices name bone 1, one count each. Index 7 is beyond the three bones and must be
    // passed over.
    EXPECT_EQ(Bone(*model, 1).weightedVertexCount, 2u);
    EXPECT_EQ(Bone(*model, 2).weightedVertexCount, 0u);
}

// ----------------------------------------------------------- loop cuts

// Parents and inheritance sources given as positions (-1: none).
struct LoopCase {
    const char* what;
    std::vector<i32> parents;
    std::vector<i32> sources;
    std::vector<i32> wantParents;
    std::vector<i32> wantSources;
    // One log line is expected for each link that is cut.
    size_t wantLines;
};

class BoneLoopTest : public ::testing::TestWithParam<LoopCase> {};

TEST_P(BoneLoopTest, CutsEveryLoopOnce)
{
    const LoopCase& c = GetParam();
    const u32 n = static_cast<u32>(c.parents.size());
    auto model = MakeBoneModel(n);
    for (u32 i = 0; i < n; ++i) {
        MMDBone& b = Bone(*model, i);
        b.nameJp = StringW(u"b");
        b.originalParentBoneID = c.parents[i];
        // Index and pointer describe the same link and are set together here. After a cut both
        // have to change, with the parent pointing to the root and the inheritance source to null.
        b.parent = c.parents[i] >= 0 ? &Bone(*model, static_cast<u32>(c.parents[i])) : model->rootBone.get();
        b.hasRootParent = c.parents[i] < 0;
        b.inherenceParentBoneID = c.sources[i];
        b.inherenceParentBone = c.sources[i] >= 0 ? &Bone(*model, static_cast<u32>(c.sources[i])) : nullptr;
    }
    LogCapture log;
    CheckBoneReferences(*model);
    EXPECT_EQ(log.lines.size(), c.wantLines);
    for (u32 i = 0; i < n; ++i) {
        const MMDBone& b = Bone(*model, i);
        SCOPED_TRACE(i);
        EXPECT_EQ(b.originalParentBoneID, c.wantParents[i]);
        if (c.wantParents[i] < 0) {
            EXPECT_EQ(b.parent, model->rootBone.get());
            EXPECT_EQ(b.hasRootParent, 1);
        }
        EXPECT_EQ(b.inherenceParentBoneID, c.wantSources[i]);
        EXPECT_EQ(b.inherenceParentBone == nullptr, c.wantSources[i] < 0);
        // Every walk up ends within the bone count.
        u32 steps = 0;
        // A walk visits at most n bones plus the root. The step limit keeps an uncut loop from
        // running forever: it stops at n + 2, which the check then rejects.
        for (const MMDBone* p = &b; p && steps <= n + 1; p = p->parent)
            ++steps;
        EXPECT_LE(steps, n + 1);
        steps = 0;
        for (const MMDBone* p = &b; p && steps <= n + 1; p = p->inherenceParentBone)
            ++steps;
        // Inheritance links end at null and not at the root, so the bound is one lower.
        EXPECT_LE(steps, n);
    }
}

// The link that closes the loop is the one cut. In the three-loop the walk from bone 1 goes to 3,
// then 2, and back to 1, so bone 2 loses its parent while bone 4, which only branches off, keeps
// its link.
INSTANTIATE_TEST_SUITE_P(
    Cases, BoneLoopTest,
    ::testing::Values(
        LoopCase{"no loop", {-1, 0, 1}, {-1, 0, -1}, {-1, 0, 1}, {-1, 0, -1}, 0},
        LoopCase{"a->b->a", {1, 0}, {-1, -1}, {1, -1}, {-1, -1}, 1},
        LoopCase{"self parent", {0, 0}, {-1, -1}, {-1, 0}, {-1, -1}, 1},
        LoopCase{"three-loop with a branch", {-1, 3, 1, 2, 3}, {-1, -1, -1, -1, -1}, {-1, 3, -1, 2, 3},
                 {-1, -1, -1, -1, -1}, 1},
        LoopCase{"inheritance loop", {-1, -1}, {1, 0}, {-1, -1}, {1, -1}, 1},
        LoopCase{"self inheritance", {-1}, {0}, {-1}, {-1}, 1},
        LoopCase{"two separate loops", {1, 0, 3, 2}, {-1, -1, -1, -1}, {1, -1, 3, -1}, {-1, -1, -1, -1}, 2}),
    [](const auto& info) {
        std::string name = info.param.what;
        // GoogleTest accepts only letters, digits and underscores in these names, so "a->b->a"
        // becomes "a__b__a". The cast is needed because isalnum is undefined for negative char
        // values.
        for (char& ch : name)
            if (!isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

TEST(BoneLoops, CutIsLoggedWithTheBoneName)
{
    auto model = MakeBoneModel(1);
    Bone(*model, 0).nameJp = StringW(u"頭");
    Bone(*model, 0).parent = &Bone(*model, 0);
    Bone(*model, 0).originalParentBoneID = 0;
    LogCapture log;
    // The return value is the number of links cut. A bone that is its own parent is the shortest
    // possible loop.
    EXPECT_EQ(CutBoneLoops(*model), 1u);
    EXPECT_EQ(log.lines, std::vector<std::string>{"Warning: Bone(頭) closes a parent loop; it now hangs under the root."});
}

TEST(BoneLoops, ReadPmdLoopIsCut)
{
    auto model = MakeBoneModel(2);
    const std::vector<u8> a = PmdBoneRecord{"a", 1, -1, 0, 0, 0, 0, 0}.Bytes();
    const std::vector<u8> b = PmdBoneRecord{"b", 0, -1, 0, 0, 0, 1, 0}.Bytes();
    // Bone 0 names bone 1 as its parent before that record is parsed, so both bones must already
    // exist in the model.
    Bone(*model, 0).ParsePMD(0, a.data(), 2);
    Bone(*model, 1).ParsePMD(1, b.data(), 2);
    CheckBoneReferences(*model);
    EXPECT_EQ(Bone(*model, 0).parent, &Bone(*model, 1));
    EXPECT_EQ(Bone(*model, 1).parent, model->rootBone.get());
    SortBonesPMD(*model);
    FinishBoneOrder(*model);
    // The offsets use the parents left after the cut: b at height 1 hangs under the root and gets
    // 1, and a at height 0 hangs under b and gets 0 - 1 = -1.
    EXPECT_FLOAT_EQ(Bone(*model, 1).offsetFromParent.y(), 1.0f);
    EXPECT_FLOAT_EQ(Bone(*model, 0).offsetFromParent.y(), -1.0f);
}

TEST(BoneReferences, ReadFaultsAreReportedOncePerKind)
{
    auto model = MakeBoneModel(4);
    Bone(*model, 0).readFaults = kFaultParentIndex;
    // The faults are bits, so one bone can count towards several messages: bones 0, 1 and 3 make
    // three parent faults, and bone 1 alone makes the tail fault.
    Bone(*model, 1).readFaults = kFaultParentIndex | kFaultTailIndex;
    Bone(*model, 3).readFaults = kFaultParentIndex;
    LogCapture log;
    CheckBoneReferences(*model);
    EXPECT_EQ(log.lines,
              (std::vector<std::string>{
                  "Warning: MMDImporter: out-of-range parent index in 3 bone(s); they hang under the root.",
                  "Warning: MMDImporter: out-of-range tail index in 1 bone(s); they have no tail bone."}));
    // Reporting clears the marks, so the same faults are not counted again by a later check.
    for (u32 i = 0; i < 4; ++i)
        EXPECT_EQ(Bone(*model, i).readFaults, 0);
}

} // namespace
} // namespace VELMORA
