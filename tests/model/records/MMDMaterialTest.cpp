/*
 * Checks how one material record is parsed from the fixed-size PMD layout and the variable-size
 * PMX layout. Small builder structs hold the field values and turn them into bytes, which the
 * parser reads against a model built by the fixture. The model supplies the folder, the texture
 * store and, for PMX, the text encoding and index width, so these must be set before a record is
 * parsed. Parsing PMD adds textures to that store, while PMX looks its indices up in a table
 * loaded beforehand. Warnings are counted in a captured log, because several of them may appear
 * just once per model.
 */
#include "model/records/MMDMaterial.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/records/MMDModel.h"
#include "model/records/MMDTexture.h"
#include "model/ImageHeads.h"
#include "support/ScratchFolder.h"
#include "model/records/TextureStore.h"
#include "support/ByteWriter.h"
#include "support/LogCapture.h"

namespace VELMORA {
namespace {

StringW W(const std::u16string& text) { return StringW(text.c_str()); }

// Counts matching lines, not matches: a line that holds the piece twice adds one. The tests need
// the number, since a plain "contains" check could not tell one warning from five.
u32 CountLinesWith(const LogCapture& log, const std::string& piece)
{
    u32 n = 0;
    for (const std::string& line : log.lines)
        if (line.find(piece) != std::string::npos)
            ++n;
    return n;
}

// A model with an empty texture store in a private folder.
class MaterialFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        model.SetFolderPath(folder.Wide());
        model.SetTextureStore(std::make_shared<TextureStore>());
    }

    // Goes through the model on each call, so it follows a test that swaps the store. It must not
    // be called once the store has been set to null.
    TextureStore& Store() { return *model.textureStore; }

    ScratchFolder folder;
    MMDModel model;
};

// ---- PMD ----

struct PmdRecord {
    f32 diffuse[3] = {0.1f, 0.2f, 0.3f};
    f32 alpha = 1.0f;
    f32 power = 5.0f;
    f32 specular[3] = {0.4f, 0.5f, 0.6f};
    f32 ambient[3] = {0.7f, 0.8f, 0.9f};
    // 255 means no toon and raises no warning, so a test that leaves this default gets toonID 0
    // and a quiet log.
    u8 toon = 255;
    u8 edge = 0;
    u32 numIndex = 0;
    std::string texture;

    // The order here is the record layout. Eleven floats take 44 bytes, the two single bytes and
    // the u32 bring it to 50, and the name field, fixed at 20 bytes whatever the text length,
    // brings it to 70.
    std::vector<u8> Bytes() const
    {
        ByteWriter w;
        w.F32s({diffuse[0], diffuse[1], diffuse[2], alpha, power});
        w.F32s({specular[0], specular[1], specular[2], ambient[0], ambient[1], ambient[2]});
        w.U8(toon).U8(edge).U32(numIndex).Fixed(texture, 20);
        return w.bytes;
    }
};

using PmdMaterialTest = MaterialFixture;

TEST_F(PmdMaterialTest, ReadsEveryFieldAndResetsTheRest)
{
    PmdRecord r;
    // Four different bytes, so a wrong byte order or a dropped byte changes the value.
    r.numIndex = 0x01020304;
    r.toon = 2;
    r.edge = 1;
    r.texture = "face.bmp";
    r.power = std::numeric_limits<f32>::infinity(); // PMD floats are taken as stored
    const std::vector<u8> bytes = r.Bytes();
    // ParsePMD gets a bare pointer without a length, so a buffer shorter than the record would be
    // read past its end. That is why this check stops the test instead of just reporting.
    ASSERT_EQ(bytes.size(), MMDMaterial::kPmdRecordSize);

    MMDMaterial m(&model);
    // Leftovers of an earlier read must not survive.
    m.memo = W(u"old");
    m.nameEn = W(u"old");
    m.toonTextureID = 7;
    m.edgeSize = 3;
    m.toonTexture = std::make_shared<MMDTexture>();
    ASSERT_TRUE(m.ParsePMD(5, bytes.data()));

    EXPECT_EQ(m.owner, &model);
    EXPECT_EQ(m.index, 5);
    EXPECT_TRUE(m.nameJp.Empty());
    EXPECT_TRUE(m.nameEn.Empty());
    EXPECT_TRUE(m.memo.Empty());
    const f32 diffuse[4] = {0.1f, 0.2f, 0.3f, 1.0f};
    for (u32 i = 0; i < 4; ++i)
        EXPECT_EQ(m.diffuse[i], diffuse[i]) << i;
    EXPECT_TRUE(std::isinf(m.shiness));
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(m.specular[i], r.specular[i]) << i;
        EXPECT_EQ(m.ambient[i], r.ambient[i]) << i;
        // The same f32 expression as expected of the parser, so exact comparison is possible. For
        // the first channel it is (0.7 + 0.1) * 0.5, about 0.4.
        EXPECT_EQ(m.diffuseAmbientMean[i], (r.ambient[i] + r.diffuse[i]) * 0.5f) << i;
    }
    const f32 edgeColor[4] = {0, 0, 0, 1};
    for (u32 i = 0; i < 4; ++i)
        EXPECT_EQ(m.edgeColor[i], edgeColor[i]) << i;
    EXPECT_EQ(m.edgeSize, 1.0f);
    EXPECT_EQ(m.numIndex, 0x01020304u);
    // The stored number counts from 0 and toonID from 1, which leaves 0 free for "no toon": 2
    // becomes 3.
    EXPECT_EQ(m.toonID, 3);
    EXPECT_EQ(m.toonTextureID, -1);
    EXPECT_EQ(m.toonTexture, nullptr);
    EXPECT_EQ(m.sphereMode, 0u);
    ASSERT_NE(m.texture, nullptr);
    EXPECT_TRUE(m.texture->fileName == W(u"face.bmp"));
    EXPECT_TRUE(m.texture->folder == folder.Wide());
    // The store was empty before this record, so its first texture takes position 0.
    EXPECT_EQ(m.textureID, 0);
    EXPECT_EQ(m.additionalTextureID, -1);
    EXPECT_EQ(m.sphereTexture, nullptr);
}

// The first two fields go into the record and the rest are expected results. The stored alpha can
// differ from the one in the file.
struct AlphaCase {
    f32 alpha;
    u8 edge;
    u8 bothFaces;
    u8 selfShadow;
    f32 storedAlpha;
    u32 flags;
};

TEST_F(PmdMaterialTest, AlphaAndEdgeDecideTheDrawFlags)
{
    // In flags, 0x01 is both faces, 0x04 and 0x08 are the two self shadow switches, and 0x02 and
    // 0x10 both follow the edge byte. Alpha 0.5 with an edge thus gives 0x01 + 0x02 + 0x04 + 0x08
    // + 0x10 = 0x1F, and without one 0x0D.
    const AlphaCase cases[] = {
        {0.98f, 0, 1, 0, 1.0f, 0x01},   // 0.98 marks "no self shadow"
        {1.0f, 0, 0, 1, 1.0f, 0x0C},
        {0.5f, 0, 1, 1, 0.5f, 0x0D},
        {0.5f, 1, 1, 1, 0.5f, 0x1F},
        {1.0f, 7, 0, 1, 1.0f, 0x1E},    // any non-zero edge byte
        {0.99f, 0, 1, 1, 1.0f, 0x0D},   // drawn both-sided, stored as opaque
        {0.97f, 0, 1, 1, 0.97f, 0x0D},
    };
    for (const AlphaCase& c : cases) {
        PmdRecord r;
        r.alpha = c.alpha;
        r.edge = c.edge;
        MMDMaterial m(&model);
        // The temporary byte vector lives until the end of this full expression, which covers the
        // call. Keeping the pointer in a variable for later use would leave it dangling.
        m.ParsePMD(0, r.Bytes().data());
        const std::string label = std::to_string(c.alpha) + " edge " + std::to_string(c.edge);
        EXPECT_EQ(m.isDrawBothFaces, c.bothFaces) << label;
        EXPECT_EQ(m.isDrawGroundShadow, c.edge ? 1 : 0) << label;
        EXPECT_EQ(m.isDrawEdge, c.edge ? 1 : 0) << label;
        EXPECT_EQ(m.isDrawSelfShadowMap, c.selfShadow) << label;
        EXPECT_EQ(m.isDrawSelfShadow, c.selfShadow) << label;
        EXPECT_EQ(m.diffuse[3], c.storedAlpha) << label;
        EXPECT_EQ(m.flags, c.flags) << label;
    }
}

TEST_F(PmdMaterialTest, ToonNumbers)
{
    // 0 to 9 map to 1 to 10. Everything above gives 0, but 255 does so silently because it is the
    // regular "none" value.
    const std::pair<u8, u8> cases[] = {{255, 0}, {0, 1}, {9, 10}, {10, 0}, {254, 0}};
    // Declared outside the loop so that it collects the lines of all five materials. Each material
    // is new, so reporting just once depends on something kept beyond the material.
    LogCapture log;
    for (const auto& [number, toonID] : cases) {
        PmdRecord r;
        r.toon = number;
        MMDMaterial m(&model);
        m.ParsePMD(0, r.Bytes().data());
        EXPECT_EQ(m.toonID, toonID) << int(number);
    }
    // 10 and 254 are out of range: reported once for the model.
    EXPECT_EQ(CountLinesWith(log, "Toon number"), 1u);
}

// Describes how one name field is split. sphereMode follows the extension of the sphere part
// without regard to case: 1 for .sph, 2 for .spa and 0 for others.
struct PmdNameCase {
    const char* label;
    std::string field;
    std::u16string texture; // empty: none
    std::u16string sphere;  // empty: none
    u32 sphereMode;
};

TEST_F(PmdMaterialTest, TextureNameSplitsIntoColourAndSphere)
{
    // The part before the first star is the colour texture and the rest is the sphere map, except
    // that a lone sphere file moves to the sphere slot. The Shift-JIS case has a trail byte equal
    // to a backslash, which must not be taken for a path separator. The 20-byte case fills the
    // field and leaves no room for a terminating zero.
    const PmdNameCase cases[] = {
        {"empty", "", u"", u"", 0},
        {"colour only", "a.bmp", u"a.bmp", u"", 0},
        {"colour and add sphere", "a.bmp*s.spa", u"a.bmp", u"s.spa", 2},
        {"colour and multiply sphere", "a.bmp*s.SPH", u"a.bmp", u"s.SPH", 1},
        {"sphere alone moves over", "s.sph", u"", u"s.sph", 1},
        {"add sphere alone", "s.spa", u"", u"s.spa", 2},
        {"second part no sphere file", "a.bmp*b.png", u"a.bmp", u"b.png", 0},
        {"only the first star splits", "a.bmp*b*c.spa", u"a.bmp", u"b*c.spa", 2},
        {"empty second part", "a.bmp*", u"a.bmp", u"", 0},
        {"empty first part", "*s.spa", u"", u"s.spa", 2},
        {"Shift-JIS 0x5C trail byte", "\x83\x5C.bmp", u"\u30BD.bmp", u"", 0},
        {"full 20 bytes", "0123456789abcdef.bmp", u"0123456789abcdef.bmp", u"", 0},
    };
    LogCapture log; // sphere maps that are missing are logged
    for (const PmdNameCase& c : cases) {
        // A fresh store per case keeps entries of earlier names out of the positions and the count
        // checked below.
        model.SetTextureStore(std::make_shared<TextureStore>());
        PmdRecord r;
        r.texture = c.field;
        MMDMaterial m(&model);
        ASSERT_TRUE(m.ParsePMD(0, r.Bytes().data())) << c.label;
        if (c.texture.empty()) {
            EXPECT_EQ(m.texture, nullptr) << c.label;
            EXPECT_EQ(m.textureID, -1) << c.label;
        } else {
            ASSERT_NE(m.texture, nullptr) << c.label;
            EXPECT_TRUE(m.texture->fileName == W(c.texture)) << c.label;
            EXPECT_EQ(m.textureID, Store().PositionOf(m.texture.get())) << c.label;
        }
        if (c.sphere.empty()) {
            EXPECT_EQ(m.sphereTexture, nullptr) << c.label;
            EXPECT_EQ(m.additionalTextureID, -1) << c.label;
        } else {
            ASSERT_NE(m.sphereTexture, nullptr) << c.label;
            EXPECT_TRUE(m.sphereTexture->fileName == W(c.sphere)) << c.label;
            EXPECT_EQ(m.additionalTextureID, Store().PositionOf(m.sphereTexture.get())) << c.label;
        }
        EXPECT_EQ(m.sphereMode, c.sphereMode) << c.label;
        // One entry per non-empty part. A lone "s.sph" must give 1, so moving it to the sphere
        // slot may not leave a colour entry behind.
        u32 named = (c.texture.empty() ? 0 : 1) + (c.sphere.empty() ? 0 : 1);
        EXPECT_EQ(Store().Count(), named) << c.label;
    }
}

TEST_F(PmdMaterialTest, SphereMapTypeComesFromTheFile)
{
    // The file has to exist before parsing, because the image type is taken from its first bytes.
    // The content is JPEG, so the type is "jpg", while the sphere mode still comes from the .spa
    // name.
    folder.Write("s.spa", JpegHead());
    PmdRecord r;
    r.texture = "a.bmp*s.spa";
    MMDMaterial m(&model);
    m.ParsePMD(0, r.Bytes().data());
    ASSERT_NE(m.sphereTexture, nullptr);
    EXPECT_EQ(std::string(m.sphereTexture->imageType.CStr()), "jpg");
    EXPECT_EQ(m.sphereMode, 2u);
}

TEST_F(PmdMaterialTest, MaterialsShareEntriesByExactName)
{
    const char* names[] = {"a.bmp", "b.bmp", "a.bmp", "A.bmp", "b.bmp*s.sph"};
    // The third name reuses entry 0. "A.bmp" differs in case and so gets its own entry 2. The last
    // record reuses entry 1 for its colour part and adds its sphere map as entry 3, which makes
    // four entries in all.
    const i32 expectedIDs[] = {0, 1, 0, 2, 1};
    std::vector<std::unique_ptr<MMDMaterial>> materials;
    LogCapture log;
    for (u32 i = 0; i < 5; ++i) {
        PmdRecord r;
        r.texture = names[i];
        materials.push_back(std::make_unique<MMDMaterial>(&model));
        materials.back()->ParsePMD(static_cast<i32>(i), r.Bytes().data());
        EXPECT_EQ(materials.back()->textureID, expectedIDs[i]) << i;
    }
    EXPECT_EQ(materials[0]->texture, materials[2]->texture);
    EXPECT_EQ(materials[1]->texture, materials[4]->texture);
    EXPECT_NE(materials[0]->texture, materials[3]->texture);
    EXPECT_EQ(materials[4]->additionalTextureID, 3);
    EXPECT_EQ(Store().Count(), 4u);
}

TEST_F(PmdMaterialTest, WithoutAStoreNoTexturesAreMade)
{
    // A missing store is not an error: the record still parses, the names are dropped and the ids
    // stay at -1. Toon 40 is out of range and gives 0 as it would with a store.
    model.SetTextureStore(nullptr);
    PmdRecord r;
    r.texture = "a.bmp*s.spa";
    r.toon = 40;
    MMDMaterial m(&model);
    EXPECT_TRUE(m.ParsePMD(0, r.Bytes().data()));
    EXPECT_EQ(m.texture, nullptr);
    EXPECT_EQ(m.sphereTexture, nullptr);
    EXPECT_EQ(m.textureID, -1);
    EXPECT_EQ(m.additionalTextureID, -1);
    EXPECT_EQ(m.toonID, 0);
}

// ---- PMX ----

// The fields of one PMX record; -1 indices mean none.
struct PmxRecord {
    std::u16string name = u"\u6750\u8CEA1"; // 材質1
    std::u16string nameEn = u"mat1";
    // Floats are held as raw bit patterns, so a test can put an exact infinity, NaN or huge value
    // into the record and have it written unchanged.
    std::vector<u32> diffuse = {F(0.1f), F(0.2f), F(0.3f), F(0.4f)};
    std::vector<u32> specular = {F(0.5f), F(0.6f), F(0.7f)};
    u32 power = F(12.5f);
    std::vector<u32> ambient = {F(0.25f), F(0.125f), F(0.5f)};
    // Binary 11011: bit 0x04 is the one left clear among the five draw flags, so a parser that
    // sets them all or shifts them is noticed.
    u8 flags = 0x1B;
    std::vector<u32> edgeColor = {F(0.9f), F(0.8f), F(0.7f), F(0.6f)};
    u32 edgeSize = F(1.5f);
    i32 texture = -1;
    i32 sphere = -1;
    u8 sphereMode = 0;
    u8 sharedToon = 1;
    i32 toon = 255; // the shared number or the own index, by sharedToon
    std::u16string memo = u"\u30E1\u30E2 memo";
    u32 numIndex = 300;

    // Copies the bits. A cast would convert the number instead, turning 12.5 into 12.
    static u32 F(f32 v)
    {
        u32 bits;
        std::memcpy(&bits, &v, 4);
        return bits;
    }

    // Writes the fields in file order. Encoding and index width are parameters instead of being
    // taken from a model, so a test can write bytes that deliberately disagree with the model's
    // settings.
    void Write(ByteWriter& w, u32 encoding, u32 indexSize) const
    {
        w.Text(name, encoding).Text(nameEn, encoding);
        for (u32 b : diffuse)
            w.Bits(b);
        for (u32 b : specular)
            w.Bits(b);
        w.Bits(power);
        for (u32 b : ambient)
            w.Bits(b);
        w.U8(flags);
        for (u32 b : edgeColor)
            w.Bits(b);
        w.Bits(edgeSize);
        w.Index(texture, indexSize).Index(sphere, indexSize).U8(sphereMode).U8(sharedToon);
        // The toon field changes its width with sharedToon: one byte for a shared number,
        // otherwise a texture index of indexSize bytes. Mixing these up would shift the memo and
        // the index count that follow.
        if (sharedToon)
            w.U8(static_cast<u8>(toon));
        else
            w.Index(toon, indexSize);
        w.Text(memo, encoding).U32(numIndex);
    }
};

f32 AsFloat(u32 bits)
{
    f32 v;
    std::memcpy(&v, &bits, 4);
    return v;
}

// A PMX model: texture table a.png, b.spa, c.png, then the shared toons.
class PmxMaterialTest : public MaterialFixture {
protected:
    // Call this before Read, which takes the encoding and the index width from the globals set
    // here. The toons go in after the table, so the table's names get the first store positions.
    void Prepare(u32 encoding, u32 indexSize, const std::vector<std::u16string>& table)
    {
        model.fileType = 2;
        model.pmxGlobals[0] = static_cast<u8>(encoding);
        model.pmxGlobals[3] = static_cast<u8>(indexSize);
        for (const std::u16string& name : table)
            Store().AddFileTexture(model.folderPath, W(name));
        AddSharedToonTextures(Store(), model.folderPath, model.toonTextures);
    }

    // Reads one record; the stream must be used up exactly.
    std::unique_ptr<MMDMaterial> Read(const PmxRecord& r, i32 index = 0)
    {
        ByteWriter w;
        // Writer and parser take the same two globals, so a failure in Read points at the parsing
        // and not at mismatched settings.
        r.Write(w, model.pmxGlobals[0], model.pmxGlobals[3]);
        ByteStream stream = w.Stream();
        auto m = std::make_unique<MMDMaterial>(&model);
        EXPECT_TRUE(m->ParsePMX(index, stream));
        // A field read with the wrong width can still give plausible values. The leftover or
        // overrun position shows it.
        EXPECT_EQ(stream.position, stream.Size());
        return m;
    }
};

// Encoding 0 is UTF-16 and 1 is UTF-8. indexSize is the width in bytes of a texture index.
struct Layout {
    u32 encoding;
    u32 indexSize;
};

class PmxMaterialLayout : public PmxMaterialTest, public ::testing::WithParamInterface<Layout> {};

TEST_P(PmxMaterialLayout, ReadsEveryField)
{
    const Layout layout = GetParam();
    Prepare(layout.encoding, layout.indexSize, {u"a.png", u"b.spa", u"c.png"});
    PmxRecord r;
    // Texture, sphere and toon each point at a different table entry, so swapped index fields
    // cannot pass. Mode 3 is also the highest one kept, as 4 already counts as unknown.
    r.texture = 2;
    r.sphere = 1;
    r.sphereMode = 3;
    r.sharedToon = 0;
    r.toon = 0;
    LogCapture log;
    const auto m = Read(r, 7);

    EXPECT_EQ(m->index, 7);
    EXPECT_TRUE(m->nameJp == W(r.name));
    EXPECT_TRUE(m->nameEn == W(r.nameEn));
    EXPECT_TRUE(m->memo == W(r.memo));
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_EQ(m->diffuse[i], AsFloat(r.diffuse[i])) << i;
        EXPECT_EQ(m->edgeColor[i], AsFloat(r.edgeColor[i])) << i;
    }
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(m->specular[i], AsFloat(r.specular[i])) << i;
        EXPECT_EQ(m->ambient[i], AsFloat(r.ambient[i])) << i;
        EXPECT_EQ(m->diffuseAmbientMean[i], (AsFloat(r.ambient[i]) + AsFloat(r.diffuse[i])) * 0.5f) << i;
    }
    EXPECT_EQ(m->shiness, 12.5f);
    EXPECT_EQ(m->edgeSize, 1.5f);
    EXPECT_EQ(m->flags, 0x1Bu);
    EXPECT_EQ(m->isDrawBothFaces, 1);
    EXPECT_EQ(m->isDrawGroundShadow, 1);
    EXPECT_EQ(m->isDrawSelfShadowMap, 0);
    EXPECT_EQ(m->isDrawSelfShadow, 1);
    EXPECT_EQ(m->isDrawEdge, 1);
    EXPECT_EQ(m->textureID, 2);
    ASSERT_NE(m->texture, nullptr);
    EXPECT_TRUE(m->texture->fileName == W(u"c.png"));
    EXPECT_EQ(m->additionalTextureID, 1);
    ASSERT_NE(m->sphereTexture, nullptr);
    EXPECT_TRUE(m->sphereTexture->fileName == W(u"b.spa"));
    EXPECT_EQ(m->sphereMode, 3u);
    // With a texture of its own the material has no shared number, so toonID is 0 and
    // toonTextureID carries the table entry.
    EXPECT_EQ(m->toonID, 0);
    EXPECT_EQ(m->toonTextureID, 0);
    ASSERT_NE(m->toonTexture, nullptr);
    EXPECT_TRUE(m->toonTexture->fileName == W(u"a.png"));
    EXPECT_EQ(m->numIndex, 300u);
    // The literal is split before the "1" because a hex escape takes in all hex digits that
    // follow, and the 1 would become part of \xAA. The index is padded to four places.
    EXPECT_TRUE(log.Contains("   7:\xE6\x9D\x90\xE8\xB3\xAA" "1 - numIndex 300"));
}

TEST_P(PmxMaterialLayout, NoneIndicesGiveNoTextures)
{
    const Layout layout = GetParam();
    // An index of -1 must come back as -1 from one, two and four bytes. If a single byte were read
    // as 255, it would lie past the table and count as a bad index.
    Prepare(layout.encoding, layout.indexSize, {u"a.png"});
    PmxRecord r;
    r.texture = -1;
    r.sphere = -1;
    r.sharedToon = 0;
    r.toon = -1;
    LogCapture log;
    const auto m = Read(r);
    EXPECT_EQ(m->textureID, -1);
    EXPECT_EQ(m->additionalTextureID, -1);
    EXPECT_EQ(m->toonTextureID, -1);
    EXPECT_EQ(m->texture, nullptr);
    EXPECT_EQ(m->sphereTexture, nullptr);
    EXPECT_EQ(m->toonTexture, nullptr);
    EXPECT_EQ(CountLinesWith(log, "Warning"), 0u); // none is not an error
}

INSTANTIATE_TEST_SUITE_P(EncodingsAndIndexSizes, PmxMaterialLayout,
                         ::testing::Values(Layout{0, 1}, Layout{0, 2}, Layout{0, 4}, Layout{1, 1}, Layout{1, 2},
                                           Layout{1, 4}),
                         [](const ::testing::TestParamInfo<Layout>& info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // layout is spelled out, for example "Utf8Index2".
                             return std::string(info.param.encoding ? "Utf8" : "Utf16") + "Index" +
                                    std::to_string(info.param.indexSize);
                         });

TEST_F(PmxMaterialTest, GuardsColoursButNotPowerAndEdgeSize)
{
    Prepare(0, 1, {});
    PmxRecord r;
    // One component per colour is bad, each at a different position. The last two patterns are
    // finite but huge, so the guard has to test the size as well as for infinity and NaN. A
    // rejected component becomes 0.
    r.diffuse[0] = 0x7F800000;  // +inf
    r.specular[1] = 0x7FC00000; // NaN
    r.ambient[2] = 0xFF000000;  // -2^127
    r.edgeColor[3] = 0x7F000000; // 2^127
    r.power = 0x7F800000;
    r.edgeSize = 0x7FC00000;
    const auto m = Read(r);
    EXPECT_EQ(m->diffuse[0], 0.0f);
    EXPECT_EQ(m->specular[1], 0.0f);
    EXPECT_EQ(m->ambient[2], 0.0f);
    EXPECT_EQ(m->edgeColor[3], 0.0f);
    EXPECT_TRUE(std::isinf(m->shiness));
    EXPECT_TRUE(std::isnan(m->edgeSize));
}

TEST_F(PmxMaterialTest, SharedToons)
{
    Prepare(1, 2, {u"a.png"});
    const std::pair<u8, u8> cases[] = {{0, 1}, {3, 4}, {9, 10}, {10, 0}, {200, 0}, {255, 0}};
    LogCapture log;
    for (const auto& [number, toonID] : cases) {
        PmxRecord r;
        r.sharedToon = 1;
        r.toon = number;
        const auto m = Read(r);
        EXPECT_EQ(m->toonID, toonID) << int(number);
        // A shared toon is no entry of the file's own table, so the id stays -1 even when
        // toonTexture is set.
        EXPECT_EQ(m->toonTextureID, -1) << int(number);
        if (toonID == 0)
            EXPECT_EQ(m->toonTexture, nullptr) << int(number);
        else
            EXPECT_EQ(m->toonTexture, model.toonTextures[toonID]) << int(number);
    }
    EXPECT_TRUE(model.toonTextures[4]->fileName == W(u"toon04.bmp")); // shared toon 3 is the fourth file
    // 10 and 200 name no shared file; 255 is the usual "none".
    EXPECT_EQ(CountLinesWith(log, "Toon number"), 1u);
}

// The store holds the toon entries after the file's textures, and a name
// repeated in the table adds no entry: positions in the store are not
// positions in the file.
TEST_F(PmxMaterialTest, IndicesResolveThroughTheFileTable)
{
    Prepare(0, 1, {u"a.png", u"b.png", u"a.png", u"c.png"});
    // "a.png" appears twice and is stored once, so four table rows give three entries ahead of the
    // toons.
    ASSERT_EQ(Store().Count(), 3u + kSharedToonCount);

    struct Case {
        i32 fileIndex;
        std::u16string name; // empty: none
        i32 id;
    } const cases[] = {
        {0, u"a.png", 0}, {2, u"a.png", 0}, {3, u"c.png", 2}, {4, u"", -1}, {13, u"", -1}, {127, u"", -1},
    };
    LogCapture log;
    for (const Case& c : cases) {
        PmxRecord r;
        r.texture = c.fileIndex;
        r.sphere = c.fileIndex;
        r.sharedToon = 0;
        r.toon = c.fileIndex;
        const auto m = Read(r);
        // Slots and ids are listed in the same order, since the loop pairs them by k.
        const std::shared_ptr<MMDTexture>* slots[] = {&m->texture, &m->sphereTexture, &m->toonTexture};
        const i32 ids[] = {m->textureID, m->additionalTextureID, m->toonTextureID};
        for (u32 k = 0; k < 3; ++k) {
            EXPECT_EQ(ids[k], c.id) << c.fileIndex << " slot " << k;
            const std::shared_ptr<MMDTexture>& slot = *slots[k];
            if (c.name.empty())
                EXPECT_EQ(slot, nullptr) << c.fileIndex << " slot " << k;
            else
                EXPECT_TRUE(slot && slot->fileName == W(c.name)) << c.fileIndex << " slot " << k;
        }
    }
    // Several bad indices in several materials: one line for the model.
    EXPECT_EQ(CountLinesWith(log, "Texture index"), 1u);
}

TEST_F(PmxMaterialTest, TableNameThatIsAlsoASharedToonIsOneEntry)
{
    Prepare(0, 4, {u"toon01.bmp", u"x.png"});
    // Shared toon 0 is toon01.bmp, the name that also stands first in the table. Both routes must
    // reach the same object, not two objects with equal names.
    PmxRecord shared;
    shared.sharedToon = 1;
    shared.toon = 0;
    PmxRecord own;
    own.sharedToon = 0;
    own.toon = 0;
    EXPECT_EQ(Read(shared)->toonTexture, Read(own)->toonTexture);
    EXPECT_EQ(Read(own)->toonTextureID, 0);
}

TEST_F(PmxMaterialTest, UnknownSphereModeIsNone)
{
    Prepare(0, 1, {u"a.png", u"s.sph"});
    LogCapture log;
    for (u8 mode : {4, 255}) {
        PmxRecord r;
        r.sphere = 1;
        r.sphereMode = mode;
        EXPECT_EQ(Read(r)->sphereMode, 0u) << int(mode);
    }
    // Both modes are unknown and become 0, yet the model reports this once.
    EXPECT_EQ(CountLinesWith(log, "Sphere mode"), 1u);
}

TEST_F(PmxMaterialTest, ShortRecordFailsWithoutIndexWarnings)
{
    Prepare(0, 2, {u"a.png"});
    PmxRecord r;
    // A valid index, so a texture that is still null after a failure shows that textures are
    // attached only when the whole record has been read.
    r.texture = 0;
    ByteWriter w;
    r.Write(w, 0, 2);
    // The cuts leave, in turn, part of the index count, none of it, the first 30 bytes, and a
    // single byte. The first two fail after the texture index was already read.
    for (size_t cut : {size_t(1), size_t(4), w.bytes.size() - 30, w.bytes.size() - 1}) {
        ByteWriter part;
        part.Raw(w.bytes.data(), w.bytes.size() - cut);
        ByteStream stream = part.Stream();
        LogCapture log;
        MMDMaterial m(&model);
        EXPECT_FALSE(m.ParsePMX(0, stream)) << cut;
        EXPECT_EQ(m.texture, nullptr) << cut;
        EXPECT_EQ(CountLinesWith(log, "Warning"), 0u) << cut;
    }
}

TEST_F(PmxMaterialTest, UnsupportedIndexSizeIsRefused)
{
    Prepare(0, 3, {u"a.png"});
    PmxRecord r;
    ByteWriter w;
    // The bytes use a valid width of 4, so the refusal comes from the 3 in the model's globals and
    // not from a short stream.
    r.Write(w, 0, 4);
    ByteStream stream = w.Stream();
    LogCapture log;
    MMDMaterial m(&model);
    EXPECT_FALSE(m.ParsePMX(0, stream));
    EXPECT_EQ(CountLinesWith(log, "Unsupported texture index size 3"), 1u);
}

TEST_F(PmxMaterialTest, SmallestRecordMatchesTheDeclaredMinimum)
{
    for (u32 size : {1u, 2u, 4u}) {
        PmxRecord r;
        r.name.clear();
        r.nameEn.clear();
        r.memo.clear();
        // A shared toon takes one byte, never more than an own index would. With empty texts the
        // record takes 84 bytes plus two indices: 86, 88 and 92 for widths 1, 2 and 4.
        r.sharedToon = 1;
        ByteWriter w;
        r.Write(w, 0, size);
        EXPECT_EQ(w.bytes.size(), MMDMaterial::MinPmxRecordSize(size)) << size;
    }
}

} // namespace
} // namespace VELMORA
