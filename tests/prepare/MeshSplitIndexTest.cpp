/*
 * Splits real models into mesh groups with the splitter's own vertex-to-face index, then again
 * with simple lookups written here, and requires the same groups and the same log. Each lookup
 * implements VertexFaces and is handed to SplitMesh through SplitAndRecord, which turns a run into
 * comparable strings. All runs work on one imported model, so the previous results are cleared
 * before each. The groups left by the last run then serve to check how MeshGroup derives its
 * morphs from its faces.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "config/ConfigItems.h"
#include "config/XMLConfig.h"
#include "foundation/TextConvert.h"
#include "model/records/MMDModel.h"
#include "model/records/MMDMorph.h"
#include "model/physics/PhysicsWorld.h"
#include "model/records/VertexSkin.h"
#include "prepare/MeshGroup.h"
#include "prepare/MeshSplit.h"
#include "prepare/MeshTopology.h"
#include "prepare/SplitModel.h"
#include "support/ImportModelAt.h"
#include "support/LogCapture.h"

namespace VELMORA {
namespace {

const std::string kTestData = VELMORA_TESTDATA_DIR;

// The plain answer: one walk over the faces in order, each face listed
// under every vertex it names (once, also when it names a vertex twice).
class ListedVertexFaces final : public VertexFaces {
public:
    // One list per vertex position. Faces are visited in rising order, so every list is sorted.
    explicit ListedVertexFaces(const MMDModel& model) : lists_(model.positions.Count())
    {
        const Array<u32>& indices = model.indices;
        // The division drops a trailing incomplete triple.
        for (u32 f = 0; f < indices.Count() / 3; ++f) {
            for (u32 k = 0; k < 3; ++k) {
                const u32 v = indices[f * 3 + k];
                // Indices beyond the vertices are ignored. Comparing with the last entry is enough
                // to avoid duplicates, because repeats within a face come one after another: face
                // 5 with vertices 7, 7, 9 is listed once under 7.
                if (v < lists_.size() && (lists_[v].empty() || lists_[v].back() != f))
                    lists_[v].push_back(f);
            }
        }
    }

    // Returns a pointer and a count into the stored list, valid as long as this object lives. A
    // vertex out of range has no faces.
    FaceList FacesOf(u32 vertex) const override
    {
        if (vertex >= lists_.size())
            return {};
        return {lists_[vertex].data(), static_cast<u32>(lists_[vertex].size())};
    }

private:
    std::vector<std::vector<u32>> lists_;
};

// The plainest answer, a scan over every face per vertex asked about
// (answers kept for the next question). Too slow for the large models.
class ScannedVertexFaces final : public VertexFaces {
public:
    // Keeps a reference, so the model must outlive this object, and its indices must not change
    // once answers have been stored.
    explicit ScannedVertexFaces(const MMDModel& model) : model_(model) {}

    FaceList FacesOf(u32 vertex) const override
    {
        // Only the first question about a vertex inserts an entry and scans; later ones find it
        // and skip the loop. An empty answer is remembered too.
        auto [answer, fresh] = answers_.try_emplace(vertex);
        std::vector<u32>& found = answer->second;
        const Array<u32>& indices = model_.indices;
        for (u32 f = 0; fresh && f < indices.Count() / 3; ++f)
            if (indices[f * 3] == vertex || indices[f * 3 + 1] == vertex || indices[f * 3 + 2] == vertex)
                found.push_back(f);
        // The pointer stays good across later questions: a stored list is not changed again, and
        // an unordered_map does not move its elements when it grows.
        return {found.data(), static_cast<u32>(found.size())};
    }

private:
    const MMDModel& model_;
    // Mutable because FacesOf is const in the interface but has to store its answers.
    mutable std::unordered_map<u32, std::vector<u32>> answers_;
};

struct Outcome {
    std::vector<std::string> groups; // with the vertices
    std::vector<std::string> log;
};

// A null `faces` selects the overload that uses the splitter's own index; otherwise the given
// lookup answers its questions.
Outcome SplitAndRecord(MMDModel& model, const SplitMeshFlags& flags, const Array<NameEntry>& list, const VertexFaces* faces)
{
    model.meshGroupResults.Clear();
    Outcome outcome;
    {
        LogCapture log;
        if (faces)
            SplitMesh(model, flags, list, *faces);
        else
            SplitMesh(model, flags, list);
        outcome.log = log.lines;
    }
    outcome.groups = DescribeGroups(model);
    // The vertex flags are appended to each group's description, so two runs that agree on faces
    // but not on vertices still differ.
    for (u32 g = 0; g < model.meshGroupResults.Count(); ++g)
        outcome.groups[g] += " | vertices " + JoinFlags(model.meshGroupResults[g].vertices);
    return outcome;
}

struct Setting {
    const char* name;
    SplitMeshFlags flags;
    std::vector<NameEntry> bones;
};

class MeshSplitIndex : public ::testing::TestWithParam<const char*> {};

// The vertex-to-faces index must give the groups, and the log, of the plain
// lists for every question the split asks.
TEST_P(MeshSplitIndex, GivesTheGroupsOfAPlainScan)
{
    // Without the data folder the test is skipped; a model that cannot be imported from an
    // existing folder fails it.
    if (!std::filesystem::is_directory(kTestData))
        GTEST_SKIP() << "No test data at " << kTestData;
    XMLConfig config;
    config.globalSettings.Validate();
    config.bulletPhysics.Validate();
    auto world = std::make_shared<PhysicsWorld>();
    world->Create(config);
    auto model = std::make_unique<MMDModel>();
    const std::string path = kTestData + "/" + GetParam();
    {
        LogCapture quiet;
        ASSERT_TRUE(ImportModelAt(*model, config, FromUtf8(path.c_str(), static_cast<u32>(path.size())), 0,
                                        world));
    }

    // Scattered SDEF vertices give the deform group something to grow from.
    for (u32 v = 0; v < model->vertexSkins.Count(); v += 97)
        model->vertexSkins[v].boneTransform = VertexSkin::kSDEF;

    // The first setting takes its flags from the validated configuration. The others name the
    // switches they turn on and between them cover morph groups, the grown deform group and bone
    // name patterns.
    const Setting settings[] = {
        {"defaults", SplitMeshFlags::From(config.globalSettings), {}},
        {"morphs apart, no extra", {.vertexMorph = true, .noShadowCasting = true}, {}},
        {"deform groups grown", {.xdef = true, .xdefExtra = true, .xdefExtraAlpha = true}, {}},
        {"bone names",
         {.xdef = true, .vertexMorph = true, .vertexMorphCombine = true, .noShadowCasting = true},
         {NameEntry{StringW(u"*髪*;*hair*;*Hair*"), 1}, NameEntry{StringW(u"*スカート*;*skirt*;*Skirt*"), 0},
          NameEntry{StringW(u"*首*;*neck*;*Neck*"), 2}, NameEntry{StringW(u"*左*;*left*;*Left*"), 3}}},
    };
    // Built once and used for all settings, since only skins were changed above and the faces stay
    // the same.
    const ListedVertexFaces listed(*model);
    const ScannedVertexFaces scanned(*model);
    std::vector<const VertexFaces*> references = {&listed};
    // The scan costs a full pass over the faces for each new vertex, so it is used only below
    // 10000 faces; the listed lookup serves every model.
    if (model->indices.Count() / 3 < 10000)
        references.push_back(&scanned);
    u32 mostGroups = 0;
    for (const Setting& s : settings) {
        SCOPED_TRACE(s.name);
        Array<NameEntry> list;
        for (const NameEntry& e : s.bones)
            list.PushBack(e);
        const Outcome indexed = SplitAndRecord(*model, s.flags, list, nullptr);
        for (const VertexFaces* reference : references) {
            const Outcome plain = SplitAndRecord(*model, s.flags, list, reference);
            EXPECT_EQ(indexed.groups, plain.groups);
            // Equal logs show that the splitter also reported the same steps, not just the same
            // result.
            EXPECT_EQ(indexed.log, plain.log);
        }
        mostGroups = std::max(mostGroups, static_cast<u32>(indexed.groups.size()));
    }
    EXPECT_GE(mostGroups, 2u); // the comparison saw real splits

    // The morphs of a group's faces, by marks on the faces' vertices, against
    // the plain test of every target's faces.
    const MeshTopology mesh(*model, listed);
    // These are the groups of the last setting, split with the last reference lookup.
    for (const MeshGroupResult& result : model->meshGroupResults) {
        MeshGroup group;
        group.InitEmpty(mesh);
        // Only the faces are copied from the result; the morphs are then worked out afresh from
        // them.
        group.faces = result.triangles;
        group.MorphsFromFaces(mesh);
        for (u32 k = 0; k < mesh.morphCount; ++k) {
            bool touches = false;
            // A morph that is not a valid vertex morph leaves `touches` false, so the group must
            // not list it.
            if (const MMDMorph* morph = mesh.ValidVertexMorph(k)) {
                for (i32 target : morph->targetIndices)
                    if (target >= 0)
                        for (u32 f : listed.FacesOf(static_cast<u32>(target)))
                            touches = touches || result.triangles[f] != 0;
            }
            // A morph belongs to the group exactly when one of its target vertices lies on one of
            // the group's faces.
            EXPECT_EQ(group.morphs[k], touches ? 1 : 0) << k;
        }
    }
    // Emptied while the physics world still exists; the model, declared later, is then destroyed
    // before it.
    model->Clear();
}

INSTANTIATE_TEST_SUITE_P(RealModels, MeshSplitIndex,
                         ::testing::Values("gene/Gene_light.pmx", "gene/Gene_light.pmd", "glasses/glasses.pmx"));

} // namespace
} // namespace VELMORA
