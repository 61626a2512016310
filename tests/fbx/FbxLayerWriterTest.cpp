/*
 * Pins down the exact output of the binary and ascii writers for small hand-made record trees.
 * Each test builds an FbxRecord tree, writes it into memory and compares the result with bytes or
 * text assembled by hand, or decodes it again with zlib and the test reader. The binary tests
 * cover record heads, end offsets, null records, the footer and array compression. The ascii tests
 * cover layout, escaping, number formatting and line wrapping.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstring>
#include <zlib.h>

#include "fbx/FbxAsciiWriter.h"
#include "fbx/FbxBinaryWriter.h"
#include "fbx/FbxRecord.h"
#include "support/FbxReader.h"

namespace VELMORA {
namespace {

using V = FbxRecordValue;

std::string Binary(const FbxRecord& document)
{
    FbxMemoryOutput out;
    EXPECT_TRUE(WriteFbxBinary(document, out));
    return out.Bytes();
}

std::string Ascii(const FbxRecord& document)
{
    FbxMemoryOutput out;
    EXPECT_TRUE(WriteFbxAscii(document, out));
    return out.Bytes();
}

std::string U32(u32 v)
{
    // Copies the integer as it lies in memory, so it matches the file's little-endian layout only
    // on a little-endian host.
    return std::string(reinterpret_cast<const char*>(&v), 4);
}

// The text contains zero bytes, so strings have to be built from it with the length 27; without a
// length they would stop at the first zero. The bytes e8 1c read low byte first are 0x1CE8, or
// 7400.
constexpr char kHeader[] = "Kaydara FBX Binary  \0\x1a\0\xe8\x1c\0\0"; // 27 bytes, version 7400

TEST(FbxLayerBinaryWriter, RecordsHaveAbsoluteEndOffsetsAndNullRecords)
{
    FbxRecord document;
    document.Add(FbxLeaf("Version", V::Int(232)));
    document.Add(FbxRecord("References"));
    const std::string bytes = Binary(document);

    // A record head takes 13 bytes: end offset, number of values and byte length of the values at
    // four bytes each, then one byte for the name length. End offsets count from the start of the
    // file, so the first record ends at 27 + 25 = 52 and the second at 52 + 36 = 88.
    std::string expected(kHeader, 27);
    // A leaf with one value: 13 + 7 + 5 bytes, no null record.
    expected += U32(27 + 25) + U32(1) + U32(5) + '\x07' + "Version" + 'I' + std::string("\xe8\0\0\0", 4);
    // No values and no children: the record still closes with a null record.
    expected += U32(52 + 13 + 10 + 13) + U32(0) + U32(0) + '\x0a' + "References" + std::string(13, '\0');
    // The closing null record of the top level.
    expected += std::string(13, '\0');
    // Stops the test on short output, because substr below throws when its start lies past the
    // end.
    ASSERT_GE(bytes.size(), expected.size());
    EXPECT_EQ(bytes.substr(0, expected.size()), expected);

    // Footer: id, padding to 16, zero, version, 120 zeros, magic.
    std::string footer("\xfa\xbc\xab\x09\xd0\xc8\xd4\x66\xb1\x76\xfb\x83\x1c\xf7\x26\x7e", 16);
    const std::size_t afterId = expected.size() + 16;
    // Padding is 1 to 16 bytes, never none: an offset that is already aligned gets a full 16. Here
    // the id ends at 101 + 16 = 117, so 11 bytes lead to 128.
    footer += std::string(16 - afterId % 16, '\0');
    footer += U32(0) + U32(7400) + std::string(120, '\0');
    footer += std::string("\xf8\x5a\x8c\x6a\xde\xf5\xd9\x7e\xec\xe9\x0c\xe3\x75\x8f\x29\x0b", 16);
    EXPECT_EQ(bytes.substr(expected.size()), footer);
    EXPECT_EQ(bytes.size() % 16, 0u);
}

TEST(FbxLayerBinaryWriter, ValuesObjectNamesAndNesting)
{
    FbxRecord object("Model");
    object.Value(V::Long(-2)).Value(V::ObjectName("Body", "Model")).Value(V::String("Mesh"));
    object.Add(FbxLeaf("Shading", V::Char('T')));
    object.Add(FbxLeaf("Scale", V::Double(0.5)));
    FbxRecord document;
    document.Add(std::move(object));
    const std::string bytes = Binary(document);

    // -2 as eight two's-complement bytes, lowest first.
    std::string values = std::string("L") + std::string("\xfe\xff\xff\xff\xff\xff\xff\xff", 8);
    // In binary an object name is the name, a zero byte, a 1 byte and then the class: 4 + 2 + 5 =
    // 11 bytes. The ascii writer puts the class first instead.
    values += std::string("S") + U32(11) + std::string("Body\0\x01Model", 11);
    values += std::string("S") + U32(4) + "Mesh";
    // The end offset starts as 0 and is filled in below, once the sizes of the records before it
    // are known. The value length counts the type code, hence 2 for a char and 9 for a double.
    std::string shading = U32(0) + U32(1) + U32(2) + '\x07' + "Shading" + "CT";
    std::string scale = U32(0) + U32(1) + U32(9) + '\x05' + "Scale" + 'D';
    const double half = 0.5;
    scale += std::string(reinterpret_cast<const char*>(&half), 8);

    const u32 start = 27;
    // The children begin after the head (13), the name "Model" (5) and 34 bytes of values: 27 + 52
    // = 79. Shading then ends at 101 and Scale at 128.
    const u32 childStart = start + 13 + 5 + static_cast<u32>(values.size());
    const u32 shadingEnd = childStart + static_cast<u32>(shading.size());
    const u32 scaleEnd = shadingEnd + static_cast<u32>(scale.size());
    std::memcpy(shading.data(), &shadingEnd, 4);
    std::memcpy(scale.data(), &scaleEnd, 4);
    // The parent's end offset includes the null record that closes its children, so it is 128 + 13
    // = 141. The two leaves have values and no children and therefore carry no null record.
    std::string expected = U32(scaleEnd + 13) + U32(3) + U32(static_cast<u32>(values.size())) + '\x05' + "Model" +
                           values + shading + scale + std::string(13, '\0');
    EXPECT_EQ(bytes.substr(27, expected.size()), expected);
}

TEST(FbxLayerBinaryWriter, ArraysAboveThresholdAreCompressed)
{
    struct Case {
        std::size_t doubles;
        u32 encoding;
    };
    // 17 doubles are 136 bytes, the first size above the limit. The empty array must also stay
    // raw.
    for (const Case c : {Case{16, 0}, Case{17, 1}, Case{0, 0}}) { // 128 bytes stay raw
        SCOPED_TRACE(c.doubles);
        std::vector<double> data(c.doubles);
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<double>(i % 3);
        FbxRecord document;
        document.Add(FbxLeaf("d", V::Doubles(data)));
        const std::string bytes = Binary(document);
        // Record header (13), name (1), type code, then the array header.
        const std::size_t at = 27 + 13 + 1;
        ASSERT_EQ(bytes[at], 'd');
        // The array header holds the element count, the encoding and the number of stored bytes,
        // which is the compressed size when the encoding is 1. The data follows 13 bytes after the
        // type code's position.
        u32 header[3];
        std::memcpy(header, bytes.data() + at + 1, 12);
        EXPECT_EQ(header[0], c.doubles);
        EXPECT_EQ(header[1], c.encoding);
        std::vector<double> decoded(c.doubles);
        if (c.encoding == 1) {
            uLongf size = static_cast<uLongf>(decoded.size() * 8);
            ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(decoded.data()), &size,
                                 reinterpret_cast<const Bytef*>(bytes.data() + at + 13), header[2]),
                      Z_OK);
            EXPECT_EQ(size, decoded.size() * 8);
        } else {
            ASSERT_EQ(header[2], c.doubles * 8);
            // An empty vector may return a null data pointer, which memcpy must not be given even
            // for zero bytes.
            if (!decoded.empty())
                std::memcpy(decoded.data(), bytes.data() + at + 13, header[2]);
        }
        EXPECT_EQ(decoded, data);
        FbxDocument doc;
        EXPECT_EQ(ParseFbxBinary(std::span(reinterpret_cast<const u8*>(bytes.data()), bytes.size()), doc), "");
    }
}

TEST(FbxLayerAsciiWriter, FollowsTheSdkLayout)
{
    FbxRecord header("FBXHeaderExtension");
    header.Add(FbxLeaf("FBXVersion", V::Int(7400)));
    FbxRecord binaryOnly = FbxLeaf("FileId", V::Raw("0123456789abcdef"));
    // Keeps the record out of the ascii output: the expected text below goes from the header
    // straight to the model.
    binaryOnly.binaryOnly = true;

    FbxRecord model("Model");
    // The quote inside the name must come out as &quot;, since a bare one would end the quoted
    // string early.
    model.Value(V::Long(46186158000)).Value(V::ObjectName("Bo\"dy", "Model")).Value(V::String("Mesh"));
    FbxRecord properties("Properties70");
    FbxRecord p("P");
    p.Value(V::String("Lcl Translation")).Value(V::String("Lcl Translation")).Value(V::String(""));
    p.Value(V::String("A")).Value(V::Double(0.1)).Value(V::Double(-1.5e-07)).Value(V::Double(1.0));
    properties.Add(std::move(p));
    model.Add(std::move(properties)).Add(FbxLeaf("Shading", V::Char('T')));
    model.Add(FbxLeaf("Vertices", V::Doubles({0.5, -2.0, 1e21})));
    model.Add(FbxLeaf("KeyValueFloat", V::Floats({0.1f, 3.0f})));
    // With asciiBitPatterns the floats are printed as the integer value of their bits: 0x0D050D05
    // becomes 218434821. The ordinary float array above is printed in decimal.
    V bits = V::Floats({0.0f, std::bit_cast<float>(0x0D050D05u)});
    bits.asciiBitPatterns = true;
    model.Add(FbxLeaf("KeyAttrDataFloat", std::move(bits)));
    model.Add(FbxLeaf("Empty", V::Ints({})));
    FbxRecord layer("AnimationLayer");
    layer.Value(V::Long(7)).Value(V::ObjectName("", "AnimLayer")).Value(V::String(""));
    // This record has no children, so the flag is what makes the writer print its braces.
    layer.forceBlock = true;

    FbxRecord document;
    document.Add(std::move(header)).Add(std::move(binaryOnly)).Add(std::move(model)).Add(std::move(layer));
    // Whitespace is part of the expectation: the closing brace of an array block is followed by a
    // space, that of an ordinary block is not. Numbers in a P record follow the comma directly,
    // while its strings are separated by a comma and a space.
    EXPECT_EQ(Ascii(document), "; FBX 7.4.0 project file\n"
                               "; ----------------------------------------------------\n"
                               "\n"
                               "FBXHeaderExtension:  {\n"
                               "\tFBXVersion: 7400\n"
                               "}\n"
                               "\n"
                               "Model: 46186158000, \"Model::Bo&quot;dy\", \"Mesh\" {\n"
                               "\tProperties70:  {\n"
                               "\t\tP: \"Lcl Translation\", \"Lcl Translation\", \"\", \"A\",0.1,-1.5e-07,1\n"
                               "\t}\n"
                               "\tShading: T\n"
                               "\tVertices: *3 {\n"
                               "\t\ta: 0.5,-2,1e+21\n"
                               "\t} \n"
                               "\tKeyValueFloat: *2 {\n"
                               "\t\ta: 0.1,3\n"
                               "\t} \n"
                               "\tKeyAttrDataFloat: *2 {\n"
                               "\t\ta: 0,218434821\n"
                               "\t} \n"
                               "\tEmpty: *0 {\n"
                               "\t\ta: \n"
                               "\t} \n"
                               "}\n"
                               "\n"
                               "AnimationLayer: 7, \"AnimLayer::\", \"\" {\n"
                               "}\n");
}

TEST(FbxLayerAsciiWriter, LongArraysWrapAfterACommaInColumnZero)
{
    std::vector<i32> values(3000);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<i32>(i * 7);
    FbxRecord header("FBXHeaderExtension");
    header.Add(FbxLeaf("FBXVersion", V::Int(7400)));
    FbxRecord document;
    document.Add(std::move(header)).Add(FbxLeaf("Indexes", V::Ints(values)));
    const std::string text = Ascii(document);

    std::size_t longest = 0;
    std::size_t lines = 0;
    for (std::size_t start = 0; start < text.size();) {
        // The loop relies on the text ending in a newline, since the next start is taken from the
        // position of the one found here.
        const std::size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end - start);
        longest = std::max(longest, line.size());
        // Only continued array lines begin with a digit. Comments, record names, closing braces
        // and tab-indented lines do not.
        if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0]))) {
            ++lines;
            // The character at start - 1 is the newline itself, so start - 2 is the last one of
            // the previous line.
            EXPECT_EQ(text[start - 2], ','); // the break follows a comma
        }
        start = end + 1;
    }
    EXPECT_GT(lines, 0u);
    EXPECT_LT(longest, 4200u);

    FbxDocument doc;
    ASSERT_EQ(ReadFbx(text, doc), "");
    // Size and last value (2999 * 7 = 20993) together show that no number was split or lost at a
    // line break.
    EXPECT_EQ(doc.Find("Indexes")->Ints(0)->size(), values.size());
    EXPECT_EQ(doc.Find("Indexes")->Ints(0)->back(), 2999 * 7);
}

} // namespace
} // namespace VELMORA
