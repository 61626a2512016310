/*
 * Loads real PMX and PMD models from the test data folder and compares them with known counts and
 * with each other. Load reads a file into the fixture's model and empties the log first, so log
 * checks concern the latest load. Equality between files is tested on text: a skeleton and physics
 * dump for the two formats, and the model fingerprint for other encodings and versions. Placements
 * that differ by rounding are compared with a tolerance instead. Without the data folder the tests
 * are skipped.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "foundation/TextConvert.h"
#include "model/ImportFixture.h"
#include "model/records/MMDIK.h"
#include "model/ModelFingerprint.h"
#include "support/ImportModelAt.h"

namespace VELMORA {
namespace {

const std::string kTestData = VELMORA_TESTDATA_DIR;

// The counts of testdata/README.md; -1 where it gives none.
struct FileCounts {
    // A zero is a real expectation and is checked; only negative entries are passed over by
    // ExpectCount.
    const char* path;
    i32 vertices, faces, materials, bones, iks;
    i32 vertexMorphs, boneMorphs, uvMorphs, materialMorphs, groupMorphs;
    i32 rigidBodies, joints;
};

const FileCounts kFiles[] = {
    {"gene/Gene_light.pmx", 28646, 47106, 13, 224, 6, 177, 0, 1, 3, 3, 87, 92},
    // PMD holds vertex morphs only, the base skin among them.
    {"gene/Gene_light.pmd", 28646, 47106, 13, 224, 6, 178, 0, 0, 0, 0, 87, 92},
    {"encodings/Gene_light_utf8_v21.pmx", 28646, 47106, 13, 224, 6, 177, 0, 1, 3, 3, 87, 92},
    {"glasses/glasses.pmx", -1, -1, -1, 17, -1, 17, 7, 0, 13, 2, 0, 0},
    {"glasses/glasses.pmd", -1, -1, -1, 17, -1, 18, 0, 0, 0, 0, 0, 0},
    {"encodings/glasses_utf8.pmx", -1, -1, -1, 17, -1, 17, 7, 0, 13, 2, 0, 0},
    {"tiny/constraint_test.pmx", -1, -1, -1, 2, -1, -1, -1, -1, -1, -1, 2, 1},
    {"tiny/bone_flag_test.pmx", -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    // Despite its name the file holds no morph record.
    {"tiny/uv_morph_test.pmx", -1, -1, -1, 2, -1, -1, -1, -1, -1, -1, -1, -1},
};

class ModelFiles : public ImportFixture {
protected:
    void SetUp() override
    {
        // Runs before the fixture is set up. GTEST_SKIP returns from SetUp at once, and the test
        // body is then not run.
        if (!std::filesystem::is_directory(kTestData))
            GTEST_SKIP() << "No test data at " << kTestData << "; the real-file tests are skipped.";
        ImportFixture::SetUp();
    }

    bool Load(const std::string& relative)
    {
        // Lines from an earlier load would otherwise satisfy Logged or raise CountLines in tests
        // that load several files.
        log.lines.clear();
        const std::string path = kTestData + "/" + relative;
        return ImportModelAt(*model, config, FromUtf8(path.c_str(), static_cast<u32>(path.size())), 1, world);
    }

    i32 MorphsOfKind(u32 kind) const
    {
        return static_cast<i32>(std::count_if(model->morphs.begin(), model->morphs.end(),
                                              [kind](const auto& m) { return m->morphType == kind; }));
    }

    void ExpectCount(i32 expected, u32 actual, const char* what)
    {
        // The sign is tested before the cast, because -1 as u32 would become 4294967295 and fail
        // against any real count.
        if (expected >= 0) {
            EXPECT_EQ(actual, static_cast<u32>(expected)) << what;
        }
    }
};

TEST_F(ModelFiles, EveryModelLoadsWithTheCountsOfItsTable)
{
    for (const FileCounts& f : kFiles) {
        SCOPED_TRACE(f.path);
        ASSERT_TRUE(Load(f.path));
        ExpectCount(f.vertices, model->positions.Count(), "vertices");
        // Indices come in threes, so 47106 faces mean 141318 indices.
        ExpectCount(f.faces, model->indices.Count() / 3, "faces");
        ExpectCount(f.materials, model->materials.Count(), "materials");
        ExpectCount(f.bones, model->bones.Count(), "bones");
        ExpectCount(f.iks, model->iks.Count(), "IK chains");
        ExpectCount(f.vertexMorphs, MorphsOfKind(MMDMorph::kVertex), "vertex morphs");
        ExpectCount(f.boneMorphs, MorphsOfKind(MMDMorph::kBone), "bone morphs");
        ExpectCount(f.uvMorphs, MorphsOfKind(MMDMorph::kUV), "UV morphs");
        ExpectCount(f.materialMorphs, MorphsOfKind(MMDMorph::kMaterial), "material morphs");
        ExpectCount(f.groupMorphs, MorphsOfKind(MMDMorph::kGroup), "group morphs");
        ExpectCount(f.rigidBodies, model->rigidBodies.Count(), "rigid bodies");
        ExpectCount(f.joints, model->joints.Count(), "joints");
        EXPECT_EQ(model->indices.Count() % 3, 0u);
        // The reader drops triangles with an index out of range and warns about it; no such
        // warning means the face count is that of the file.
        EXPECT_EQ(CountLines("Warning: MMDImporter: Index("), 0u);
        ExpectIndicesInRange(*model);
    }
}

TEST_F(ModelFiles, GeneHasItsPhysicsModesAndLateBones)
{
    ASSERT_TRUE(Load("gene/Gene_light.pmx"));
    i32 modes[3] = {};
    for (const auto& body : model->rigidBodies)
        ++modes[std::min<u32>(body->mode, 2)];
    EXPECT_EQ(modes[0], 25);
    EXPECT_EQ(modes[1], 9);
    EXPECT_EQ(modes[2], 53);
    // Counts the bones whose flag postpones their transform until after the physics step.
    EXPECT_EQ(std::count_if(model->bones.begin(), model->bones.end(),
                            [](const auto& b) { return (b->flags & kBoneTransformAfterPhysics) != 0; }),
              38);
    // Every joint with both bodies is in the world.
    for (const auto& joint : model->joints)
        EXPECT_EQ(joint->world, world->DynamicsWorld());
}

// The mirror in z and the swap of every triangle's first two indices keep
// the faces turned the way their normals point: counter-clockwise seen from
// the front in the mirrored axes.
TEST_F(ModelFiles, FacesFollowTheirNormals)
{
    for (const char* path : {"gene/Gene_light.pmx", "gene/Gene_light.pmd"}) {
        SCOPED_TRACE(path);
        ASSERT_TRUE(Load(path));
        u32 agreeing = 0;
        const u32 faces = model->indices.Count() / 3;
        for (u32 f = 0; f < faces; ++f) {
            const u32* t = &model->indices[3 * f];
            const btVector3& p0 = model->positions[t[0]];
            // The cross product of two edges depends on the order of the corners: swapping two of
            // them turns it round. Without the swap on import the dot product below would change
            // its sign.
            const btVector3 face = (model->positions[t[1]] - p0).cross(model->positions[t[2]] - p0);
            const btVector3 normal = model->normals[t[0]] + model->normals[t[1]] + model->normals[t[2]];
            // A face without area gives zero and counts as not agreeing.
            agreeing += face.dot(normal) > 0 ? 1 : 0;
        }
        // Leaves room for a few odd faces: of 47106 faces, more than 44750 have to agree.
        EXPECT_GT(agreeing, faces * 95 / 100);
    }
}

// The skeleton, the IK chains and the physics of a model, in file order (the
// chains by the bones they join, as the two formats list them differently).
std::string SkeletonAndPhysics(const MMDModel& m)
{
    std::ostringstream out;
    // Hexadecimal floats are written without rounding, so equal text means equal values and not
    // merely close ones.
    out << std::hexfloat;
    for (const auto& bone : m.bones)
        out << ToUtf8(bone->nameJp).CStr() << bone->originalParentBoneID << ' ' << bone->origin.x() << ' '
            << bone->origin.y() << ' ' << bone->origin.z() << '\n';
    std::vector<std::string> chains;
    for (const auto& ik : m.iks) {
        std::ostringstream chain;
        // A chain reads like 5>3:2,1, with the IK bone, the target bone and then the links. Only
        // the chains are sorted; the links keep their order, since that is part of what is
        // compared.
        chain << ik->ikBone->index << '>' << ik->targetBone->index << ':';
        for (const MMDIKLink& link : ik->links)
            chain << link.bone->index << ',';
        chains.push_back(chain.str());
    }
    std::sort(chains.begin(), chains.end());
    for (const std::string& chain : chains)
        out << chain << '\n';
    // Position and rotation are left out here because they match only within rounding;
    // ExpectSamePlacement compares them.
    for (const auto& body : m.rigidBodies) {
        out << ToUtf8(body->nameJp).CStr() << body->boneIndex << ' ' << body->shape << ' ' << body->group << ' '
            << body->mask << ' ' << body->mode << ' ' << body->mass << ' ' << body->friction << ' '
            << body->size.x() << ' ' << body->size.y() << ' ' << body->size.z() << '\n';
    }
    for (const auto& joint : m.joints)
        out << ToUtf8(joint->nameJp).CStr() << joint->rigidBodyIndexA << ' ' << joint->rigidBodyIndexB << ' '
            << joint->angularLower.x() << ' ' << joint->angularUpper.y() << ' ' << joint->linearSpring.z() << '\n';
    return out.str();
}

// Positions of bodies and joints went through different arithmetic (PMD
// stores bodies relative to their bone): equal within float rounding.
void ExpectSamePlacement(const MMDModel& a, const MMDModel& b)
{
    // The loop indexes both lists with one counter, so unequal counts have to stop the helper
    // first. A failed ASSERT ends only this function and not the calling test.
    ASSERT_EQ(a.rigidBodies.Count(), b.rigidBodies.Count());
    for (u32 i = 0; i < a.rigidBodies.Count(); ++i) {
        EXPECT_LT((a.rigidBodies[i]->position - b.rigidBodies[i]->position).length(), 1e-4f) << "body " << i;
        EXPECT_LT((a.rigidBodies[i]->rotation - b.rigidBodies[i]->rotation).length(), 1e-5f) << "body " << i;
    }
    ASSERT_EQ(a.joints.Count(), b.joints.Count());
    for (u32 i = 0; i < a.joints.Count(); ++i)
        EXPECT_LT((a.joints[i]->position - b.joints[i]->position).length(), 1e-4f) << "joint " << i;
}

TEST_F(ModelFiles, GenePmxAndPmdHaveTheSameSkeletonAndPhysics)
{
    ASSERT_TRUE(Load("gene/Gene_light.pmx"));
    const std::string pmx = SkeletonAndPhysics(*model);
    auto pmxModel = std::make_shared<MMDModel>();
    // Sets the PMX model aside so that the next Load fills a fresh one and both can be compared.
    std::swap(model, pmxModel);
    ASSERT_TRUE(Load("gene/Gene_light.pmd"));
    EXPECT_EQ(SkeletonAndPhysics(*model), pmx);
    ExpectSamePlacement(*model, *pmxModel);
    // The fixture no longer holds this model, so the test clears it itself while the physics world
    // still exists.
    pmxModel->Clear();
}

// Text encoding and format version must not show in the loaded model, so the fingerprints have to
// be identical.
TEST_F(ModelFiles, OtherEncodingsAndVersionLoadTheSame)
{
    const std::pair<const char*, const char*> pairs[] = {
        {"gene/Gene_light.pmx", "encodings/Gene_light_utf8_v21.pmx"},
        {"glasses/glasses.pmx", "encodings/glasses_utf8.pmx"},
    };
    for (const auto& [original, variant] : pairs) {
        SCOPED_TRACE(variant);
        ASSERT_TRUE(Load(original));
        const std::string expected = ModelFingerprint(*model).Str();
        ASSERT_TRUE(Load(variant));
        EXPECT_EQ(ModelFingerprint(*model).Str(), expected);
    }
    // The last file loaded is the UTF-8 variant of the glasses. The first PMX global is the text
    // encoding, where 1 means UTF-8, so the variant really used the other decoding path.
    EXPECT_EQ(model->pmxGlobals[0], 1);
}

// The import still succeeds when the sphere map cannot be found, and the warning names the missing
// file.
TEST_F(ModelFiles, MissingSphereMapOfTheGlassesIsLoggedNotFatal)
{
    for (const char* path : {"glasses/glasses.pmx", "glasses/glasses.pmd"}) {
        SCOPED_TRACE(path);
        ASSERT_TRUE(Load(path));
        EXPECT_TRUE(Logged("MMDTexture: Warning: Texture file not found. metal.sph"));
    }
}

} // namespace
} // namespace VELMORA
