/*
 * Builds morph records byte by byte, feeds them to MMDMorph, and compares the held fields and the
 * exact log lines with what the bytes should give. PMX records go through ParsePMX with a
 * ByteStream, and ValidateMorphReferences then checks indices into sections that are read later.
 * PMD skins go through ParsePMD with a head and an offset block, and ResolvePMDBase then turns
 * base-relative indices into model vertices. The morphs share one MMDModel per fixture, whose
 * index sizes and record counts decide what is accepted, so a test has to size the model before it
 * parses or resolves.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "foundation/ByteStream.h"
#include "model/records/MMDModel.h"
#include "model/records/MMDMorph.h"
#include "support/ByteWriter.h"
#include "support/LogCapture.h"

namespace VELMORA {
namespace {

// Copies by explicit length, so a unit that should not be there, even a zero one, makes the
// comparison with a literal fail.
std::u16string Units(const StringW& s) { return std::u16string(s.CStr(), s.Length()); }

// Comparing bits is needed where == misleads: a NaN is unequal to itself, and -0 equals +0. The
// memcpy reads the representation without breaking the aliasing rules.
u32 BitsOf(f32 v)
{
    u32 bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

// Single-precision bit patterns, written to records with Bits() so that the exact value reaches
// the reader. The 2^127 pattern is finite, yet the tests expect guarded fields to turn it into 0
// just as they do NaN and infinity.
constexpr u32 kPlusInf = 0x7F800000u;
constexpr u32 kNaN = 0x7FC00000u;
constexpr u32 kTwo127 = 0x7F000000u;
constexpr u32 kMinusZero = 0x80000000u;

// Exact equality is intended, since mirroring only flips signs and loses no precision. Because -0
// == +0 here, tests that care about the sign of a zero also call std::signbit.
void ExpectVector(const btVector3& v, f32 x, f32 y, f32 z, f32 w)
{
    EXPECT_EQ(v.x(), x);
    EXPECT_EQ(v.y(), y);
    EXPECT_EQ(v.z(), z);
    EXPECT_EQ(v.w(), w);
}

// Compares the components as they are held, with no normalising, and does not treat q and -q as
// equal although both describe the same rotation.
void ExpectQuaternion(const btQuaternion& q, f32 x, f32 y, f32 z, f32 w)
{
    EXPECT_EQ(q.x(), x);
    EXPECT_EQ(q.y(), y);
    EXPECT_EQ(q.z(), z);
    EXPECT_EQ(q.w(), w);
}

// Lets a test count warnings while ignoring other output. The position argument 0 lets rfind match
// only at the start of the line, so the result 0 means "starts with".
size_t CountLinesStartingWith(const LogCapture& log, const std::string& prefix)
{
    size_t n = 0;
    for (const std::string& line : log.lines)
        n += line.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
}

// Gives the model `n` of every record a morph can name. Only the counts
// matter to the morph reader, so the record slots stay empty.
void SizeModel(MMDModel& model, u32 n)
{
    // Raising or lowering n moves the range limit for each record kind at once: with n = 10,
    // indices 0 to 9 name a record and 10 does not.
    model.positions.Resize(n);
    model.bones.Resize(n);
    model.materials.Resize(n);
    model.morphs.Resize(n);
    model.rigidBodies.Resize(n);
}

// Writes the eight global bytes that the morph reader takes its layout from: the text encoding
// first, a zero, then the same index size six times. One shared size lets a test switch kinds
// without caring which of the six bytes that kind uses.
void SetIndexSizes(MMDModel& model, u32 encoding, u32 size)
{
    const u8 globals[8] = {static_cast<u8>(encoding), 0, static_cast<u8>(size), static_cast<u8>(size),
                           static_cast<u8>(size), static_cast<u8>(size), static_cast<u8>(size),
                           static_cast<u8>(size)};
    std::memcpy(model.pmxGlobals, globals, sizeof globals);
}

// ---------------------------------------------------------------------------
// PMX records, for every index size and both text encodings.

struct Format {
    u32 encoding;
    u32 indexSize;
};

// Runs each test once per Format. The model is made just large enough for the largest index under
// test, so a reader that sign-extended a 1 or 2 byte index, or rejected the last record, would
// fail here.
class PmxMorph : public ::testing::TestWithParam<Format> {
protected:
    void SetUp() override
    {
        const Format f = GetParam();
        // The largest index each size can carry without meaning "none",
        // above the signed range of 1 and 2 bytes.
        high = f.indexSize == 1 ? 254 : f.indexSize == 2 ? 65534 : 70000;
        SetIndexSizes(model, f.encoding, f.indexSize);
        // One more record than the highest index, which makes `high` the last index in range: 254
        // needs 255 records.
        SizeModel(model, static_cast<u32>(high) + 1);
    }

    // Writes the part that comes before the offsets: both names, panel 3, the kind and the offset
    // count. The caller must append exactly `count` offsets, because Parse expects no byte to be
    // left over.
    ByteWriter Head(u8 kind, u32 count) const
    {
        ByteWriter w;
        w.Text(u"笑い", GetParam().encoding).Text(u"Smile", GetParam().encoding).U8(3).U8(kind).U32(count);
        return w;
    }

    // All-ones of the index size: "none".
    ByteWriter& None(ByteWriter& w) const { return w.Index(-1, GetParam().indexSize); }
    // Returns the writer, so the offset's data can be chained straight after its index.
    ByteWriter& High(ByteWriter& w) const { return w.Index(high, GetParam().indexSize); }

    // Parses the record and checks that it was consumed exactly.
    void Parse(const ByteWriter& w)
    {
        ByteStream s = w.Stream();
        ASSERT_TRUE(morph.ParsePMX(5, s));
        EXPECT_FALSE(s.failed);
        EXPECT_EQ(s.Remaining(), 0u);
        EXPECT_EQ(morph.index, 5);
        EXPECT_EQ(Units(morph.nameJp), u"笑い");
        EXPECT_EQ(Units(morph.nameEn), u"Smile");
        EXPECT_EQ(morph.panel, 3u);
    }

    MMDModel model;
    // Takes the address of the model declared above it. SetUp fills that model later, and the
    // sizes it sets are the ones ParsePMX works with.
    MMDMorph morph{&model};
    i32 high = 0;
};

// The file's z axis points the other way, so z is negated on reading: (1, 2, 3) is held as (1, 2,
// -3). The index -1 is kept as an entry, not dropped.
TEST_P(PmxMorph, VertexOffsetsMirrorZ)
{
    ByteWriter w = Head(1, 3);
    High(w).F32s({1, 2, 3});
    // Plain negation of a z of 0 would give -0. The signbit check below demands +0, so zeros must
    // be normalised as well as mirrored.
    w.Index(0, GetParam().indexSize).F32s({1, 2, 0});
    None(w).F32(4).F32(5).Bits(kMinusZero);
    LogCapture log;
    Parse(w);

    EXPECT_EQ(morph.morphType, 1u);
    ASSERT_EQ(morph.targetIndices.Count(), 3u);
    EXPECT_EQ(morph.targetIndices[0], high);
    EXPECT_EQ(morph.targetIndices[1], 0);
    EXPECT_EQ(morph.targetIndices[2], -1);
    ASSERT_EQ(morph.offsets.Count(), 3u);
    ExpectVector(morph.offsets[0], 1, 2, -3, 0);
    ExpectVector(morph.offsets[1], 1, 2, 0, 0);
    EXPECT_FALSE(std::signbit(morph.offsets[1].z()));
    EXPECT_FALSE(std::signbit(morph.offsets[2].z())); // -0 read, +0 held
    EXPECT_TRUE(morph.rotations.Empty());
    EXPECT_TRUE(morph.uvOffsets.Empty());
    // A vertex morph with offsets logs this one line and nothing else, so the kept -1 entry must
    // not count as a bad reference.
    EXPECT_EQ(log.lines, std::vector<std::string>{"   5:笑い morphType:1"});
}

// Mirroring z turns a rotation (x, y, z, w) into (-x, -y, z, w), while the translation only
// changes its z. Offsets and rotations are parallel arrays: entry j of each belongs to
// targetIndices[j].
TEST_P(PmxMorph, BoneOffsetsMirrorTranslationAndRotation)
{
    ByteWriter w = Head(2, 2);
    High(w).F32s({1, 2, 3}).F32s({0.1f, 0.2f, 0.3f, 0.9f});
    w.Index(0, GetParam().indexSize).F32s({0, 0, 0}).F32s({0, 0, 0.6f, 0.8f});
    Parse(w);

    EXPECT_EQ(morph.morphType, 2u);
    ASSERT_EQ(morph.targetIndices.Count(), 2u);
    EXPECT_EQ(morph.targetIndices[0], high);
    EXPECT_EQ(morph.targetIndices[1], 0);
    ASSERT_EQ(morph.offsets.Count(), 2u);
    ASSERT_EQ(morph.rotations.Count(), 2u);
    ExpectVector(morph.offsets[0], 1, 2, -3, 0);
    ExpectQuaternion(morph.rotations[0], -0.1f, -0.2f, 0.3f, 0.9f);
    ExpectQuaternion(morph.rotations[1], 0, 0, 0.6f, 0.8f);
    // x and y were 0 in the file and are negated on reading, so this catches a -0 left by plain
    // negation.
    EXPECT_FALSE(std::signbit(morph.rotations[1].x()));
    EXPECT_FALSE(std::signbit(morph.rotations[1].y()));
}

// UV data is not mirrored: the four floats keep their order and signs. Kinds 3 to 7 share one
// layout and one array, and the kind survives only in morphType.
TEST_P(PmxMorph, UVAndAdditionalUVOffsetsAreHeldAsRead)
{
    for (u8 kind = 3; kind <= 7; ++kind) {
        SCOPED_TRACE(kind);
        ByteWriter w = Head(kind, 2);
        High(w).F32s({0.5f, -0.25f, 1, 2});
        None(w).F32(0).Bits(kMinusZero).F32s({3, 4});
        Parse(w);
        EXPECT_EQ(morph.morphType, kind);
        ASSERT_EQ(morph.targetIndices.Count(), 2u);
        EXPECT_EQ(morph.targetIndices[0], high);
        EXPECT_EQ(morph.targetIndices[1], -1);
        ASSERT_EQ(morph.uvOffsets.Count(), 2u);
        ExpectVector(morph.uvOffsets[0], 0.5f, -0.25f, 1, 2);
        // Compared by bits because the -0 must survive here, unlike in the mirrored fields, and ==
        // could not tell it from +0.
        EXPECT_EQ(BitsOf(morph.uvOffsets[1].y()), kMinusZero);
        EXPECT_TRUE(morph.offsets.Empty());
    }
}

// Giving the 28 floats the values 1 to 28 makes a swapped or skipped field show up as a wrong
// number. Specular power is the 8th float and edge size the 16th, each sitting between colour
// groups, which is where a shift is most likely.
TEST_P(PmxMorph, MaterialOffsetsKeepEveryFieldInOrder)
{
    ByteWriter w = Head(8, 2);
    High(w).U8(1);
    for (int v = 1; v <= 28; ++v)
        w.F32(static_cast<f32>(v));
    // -1 names every material and is kept.
    None(w).U8(0);
    for (int v = 0; v < 28; ++v)
        w.F32(0.5f);
    Parse(w);

    EXPECT_EQ(morph.morphType, 8u);
    ASSERT_EQ(morph.targetIndices.Count(), 2u);
    EXPECT_EQ(morph.targetIndices[0], high);
    EXPECT_EQ(morph.targetIndices[1], -1);
    ASSERT_EQ(morph.materialOffsets.Count(), 2u);
    const MaterialMorphOffset& m = morph.materialOffsets[0];
    EXPECT_EQ(m.operation, 1u);
    const f32 expected[28] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14,
                              15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28};
    // Listed in file order, so position i must hold i + 1. A field added to or moved in the reader
    // has to be changed here in the same place.
    const f32 held[28] = {m.diffuse[0],     m.diffuse[1],     m.diffuse[2],     m.diffuse[3],
                          m.specular[0],    m.specular[1],    m.specular[2],    m.specularPower,
                          m.ambient[0],     m.ambient[1],     m.ambient[2],     m.edgeColor[0],
                          m.edgeColor[1],   m.edgeColor[2],   m.edgeColor[3],   m.edgeSize,
                          m.textureTint[0], m.textureTint[1], m.textureTint[2], m.textureTint[3],
                          m.sphereTint[0],  m.sphereTint[1],  m.sphereTint[2],  m.sphereTint[3],
                          m.toonTint[0],    m.toonTint[1],    m.toonTint[2],    m.toonTint[3]};
    for (int i = 0; i < 28; ++i)
        EXPECT_EQ(held[i], expected[i]) << "field " << i;
    EXPECT_EQ(morph.materialOffsets[1].operation, 0u);
    EXPECT_EQ(morph.materialOffsets[1].toonTint[3], 0.5f);
}

// Kinds 0 and 9 have the same layout, an index and one factor, and share groupWeights. Factors are
// not clamped: -1.5 is held as read.
TEST_P(PmxMorph, GroupAndFlipOffsetsNameMorphsWithFactors)
{
    for (u8 kind : {u8(0), u8(9)}) {
        SCOPED_TRACE(kind);
        ByteWriter w = Head(kind, 2);
        High(w).F32(0.4f);
        w.Index(0, GetParam().indexSize).F32(-1.5f);
        Parse(w);
        EXPECT_EQ(morph.morphType, kind);
        ASSERT_EQ(morph.targetIndices.Count(), 2u);
        EXPECT_EQ(morph.targetIndices[0], high);
        EXPECT_EQ(morph.targetIndices[1], 0);
        ASSERT_EQ(morph.groupWeights.Count(), 2u);
        EXPECT_EQ(morph.groupWeights[0], 0.4f);
        EXPECT_EQ(morph.groupWeights[1], -1.5f);
    }
}

// Velocity is mirrored like a position, so z changes sign. Torque turns about an axis and is
// mirrored like a rotation, so x and y change sign instead: (4, 5, 6) becomes (-4, -5, 6).
TEST_P(PmxMorph, ImpulseOffsetsMirrorVelocityAndTorque)
{
    ByteWriter w = Head(10, 2);
    High(w).U8(1).F32s({1, 2, 3}).F32s({4, 5, 6});
    w.Index(0, GetParam().indexSize).U8(0).F32s({0, 0, 0}).F32s({0, 0, 0});
    Parse(w);

    EXPECT_EQ(morph.morphType, 10u);
    ASSERT_EQ(morph.targetIndices.Count(), 2u);
    EXPECT_EQ(morph.targetIndices[0], high);
    ASSERT_EQ(morph.impulseOffsets.Count(), 2u);
    EXPECT_EQ(morph.impulseOffsets[0].isLocal, 1);
    ExpectVector(morph.impulseOffsets[0].velocity, 1, 2, -3, 0);
    ExpectVector(morph.impulseOffsets[0].torque, -4, -5, 6, 0);
    EXPECT_EQ(morph.impulseOffsets[1].isLocal, 0);
    EXPECT_FALSE(std::signbit(morph.impulseOffsets[1].velocity.z()));
    EXPECT_FALSE(std::signbit(morph.impulseOffsets[1].torque.x()));
}

// With a count of 0 there is no offset layout to choose, so even kind 200 is accepted. The same
// reader refuses kind 11 once it has an offset to read.
TEST_P(PmxMorph, NoOffsetsReadsSilently)
{
    for (u8 kind : {u8(0), u8(1), u8(2), u8(8), u8(10), u8(200)}) {
        SCOPED_TRACE(kind);
        LogCapture log;
        Parse(Head(kind, 0));
        EXPECT_EQ(morph.morphType, kind);
        EXPECT_TRUE(morph.targetIndices.Empty());
        EXPECT_TRUE(log.lines.empty());
    }
}

// Builds names such as "Utf16Index2". GoogleTest needs parameter names that are unique and free of
// spaces and punctuation, so the parts are simply joined.
std::string FormatName(const ::testing::TestParamInfo<Format>& info)
{
    return std::string(info.param.encoding == 0 ? "Utf16" : "Utf8") + "Index" +
           std::to_string(info.param.indexSize);
}

// Crosses both encodings with the index sizes 1, 2 and 4, giving six runs of each TEST_P above.
INSTANTIATE_TEST_SUITE_P(Formats, PmxMorph,
                         ::testing::Values(Format{0, 1}, Format{0, 2}, Format{0, 4}, Format{1, 1}, Format{1, 2},
                                           Format{1, 4}),
                         FormatName);

// ---------------------------------------------------------------------------
// Hostile PMX records: each fails cleanly or is mended.

class PmxMorphHostile : public ::testing::Test {
protected:
    static constexpr u32 kCount = 10; // of every record kind in the model

    void SetUp() override
    {
        // The default layout is UTF-16 text with 2-byte indices, which fixes the offset sizes used
        // below: 14 bytes for a vertex, 18 for a UV and 115 for a material.
        SetIndexSizes(model, 0, 2);
        SizeModel(model, kCount);
    }

    // Writes the names "m" and "", so the log lines expected below carry the tag [index:m]. The
    // text encoding is fixed at 0 and has to agree with the one SetUp puts into the model.
    static ByteWriter Head(u8 kind, u32 count)
    {
        ByteWriter w;
        w.Text(u"m", 0).Text(u"", 0).U8(4).U8(kind).U32(count);
        return w;
    }

    MMDModel model;
};

// The count must be checked against the remaining bytes before any array grows, otherwise an
// all-ones count would ask for billions of entries. A refused record also marks the stream as
// failed.
TEST_F(PmxMorphHostile, CountsBeyondTheDataFailBeforeAllocating)
{
    // The wrapping case needs 64-bit arithmetic: cut to 32 bits, its size would be 14, which fits
    // in the 64 bytes given. The last two cases sit at the edge: a vertex offset needs 14 bytes
    // and gets 13, and two material offsets need 230 and get 115.
    const struct {
        const char* what;
        u8 kind;
        u32 count;
        u32 trailing; // bytes after the count
    } cases[] = {
        {"all-ones vertex count", 1, 0xFFFFFFFFu, 64},
        {"all-ones group count", 0, 0xFFFFFFFFu, 64},
        {"all-ones bone count", 2, 0xFFFFFFFFu, 64},
        {"all-ones UV count", 5, 0xFFFFFFFFu, 64},
        {"all-ones material count", 8, 0xFFFFFFFFu, 64},
        {"all-ones impulse count", 10, 0xFFFFFFFFu, 64},
        // 238609295 x 18 bytes is 2^32 + 14.
        {"count whose size wraps 32 bits", 3, 238609295u, 64},
        {"one vertex offset a byte short", 1, 1, 13},
        {"two material offsets for one", 8, 2, 115},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ByteWriter w = Head(c.kind, c.count);
        w.Raw(std::string(c.trailing, '\0').data(), c.trailing);
        ByteStream s = w.Stream();
        MMDMorph morph(&model);
        LogCapture log;
        EXPECT_FALSE(morph.ParsePMX(0, s));
        EXPECT_TRUE(morph.targetIndices.Empty());
        // Capacity, not Count, shows that nothing was reserved: an array that had grown and then
        // been cleared would also be empty.
        EXPECT_EQ(morph.targetIndices.Capacity(), 0u);
        EXPECT_TRUE(s.failed);
        EXPECT_TRUE(log.Contains("Error: Morph [0:m] has " + std::to_string(c.count) +
                                 " offsets, more than the file holds."));
    }
}

// Without a known kind and an index size of 1, 2 or 4 the length of an offset cannot be worked
// out, so the record is refused as a whole.
TEST_F(PmxMorphHostile, UnreadableLayoutsAreRefused)
{
    const struct {
        const char* what;
        u8 kind;
        u32 sizes; // every index size
        std::string line;
    } cases[] = {
        {"kind with no known layout", 11, 2, "Error: Morph [0:m] has unknown morphType 11."},
        {"index size 3", 1, 3, "Error: Morph [0:m] has invalid index size 3."},
        {"index size 0", 2, 0, "Error: Morph [0:m] has invalid index size 0."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetIndexSizes(model, 0, c.sizes);
        ByteWriter w = Head(c.kind, 1);
        // Plenty of zero bytes follow, so the refusal has to come from the kind or the index size
        // and not from running out of data.
        w.Raw(std::string(200, '\0').data(), 200);
        ByteStream s = w.Stream();
        MMDMorph morph(&model);
        LogCapture log;
        EXPECT_FALSE(morph.ParsePMX(0, s));
        // Comparing the whole log means the refusal is reported once, with no progress line before
        // it.
        EXPECT_EQ(log.lines, std::vector<std::string>{c.line});
    }
}

// Cuts the record inside a name, after the panel byte and halfway through the 4-byte count. In the
// first case the name announces 8 but only one 16-bit unit follows.
TEST_F(PmxMorphHostile, ShortRecordsFail)
{
    const struct {
        const char* what;
        ByteWriter bytes;
    } cases[] = {
        {"stream ends in the names", ByteWriter().U32(8).U16('a')},
        {"stream ends before the kind", ByteWriter().Text(u"m", 0).Text(u"", 0).U8(4)},
        {"stream ends in the count", ByteWriter().Text(u"m", 0).Text(u"", 0).U8(4).U8(1).U16(1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ByteStream s = c.bytes.Stream();
        MMDMorph morph(&model);
        EXPECT_FALSE(morph.ParsePMX(0, s));
    }

    ByteStream failed = Head(1, 0).Stream();
    failed.failed = 1;
    MMDMorph morph(&model);
    EXPECT_FALSE(morph.ParsePMX(0, failed));
}

// A bad index costs only its own offset. The index array and the data arrays must be compacted
// together, or the kept indices would point at another offset's data.
TEST_F(PmxMorphHostile, IndicesOutsideTheModelAreDroppedWithOneLine)
{
    const struct {
        const char* what;
        u8 kind;
        u32 dataSize;
        std::string kindName;
    } cases[] = {
        {"vertex", 1, 12, "vertex"},
        {"bone", 2, 28, "bone"},
        {"UV", 3, 16, "vertex"},
        {"additional UV 4", 7, 16, "vertex"},
        {"material", 8, 113, "material"},
    };
    // Index, first float of the offset: the kept ones stay in order with
    // their own data.
    const i32 indices[] = {1, static_cast<i32>(kCount), -1, 0xFFFE, 9};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ByteWriter w = Head(c.kind, 5);
        for (u32 j = 0; j < 5; ++j) {
            w.Index(indices[j], 2);
            std::string data(c.dataSize, '\0');
            // Numbers the offsets 1 to 5, so the survivors must show 1, 3 and 5. Had only the
            // indices been compacted, the second entry would show 2.
            const f32 marker = static_cast<f32>(j + 1);
            // The material record starts with its operation byte.
            std::memcpy(&data[c.kind == 8 ? 1 : 0], &marker, 4);
            if (c.kind == 2) {
                const f32 w = 1; // an identity rotation, so no other warning
                // Byte 24 is the rotation's w: 12 bytes of translation, then x, y and z at 4 bytes
                // each.
                std::memcpy(&data[24], &w, 4);
            }
            w.Raw(data.data(), data.size());
        }
        ByteStream s = w.Stream();
        MMDMorph morph(&model);
        LogCapture log;
        ASSERT_TRUE(morph.ParsePMX(2, s));
        ASSERT_EQ(morph.targetIndices.Count(), 3u);
        EXPECT_EQ(morph.targetIndices[0], 1);
        EXPECT_EQ(morph.targetIndices[1], -1);
        EXPECT_EQ(morph.targetIndices[2], 9);
        const f32 markers[] = {1, 3, 5};
        for (u32 j = 0; j < 3; ++j) {
            if (c.kind == 1 || c.kind == 2) {
                EXPECT_EQ(morph.offsets[j].x(), markers[j]);
            } else if (c.kind == 8) {
                EXPECT_EQ(morph.materialOffsets[j].diffuse[0], markers[j]);
            } else {
                EXPECT_EQ(morph.uvOffsets[j].x(), markers[j]);
            }
        }
        // The rotations of a bone morph have to shrink along with its offsets, and the other kinds
        // must not gain any.
        EXPECT_EQ(morph.rotations.Count(), c.kind == 2 ? 3u : 0u);
        EXPECT_EQ(CountLinesStartingWith(log, "Warning: Morph"), 1u);
        EXPECT_TRUE(log.Contains("Warning: Morph [2:m] has 2 offsets naming no " + c.kindName +
                                 "; they are dropped."));
    }
}

// At four bytes an index can be negative without meaning "none". A test for index < 0 alone would
// keep -5 and INT32_MIN, so only -1 may pass.
TEST_F(PmxMorphHostile, NegativeFourByteIndicesOtherThanNoneAreDropped)
{
    SetIndexSizes(model, 0, 4);
    ByteWriter w = Head(1, 3);
    w.I32(-5).F32s({1, 1, 1}).I32(-1).F32s({2, 2, 2}).I32(INT32_MIN).F32s({3, 3, 3});
    ByteStream s = w.Stream();
    MMDMorph morph(&model);
    LogCapture log;
    ASSERT_TRUE(morph.ParsePMX(0, s));
    ASSERT_EQ(morph.targetIndices.Count(), 1u);
    EXPECT_EQ(morph.targetIndices[0], -1);
    EXPECT_EQ(morph.offsets[0].x(), 2);
}

// Checks the two-step order: ParsePMX keeps the index 12 without judging it, and
// ValidateMorphReferences drops it once the model's final counts are known.
TEST_F(PmxMorphHostile, LaterSectionsAreCheckedByTheResolvePass)
{
    // Group and flip name morphs, impulse rigid bodies: neither is final
    // while the morphs are read, so reading keeps every index.
    const struct {
        const char* what;
        u8 kind;
        u32 dataSize;
        std::string kindName;
    } cases[] = {
        {"group", 0, 4, "morph"},
        {"flip", 9, 4, "morph"},
        {"impulse", 10, 25, "rigid body"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MMDModel later;
        SetIndexSizes(later, 0, 2);
        // Only positions are sized here, so the morph and rigid body sections are still empty
        // while the record is read. A range check at that point would wrongly drop all three
        // indices.
        later.positions.Resize(kCount);
        ByteWriter w = Head(c.kind, 3);
        for (i32 target : {0, 7, 12}) {
            w.Index(target, 2);
            w.Raw(std::string(c.dataSize, '\0').data(), c.dataSize);
        }
        ByteStream s = w.Stream();
        auto morph = std::make_shared<MMDMorph>(&later);
        ASSERT_TRUE(morph->ParsePMX(0, s));
        EXPECT_EQ(morph->targetIndices.Count(), 3u);

        // The sections that follow give 8 morphs and 8 rigid bodies.
        later.morphs.PushBack(morph);
        later.morphs.Resize(8);
        later.rigidBodies.Resize(8);
        LogCapture log;
        // Has to run after both sections have reached their final size. With 8 records, 0 and 7
        // stay and 12 goes.
        ValidateMorphReferences(later);
        ASSERT_EQ(morph->targetIndices.Count(), 2u);
        EXPECT_EQ(morph->targetIndices[0], 0);
        EXPECT_EQ(morph->targetIndices[1], 7);
        // Group and flip keep their factors in groupWeights and impulse uses impulseOffsets;
        // whichever array is in use must lose the same entry as targetIndices.
        EXPECT_EQ(morph->groupWeights.Count(), c.kind == 10 ? 0u : 2u);
        EXPECT_EQ(morph->impulseOffsets.Count(), c.kind == 10 ? 2u : 0u);
        EXPECT_EQ(log.lines, std::vector<std::string>{"Warning: Morph [0:m] has 1 offsets naming no " +
                                                      c.kindName + "; they are dropped."});

        // A second pass finds nothing more to drop.
        LogCapture again;
        ValidateMorphReferences(later);
        EXPECT_TRUE(again.lines.empty());
    }
}

// A rotation of length zero has no direction and could not be normalised, so it is replaced by (0,
// 0, 0, 1). One warning covers the whole morph and gives the number replaced.
TEST_F(PmxMorphHostile, ZeroAndNonFiniteRotationsBecomeIdentity)
{
    ByteWriter w = Head(2, 4);
    w.Index(0, 2).F32s({0, 0, 0}).F32s({0, 0, 0, 0});
    // Each of these four components is guarded to 0 first, so the rotation becomes all zero and is
    // then treated like the one before it.
    w.Index(1, 2).F32s({0, 0, 0}).Bits(kNaN).Bits(kPlusInf).Bits(kTwo127).Bits(kNaN);
    // The component is not zero, but its square, 1e-60, underflows to 0 in f32, so the squared
    // length is zero and the rotation counts as such.
    w.Index(2, 2).F32s({0, 0, 0}).F32s({1e-30f, 0, 0, 0});
    w.Index(3, 2).F32s({0, 0, 0}).F32s({0, 0, 0, 2}); // not unit, but a rotation
    ByteStream s = w.Stream();
    MMDMorph morph(&model);
    LogCapture log;
    ASSERT_TRUE(morph.ParsePMX(1, s));
    ASSERT_EQ(morph.rotations.Count(), 4u);
    for (u32 j = 0; j < 3; ++j) {
        SCOPED_TRACE(j);
        ExpectQuaternion(morph.rotations[j], 0, 0, 0, 1);
    }
    ExpectQuaternion(morph.rotations[3], 0, 0, 0, 2);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"   1:m morphType:2",
                                                   "Warning: Morph [1:m] has 3 zero rotations; they are held "
                                                   "as identity."}));
}

// Guarding is decided per field: a guarded float that is NaN, infinite or as large as 2^127
// becomes 0, while its valid neighbours stay. Code using an unguarded field must cope with such
// values itself.
TEST_F(PmxMorphHostile, NonFiniteFloatsAreGuardedWhereTheFieldIsGuarded)
{
    ByteWriter w = Head(1, 1);
    w.Index(0, 2).Bits(kNaN).Bits(kPlusInf).Bits(kTwo127);
    ByteStream s = w.Stream();
    MMDMorph vertex(&model);
    ASSERT_TRUE(vertex.ParsePMX(0, s));
    ExpectVector(vertex.offsets[0], 0, 0, 0, 0);

    ByteWriter uv = Head(3, 1);
    uv.Index(0, 2).Bits(kNaN).F32(1).Bits(kPlusInf).F32(2);
    s = uv.Stream();
    MMDMorph uvMorph(&model);
    ASSERT_TRUE(uvMorph.ParsePMX(0, s));
    ExpectVector(uvMorph.uvOffsets[0], 0, 1, 0, 2);

    ByteWriter material = Head(8, 1);
    material.Index(0, 2).U8(1);
    for (int i = 0; i < 28; ++i)
        material.Bits(kNaN);
    s = material.Stream();
    MMDMorph materialMorph(&model);
    ASSERT_TRUE(materialMorph.ParsePMX(0, s));
    const MaterialMorphOffset& m = materialMorph.materialOffsets[0];
    EXPECT_EQ(m.diffuse[0], 0);
    EXPECT_EQ(m.ambient[2], 0);
    EXPECT_EQ(m.toonTint[3], 0);
    // Specular power and edge size keep what the file says.
    EXPECT_EQ(BitsOf(m.specularPower), kNaN);
    EXPECT_EQ(BitsOf(m.edgeSize), kNaN);

    // A group factor is kept as read; a flip factor is guarded.
    ByteWriter group = Head(0, 1);
    group.Index(0, 2).Bits(kTwo127);
    s = group.Stream();
    MMDMorph groupMorph(&model);
    ASSERT_TRUE(groupMorph.ParsePMX(0, s));
    EXPECT_EQ(BitsOf(groupMorph.groupWeights[0]), kTwo127);

    ByteWriter flip = Head(9, 1);
    flip.Index(0, 2).Bits(kPlusInf);
    s = flip.Stream();
    MMDMorph flipMorph(&model);
    ASSERT_TRUE(flipMorph.ParsePMX(0, s));
    EXPECT_EQ(flipMorph.groupWeights[0], 0);
}

// Puts a bone record and a vertex record in one stream and reads both into the same object. The
// second read must clear the rotations, which a vertex morph does not fill, and must start where
// the first one stopped.
TEST_F(PmxMorphHostile, ReadingAgainLeavesNothingOfTheLastRecord)
{
    ByteWriter w = Head(2, 1);
    w.Index(1, 2).F32s({1, 2, 3}).F32s({0, 0, 0, 1});
    ByteWriter v = Head(1, 1);
    v.Index(2, 2).F32s({4, 5, 6});
    w.Raw(v.bytes.data(), v.bytes.size());
    ByteStream s = w.Stream();
    MMDMorph morph(&model);
    morph.weight = 0.5f;
    morph.translatedName = StringA("kept");
    ASSERT_TRUE(morph.ParsePMX(0, s));
    ASSERT_TRUE(morph.ParsePMX(1, s));
    EXPECT_EQ(morph.morphType, 1u);
    EXPECT_TRUE(morph.rotations.Empty());
    EXPECT_EQ(morph.offsets.Count(), 1u);
    // Parsing resets the weight of 0.5 set above but leaves translatedName alone, since that name
    // does not come from the record.
    EXPECT_EQ(morph.weight, 0);
    EXPECT_EQ(std::string(morph.translatedName.CStr()), "kept");
}

// ---------------------------------------------------------------------------
// PMD skins.

// 「まばたき」 in code page 932.
const std::string kBlinkSjis = "\x82\xdc\x82\xce\x82\xbd\x82\xab";

// The index has two meanings: in the base skin it names a model vertex, in another skin it is a
// position in the base skin's offset list.
struct PmdOffset {
    u32 index;
    f32 x, y, z;
};

class PmdSkin : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Six vertices, so 0 to 5 are valid. Their z is already mirrored, as the model holds it,
        // whereas the offsets in the tests carry the z of the file.
        const btVector3 points[] = {{0, 0, 0}, {1, 2, -3}, {4, 5, -6}, {7, 8, -9}, {10, 11, -12}, {13, 14, -15}};
        for (const btVector3& p : points)
            model.positions.PushBack(p);
    }

    // Reads a skin from its head and offsets as the PMD reader hands them.
    std::shared_ptr<MMDMorph> Skin(i32 index, const std::string& name, u8 type,
                                   const std::vector<PmdOffset>& offsets)
    {
        ByteWriter head;
        // The head is 25 bytes: a 20-byte name, a 4-byte offset count and the type byte. The
        // offsets are passed apart from it, 16 bytes each.
        head.Fixed(name, 20).U32(static_cast<u32>(offsets.size())).U8(type);
        ByteWriter data;
        for (const PmdOffset& o : offsets)
            data.U32(o.index).F32s({o.x, o.y, o.z});
        auto morph = std::make_shared<MMDMorph>(&model);
        EXPECT_TRUE(morph->ParsePMD(index, head.bytes.data(), data.bytes.data(), data.bytes.size()));
        // Adds the skin to the model as well, so a loop over cases has to release model.morphs to
        // start afresh. The base is not set here; callers assign model.baseMorph themselves.
        model.morphs.PushBack(morph);
        return morph;
    }

    // A base skin repeating vertices 1, 3, 5 and 2 (z as the file has it).
    std::shared_ptr<MMDMorph> Base()
    {
        // The order differs from the vertex numbers on purpose: position 3 leads to vertex 2 and
        // position 0 to vertex 1, so a skipped lookup gives a visibly wrong index.
        auto base = Skin(0, "base", 0, {{1, 1, 2, 3}, {3, 7, 8, 9}, {5, 13, 14, 15}, {2, 4, 5, 6}});
        model.baseMorph = base;
        return base;
    }

    MMDModel model;
};

// The type byte goes to panel, while morphType is 1, the vertex kind, whatever the type. The
// indices stay as read, and isBase stays 0 until ResolvePMDBase.
TEST_F(PmdSkin, ReadsHeadAndOffsets)
{
    LogCapture log;
    auto skin = Skin(4, kBlinkSjis, 2, {{3, 1, 2, 3}, {0, 0.5f, 0, 0}});
    EXPECT_EQ(skin->index, 4);
    EXPECT_EQ(Units(skin->nameJp), u"まばたき");
    EXPECT_EQ(skin->panel, 2u);
    EXPECT_EQ(skin->morphType, 1u);
    EXPECT_EQ(skin->isBase, 0);
    ASSERT_EQ(skin->targetIndices.Count(), 2u);
    EXPECT_EQ(skin->targetIndices[0], 3);
    EXPECT_EQ(skin->targetIndices[1], 0);
    ExpectVector(skin->offsets[0], 1, 2, -3, 0);
    ExpectVector(skin->offsets[1], 0.5f, 0, 0, 0);
    EXPECT_FALSE(std::signbit(skin->offsets[1].z()));
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(PmdSkin, GuardsEveryOffsetFloat)
{
    ByteWriter head;
    head.Fixed("s", 20).U32(1).U8(1);
    ByteWriter data;
    data.U32(0).Bits(kNaN).Bits(kPlusInf).Bits(kTwo127);
    MMDMorph skin(&model);
    skin.ParsePMD(0, head.bytes.data(), data.bytes.data(), data.bytes.size());
    ExpectVector(skin.offsets[0], 0, 0, 0, 0);
}

// Unlike a PMX record, a skin with bad offset data still returns true: it stays in the model with
// its name and no offsets, so the positions of later skins do not move.
TEST_F(PmdSkin, MissingOrShortOffsetDataKeepsTheSkinEmpty)
{
    // An offset takes 16 bytes, so two need 32 and 16 is one short. 0x10000000 times 16 is exactly
    // 2^32, which would wrap to 0 in 32 bits and seem to fit any block.
    const struct {
        const char* what;
        u32 count;
        bool withData;
        u64 bytes;
    } cases[] = {
        {"no data", 2, false, 0},
        {"one offset short", 2, true, 16},
        {"all-ones count", 0xFFFFFFFFu, true, 32},
        {"count whose size wraps 32 bits", 0x10000000u, true, 32},
    };
    const std::string data(32, '\0');
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ByteWriter head;
        head.Fixed(kBlinkSjis, 20).U32(c.count).U8(1);
        MMDMorph skin(&model);
        LogCapture log;
        EXPECT_TRUE(skin.ParsePMD(7, head.bytes.data(),
                                  c.withData ? reinterpret_cast<const u8*>(data.data()) : nullptr, c.bytes));
        EXPECT_EQ(Units(skin.nameJp), u"まばたき");
        EXPECT_EQ(skin.targetIndices.Capacity(), 0u);
        EXPECT_EQ(skin.offsets.Capacity(), 0u);
        EXPECT_EQ(log.lines, std::vector<std::string>{"Error: Morph [7:まばたき] is invalid format."});
    }
}

// A base skin is marked as base whether or not it matches; baseMatchesModel separately tells
// whether its positions equal the model's within a small tolerance.
TEST_F(PmdSkin, BaseSkinMatchingTheModelIsMarked)
{
    const struct {
        const char* what;
        f32 dx;
        u8 matches;
    } cases[] = {
        {"same positions", 0, 1},
        {"within the tolerance", 1e-7f, 1},
        {"moved by 0.001", 0.001f, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        model.morphs.Release();
        // The z values 3 and 9 must match the model's -3 and -9, so the comparison relies on the
        // mirroring done by ParsePMD. Only dx, on vertex 0, varies between the cases.
        auto base = Skin(0, "base", 0, {{1, 1, 2, 3}, {0, c.dx, 0, 0}, {3, 7, 8, 9}});
        model.baseMorph = base;
        ASSERT_TRUE(base->ResolvePMDBase());
        EXPECT_EQ(base->isBase, 1);
        EXPECT_EQ(base->baseMatchesModel, c.matches);
        EXPECT_EQ(base->targetIndices.Count(), 3u);
    }
}

// Resolving replaces an index into the base by the vertex found there: 3 becomes 2 and 0 becomes
// 1. The offsets do not change, and a skin without offsets passes without a log line.
TEST_F(PmdSkin, OtherSkinsTakeTheirVertexFromTheBase)
{
    auto base = Base();
    auto skin = Skin(1, "s", 1, {{3, 0.1f, 0, 0}, {0, 0.2f, 0, 0}});
    auto empty = Skin(2, "e", 4, {});
    LogCapture log;
    base->ResolvePMDBase();
    skin->ResolvePMDBase();
    empty->ResolvePMDBase();
    EXPECT_EQ(skin->isBase, 0);
    ASSERT_EQ(skin->targetIndices.Count(), 2u);
    EXPECT_EQ(skin->targetIndices[0], 2); // the base's fourth offset
    EXPECT_EQ(skin->targetIndices[1], 1);
    EXPECT_EQ(skin->offsets[0].x(), 0.1f);
    EXPECT_TRUE(empty->targetIndices.Empty());
    EXPECT_TRUE(log.lines.empty());

    // Resolved PMD skins pass the resolve pass untouched.
    ValidateMorphReferences(model);
    EXPECT_EQ(skin->targetIndices.Count(), 2u);
    EXPECT_EQ(base->targetIndices.Count(), 4u);
    EXPECT_TRUE(log.lines.empty());
}

// One bad index empties the whole skin, where PMX drops only the offset concerned. ResolvePMDBase
// still returns true, so the skin remains in the model without effect.
TEST_F(PmdSkin, IndicesOutOfRangeAtEitherLevelEmptyTheSkin)
{
    // The base has 4 offsets and the model 6 vertices, so 4 and 6 are each the first value out of
    // range. When the base is emptied first, even the relative index 0 is too large, as no offset
    // is left to name.
    const struct {
        const char* what;
        u32 baseVertex;   // what the base skin's last offset names
        bool resolveBase; // the reader resolves the base first
        u32 relative;     // the other skin's index into the base
        bool baseEmptied;
    } cases[] = {
        {"relative index equal to the base count", 2, true, 4, false},
        {"relative index all ones", 2, true, 0xFFFFFFFFu, false},
        {"base names a vertex past the model", 6, true, 0, true},
        {"base names vertex all ones", 0xFFFFFFFFu, true, 0, true},
        {"unchecked base names a vertex past the model", 6, false, 3, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        model.morphs.Release();
        auto base = Skin(0, "base", 0, {{1, 1, 2, 3}, {3, 7, 8, 9}, {5, 13, 14, 15}, {c.baseVertex, 0, 0, 0}});
        model.baseMorph = base;
        auto skin = Skin(3, kBlinkSjis, 2, {{0, 1, 0, 0}, {c.relative, 1, 0, 0}});
        LogCapture log;
        // Without this call the base still holds vertex 6, so the other skin must check the vertex
        // it looks up, not just its position in the base.
        if (c.resolveBase)
            base->ResolvePMDBase();
        EXPECT_TRUE(skin->ResolvePMDBase());
        EXPECT_TRUE(skin->targetIndices.Empty());
        EXPECT_TRUE(skin->offsets.Empty());
        EXPECT_TRUE(log.Contains("Error: Morph [3:まばたき] has invalid index."));
        if (c.baseEmptied) {
            EXPECT_TRUE(base->targetIndices.Empty());
            EXPECT_EQ(base->baseMatchesModel, 0);
            EXPECT_TRUE(log.Contains("Error: Morph [0:base] has invalid index."));
        }
    }
}

// model.baseMorph is left unset. The skin then keeps its relative index 3 as read, and the call
// still returns true.
TEST_F(PmdSkin, WithoutABaseNothingResolves)
{
    auto skin = Skin(1, "s", 1, {{3, 0.1f, 0, 0}});
    EXPECT_TRUE(skin->ResolvePMDBase());
    EXPECT_EQ(skin->targetIndices[0], 3);
    EXPECT_EQ(skin->isBase, 0);
}

} // namespace
} // namespace VELMORA
