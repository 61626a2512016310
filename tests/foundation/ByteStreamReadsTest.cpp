/*
 * Checks how a ByteStream turns raw bytes into numbers, vectors, text and pointers to blocks. Most
 * tests follow one path: a ByteWriter builds the bytes, Stream() makes a stream of them, and each
 * read must return the right value and leave position and failed as expected. Reads share those
 * two fields, so their order matters: a read starts where the previous one stopped, and once
 * failed is set later reads give empty values and consume nothing. The tables mostly probe limits,
 * such as guarded floats, index sizes, text lengths and block counts.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "foundation/ByteStream.h"
#include "support/ByteWriter.h"

namespace VELMORA {
namespace {

std::u16string Units(const StringW& s) { return std::u16string(s.CStr(), s.Length()); }

// Results are compared as bits because NaN differs from itself and -0 equals 0, so a comparison of
// floats could neither confirm a NaN nor tell the two zeros apart.
u32 BitsOf(f32 v)
{
    u32 bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

f32 FromBits(u32 bits)
{
    f32 v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

TEST(ByteStreamReads, IntegersAreLittleEndian)
{
    // The fields take 1 + 2 + 4 + 4 = 11 bytes with no padding between them, so Remaining()
    // reaches 0 only if each read advances by exactly its own width.
    ByteStream s = ByteWriter().U8(0xAB).U16(0x1234).U32(0xDEADBEEF).I32(-5).Stream();
    u8 a;
    u16 b;
    u32 c;
    EXPECT_TRUE(s.ReadU8(a));
    EXPECT_TRUE(s.ReadU16(b));
    EXPECT_TRUE(s.ReadU32(c));
    EXPECT_EQ(a, 0xAB);
    EXPECT_EQ(b, 0x1234);
    EXPECT_EQ(c, 0xDEADBEEFu);
    EXPECT_EQ(s.ReadInt32(), -5);
    EXPECT_FALSE(s.failed);
    EXPECT_EQ(s.Remaining(), 0u);
}

TEST(ByteStreamReads, FloatGuardReplacesHugeAndNonFiniteValues)
{
    // The guard cuts at a magnitude of 2^127, that value included: 0x7F000000 becomes 0, while
    // 0x7EFFFFFF, one step below it, keeps its bits. The replacement is +0 even for negative
    // input, as 0xFF000000 shows.
    const struct {
        u32 bits;
        u32 expected;
    } cases[] = {
        {0x7F800000u, 0},                      // +inf
        {0xFF800000u, 0},                      // -inf
        {0x7FC00000u, 0},                      // quiet NaN
        {0xFFFFFFFFu, 0},                      // NaN with every bit set
        {0x7F000000u, 0},                      // 2^127
        {0xFF000000u, 0},                      // -2^127
        {0x7EFFFFFFu, 0x7EFFFFFFu},            // largest float below 2^127
        {0xFEFFFFFFu, 0xFEFFFFFFu},
        {0x80000000u, 0x80000000u},            // -0 passes as it is
        {0x3F800000u, 0x3F800000u},            // 1
        {0x00000001u, 0x00000001u},            // smallest subnormal
        {0x7F7FFFFFu, 0},                      // FLT_MAX is above 2^127
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits);
        EXPECT_EQ(BitsOf(GuardFloat(FromBits(c.bits))), c.expected);
        // The same bits are written twice, so the guarded read and the raw read each get a copy.
        // The raw read must return even NaN and infinity bit for bit.
        ByteStream s = ByteWriter().Bits(c.bits).Bits(c.bits).Stream();
        EXPECT_EQ(BitsOf(s.ReadFloat()), c.expected);
        EXPECT_EQ(BitsOf(s.ReadFloatRaw()), c.bits);
    }
}

TEST(ByteStreamReads, VectorsAreGuardedPerComponent)
{
    const f32 inf = std::numeric_limits<f32>::infinity();
    ByteWriter w;
    w.F32s({1, inf, 3});                 // vector3
    w.F32s({4, 5, std::nanf("")});       // float3 into a vector whose w stays
    w.F32s({-inf, 7, 8, 9});             // vector4
    w.F32s({0.5f, 0.5f, 0.5f, inf});     // quaternion
    ByteStream s = w.Stream();

    const btVector3 v3 = s.ReadVector3();
    EXPECT_EQ(v3.x(), 1);
    EXPECT_EQ(v3.y(), 0);
    EXPECT_EQ(v3.z(), 3);
    EXPECT_EQ(v3.w(), 0);

    btVector3 f3(9, 9, 9);
    // The constructor with three arguments sets w to 0, so w gets its mark afterwards. ReadFloat3
    // consumes 12 bytes and must leave this 42 alone.
    f3.setW(42);
    s.ReadFloat3(f3);
    EXPECT_EQ(f3.x(), 4);
    EXPECT_EQ(f3.y(), 5);
    EXPECT_EQ(f3.z(), 0);
    EXPECT_EQ(f3.w(), 42);

    const btVector4 v4 = s.ReadVector4();
    EXPECT_EQ(v4.x(), 0);
    EXPECT_EQ(v4.y(), 7);
    EXPECT_EQ(v4.z(), 8);
    EXPECT_EQ(v4.w(), 9);

    const btQuaternion q = s.ReadQuaternion();
    EXPECT_EQ(q.x(), 0.5f);
    // A bad component becomes 0 by itself. The quaternion is neither normalised nor replaced by
    // the identity, so x is still 0.5.
    EXPECT_EQ(q.w(), 0);
    EXPECT_FALSE(s.failed);
}

TEST(ByteStreamReads, IndexSizes)
{
    // In each size the value with all bits set means -1. Other values of 1 and 2 bytes are
    // unsigned, so 0xFE gives 254 and 0xFFFE gives 65534, but 4 bytes are read as signed, so
    // 0xFFFFFFFE gives -2.
    const struct {
        u32 size;
        u32 raw;
        i32 expected;
    } cases[] = {
        {1, 0xFF, -1},
        {1, 0xFE, 254},
        {2, 0xFFFF, -1},
        {2, 0xFFFE, 65534},
        {4, 0xFFFFFFFFu, -1},
        {4, 0x7FFFFFFFu, 0x7FFFFFFF},
        {4, 0xFFFFFFFEu, -2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        ByteWriter w;
        w.Index(static_cast<i32>(c.raw), c.size);
        ByteStream s = w.Stream();
        EXPECT_EQ(s.ReadIndex(c.size), c.expected);
        EXPECT_EQ(s.Remaining(), 0u);
    }
    // Any other size reads nothing.
    ByteStream s = ByteWriter().U32(7).Stream();
    // Four bytes are available here, so the 0 comes from the size being refused and not from a
    // short read. That is why failed stays clear.
    EXPECT_EQ(s.ReadIndex(3), 0);
    EXPECT_EQ(s.ReadIndex(0), 0);
    EXPECT_EQ(s.position, 0u);
    EXPECT_FALSE(s.failed);
}

// One text field and the state the stream must be in after reading it. consumed includes the 4
// bytes of the length: two UTF-16 units give 4 + 4 = 8, and the same two characters in UTF-8 give
// 4 + 6 = 10.
struct TextCase {
    const char* what;
    std::vector<u8> bytes;
    u32 encoding;
    std::u16string expected;
    u32 consumed;
    bool failed;
};

TEST(ByteStreamReads, Text)
{
    // Takes the length apart from the body so that the two can disagree, which the cases with a
    // length past the end rely on.
    auto withLength = [](u32 length, std::vector<u8> body) {
        ByteWriter w;
        w.U32(length).Raw(body.data(), body.size());
        return w.bytes;
    };
    const TextCase cases[] = {
        {"utf16", ByteWriter().Text(u"\u53f3\u8155", 0).bytes, 0, u"\u53f3\u8155", 8, false},
        {"utf8", ByteWriter().Text(u"\u53f3\u8155", 1).bytes, 1, u"\u53f3\u8155", 10, false},
        {"utf16 cut at the first zero unit, all bytes consumed",
         withLength(6, {'a', 0, 0, 0, 'b', 0}), 0, u"a", 10, false},
        {"utf8 cut at the first zero byte, all bytes consumed",
         withLength(4, {'a', 'b', 0, 'c'}), 1, u"ab", 8, false},
        {"odd utf16 length keeps whole units and consumes every byte",
         withLength(5, {'a', 0, 'b', 0, 'c'}), 0, u"ab", 9, false},
        {"length 0", withLength(0, {}), 0, u"", 4, false},
        {"unknown encoding reads the length only", withLength(2, {'a', 0}), 2, u"", 4, false},
        {"length past the end", withLength(0xFFFFFFFFu, {'a', 0}), 0, u"", 4, true},
        {"length one past the end", withLength(3, {'a', 0}), 1, u"", 4, true},
        {"no length field", {1, 0}, 0, u"", 0, true},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.what);
        ByteWriter w;
        w.Raw(c.bytes.data(), c.bytes.size());
        ByteStream s = w.Stream();
        EXPECT_EQ(Units(s.ReadText(c.encoding)), c.expected);
        // When the body is too short, the position stays at 4, just after the length. When the
        // length itself is cut off, it stays at 0.
        EXPECT_EQ(s.position, c.consumed);
        EXPECT_EQ(s.failed != 0, c.failed);
    }
}

TEST(ByteStreamReads, BlocksCheckTheirSizeWithoutWrapping)
{
    const struct {
        const char* what;
        std::function<const u8*(ByteStream&, u32)> take;
        u32 size;
    } blocks[] = {
        {"vertices", [](ByteStream& s, u32 n) { return s.TakePmdVertices(n); }, 38},
        {"indices", [](ByteStream& s, u32 n) { return s.TakeIndices16(n); }, 2},
        {"materials", [](ByteStream& s, u32 n) { return s.TakePmdMaterials(n); }, 70},
        {"bones", [](ByteStream& s, u32 n) { return s.TakePmdBones(n); }, 39},
        {"u32", [](ByteStream& s, u32 n) { return s.TakeU32Array(n); }, 4},
    };
    for (const auto& b : blocks) {
        SCOPED_TRACE(b.what);
        ByteWriter w;
        // The stream holds two elements and one spare byte, for example 38 * 2 + 1 = 77 bytes for
        // vertices. Two elements fit with one byte left over, and three do not.
        w.Fixed("", b.size * 2 + 1);

        ByteStream exact = w.Stream();
        // The result points into the stream's own buffer instead of a copy, so it must not be used
        // after the stream is gone.
        EXPECT_EQ(b.take(exact, 2), exact.bytes.Data());
        EXPECT_EQ(exact.Remaining(), 1u);

        ByteStream tooMany = w.Stream();
        EXPECT_EQ(b.take(tooMany, 3), nullptr);
        EXPECT_TRUE(tooMany.failed);

        // A count whose byte size wraps 32 bits to a small number.
        const u32 wrapping = static_cast<u32>((0x100000000ull + b.size - 1) / b.size);
        // The count is 2^32 divided by the element size, rounded up. For 38 bytes that is
        // 113025456, whose product 4294967328 wraps to 32 in 32 bits. A check on the wrapped size
        // would find 32 bytes within the 77 and accept the block.
        ByteStream huge = w.Stream();
        EXPECT_EQ(b.take(huge, wrapping), nullptr);
        EXPECT_TRUE(huge.failed);

        ByteStream zero = w.Stream();
        // A count of 0 is a failure too, so a caller with an optional block has to test the count
        // before taking it.
        EXPECT_EQ(b.take(zero, 0), nullptr);
        EXPECT_TRUE(zero.failed);
    }
}

TEST(ByteStreamReads, ShortReadsGiveEmptyValuesAndFail)
{
    const struct {
        const char* what;
        // Runs one read and tells whether its result is the empty value. Outputs passed by
        // reference start as 9 or 5, so a read that leaves them untouched is noticed. The empty
        // quaternion is the identity, not four zeros.
        std::function<bool(ByteStream&)> readIsEmpty;
        u32 size;
    } reads[] = {
        {"u8", [](ByteStream& s) { u8 v = 9; return !s.ReadU8(v) && v == 0; }, 1},
        {"u16", [](ByteStream& s) { u16 v = 9; return !s.ReadU16(v) && v == 0; }, 2},
        {"u32", [](ByteStream& s) { u32 v = 9; return !s.ReadU32(v) && v == 0; }, 4},
        {"int32", [](ByteStream& s) { return s.ReadInt32() == 0; }, 4},
        {"float", [](ByteStream& s) { return s.ReadFloat() == 0; }, 4},
        {"float raw", [](ByteStream& s) { return s.ReadFloatRaw() == 0; }, 4},
        {"vector3", [](ByteStream& s) { return s.ReadVector3() == btVector3(0, 0, 0); }, 12},
        {"float3",
         [](ByteStream& s) {
             btVector3 v(5, 5, 5);
             v.setW(5);
             // The three components are cleared even when the read fails, while w keeps the
             // caller's value.
             s.ReadFloat3(v);
             return v.x() == 0 && v.y() == 0 && v.z() == 0 && v.w() == 5;
         },
         12},
        {"vector4",
         [](ByteStream& s) {
             const btVector4 v = s.ReadVector4();
             return v.x() == 0 && v.y() == 0 && v.z() == 0 && v.w() == 0;
         },
         16},
        {"quaternion", [](ByteStream& s) { return s.ReadQuaternion() == btQuaternion(0, 0, 0, 1); }, 16},
        {"index", [](ByteStream& s) { return s.ReadIndex(4) == 0; }, 4},
        {"text", [](ByteStream& s) { return s.ReadText(0).Empty(); }, 4},
    };
    for (const auto& r : reads) {
        SCOPED_TRACE(r.what);
        ByteWriter w;
        // None of these bytes is zero, so a read that used part of the data would not look empty.
        // The 16 bytes cover the largest read in the table.
        w.Fixed("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10", r.size);

        // One byte short: empty and failed.
        ByteWriter shortWriter;
        shortWriter.Raw(w.bytes.data(), r.size - 1);
        ByteStream shortStream = shortWriter.Stream();
        EXPECT_TRUE(r.readIsEmpty(shortStream));
        EXPECT_TRUE(shortStream.failed);

        // Enough bytes, but the stream failed earlier: still empty, nothing consumed.
        ByteStream failed = w.Stream();
        failed.failed = 1;
        EXPECT_TRUE(r.readIsEmpty(failed));
        EXPECT_EQ(failed.position, 0u);
    }
}

} // namespace
} // namespace VELMORA
