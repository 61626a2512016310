/*
 * Checks the byte layout that ChunkTableWriter produces: 16 leading words, one row of nine words
 * per chunk, then the ints, floats and bytes. The tests push header values, chunks and records,
 * serialise through Image, and compare either the whole image with hand-built bytes or single
 * words at fixed offsets. Changing the layout means changing the expected lists and these offsets
 * together.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "export/ChunkTableWriter.h"
#include "support/LogCapture.h"

namespace VELMORA {
namespace {

// Uses EXPECT because the fatal ASSERT macros cannot be used in a function that returns a value.
std::vector<u8> Image(const ChunkTableWriter& writer)
{
    ByteStream out;
    EXPECT_TRUE(writer.Serialize(out, StringW(u"test.bytes")));
    return std::vector<u8>(out.bytes.begin(), out.bytes.end());
}

// The offset is in bytes, not words, and the caller must make sure that four bytes follow it.
// memcpy avoids an unaligned access.
u32 Word(const std::vector<u8>& image, u32 offset)
{
    u32 value = 0;
    std::memcpy(&value, image.data() + offset, 4);
    return value;
}

// Writes the lowest byte first whatever the host's byte order: 11 becomes 0B 00 00 00.
void AppendWord(std::vector<u8>& out, u32 value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<u8>(value >> (8 * i)));
}

void AppendFloat(std::vector<u8>& out, f32 value)
{
    u32 bits = 0;
    std::memcpy(&bits, &value, 4);
    AppendWord(out, bits);
}

TEST(ChunkTableWriter, ASmallFileHasTheseExactBytes)
{
    ChunkTableWriter writer;
    writer.SetMagic("TST1");
    writer.PushHeaderInt(-1);
    writer.PushHeaderFloat(2.0f);
    writer.SetRecordBases();
    writer.BeginChunk("AB__");
    writer.BeginRecord();
    writer.PushUInt(writer.AddString(StringA("hi")));
    writer.PushFloat(0.5f);
    writer.PushByte(7);
    writer.PushListInt(10);
    writer.PushListInt(11);
    writer.PushListFloat(1.5f);
    writer.EndRecord();
    writer.BeginRecord();
    writer.PushUInt(writer.AddString(StringA("")));
    writer.PushFloat(0.25f);
    writer.PushByte(8);
    writer.PushListInt(12);
    writer.EndRecord();
    writer.BeginChunk("CD__");

    std::vector<u8> expected;
    // From the eighth word on: 2 chunks; 8 ints, 2 floats and 2 bytes in records; 3 ints, 1 float
    // and 0 bytes in lists; 2 strings taking 4 bytes with their terminators. The 8 ints are two
    // records of four, three list counts and one string index each.
    for (const u32 w : {ChunkTableWriter::Tag("TST1"), 1u, 1u, 0u, 0u, 0u, 0u, 2u, 8u, 2u, 2u, 3u, 1u, 0u, 2u, 4u})
        AppendWord(expected, w);
    // Chunk rows: tag, reserved, records, ints/floats/bytes per record,
    // first list int/float/byte.
    for (const u32 w : {ChunkTableWriter::Tag("AB__"), 0u, 2u, 4u, 1u, 1u, 0u, 0u, 0u})
        AppendWord(expected, w);
    // CD__ has no records, but its list positions still continue after those of AB__, which used 3
    // ints and 1 float.
    for (const u32 w : {ChunkTableWriter::Tag("CD__"), 0u, 0u, 0u, 0u, 0u, 3u, 1u, 0u})
        AppendWord(expected, w);
    // Ints: header, records (list counts first), lists, string lengths.
    for (const u32 w : {0xFFFFFFFFu, 2u, 1u, 0u, 0u, 1u, 0u, 0u, 1u, 10u, 11u, 12u, 2u, 0u})
        AppendWord(expected, w);
    for (const f32 f : {2.0f, 0.5f, 0.25f, 1.5f})
        AppendFloat(expected, f);
    for (const u8 b : std::initializer_list<u8>{7, 8, 'h', 'i', 0, 0})
        expected.push_back(b);

    const std::vector<u8> image = Image(writer);
    EXPECT_EQ(image, expected);
    // Serialising does not change the writer.
    EXPECT_EQ(Image(writer), expected);
    // The tag reads in the order it was written.
    EXPECT_EQ(std::memcmp(image.data() + 64, "AB__", 4), 0);
}

TEST(ChunkTableWriter, EdgeCasesOfChunksRecordsAndStrings)
{
    {
        SCOPED_TRACE("no chunk: the 16 words and the header values");
        ChunkTableWriter writer;
        writer.SetMagic("ANM1");
        writer.PushHeaderInt(0);
        writer.PushHeaderInt(2);
        writer.PushHeaderInt(200);
        const std::vector<u8> image = Image(writer);
        ASSERT_EQ(image.size(), 64u + 12u);
        EXPECT_EQ(Word(image, 28), 0u);
        EXPECT_EQ(Word(image, 64 + 8), 200u);
    }
    {
        SCOPED_TRACE("a chunk without records keeps its row");
        ChunkTableWriter writer;
        writer.BeginChunk("A___");
        writer.BeginRecord();
        writer.PushListFloat(1);
        writer.EndRecord();
        writer.BeginChunk("JOIN");
        const std::vector<u8> image = Image(writer);
        // The second row: 64 bytes of leading words plus the 9 words, or 36 bytes, of the first
        // chunk's row.
        const u32 row = 64 + 36;
        EXPECT_EQ(Word(image, row + 8), 0u);
        EXPECT_EQ(Word(image, row + 12), 0u);
        EXPECT_EQ(Word(image, row + 16), 0u);
        EXPECT_EQ(Word(image, row + 20), 0u);
        EXPECT_EQ(Word(image, row + 28), 1u); // the list floats when it began
    }
    {
        SCOPED_TRACE("strings");
        ChunkTableWriter writer;
        // AddString returns the index of the string. Equal bytes get the earlier index back, and
        // case or Unicode form is not evened out, so seven calls leave five strings.
        EXPECT_EQ(writer.AddString(StringA("Arm")), 0u);
        EXPECT_EQ(writer.AddString(StringA("arm")), 1u);
        EXPECT_EQ(writer.AddString(StringA("")), 2u);
        // "é" precomposed and decomposed differ in bytes.
        EXPECT_EQ(writer.AddString(StringA("\xC3\xA9")), 3u);
        EXPECT_EQ(writer.AddString(StringA("e\xCC\x81")), 4u);
        EXPECT_EQ(writer.AddString(StringA("Arm")), 0u);
        EXPECT_EQ(writer.AddString(StringA("")), 2u);
        EXPECT_EQ(writer.stringLengths.Count(), 5u);
        const std::vector<u8> image = Image(writer);
        // 3 + 3 + 0 + 2 + 3 bytes and one terminator each.
        EXPECT_EQ(Word(image, 56), 5u);
        EXPECT_EQ(Word(image, 60), 16u);
    }
}

} // namespace
} // namespace VELMORA
