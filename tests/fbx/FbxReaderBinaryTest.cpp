/*
 * Builds small binary FBX files byte by byte and checks what the reader makes of them. A tree of
 * Node values goes through Builder, which lays out header, records, null records and footer, and
 * Read hands the bytes to ReadFbx, which returns an empty string on success and a message
 * otherwise. Sound trees must round-trip with narrow and wide record headers, while damaged trees
 * or options must give the expected message. The last group takes a real sample file, cuts it
 * short or flips its bytes, and is skipped when the samples are not there.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "support/FbxReader.h"

namespace VELMORA {
namespace {

using Bytes = std::vector<u8>;

// Hand-built binary files, so that every value type, both header widths and
// each fault the reader must refuse can be produced on purpose.
template <class T> void Put(Bytes& out, T value)
{
    // Bytes go out in the host's order, and the format is little-endian, so these files assume a
    // little-endian machine.
    u8 raw[sizeof(T)];
    std::memcpy(raw, &value, sizeof(T));
    out.insert(out.end(), raw, raw + sizeof(T));
}

// The width written comes from T, not from the code, so callers must pass the exact type: 'Y'
// needs an i16 for its two bytes, 'L' an i64 for its eight.
template <class T> Bytes Scalar(char code, T value)
{
    Bytes out{static_cast<u8>(code)};
    Put(out, value);
    return out;
}

// The 32-bit length goes before the characters, so the text may hold zero bytes, as object names
// and raw values here do.
Bytes Text(char code, std::string_view text)
{
    Bytes out{static_cast<u8>(code)};
    Put(out, static_cast<u32>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

// An array value; `count` overrides the element count written in its header.
template <class T>
Bytes Array(char code, const std::vector<T>& elements, bool compress, std::optional<u32> count = {})
{
    Bytes payload(elements.size() * sizeof(T));
    // An empty vector may return a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!payload.empty())
        std::memcpy(payload.data(), elements.data(), payload.size());
    if (compress) {
        // compressBound gives the worst-case size to allocate. compress2 then sets size to the
        // bytes really used, and the buffer is cut to that.
        uLongf size = compressBound(payload.size());
        Bytes packed(size);
        EXPECT_EQ(compress2(packed.data(), &size, payload.data(), payload.size(), Z_BEST_SPEED), Z_OK);
        packed.resize(size);
        payload = packed;
    }
    Bytes out{static_cast<u8>(code)};
    // Three 32-bit words follow the type code: element count, encoding (1 for zlib, 0 for plain)
    // and stored byte length. Three plain doubles give 3, 0 and 24. An overridden count changes
    // the first word only, so the header then disagrees with the payload.
    Put(out, count.value_or(static_cast<u32>(elements.size())));
    Put(out, static_cast<u32>(compress ? 1 : 0));
    Put(out, static_cast<u32>(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// One record to write, with its values already encoded. The fault fields make the written header
// or ending disagree with the content, and their defaults give a well-formed record.
struct Node {
    Node(std::string name, std::vector<Bytes> values = {}, std::vector<Node> children = {}, bool block = false)
        : name(std::move(name)), values(std::move(values)), children(std::move(children)), block(block)
    {
    }

    std::string name;
    std::vector<Bytes> values;
    std::vector<Node> children;
    bool block = false; // ends with a null record even without children
    // Faults.
    bool omitNullRecord = false;
    // Added to the end offset when it is patched in. The record's real length stays the same.
    i64 endOffsetError = 0;
    // Added to the value list length in the header, while the values themselves are written whole.
    i64 valueBytesError = 0;
};

// The version number and the header width are set apart from each other, so a test can pair them
// wrongly on purpose.
struct FileOptions {
    u32 version = 7400;
    bool wideRecords = false; // 64-bit record headers (version >= 7500)
    bool topNullRecord = true;
    bool footer = true;
};

// Turns a node tree into the bytes of a whole file. Offsets in records count from the start of the
// file, so the output must begin with the file header, before the first record is written.
class Builder {
public:
    explicit Builder(FileOptions options) : o_(options) {}

    Bytes Build(const std::vector<Node>& top)
    {
        const u8 magic[] = "Kaydara FBX Binary  ";
        // The text has 20 characters and its terminating zero is copied too, making 21. With the
        // two bytes and the version below, the first record starts at offset 27.
        out_.assign(magic, magic + 21);
        out_.push_back(0x1A);
        out_.push_back(0x00);
        Put(out_, o_.version);
        for (const Node& node : top)
            Write(node);
        if (o_.topNullRecord)
            out_.resize(out_.size() + HeaderSize(), 0);
        if (o_.footer)
            WriteFooter();
        return out_;
    }

private:
    // Three words and one byte for the name length: 3 * 8 + 1 = 25 or 3 * 4 + 1 = 13. A null
    // record is a header of this size filled with zeros.
    size_t HeaderSize() const { return o_.wideRecords ? 25 : 13; }

    void PutWord(u64 value)
    {
        if (o_.wideRecords)
            Put(out_, value);
        else
            Put(out_, static_cast<u32>(value));
    }

    // Overwrites a word written earlier by PutWord. The width must match the one used there, or
    // the neighbouring field would be damaged.
    void PatchWord(size_t at, u64 value)
    {
        if (o_.wideRecords)
            std::memcpy(out_.data() + at, &value, 8);
        else {
            u32 narrow = static_cast<u32>(value);
            std::memcpy(out_.data() + at, &narrow, 4);
        }
    }

    // Writes header, name, values, children and the closing null record, in that order, calling
    // itself for the children. The end offset comes first in the header but is known only once
    // everything below it is out, so a zero holds its place and is patched at the end.
    void Write(const Node& node)
    {
        size_t start = out_.size();
        size_t valueBytes = 0;
        for (const Bytes& v : node.values)
            valueBytes += v.size();
        PutWord(0);
        PutWord(node.values.size());
        PutWord(valueBytes + node.valueBytesError);
        // The name length has a single byte, so a name can be at most 255 bytes long.
        out_.push_back(static_cast<u8>(node.name.size()));
        out_.insert(out_.end(), node.name.begin(), node.name.end());
        for (const Bytes& v : node.values)
            out_.insert(out_.end(), v.begin(), v.end());
        for (const Node& child : node.children)
            Write(child);
        // A record with children ends its block with a null record. The block flag asks for one
        // where there are no children, which is how an empty block differs from no block.
        if ((node.block || !node.children.empty()) && !node.omitNullRecord)
            out_.resize(out_.size() + HeaderSize(), 0);
        // The offset is absolute and points just past the record. An error of -1 wraps in the
        // unsigned sum and comes out as one byte less.
        PatchWord(start, out_.size() + node.endOffsetError);
    }

    void WriteFooter()
    {
        const u8 id[16] = {0xFA, 0xBC, 0xAB, 0x09, 0xD0, 0xC8, 0xD4, 0x66,
                           0xB1, 0x76, 0xFB, 0x83, 0x1C, 0xF7, 0x26, 0x7E};
        const u8 magic[16] = {0xF8, 0x5A, 0x8C, 0x6A, 0xDE, 0xF5, 0xD9, 0x7E,
                              0xEC, 0xE9, 0x0C, 0xE3, 0x75, 0x8F, 0x29, 0x0B};
        out_.insert(out_.end(), id, id + 16);
        // Pads to a multiple of 16 with at least one byte: a size of 100 gets 12 and becomes 112,
        // while a size of 112 gets a full 16 and becomes 128.
        out_.resize(out_.size() + (16 - out_.size() % 16), 0);
        // From here the footer has a fixed length: 4 zero bytes, the version, 120 zero bytes and
        // the 16 closing bytes, 144 in total. The byte flip test counts back from the end by this
        // layout.
        Put(out_, u32{0});
        Put(out_, o_.version);
        out_.resize(out_.size() + 120, 0);
        out_.insert(out_.end(), magic, magic + 16);
    }

    FileOptions o_;
    Bytes out_;
};

// The version is repeated inside this record and must equal the one in the file header, or the
// reader refuses the file.
Node HeaderExtension(u32 version)
{
    return {"FBXHeaderExtension", {}, {{"FBXVersion", {Scalar('I', static_cast<i32>(version))}}}};
}

std::string Read(const Bytes& bytes, FbxDocument& doc)
{
    return ReadFbx(std::span<const u8>(bytes), doc);
}

class BinaryWidths : public ::testing::TestWithParam<u32> {};

TEST_P(BinaryWidths, EveryValueTypeRoundTrips)
{
    const u32 version = GetParam();
    const std::vector<i32> ints{1, -2, 3, 0x7FFFFFFF};
    const std::vector<i64> longs{-1, 46186158000, 0};
    const std::vector<f32> floats{0.5f, -1.25f};
    const std::vector<f64> doubles(40, 0.125); // large enough to be worth compressing
    // The explicit length of 4 + 2 + 5 = 11 bytes keeps the zero byte, at which a plain C string
    // would end.
    const std::string name("Body\x00\x01Model", 11);

    std::vector<Node> top{HeaderExtension(version)};
    top.push_back({"Scalars",
                   {Scalar('C', u8{'T'}), Scalar('Y', i16{-7}), Scalar('I', i32{-123456}), Scalar('L', i64{1} << 40),
                    Scalar('F', 1.5f), Scalar('D', -2.25), Text('S', name), Text('R', std::string("\x00\xFF", 2))}});
    // The same arrays go in plain and then compressed, under one name, so FindAll must return two
    // records with equal content.
    for (bool compress : {false, true}) {
        top.push_back({"Arrays",
                       {Array<u8>('b', {1, 0, 1}, compress), Array<u8>('c', {7, 255}, compress),
                        Array('i', ints, compress), Array('l', longs, compress), Array('f', floats, compress),
                        Array('d', doubles, compress), Array<i32>('i', {}, compress)}});
    }
    top.push_back({"Empty", {}, {}, true});
    // Wide headers go with version 7500 and later, so the two parameter values cover both widths.
    Bytes file = Builder({version, version >= 7500}).Build(top);

    FbxDocument doc;
    ASSERT_EQ(Read(file, doc), "");
    EXPECT_TRUE(doc.binary);
    EXPECT_EQ(doc.version, version);

    const FbxDocNode* scalars = doc.Find("Scalars");
    ASSERT_NE(scalars, nullptr);
    std::string codes;
    for (const FbxDocValue& v : scalars->values)
        codes += DocTypeCode(v);
    EXPECT_EQ(codes, "CIILFDSR"); // Y widens to I
    // The one-byte 'C' value holding 'T' reads as true.
    EXPECT_EQ(std::get<bool>(scalars->values[0]), true);
    EXPECT_EQ(scalars->Int(1), -7);
    EXPECT_EQ(scalars->Int(2), -123456);
    EXPECT_EQ(scalars->Int(3), i64{1} << 40);
    EXPECT_EQ(std::get<f32>(scalars->values[4]), 1.5f);
    EXPECT_EQ(scalars->Number(5), -2.25);
    EXPECT_EQ(scalars->String(6), name);
    EXPECT_EQ(SplitObjectName(*scalars->String(6)), (FbxObjectName{"Model", "Body"}));
    EXPECT_EQ(std::get<FbxRaw>(scalars->values[7]).bytes, (Bytes{0x00, 0xFF}));
    EXPECT_FALSE(scalars->hasBlock);

    std::vector<const FbxDocNode*> arrays = doc.FindAll("Arrays");
    ASSERT_EQ(arrays.size(), 2u);
    for (const FbxDocNode* a : arrays) {
        ASSERT_EQ(a->values.size(), 7u);
        EXPECT_EQ(std::get<std::vector<bool>>(a->values[0]), (std::vector<bool>{true, false, true}));
        EXPECT_EQ(std::get<std::vector<u8>>(a->values[1]), (Bytes{7, 255}));
        EXPECT_EQ(std::get<std::vector<i32>>(a->values[2]), ints);
        EXPECT_EQ(std::get<std::vector<i64>>(a->values[3]), longs);
        EXPECT_EQ(std::get<std::vector<f32>>(a->values[4]), floats);
        EXPECT_EQ(std::get<std::vector<f64>>(a->values[5]), doubles);
        EXPECT_TRUE(std::get<std::vector<i32>>(a->values[6]).empty());
    }
    const FbxDocNode* empty = doc.Find("Empty");
    ASSERT_NE(empty, nullptr);
    // A null record with nothing before it still counts as a block.
    EXPECT_TRUE(empty->hasBlock);
    EXPECT_TRUE(empty->values.empty() && empty->children.empty());
    EXPECT_TRUE(doc.Find("FBXHeaderExtension")->hasBlock);
}

INSTANTIATE_TEST_SUITE_P(Versions, BinaryWidths, ::testing::Values(7400u, 7500u));

// One way to break a good file: apply changes the tree or the options before the bytes are built,
// so offsets and lengths that are not the target still come out consistent.
struct Fault {
    const char* name;
    std::function<void(std::vector<Node>&, FileOptions&)> apply;
    const char* error; // a part of the expected message
};

// googletest finds this by argument-dependent lookup and prints the fault's name instead of the
// object's raw bytes.
void PrintTo(const Fault& fault, std::ostream* out)
{
    *out << fault.name;
}

class BinaryFaults : public ::testing::TestWithParam<Fault> {};

TEST_P(BinaryFaults, AreRefused)
{
    std::vector<Node> top{HeaderExtension(7400)};
    // The faults reach into this tree by index: values 0 to 2 are id, name and kind, child 0 is
    // Vertices with one compressed array, and child 1 is Version. Changing the order here means
    // changing them too.
    top.push_back({"Geometry",
                   {Scalar('L', i64{42}), Text('S', std::string("\x00\x01Geometry", 10)), Text('S', "Mesh")},
                   {{"Vertices", {Array<f64>('d', {0, 1, 2}, true)}}, {"Version", {Scalar('I', i32{1})}}}});
    FileOptions options;
    GetParam().apply(top, options);
    Bytes file = Builder(options).Build(top);

    FbxDocument doc;
    std::string error = Read(file, doc);
    EXPECT_NE(error.find(GetParam().error), std::string::npos) << error;
}

// Valid only while the header extension is still the first record, since Geometry is taken by its
// index.
Node& Geometry(std::vector<Node>& top)
{
    return top[1];
}

// Some numbers follow from the layout. Version is the last child, followed by a 13-byte null
// record: an end offset 1 too large leaves 12 bytes, no room for it, and 14 too large lands 1 byte
// past the parent. Byte 5 of an array value is its encoding, after the code and a 4-byte count.
// Three doubles inflate to 24 bytes, not the 32 that a count of 4 claims. NarrowRecordsIn7500
// raises both versions, leaving the header width as the only mismatch.
const Fault kFaults[] = {
    {"EndOffsetTooLarge", [](auto& top, auto&) { Geometry(top).endOffsetError = 1; }, "end offset"},
    {"EndOffsetTooSmall", [](auto& top, auto&) { Geometry(top).endOffsetError = -1; }, "end offset of 'Geometry'"},
    {"ChildEndOffset", [](auto& top, auto&) { Geometry(top).children[1].endOffsetError = 1; }, "no room for a null"},
    {"ChildPastParent", [](auto& top, auto&) { Geometry(top).children[1].endOffsetError = 14; }, "outside its parent"},
    {"MissingNullRecord", [](auto& top, auto&) { Geometry(top).omitNullRecord = true; }, "end offset of 'Geometry'"},
    {"MissingTopNullRecord", [](auto&, auto& o) { o.topNullRecord = false; }, "outside its parent"},
    {"MissingFooter", [](auto&, auto& o) { o.footer = false; }, "footer missing"},
    {"NarrowRecordsIn7500", [](auto& top, auto& o) { o.version = 7500; top[0] = HeaderExtension(7500); }, "offset"},
    {"VersionMismatch", [](auto& top, auto&) { top[0] = HeaderExtension(7500); }, "FBXVersion does not match"},
    {"ValueListTooLong", [](auto& top, auto&) { Geometry(top).valueBytesError = 2; }, "value list"},
    {"ValueListTooShort", [](auto& top, auto&) { Geometry(top).valueBytesError = -1; }, "runs past the value list"},
    {"UnknownTypeCode", [](auto& top, auto&) { Geometry(top).values[2][0] = 'X'; }, "unknown value type code"},
    {"UnknownEncoding",
     [](auto& top, auto&) { Geometry(top).children[0].values[0][5] = 2; }, "unknown array encoding"},
    {"CompressedCountTooLarge",
     [](auto& top, auto&) { Geometry(top).children[0].values[0] = Array<f64>('d', {0, 1, 2}, true, 4); },
     "inflates to"},
    {"CompressedCountHuge",
     [](auto& top, auto&) { Geometry(top).children[0].values[0] = Array<f64>('d', {0, 1, 2}, true, 0x10000000); },
     "compressed array too small"},
    {"CorruptZlib", [](auto& top, auto&) { Geometry(top).children[0].values[0].back() ^= 0x40; }, "zlib"},
    {"RawCountMismatch",
     [](auto& top, auto&) { Geometry(top).children[0].values[0] = Array<f64>('d', {0, 1, 2}, false, 2); },
     "uncompressed array"},
    {"BooleanArrayElement",
     [](auto& top, auto&) { Geometry(top).children[0].values[0] = Array<u8>('b', {0, 2}, false); }, "boolean"},
    {"BadUtf8", [](auto& top, auto&) { Geometry(top).values[2] = Text('S', "M\xC3"); }, "UTF-8"},
    {"MissingHeaderExtension", [](auto& top, auto&) { top.erase(top.begin()); }, "FBXVersion is missing"},
    {"UnnamedRecord", [](auto& top, auto&) { Geometry(top).name.clear(); }, "without a name"},
};

// Names become part of the test names, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Binary, BinaryFaults, ::testing::ValuesIn(kFaults),
                         [](const auto& info) { return std::string(info.param.name); });

class BinaryCube : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::ifstream in(std::filesystem::path(VELMORA_FBX_SAMPLES_DIR) / "maya_cube_7400_binary.fbx",
                         std::ios::binary);
        if (!in)
            GTEST_SKIP() << "FBX samples not present";
        cube_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        // The untouched file must parse first, as the tests below take record positions from doc_.
        ASSERT_EQ(Read(cube_, doc_), "");
    }

    Bytes cube_;
    FbxDocument doc_;
};

// Every length through the header sections and the footer, a sample of the
// lengths in between.
TEST_F(BinaryCube, TruncationsAreRefused)
{
    // Steps by 1 in the first 1024 and the last 256 bytes and by 17 between them. The loop stops
    // before the full length, so each cut lacks at least one byte.
    for (size_t length = 0; length < cube_.size(); length += length < 1024 || length + 256 > cube_.size() ? 1 : 17) {
        FbxDocument doc;
        Bytes cut(cube_.begin(), cube_.begin() + length);
        ASSERT_NE(Read(cut, doc), "") << "length " << length;
    }
}

TEST_F(BinaryCube, StructuralByteFlipsAreRefused)
{
    const FbxDocNode* vertices = doc_.Find("Objects/Geometry/Vertices");
    ASSERT_NE(vertices, nullptr);
    // Record header (13) + "Vertices" (8): the type code, then count, encoding, stored length.
    size_t vertexType = vertices->position + 13 + 8;
    // Confirms the computed offset before the flips below are based on it.
    ASSERT_EQ(cube_[vertexType], 'd');
    const size_t footerMagic = cube_.size() - 16;
    // The top-level null record starts where the last section ends.
    u32 topNull;
    // A record begins with its absolute end offset, so the last section's first word tells where
    // the null record starts. Four bytes are enough because this 7400 file has narrow headers.
    std::memcpy(&topNull, cube_.data() + doc_.root.children.back().position, 4);
    struct Flip {
        size_t at;
        const char* what;
    };
    // The first record starts at 27, so 31 is its value count and 39, the last of its 13 header
    // bytes, its name length. In the footer the version fills the four bytes before the 120
    // reserved ones, so 121 before the closing bytes is its last byte.
    const std::vector<Flip> flips{
        {0, "magic"},
        {21, "0x1A after the magic"},
        {23, "version"},
        {27, "first end offset"},
        {31, "first value count"},
        {39, "first name"},
        {vertexType, "array type code"},
        {vertexType + 1, "array count"},
        {vertexType + 5, "array encoding"},
        {vertexType + 9, "array stored length"},
        {vertices->position, "end offset of Vertices"},
        {topNull, "top-level null record"},
        {topNull + 12, "end of the top-level null record"},
        {footerMagic + 15, "footer magic"},
        {footerMagic - 121, "footer version"},
        {footerMagic - 10, "footer reserved bytes"},
        {cube_.size() - 1, "last byte"},
    };
    for (const Flip& flip : flips) {
        SCOPED_TRACE(flip.what);
        ASSERT_LT(flip.at, cube_.size());
        Bytes bad = cube_;
        // Xor with a nonzero mask is certain to change the byte, whatever it was.
        bad[flip.at] ^= 0x5A;
        FbxDocument doc;
        EXPECT_NE(Read(bad, doc), "");
    }
}

// A flipped byte must give a document or an error, never a crash (this is
// the case that matters under the sanitizers).
TEST_F(BinaryCube, FlippedBytesAreSurvived)
{
    size_t refused = 0;
    for (size_t at = 0; at < cube_.size(); at += 7) {
        Bytes bad = cube_;
        bad[at] ^= 0xFF;
        FbxDocument doc;
        // Either outcome is accepted, since a flip inside plain data can still leave a readable
        // document. Refusals are counted so that a reader accepting everything would fail below.
        refused += Read(bad, doc).empty() ? 0 : 1;
    }
    EXPECT_GT(refused, 0u);
}

} // namespace
} // namespace VELMORA
