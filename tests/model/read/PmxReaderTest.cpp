/*
 * Builds PMX files in memory, reads them through the import fixture and checks the resulting model
 * and log. Many tests take the valid model from Builder::Small() and change one thing, so a
 * different outcome comes from that change. Some files must load, some load once bad references
 * are repaired, and some are refused, where ExpectCleared() and ExpectKept() state what a failed
 * read leaves behind. The model and log are fixture members shared by the reads of a test, so
 * results are checked before the next read.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "model/ImportFixture.h"
#include "model/records/MMDIK.h"
#include "model/ModelFingerprint.h"
#include "support/PmxBuilder.h"

namespace VELMORA {
namespace {

using Builder = PmxBuilder;

class PmxReader : public ImportFixture {};

TEST_F(PmxReader, SmallModelLoadsEverySection)
{
    ASSERT_TRUE(ReadPmx(Builder::Small().Build()));
    EXPECT_EQ(model->fileType, 2u);
    EXPECT_EQ(model->fileVersion, 2.0f);
    // In file order: text encoding, number of additional UVs, then the index sizes of vertices,
    // textures, materials, bones, morphs and rigid bodies. With mixed sizes, using the wrong one
    // for a section makes the reader lose its place.
    const u8 globals[8] = {0, 1, 2, 1, 1, 2, 2, 2};
    EXPECT_EQ(std::vector<u8>(model->pmxGlobals, model->pmxGlobals + 8), std::vector<u8>(globals, globals + 8));
    EXPECT_EQ(Units(model->modelNameJp), u"小さなモデル");
    EXPECT_EQ(Units(model->commentJp), u"テスト");

    EXPECT_EQ(model->positions.Count(), 4u);
    EXPECT_EQ(model->additionalUVs[0].Count(), 4u);
    EXPECT_TRUE(model->additionalUVs[1].Empty());
    // The first two indices of each triangle change places on reading, since mirroring z would
    // otherwise flip the winding: 0, 1, 2 in the file is held as 1, 0, 2.
    EXPECT_EQ(std::vector<u32>(model->indices.begin(), model->indices.end()), (std::vector<u32>{1, 0, 2, 3, 1, 2}));
    // Two file textures, then the eleven shared toons; every entry is also
    // in the model's list.
    EXPECT_EQ(model->textureStore->Count(), 13u);
    EXPECT_EQ(model->textures.Count(), 13u);
    EXPECT_EQ(model->toonTextures.Count(), 11u);
    EXPECT_EQ(model->materials.Count(), 2u);
    EXPECT_EQ(model->bones.Count(), 3u);
    EXPECT_EQ(model->sortedBones.Count(), 3u);
    ASSERT_EQ(model->iks.Count(), 1u);
    EXPECT_EQ(model->iks[0]->ikBone, model->bones[2].get());
    EXPECT_EQ(model->morphs.Count(), 8u);
    EXPECT_EQ(model->displayFrames.Count(), 2u);
    EXPECT_EQ(model->rigidBodies.Count(), 2u);
    EXPECT_EQ(model->joints.Count(), 1u);
    for (const auto& body : model->rigidBodies)
        EXPECT_EQ(body->world, world->DynamicsWorld());
    EXPECT_EQ(model->joints[0]->world, world->DynamicsWorld());
    // The post-load pass ran.
    EXPECT_EQ(model->materialOfIndex.Count(), 6u);
    EXPECT_EQ(model->tangents.Count(), 4u);
    ExpectIndicesInRange(*model);
    EXPECT_TRUE(Logged("numVertex 4"));
    EXPECT_TRUE(Logged("numJoint 1"));
}

TEST_F(PmxReader, VerticesFollowTheirDeformKind)
{
    ASSERT_TRUE(ReadPmx(Builder::Small().Build()));
    struct Expected {
        u32 kind;
        i32 bones[4];
        f32 weights[4];
        u8 percents[4];
    };
    // Row i belongs to vertex i, whose deform kind is also i. Kind 1 stores a single weight and
    // the second is what is left to 1, so 0.25 gives 0.75. Percents are the weights times 100,
    // rounded.
    const Expected expected[] = {
        {0, {0, 0, 0, 0}, {1, 0, 0, 0}, {100, 0, 0, 0}},
        {1, {0, 1, 0, 0}, {0.25f, 0.75f, 0, 0}, {25, 75, 0, 0}},
        {2, {0, 1, 2, 0}, {0.5f, 0.3f, 0.2f, 0}, {50, 30, 20, 0}},
        {3, {1, 2, 0, 0}, {0.5f, 0.5f, 0, 0}, {50, 50, 0, 0}},
    };
    for (u32 i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const VertexSkin& skin = model->vertexSkins[i];
        EXPECT_EQ(skin.boneTransform, expected[i].kind);
        for (u32 k = 0; k < 4; ++k) {
            EXPECT_EQ(skin.boneIndices[k], expected[i].bones[k]);
            EXPECT_FLOAT_EQ(skin.weights[k], expected[i].weights[k]);
            EXPECT_EQ(skin.weightPercents[k], expected[i].percents[k]);
        }
    }
    // Mirrored in z; a zero z stays +0.
    EXPECT_EQ(model->positions[1], btVector3(1, 0, -1));
    const VertexSkin& sdef = model->vertexSkins[3];
    EXPECT_EQ(std::vector<f32>(sdef.sdefC, sdef.sdefC + 3), (std::vector<f32>{1, 2, -3}));
    EXPECT_EQ(std::vector<f32>(sdef.sdefR0, sdef.sdefR0 + 3), (std::vector<f32>{1, 2, 0}));
    // The comparison above passes for -0 as well, because -0 equals 0, so the sign bit is looked
    // at separately.
    EXPECT_FALSE(std::signbit(sdef.sdefR0[2]));
    EXPECT_EQ(sdef.noEdge, 1);
    EXPECT_EQ(model->vertexSkins[0].noEdge, 0);
    EXPECT_FLOAT_EQ(model->additionalUVs[0][2].x(), 0.2f);
}

// Four-weight kinds store each weight on its own, so the sum can be anything. The reader divides
// by the sum over slots with a bone: 1 and 1 become 0.5 each, and 0.6 on bone 0 becomes 1 once the
// 0.6 on bone -1 is dropped. Four zeros give no sum to divide by and stay 0.
TEST_F(PmxReader, FourWeightsOfExistingBonesAreScaledToOne)
{
    const struct {
        u8 kind;
        std::array<i32, 4> bones;
        PmxBuilder::Vec4 weights;
        std::array<f32, 4> expected;
        std::array<u8, 4> percents;
    } cases[] = {
        {2, {0, 1, 2, 0}, {1, 1, 0, 0}, {0.5f, 0.5f, 0, 0}, {50, 50, 0, 0}},
        // The weight on no bone goes to the bones that exist.
        {2, {0, -1, 0, 0}, {0.6f, 0.6f, 0, 0}, {1, 0, 0, 0}, {100, 0, 0, 0}},
        {4, {0, 1, 2, 0}, {0.5f, 0.3f, 0.2f, 0}, {0.5f, 0.3f, 0.2f, 0}, {50, 30, 20, 0}},
        {4, {0, 1, 2, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.weights[0]);
        Builder b = Builder::Small();
        b.vertices[0].kind = c.kind;
        b.vertices[0].bones = c.bones;
        b.vertices[0].weights = c.weights;
        ASSERT_TRUE(ReadPmx(b.Build()));
        const VertexSkin& skin = model->vertexSkins[0];
        for (u32 k = 0; k < 4; ++k) {
            EXPECT_FLOAT_EQ(skin.weights[k], c.expected[k]);
            EXPECT_EQ(skin.weightPercents[k], c.percents[k]);
        }
    }
}

// Weights are read as stored: values no percent can hold give 0, without
// undefined conversions.
TEST_F(PmxReader, UnguardedWeightsGiveDefinedPercents)
{
    Builder b = Builder::Small();
    // C++ leaves the conversion of NaN to an integer undefined, so the reader has to choose 0
    // itself.
    b.vertices[1].weights[0] = std::nanf("");
    // These cancel to a sum of exactly 0, and a percent of 1e32 is far outside a byte. No value is
    // asserted for this vertex; the file just has to load.
    b.vertices[2].weights = {1e30f, -1e30f, 0, 0};
    ASSERT_TRUE(ReadPmx(b.Build()));
    EXPECT_EQ(model->vertexSkins[1].weightPercents[0], 0);
}

struct Layout {
    u8 encoding;
    u8 indexSize;
    f32 version;
};

class PmxLayouts : public ImportFixture, public ::testing::WithParamInterface<Layout> {};

// Reads Small() as it is and again in the layout under test, then compares fingerprints: encoding
// and index size must leave no trace in the model. The version is checked apart, and the
// fingerprint must not cover it, or the 2.1 layouts could not match the 2.0 baseline.
TEST_P(PmxLayouts, LoadTheSameModel)
{
    ASSERT_TRUE(ReadPmx(Builder::Small().Build()));
    const std::string baseline = ModelFingerprint(*model).Str();

    Builder b = Builder::Small();
    b.encoding = GetParam().encoding;
    b.vertexIndexSize = b.textureIndexSize = b.materialIndexSize = b.boneIndexSize = b.morphIndexSize =
        b.rigidBodyIndexSize = GetParam().indexSize;
    b.version = GetParam().version;
    b.softBodySection = GetParam().version > 2.0f;
    ASSERT_TRUE(ReadPmx(b.Build()));
    EXPECT_EQ(ModelFingerprint(*model).Str(), baseline);
    EXPECT_EQ(model->fileVersion, GetParam().version);
}

INSTANTIATE_TEST_SUITE_P(EncodingsAndIndexSizes, PmxLayouts,
                         ::testing::Values(Layout{0, 1, 2.0f}, Layout{0, 4, 2.0f}, Layout{1, 1, 2.0f},
                                           Layout{1, 2, 2.0f}, Layout{1, 4, 2.1f}, Layout{0, 2, 2.1f}));

TEST_F(PmxReader, ExtraGlobalBytesAreSkipped)
{
    Builder b = Builder::Small();
    // The last two bytes, 7 and 9, are surplus. The reader has to step over them, or it would look
    // for the model name two bytes early, which the name check would show.
    b.rawGlobals = std::vector<u8>{0, 1, 2, 1, 1, 2, 2, 2, 7, 9};
    ASSERT_TRUE(ReadPmx(b.Build()));
    EXPECT_EQ(model->pmxGlobals[7], 2);
    EXPECT_EQ(Units(model->modelNameJp), u"小さなモデル");
}

TEST_F(PmxReader, MissingGlobalBytesReadAsZero)
{
    // An empty builder suffices, since the header is refused before any section is reached. The
    // six bytes not given count as 0, which is no valid size for a vertex index.
    Builder b;
    b.rawGlobals = std::vector<u8>{0, 0};
    EXPECT_FALSE(ReadPmx(b.Build()));
    EXPECT_EQ(std::vector<u8>(model->pmxGlobals, model->pmxGlobals + 8), std::vector<u8>(8, 0));
    EXPECT_TRUE(Logged("Error: MMDImporter: Unsupported vertexIndexSize 0"));
    EXPECT_EQ(model->fileType, 2u); // kept
}

TEST_F(PmxReader, RefusesHeadersItCannotRead)
{
    // Header offsets: bytes 0 to 3 are the magic, 4 to 7 the version, 8 the number of global
    // bytes, 9 the encoding and 10 the additional UV count. A '!' at 3 thus gives "PMX!", and 7
    // bytes end inside the version.
    const struct {
        const char* what;
        std::function<void(std::vector<u8>&)> corrupt;
        std::string line;
    } cases[] = {
        {"magic", [](std::vector<u8>& f) { f[3] = '!'; }, "MMDImporter: Invalid magic. PMX!"},
        {"encoding", [](std::vector<u8>& f) { f[9] = 2; }, "Error: MMDImporter: Unsupported text encoding 2"},
        {"uv count", [](std::vector<u8>& f) { f[10] = 5; },
         "Error: MMDImporter: Unsupported additional UV count 5 (at most 4)"},
        {"no global bytes", [](std::vector<u8>& f) { f[8] = 0; }, "Error: MMDImporter: Unknown format."},
        {"short header", [](std::vector<u8>& f) { f.resize(7); }, "Error: MMDImporter: Unknown format."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<u8> file = Builder::Small().Build();
        c.corrupt(file);
        // The last two rows expect the same line, so a leftover from one would let the other pass.
        log.lines.clear();
        EXPECT_FALSE(ReadPmx(file));
        EXPECT_TRUE(Logged(c.line));
    }
}

TEST_F(PmxReader, UnknownDeformKindKeepsTheVerticesRead)
{
    Builder b = Builder::Small();
    // The kind decides how many bytes of bones and weights follow, so after an unknown one the
    // next vertex cannot be found.
    b.vertices[2].kind = 5;
    EXPECT_FALSE(ReadPmx(b.Build()));
    EXPECT_TRUE(Logged("Error: Unknown boneTransform 5"));
    ASSERT_EQ(model->positions.Count(), 4u);
    EXPECT_EQ(model->positions[1], btVector3(1, 0, -1));
}

TEST_F(PmxReader, ModelWithoutTrianglesLoads)
{
    Builder b;
    b.bones = Builder::Small().bones;
    ASSERT_TRUE(ReadPmx(b.Build()));
    EXPECT_TRUE(model->indices.Empty());
    EXPECT_EQ(model->bones.Count(), 3u);
    EXPECT_EQ(model->iks.Count(), 1u);
}

// Without vertices no index can be valid, so the whole file is refused; in the next test just the
// bad triangle goes.
TEST_F(PmxReader, TrianglesWithoutVerticesAreRefused)
{
    Builder b;
    b.indices = {0, 1, 2};
    EXPECT_FALSE(ReadPmx(b.Build()));
    EXPECT_TRUE(Logged("Error: MMDImporter: 3 vertex indices but no vertices."));
}

TEST_F(PmxReader, TrianglesNamingMissingVerticesAreLeftOutOfTheirMaterialRuns)
{
    // Three triangles: the first material draws the first two, the second
    // the third. The second triangle names vertex 255 (one-byte indices
    // keep it), which clamped would draw a spike to vertex 0.
    Builder b = Builder::Small();
    b.vertexIndexSize = 1;
    // After the winding swap the second triangle is 255, 2, 3, so the bad index sits in slot 3.
    b.indices = {0, 1, 2, 2, 255, 3, 1, 3, 2};
    b.materials[0].indexCount = 6;
    b.materials[1].indexCount = 3;
    ASSERT_TRUE(ReadPmx(b.Build()));
    EXPECT_TRUE(Logged("Warning: MMDImporter: Index(3) is overflow.")); // its slot after the winding swap
    EXPECT_EQ(CountLines("Warning: MMDImporter: Index("), 1u);
    EXPECT_TRUE(Logged("Warning: MMDImporter: 1 triangles naming vertices that do not exist are left out."));
    EXPECT_EQ(std::vector<u32>(model->indices.begin(), model->indices.end()), (std::vector<u32>{1, 0, 2, 3, 1, 2}));
    // The first run shrinks from 6 to 3 with its lost triangle. If it stayed 6, the second
    // material's run would start at slot 6, past the six indices left.
    EXPECT_EQ(model->materials[0]->numIndex, 3u);
    EXPECT_EQ(model->materials[1]->numIndex, 3u);
    EXPECT_EQ(model->materialOfIndex.Count(), 6u);
    EXPECT_EQ(model->materialOfIndex[5], 1);
    ExpectIndicesInRange(*model);
}

TEST_F(PmxReader, VertexWeightsOnMissingBonesGoToTheBonesThatExist)
{
    struct Case {
        const char* name;
        u8 kind;
        std::array<i32, 4> bones;
        PmxBuilder::Vec4 weights;
        std::array<i32, 4> heldBones;
        std::array<f32, 4> heldWeights;
    };
    // A slot whose bone is missing becomes -1 with weight 0, and the others are scaled back to a
    // sum of 1: in the spread row 0.25 and 0.25 remain, each divided by 0.5. If no bone is left,
    // the first slot gets bone 0 with full weight.
    const Case cases[] = {
        {"BDEF4 half on a missing bone", 2, {0, 77, 1, 1}, {0.5f, 0.5f, 0, 0}, {0, -1, 1, 1}, {1, 0, 0, 0}},
        {"BDEF4 spread", 2, {0, 1000, 2, -7}, {0.25f, 0.25f, 0.25f, 0.25f}, {0, -1, 2, -1}, {0.5f, 0, 0.5f, 0}},
        {"BDEF2 second bone missing", 1, {1, 9, 0, 0}, {0.25f, 0, 0, 0}, {1, -1, 0, 0}, {1, 0, 0, 0}},
        {"BDEF1 on a missing bone goes to bone 0", 0, {5, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 0}, {1, 0, 0, 0}},
        {"QDEF with no bone left", 4, {8, 9, 10, -1}, {0.5f, 0.5f, 0, 0}, {0, -1, -1, -1}, {1, 0, 0, 0}},
        {"valid BDEF2 keeps its weights", 1, {0, 1, 0, 0}, {0.25f, 0, 0, 0}, {0, 1, 0, 0}, {0.25f, 0.75f, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Builder b = Builder::Small();
        b.vertices[0].kind = c.kind;
        b.vertices[0].bones = c.bones;
        b.vertices[0].weights = c.weights;
        ASSERT_TRUE(ReadPmx(b.Build()));
        const VertexSkin& skin = model->vertexSkins[0];
        f32 total = 0;
        for (u32 k = 0; k < 4; ++k) {
            EXPECT_EQ(skin.boneIndices[k], c.heldBones[k]) << "slot " << k;
            EXPECT_FLOAT_EQ(skin.weights[k], c.heldWeights[k]) << "slot " << k;
            EXPECT_EQ(skin.weightPercents[k], static_cast<u8>(c.heldWeights[k] * 100 + 0.5f)) << "slot " << k;
            if (skin.boneIndices[k] >= 0)
                total += skin.weights[k];
        }
        EXPECT_FLOAT_EQ(total, 1.0f);
    }
    // The last row has no missing bone, so this line stems from an earlier read. The bad rows
    // change just vertex 0, hence the count of 1.
    EXPECT_TRUE(Logged("Warning: MMDImporter: 1 vertices name a bone that does not exist; their weights go to "
                       "the bones that do."));
}

// Indices that name nothing never reach the model: each is made -1 (or
// dropped) by the reader of its record.
TEST_F(PmxReader, HostileIndicesLeaveEveryStoredIndexInRange)
{
    // Small() has 3 bones, 8 morphs, 2 materials and 2 bodies, so 3, 8 and 2 are the first indices
    // past the end. The parent loop and joint self rows differ: their indices are in range but
    // lead a bone or body back to itself.
    const struct {
        const char* what;
        std::function<void(Builder&)> corrupt;
    } cases[] = {
        {"bone parent", [](Builder& b) { b.bones[1].parent = 1000; }},
        {"bone tail", [](Builder& b) { b.bones[0].tailBone = -5; }},
        {"inheritance", [](Builder& b) {
             // The inheritance parent is part of the record only when a flag says so, hence the
             // flag along with the bad index.
             b.bones[1].flags |= 0x0100;
             b.bones[1].inheritFrom = 77;
         }},
        {"parent loop", [](Builder& b) { b.bones[0].parent = 2; }},
        {"IK target", [](Builder& b) { b.bones[2].ikTarget = 300; }},
        {"IK link", [](Builder& b) { b.bones[2].ikLinks[0].bone = -3; }},
        {"texture", [](Builder& b) { b.materials[0].texture = 90; }},
        {"toon texture", [](Builder& b) { b.materials[1].toon = 50; }},
        {"vertex morph", [](Builder& b) { b.morphs[1].elements[0].index = 4000; }},
        {"group morph", [](Builder& b) { b.morphs[0].elements[0].index = 8; }},
        {"bone morph", [](Builder& b) { b.morphs[2].elements[0].index = 3; }},
        {"material morph", [](Builder& b) { b.morphs[5].elements[0].index = 2; }},
        {"impulse morph", [](Builder& b) { b.morphs[7].elements[0].index = 2; }},
        {"frame item", [](Builder& b) { b.frames[1].items[0].index = 8; }},
        {"body bone", [](Builder& b) { b.rigidBodies[1].bone = 3; }},
        {"joint body", [](Builder& b) { b.joints[0].bodyB = 2; }},
        {"joint self", [](Builder& b) { b.joints[0].bodyB = 0; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Builder b = Builder::Small();
        c.corrupt(b);
        EXPECT_TRUE(ReadPmx(b.Build()));
        ExpectIndicesInRange(*model);
    }
}

// How a failed read leaves the model: a count that cannot be read (and the
// index data) clears it without a word; anything else keeps what was read
// and says why.
class PmxFailures : public PmxReader {
protected:
    size_t ErrorLines() const { return CountLines("Error"); }

    void ExpectCleared()
    {
        EXPECT_TRUE(Cleared());
        EXPECT_EQ(ErrorLines(), 0u);
    }

    // The sections before `section` stay as read from Small().
    void ExpectKept(u32 section)
    {
        EXPECT_EQ(model->fileType, 2u);
        EXPECT_GE(ErrorLines(), 1u);
        // Entry k is what must be there once section k is reached: entry 4 asks for the 2
        // materials read before the bones. Entries 1 to 3 all look at the 4 vertices, so index and
        // texture counts are not compared.
        const u32 before[Builder::kSectionCount] = {0, 4, 4, 4, 2, 3, 8, 2, 2};
        const u32 kept[Builder::kSectionCount] = {
            0,
            model->positions.Count(),
            model->positions.Count(),
            model->positions.Count(),
            model->materials.Count(),
            model->bones.Count(),
            model->morphs.Count(),
            model->displayFrames.Count(),
            model->rigidBodies.Count(),
        };
        // Starts at 1, as section 0 has nothing before it, and stops at the failed section, whose
        // own records may be half read.
        for (u32 k = 1; k <= section && k < Builder::kSectionCount; ++k)
            EXPECT_EQ(kept[k], before[k]) << "section " << k;
    }

    void Read(const std::vector<u8>& file)
    {
        // Without this, an error line of an earlier read would make ExpectCleared() fail and
        // ExpectKept() pass wrongly.
        log.lines.clear();
        EXPECT_FALSE(ReadPmx(file));
    }
};

// A count larger than the rest of the file is refused before anything is
// made; the sanitizers would report an allocation of that size.
TEST_F(PmxFailures, HostileCountsFailWithoutAllocating)
{
    for (u32 section = 0; section < Builder::kSectionCount; ++section) {
        // As signed numbers these are -1, the largest value and a plain positive one. The last
        // wraps to 0 in 32 bits when multiplied by a record size of 16, which would slip past a
        // size check done in 32 bits.
        for (u32 count : {0xFFFFFFFFu, 0x7FFFFFFFu, 0x10000000u}) {
            SCOPED_TRACE(::testing::Message() << "section " << section << " count " << count);
            Builder b = Builder::Small();
            b.countOverride[section] = count;
            Read(b.Build());
            if (section == Builder::kIndices)
                ExpectCleared();
            else
                ExpectKept(section);
        }
    }
}

TEST_F(PmxFailures, CountsOneAboveTheRecordsNeverReadOutOfBounds)
{
    for (u32 section = 0; section < Builder::kSectionCount; ++section) {
        SCOPED_TRACE(section);
        Builder b = Builder::Small();
        std::array<size_t, Builder::kSectionCount> offsets{};
        // This build only serves to find the section's count, which is then raised by one for the
        // second build.
        const std::vector<u8> file = b.Build(&offsets);
        u32 actual = 0;
        std::memcpy(&actual, file.data() + offsets[section], 4);
        b.countOverride[section] = actual + 1;
        Read(b.Build());
        // Here the index section too keeps the vertices and logs an error, unlike with the huge
        // counts above.
        ExpectKept(section);
    }
}

TEST_F(PmxFailures, EveryTruncation)
{
    std::array<size_t, Builder::kSectionCount> offsets{};
    const std::vector<u8> file = Builder::Small().Build(&offsets);
    for (size_t length = 0; length < file.size(); ++length) {
        SCOPED_TRACE(length);
        Read(std::vector<u8>(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length)));
        if (length < offsets[Builder::kVertices]) {
            // The header: nothing but the names can have been read.
            EXPECT_TRUE(Logged("Error: MMDImporter: Unknown format."));
            // Magic and version take four bytes each, so from length 8 on the file type is known.
            EXPECT_EQ(model->fileType, length >= 8 ? 2u : 0u);
            EXPECT_TRUE(model->positions.Empty());
            continue;
        }
        // Finds the section the cut falls in: the last one whose count begins at or before the
        // cut. A cut exactly where a count begins belongs to that section, with none of its count
        // present.
        u32 section = 0;
        while (section + 1 < Builder::kSectionCount && offsets[section + 1] <= length)
            ++section;
        const bool noCount = length < offsets[section] + 4;
        // Vertices are the exception: when their count is cut short, the file type is kept and an
        // error is logged.
        if (section == Builder::kIndices || (noCount && section != Builder::kVertices))
            ExpectCleared();
        else
            ExpectKept(section);
    }
}

TEST_F(PmxReader, FileEndingAfterTheRigidBodiesIsCleared)
{
    std::array<size_t, Builder::kSectionCount> offsets{};
    const std::vector<u8> file = Builder::Small().Build(&offsets);
    // The bodies are read, then cleared when the joint count turns out to be missing. The world
    // outlives them, so its object count must return to this value.
    const int objectsBefore = world->DynamicsWorld()->getNumCollisionObjects();
    EXPECT_FALSE(ReadPmx(std::vector<u8>(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(offsets[Builder::kJoints]))));
    EXPECT_TRUE(Logged("[Joints]"));
    EXPECT_TRUE(Cleared());
    EXPECT_EQ(world->DynamicsWorld()->getNumCollisionObjects(), objectsBefore);
}

} // namespace
} // namespace VELMORA
