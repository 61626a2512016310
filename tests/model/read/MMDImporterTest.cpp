/*
 * Exercises the import of PMD files and the choice of reader by file extension. The reader tests
 * build a small valid model, change one thing in the builder or in the built bytes, and check the
 * return value together with what is left in the model: loaded, cleared, or partly kept. The
 * import tests write real files into a scratch folder and also cover the companion text that names
 * materials. The last test imports repeatedly from one ModelFile while the files on disk change,
 * to show that the data comes from that single read.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "foundation/TextConvert.h"
#include "model/ImportFixture.h"
#include "prepare/ModelImport.h"
#include "model/records/MMDIK.h"
#include "model/records/MMDTexture.h"
#include "model/ModelFingerprint.h"
#include "model/read/ModelFile.h"
#include "support/ScratchFolder.h"
#include "support/ImportModelAt.h"
#include "support/PmdBuilder.h"
#include "support/PmxBuilder.h"

namespace VELMORA {
namespace {

using Builder = PmdBuilder;

StringW Wide(const std::string& utf8)
{
    return FromUtf8(utf8.c_str(), static_cast<u32>(utf8.size()));
}

// Copies the names into standard strings so that a whole list can be compared at once, order
// included.
std::vector<std::u16string> Names(const Array<std::shared_ptr<MMDTexture>>& list)
{
    std::vector<std::u16string> names;
    for (const auto& texture : list)
        names.push_back(Units(texture->fileName));
    return names;
}

// The eleven names expected when a model brings no toon names of its own: toon0.bmp, then
// toon01.bmp to toon10.bmp, where only numbers below 10 get a padding zero.
std::vector<std::u16string> SharedToonNames()
{
    std::vector<std::u16string> names = {u"toon0.bmp"};
    for (int t = 1; t <= 10; ++t) {
        const std::string name = "toon" + std::string(t < 10 ? "0" : "") + std::to_string(t) + ".bmp";
        names.emplace_back(name.begin(), name.end());
    }
    return names;
}

// The length must not exceed the size of the file, since the end iterator is computed from it
// unchecked.
std::vector<u8> Prefix(const std::vector<u8>& file, size_t length)
{
    return std::vector<u8>(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length));
}

// Indices left over after the last complete triangle keep their order: of five indices only the
// first two change places, and 3 and 4 stay as they are.
TEST(FlipTriangleWinding, SwapsTheFirstTwoIndicesOfCompleteTriangles)
{
    const struct {
        std::vector<u32> in;
        std::vector<u32> out;
    } cases[] = {
        {{}, {}},
        {{0, 1}, {0, 1}},
        {{0, 1, 2}, {1, 0, 2}},
        {{0, 1, 2, 3, 4}, {1, 0, 2, 3, 4}},
        {{0, 1, 2, 3, 4, 5}, {1, 0, 2, 4, 3, 5}},
    };
    for (const auto& c : cases) {
        Array<u32> indices;
        for (u32 v : c.in)
            indices.PushBack(v);
        FlipTriangleWinding(indices);
        EXPECT_EQ(std::vector<u32>(indices.begin(), indices.end()), c.out);
    }
}

// The comparison is case-sensitive, a string shorter than the suffix fails, and an empty suffix
// matches.
TEST(EndsWith, ComparesTheWholeSuffix)
{
    EXPECT_TRUE(EndsWith(StringW(u"model.pmd"), u".pmd"));
    EXPECT_TRUE(EndsWith(StringW(u".pmd"), u".pmd"));
    EXPECT_FALSE(EndsWith(StringW(u"pmd"), u".pmd"));
    EXPECT_FALSE(EndsWith(StringW(u"model.PMD"), u".pmd"));
    EXPECT_FALSE(EndsWith(StringW(), u".pmd"));
    EXPECT_TRUE(EndsWith(StringW(u"x"), u""));
}

class PmdReader : public ImportFixture {};

TEST_F(PmdReader, SmallModelLoadsEverySection)
{
    ASSERT_TRUE(ReadPmd(Builder::Small().Build()));
    EXPECT_EQ(model->fileType, 1u);
    EXPECT_EQ(model->fileVersion, 1.0f);
    EXPECT_EQ(Units(model->modelNameJp), u"small");
    EXPECT_EQ(Units(model->modelNameEn), u"small");
    EXPECT_EQ(model->positions.Count(), 4u);
    EXPECT_EQ(model->positions[1], btVector3(1, 0, -1));
    // The first two indices of each triangle arrive swapped, so the file's triangles are 0, 1, 2
    // and 1, 3, 2.
    EXPECT_EQ(std::vector<u32>(model->indices.begin(), model->indices.end()), (std::vector<u32>{1, 0, 2, 3, 1, 2}));
    EXPECT_EQ(model->materials.Count(), 2u);
    ASSERT_EQ(model->bones.Count(), 3u);
    EXPECT_EQ(Units(model->bones[1]->nameJp), u"左足");
    EXPECT_EQ(Units(model->bones[2]->nameEn), u"leg_IK_L");
    EXPECT_EQ(model->sortedBones[2], model->bones[2]);

    ASSERT_EQ(model->iks.Count(), 1u);
    EXPECT_EQ(model->iks[0]->ikBone, model->bones[2].get());
    EXPECT_EQ(model->iks[0]->targetBone, model->bones[1].get());
    EXPECT_EQ(model->iks[0]->links.Count(), 1u);

    // The base skin holds vertices; the other skins' slots are resolved
    // through it.
    ASSERT_EQ(model->morphs.Count(), 3u);
    EXPECT_EQ(model->baseMorph, model->morphs[0]);
    // An offset in a later skin numbers an entry of the base skin, so the expected 3 is the vertex
    // found there and not the number stored in the file.
    EXPECT_EQ(std::vector<i32>(model->morphs[2]->targetIndices.begin(), model->morphs[2]->targetIndices.end()),
              std::vector<i32>{3});
    EXPECT_EQ(Units(model->morphs[1]->nameJp), u"あ");
    EXPECT_EQ(Units(model->morphs[2]->nameEn), u"blink");
    EXPECT_TRUE(model->morphs[0]->nameEn.Empty());

    ASSERT_EQ(model->displayFrames.Count(), 3u);
    const MMDDisplayFrame& expression = *model->displayFrames[0];
    EXPECT_EQ(Units(expression.nameJp), u"表情");
    EXPECT_EQ(Units(expression.nameEn), u"Exp");
    EXPECT_EQ(expression.isSpecial, 1);
    EXPECT_EQ(expression.itemList.Count(), 2u);
    EXPECT_EQ(model->displayFrames[1]->itemList.Count(), 1u);
    EXPECT_EQ(model->displayFrames[2]->itemList.Count(), 2u);
    EXPECT_EQ(Units(model->displayFrames[2]->nameEn), u"Legs");

    EXPECT_EQ(Names(model->toonTextures), SharedToonNames());
    EXPECT_EQ(Names(model->textures), (std::vector<std::u16string>{u"body.bmp", u"sphere.sph"}));
    EXPECT_EQ(model->rigidBodies.Count(), 2u);
    EXPECT_EQ(model->joints.Count(), 1u);
    // The joint has been added to the physics world by the time the reader returns.
    EXPECT_EQ(model->joints[0]->world, world->DynamicsWorld());
    // Holds one entry for each of the six indices, not one per triangle; later tests use it as the
    // sign that the steps after reading have run.
    EXPECT_EQ(model->materialOfIndex.Count(), 6u);
    ExpectIndicesInRange(*model);
}

// The file stores the first bone's weight as a percentage and the second gets the rest, so a byte
// of 30 gives 0.30 and 0.70. The two unused bone slots hold -1.
TEST_F(PmdReader, VerticesAreTwoBoneSkinsFromOneWeightByte)
{
    ASSERT_TRUE(ReadPmd(Builder::Small().Build()));
    const VertexSkin* skins = model->vertexSkins.Data();
    EXPECT_EQ(skins[0].weights[0], 1.0f);
    EXPECT_EQ(skins[0].weights[1], 0.0f);
    // Written as a product because the comparison is exact and 30 * 0.01f need not round to the
    // same float as 0.3f.
    EXPECT_EQ(skins[1].weights[0], 30 * 0.01f);
    EXPECT_EQ(skins[1].weights[1], 70 * 0.01f);
    EXPECT_EQ(skins[1].weightPercents[0], 30);
    EXPECT_EQ(skins[1].weightPercents[1], 70);
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_EQ(skins[i].boneTransform, VertexSkin::kBDEF2);
        EXPECT_EQ(skins[i].boneIndices[2], -1);
        EXPECT_EQ(skins[i].boneIndices[3], -1);
    }
    EXPECT_EQ(skins[2].edgeScale, 0.0f);
    EXPECT_EQ(skins[2].noEdge, 1);
    EXPECT_EQ(skins[0].edgeScale, 1.0f);
    EXPECT_EQ(skins[3].boneIndices[1], -1); // 0xFFFF
}

// Leaving out everything after the display lists is legal: the model still gets the default toon
// names, its textures and the material lookup.
TEST_F(PmdReader, FileEndingAfterTheDisplayListsIsTheBasicFormat)
{
    Builder b = Builder::Small();
    b.englishNames = false;
    ASSERT_TRUE(ReadPmd(b.Build()));
    EXPECT_TRUE(Logged("MMDImporter: Basic format(Not extended)."));
    EXPECT_EQ(Names(model->toonTextures), SharedToonNames());
    EXPECT_EQ(Names(model->textures), (std::vector<std::u16string>{u"body.bmp", u"sphere.sph"}));
    EXPECT_EQ(model->materialOfIndex.Count(), 6u);
}

// Once the English names are present the toon names have to follow; a file that stops between the
// two is refused and the model emptied.
TEST_F(PmdReader, EnglishNamesWithoutToonNamesAreRefused)
{
    Builder b = Builder::Small();
    b.toonNames = false;
    EXPECT_FALSE(ReadPmd(b.Build()));
    EXPECT_TRUE(Cleared());
}

TEST_F(PmdReader, BoneDisplayEntryOfAMissingFrameIsSkipped)
{
    Builder b = Builder::Small();
    b.boneDisplay.push_back(Builder::BoneDisplay{1, 2}); // two bone frames: numbers 0 and 1
    ASSERT_TRUE(ReadPmd(b.Build()));
    // Both counts are those of the unchanged small model, so the extra entry went into neither
    // frame.
    EXPECT_EQ(model->displayFrames[1]->itemList.Count(), 1u);
    EXPECT_EQ(model->displayFrames[2]->itemList.Count(), 2u);
}

// The bad chain makes the read return false, yet the joints and the material lookup are filled, so
// a false result does not by itself mean an empty model.
TEST_F(PmdReader, ChainNamingAMissingBoneFailsWithACompleteModel)
{
    Builder b = Builder::Small();
    // The model has three bones, so 40 names none of them.
    b.iks[0].links = {0, 40};
    EXPECT_FALSE(ReadPmd(b.Build()));
    EXPECT_EQ(model->joints.Count(), 1u);
    EXPECT_EQ(model->materialOfIndex.Count(), 6u);
}

TEST_F(PmdReader, RefusesOtherMagicsAndVersions)
{
    Builder b = Builder::Small();
    b.magic = "PMD";
    EXPECT_FALSE(ReadPmd(b.Build()));
    EXPECT_TRUE(Logged("MMDImporter: Invalid magic. PMD"));
    EXPECT_TRUE(Cleared());

    b = Builder::Small();
    b.version = 2.0f;
    EXPECT_FALSE(ReadPmd(b.Build()));
    // The version is printed with six decimals, so the text has to match the default formatting of
    // a float.
    EXPECT_TRUE(Logged("MMDImporter: Unsupported version. 2.000000"));
    EXPECT_TRUE(Cleared());
}

TEST_F(PmdReader, ExpressionListCutShortKeepsTheModelWithoutPostLoad)
{
    std::array<size_t, Builder::kSectionCount> offsets{};
    const std::vector<u8> file = Builder::Small().Build(&offsets);
    // Two bytes get past the one-byte count and end the file inside the first entry of the list.
    EXPECT_FALSE(ReadPmd(Prefix(file, offsets[Builder::kExpressions] + 2)));
    EXPECT_EQ(model->fileType, 1u);
    EXPECT_EQ(model->morphs.Count(), 3u);
    // The material lookup is built after reading, so an early end leaves it empty although the
    // geometry is there.
    EXPECT_TRUE(model->materialOfIndex.Empty());
    EXPECT_TRUE(model->displayFrames.Empty());
}

TEST_F(PmdReader, NoBaseSkinIsAWarning)
{
    Builder b = Builder::Small();
    // With its type changed, no skin is left to act as the base. The read still succeeds and
    // leaves baseMorph null.
    b.skins[0].type = 4;
    ASSERT_TRUE(ReadPmd(b.Build()));
    EXPECT_TRUE(Logged("MMDImporter: Warning: Nothing baseMorph."));
    EXPECT_FALSE(model->baseMorph);
    ExpectIndicesInRange(*model);
}

// Breaks one reference of several kinds in a single file. The read must still succeed, dropping
// what cannot be repaired and leaving the remaining indices inside their lists.
TEST_F(PmdReader, OutOfRangeIndicesAreMadeSafe)
{
    Builder b = Builder::Small();
    b.indices[0] = 9;
    b.vertices[1].bone0 = 50;
    // With three bones, 3 is the lowest number that is out of range.
    b.vertices[2].bone1 = 3;
    b.skins[1].offsets[0].index = 7;
    b.expressions.push_back(40);
    b.boneDisplay.push_back(Builder::BoneDisplay{9, 0});
    b.bones[1].parent = 12;
    b.rigidBodies[1].bone = 77;
    b.joints[0].bodyB = 5;
    ASSERT_TRUE(ReadPmd(b.Build()));
    EXPECT_TRUE(Logged("MMDImporter: Warning: Index(1) is overflow."));
    // The broken first triangle is left out of the first material's run.
    EXPECT_EQ(std::vector<u32>(model->indices.begin(), model->indices.end()), (std::vector<u32>{3, 1, 2}));
    EXPECT_EQ(model->materials[0]->numIndex, 0u);
    EXPECT_EQ(model->materials[1]->numIndex, 3u);
    // A missing bone's weight goes to the other bone of the vertex.
    const VertexSkin& skin = model->vertexSkins[1];
    EXPECT_EQ(skin.boneIndices[0], -1);
    EXPECT_EQ(skin.weights[0], 0.0f);
    // Vertex 1 starts with 0.3 and 0.7; the 0.3 of the missing bone moves over, so the surviving
    // bone carries the full weight.
    EXPECT_FLOAT_EQ(skin.weights[0] + skin.weights[1], 1.0f);
    EXPECT_GE(skin.boneIndices[1], 0);
    // Vertices 1 and 2 are counted in a single summary line. Vertex 3 holds 0xFFFF for its second
    // bone, which means no bone and is not counted.
    EXPECT_EQ(CountLines("Warning: MMDImporter: 2 vertices name a bone"), 1u);
    ExpectIndicesInRange(*model);
}

TEST_F(PmdReader, EmptyGeometryIsRefused)
{
    for (Builder::Section section : {Builder::kVertices, Builder::kIndices}) {
        Builder b = Builder::Small();
        b.countOverride[section] = 0;
        EXPECT_FALSE(ReadPmd(b.Build()));
        EXPECT_TRUE(Cleared());
    }
}

TEST_F(PmdReader, HostileCountsFailWithoutAllocating)
{
    for (u32 section = 0; section < Builder::kSectionCount; ++section) {
        // Counts are cut to their field: u16 and u8 fields get all ones.
        for (u32 count : {0xFFFFFFFFu, 0x0FFFFFFFu}) {
            // In a u16 field both values become 0xFFFF and in a u8 field 0xFF, so only four-byte
            // counts tell them apart.
            SCOPED_TRACE(::testing::Message() << "section " << section << " count " << count);
            Builder b = Builder::Small();
            b.countOverride[section] = count;
            // 255 one-byte-counted records fit in the extended sections.
            if (section == Builder::kExpressions || section == Builder::kBoneFrames)
                b.englishNames = false;
            EXPECT_FALSE(ReadPmd(b.Build()));
            // Only the expression list's items keep what was read.
            if (section == Builder::kExpressions)
                EXPECT_EQ(model->morphs.Count(), b.skins.size());
            else
                EXPECT_TRUE(Cleared());
        }
    }
}

TEST_F(PmdReader, HostileSkinCountsFailWithoutAllocating)
{
    Builder b = Builder::Small();
    // Without offsets the count of skin 1 is written as zero, so the byte set below decides the
    // whole value.
    b.skins[1].offsets.clear();
    std::vector<u8> file = b.Build();
    std::array<size_t, Builder::kSectionCount> offsets{};
    b.Build(&offsets);
    // The offset count of skin 1: after the skin count, skin 0's head and
    // offsets, and skin 1's name.
    const size_t at = offsets[Builder::kMorphs] + 2 + 25 + 2 * 16 + 20;
    for (u8 byte : {0xFF, 0x10}) {
        // This is the high byte of a little-endian u32, giving counts of 0xFF000000 and
        // 0x10000000. The second one times 16 bytes is exactly 2^32, which would wrap to 0 in
        // 32-bit arithmetic.
        file[at + 3] = byte;
        EXPECT_FALSE(ReadPmd(file));
    }
}

// Only the three places where a PMD file may end give a model. Every other
// end clears the model, except one inside the expression list's items,
// which keeps what was read.
TEST_F(PmdReader, EveryTruncationFailsOutsideTheSectionEnds)
{
    std::array<size_t, Builder::kSectionCount> offsets{};
    const Builder b = Builder::Small();
    const std::vector<u8> file = b.Build(&offsets);
    // The list is a four-byte count followed by three bytes per entry, a u16 bone and a u8 frame.
    const size_t basicEnd = offsets[Builder::kBoneDisplay] + 4 + 3 * b.boneDisplay.size();
    const size_t toonEnd = offsets[Builder::kRigidBodies];
    for (size_t length = 0; length < file.size(); ++length) {
        SCOPED_TRACE(length);
        // The third legal end is the complete file, which the loop stops short of.
        const bool whole = length == basicEnd || length == toonEnd;
        EXPECT_EQ(ReadPmd(Prefix(file, length)), whole);
        if (whole)
            continue;
        // Both bounds are exclusive. At the lower one the count byte itself is missing, and at the
        // upper one the list is complete but the next section is absent; either way the model is
        // cleared.
        if (length > offsets[Builder::kExpressions] && length < offsets[Builder::kBoneFrames]) {
            EXPECT_EQ(model->fileType, 1u);
            EXPECT_EQ(model->bones.Count(), b.bones.size());
            EXPECT_EQ(model->morphs.Count(), b.skins.size());
            EXPECT_TRUE(model->displayFrames.Empty());
        } else {
            EXPECT_TRUE(Cleared());
        }
    }
}

class ImportFiles : public ImportFixture {
protected:
    // Reads by name from the scratch folder, so the extension in the name is what picks the
    // reader.
    bool Import(const std::string& name)
    {
        return ImportModelAt(*model, config, Wide(folder.Root() + "/" + name), 1, world);
    }

    ScratchFolder folder;
};

TEST_F(ImportFiles, ExtensionPicksTheReaderIgnoringCase)
{
    ASSERT_TRUE(Builder::Small().WriteFile(folder.Path("model.PMD")));
    ASSERT_TRUE(PmxBuilder::Small().WriteFile(folder.Path("model.Pmx")));
    // The content is a valid PMD file, so only the ending of the name can make the import fail.
    ASSERT_TRUE(Builder::Small().WriteFile(folder.Path("model.pmd.bak")));

    EXPECT_TRUE(Import("model.PMD"));
    EXPECT_EQ(model->fileType, 1u);
    EXPECT_EQ(Units(model->folderPath), Units(folder.Wide()));
    EXPECT_EQ(model->physicsWorld, world);
    EXPECT_EQ(model->physicsEnabled, 1);
    // The model takes over the global IK setting at import, reduced to 0 or 1.
    EXPECT_EQ(model->ikEnabled, config.globalSettings.enableIK != 0 ? 1 : 0);

    EXPECT_TRUE(Import("model.Pmx"));
    EXPECT_EQ(model->fileType, 2u);

    EXPECT_FALSE(Import("model.pmd.bak"));
    EXPECT_TRUE(Logged("Unknown extension. " + folder.Path("model.pmd.bak")));
}

// A missing file is reported through the return value alone; no line may be logged.
TEST_F(ImportFiles, MissingFileFailsSilently)
{
    EXPECT_FALSE(Import("absent.pmx"));
    EXPECT_TRUE(log.lines.empty());
    EXPECT_TRUE(Cleared());
}

TEST_F(ImportFiles, CompanionTextNamesTheMaterialsLineByLine)
{
    Builder b = Builder::Small();
    // The text below has five lines, so the model needs five materials to receive them.
    b.materials.resize(5);
    ASSERT_TRUE(b.WriteFile(folder.Path("named.pmd")));
    // CR LF counts as one line end, and a lone LF or a lone CR counts too. The blank third line
    // still uses up a material and leaves it an empty name. The last two bytes are Shift-JIS for
    // the last expected name.
    folder.Write("named.txt", {'a', '\r', '\n', 'b', '\n', '\n', 'c', '\r', 0x82, 0xA0});
    ASSERT_TRUE(Import("named.pmd"));
    const std::u16string expected[] = {u"a", u"b", u"", u"c", u"あ"};
    for (u32 i = 0; i < 5; ++i)
        EXPECT_EQ(Units(model->materials[i]->nameJp), expected[i]);
}

TEST_F(ImportFiles, CompanionTextLinesEndAtTheirFirstZeroByte)
{
    Builder b = Builder::Small();
    ASSERT_TRUE(b.WriteFile(folder.Path("zero.pmd")));
    // The first line stops at its zero byte and gives "ab"; the rest of it is dropped and does not
    // spill into the next name. The second line starts with a zero byte and so is empty.
    folder.Write("zero.txt", {'a', 'b', 0, 'c', 'd', '\r', '\n', 0, 'x'});
    ASSERT_TRUE(Import("zero.pmd"));
    EXPECT_EQ(Units(model->materials[0]->nameJp), u"ab");
    EXPECT_EQ(Units(model->materials[1]->nameJp), u"");
}

TEST_F(ImportFiles, ACompanionThatIsNoRegularFileIsNotOpened)
{
    // A FIFO would block the run for ever; a folder cannot be read.
    ASSERT_TRUE(Builder::Small().WriteFile(folder.Path("fifo.pmd")));
    ASSERT_EQ(mkfifo((folder.Path("fifo.txt")).c_str(), 0600), 0);
    // The companion is optional, so the model must load without it and the material names stay
    // empty.
    EXPECT_TRUE(Import("fifo.pmd"));
    EXPECT_TRUE(model->materials[0]->nameJp.Empty());
    ASSERT_TRUE(Builder::Small().WriteFile(folder.Path("folder.pmd")));
    ASSERT_EQ(mkdir((folder.Path("folder.txt")).c_str(), 0700), 0);
    EXPECT_TRUE(Import("folder.pmd"));
    std::remove((folder.Path("fifo.txt")).c_str());
    rmdir((folder.Path("folder.txt")).c_str());
}

TEST_F(ImportFiles, WithoutCompanionTextTheNamesStayEmpty)
{
    ASSERT_TRUE(Builder::Small().WriteFile(folder.Path("plain.pmd")));
    // A companion that exists but is empty gives the same result as having none.
    folder.Write("plain.txt", "");
    ASSERT_TRUE(Import("plain.pmd"));
    EXPECT_TRUE(model->materials[0]->nameJp.Empty());
}

// Every model imported from one read of the files is the same, whatever
// becomes of the model file, its companion text and its sphere map after
// that read: nothing is opened again.
TEST_F(ImportFiles, EveryModelFromOneReadIsTheSameWhateverTheFilesBecome)
{
    // The eight-byte PNG signature with padding, and below it the two letters that open a BMP
    // file. The sphere map keeps its .sph name throughout, so its type can only come from these
    // bytes.
    const std::vector<u8> pngHead = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const std::vector<u8> bmpHead = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // A failed ASSERT in here leaves only the lambda, not the test.
    const auto writeFiles = [&](f32 boneHeight, const std::vector<u8>& names, const std::vector<u8>& sphere) {
        Builder b = Builder::Small();
        // The asterisk separates the material's texture from its sphere map, which is how
        // sphere.sph gets requested.
        b.materials[0].texture = "c.bmp*sphere.sph";
        b.bones[0].position[1] = boneHeight;
        ASSERT_TRUE(b.WriteFile(folder.Path("model.pmd")));
        folder.Write("model.txt", names);
        folder.Write("sphere.sph", sphere);
    };
    writeFiles(1, {'a', '\n', 'b'}, pngHead);

    // What a model of the files as they stand holds.
    struct Seen {
        std::string fingerprint;
        std::u16string firstName;
        std::string sphereType;
    };
    const auto seen = [](const MMDModel& m) {
        const std::shared_ptr<MMDTexture> sphere = m.textureStore->Find(StringW(u"sphere.sph"));
        return Seen{ModelFingerprint(m).Str(), Units(m.materials[0]->nameJp),
                    sphere ? std::string(sphere->imageType.CStr()) : "none"};
    };
    // From here on the cases use only this object; the path is not passed to ImportModel again.
    const std::shared_ptr<const ModelFile> file = ModelFile::Read(Wide(folder.Path("model.pmd")));
    ASSERT_TRUE(file);
    ASSERT_TRUE(ImportModel(*model, config, *file, 1, world));
    const Seen first = seen(*model);
    EXPECT_EQ(first.firstName, u"a");
    EXPECT_EQ(first.sphereType, "png");

    const struct {
        const char* name;
        std::function<void()> change;
    } cases[] = {
        {"replaced", [&] { writeFiles(2, {'x', '\n', 'y'}, bmpHead); }},
        {"emptied", [&] { writeFiles(1, {}, {}); }},
        {"deleted",
         [&] {
             for (const char* name : {"/model.pmd", "/model.txt", "/sphere.sph"})
                 std::remove((folder.Root() + name).c_str());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts the first state back, so a case does not inherit the changes of the one before it.
        writeFiles(1, {'a', '\n', 'b'}, pngHead);
        c.change();
        auto again = std::make_shared<MMDModel>();
        // A separate world keeps the bodies and joints of this model apart from those of the
        // fixture's model.
        auto otherWorld = std::make_shared<PhysicsWorld>();
        otherWorld->Create(config);
        ASSERT_TRUE(ImportModel(*again, config, *file, 1, otherWorld));
        const Seen now = seen(*again);
        EXPECT_EQ(now.fingerprint, first.fingerprint);
        EXPECT_EQ(now.firstName, first.firstName);
        EXPECT_EQ(now.sphereType, first.sphereType);
        // Takes the model apart while its physics world still exists.
        again->Clear();
    }
    // The files did change: a new read sees them.
    writeFiles(2, {'x', '\n', 'y'}, bmpHead);
    auto fresh = std::make_shared<MMDModel>();
    auto freshWorld = std::make_shared<PhysicsWorld>();
    freshWorld->Create(config);
    ASSERT_TRUE(ImportModelAt(*fresh, config, Wide(folder.Path("model.pmd")), 1, freshWorld));
    const Seen changed = seen(*fresh);
    EXPECT_NE(changed.fingerprint, first.fingerprint);
    EXPECT_EQ(changed.firstName, u"x");
    EXPECT_EQ(changed.sphereType, "bmp");
    fresh->Clear();
}

} // namespace
} // namespace VELMORA
