/*
 * Checks the ASCII side of the FBX reader, the helpers that hide the differences between the two
 * encodings, and both encodings on real sample files. The hand-written texts go through AsciiDoc,
 * which puts a valid header in front, then through ReadFbx, and the resulting tree or error
 * message is compared. The sample tests load files from a configured directory and are skipped
 * without it. They compare the binary and ASCII versions of one cube, follow its connections by
 * object id, decode an embedded texture and cut a file short at many lengths.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "support/FbxReader.h"

namespace VELMORA {
namespace {

namespace fs = std::filesystem;

std::string AsciiDoc(std::string_view body, std::string_view version = "7.4.0", int headerVersion = 7400)
{
    return "; FBX " + std::string(version) + " project file\nFBXHeaderExtension:  {\n\tFBXVersion: " +
           std::to_string(headerVersion) + "\n}\n" + std::string(body);
}

TEST(FbxAscii, ValuesTakeTheirNaturalTypes)
{
    std::string text = AsciiDoc("; a comment\n"
                                "Node: 1, -46186158000, 0.5, -1.5e-07, \"a &quot;b&quot; \\\\c\", T, N {\n"
                                "\tLeaf: \"x;y\"\n"
                                "\tInts: *3 {\n"
                                "\t\ta: 1,-2,3\n"
                                "\t} \n"
                                "\tReals: *4 {\n"
                                "\t\ta: 1,2.5,\n"
                                "-3,4e2\n" // SDK-style wrapped line, continued in column 0
                                "\t}\n"
                                "\tNone: *0 {\n"
                                "\t\ta: \n"
                                "\t}\n"
                                "\tWrapped: \"p\",\n"
                                "\t\t\"q\"\n"
                                "\tProperties70:  {\n"
                                "\t}\n"
                                "}\n");
    FbxDocument doc;
    ASSERT_EQ(ReadFbx(text, doc), "");
    EXPECT_FALSE(doc.binary);
    EXPECT_EQ(doc.version, 7400u);

    const FbxDocNode* node = doc.Find("Node");
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(node->values.size(), 7u);
    // Numbers without a point or exponent are read as 64-bit integers, the rest as doubles. The
    // second value would not fit in 32 bits.
    EXPECT_EQ(std::get<i64>(node->values[0]), 1);
    EXPECT_EQ(std::get<i64>(node->values[1]), -46186158000);
    EXPECT_EQ(std::get<f64>(node->values[2]), 0.5);
    EXPECT_EQ(std::get<f64>(node->values[3]), -1.5e-07);
    EXPECT_EQ(node->String(4), "a \"b\" \\\\c"); // backslashes are literal
    // The bare letters T and N are booleans, not strings.
    EXPECT_EQ(std::get<bool>(node->values[5]), true);
    EXPECT_EQ(std::get<bool>(node->values[6]), false);
    EXPECT_TRUE(node->hasBlock);
    EXPECT_EQ(node->position, 6u);

    EXPECT_EQ(doc.Find("Node/Leaf")->String(0), "x;y");
    EXPECT_FALSE(doc.Find("Node/Leaf")->hasBlock);
    EXPECT_EQ(std::get<std::vector<i64>>(doc.Find("Node/Ints")->values[0]), (std::vector<i64>{1, -2, 3}));
    // The braces after *3 belong to the array value, so they do not count as a block of child
    // nodes.
    EXPECT_FALSE(doc.Find("Node/Ints")->hasBlock);
    // One real number among the elements makes the whole array doubles, so 1 and -3 are converted
    // as well, and 4e2 reads as 400.
    EXPECT_EQ(std::get<std::vector<f64>>(doc.Find("Node/Reals")->values[0]), (std::vector<f64>{1, 2.5, -3, 400}));
    EXPECT_EQ(doc.Find("Node/None")->Ints(0), std::vector<i64>{});
    // A comma at the end of a line carries the value list on to the next line, so "q" is a second
    // value and not a new node.
    EXPECT_EQ(doc.Find("Node/Wrapped")->values.size(), 2u);
    EXPECT_TRUE(doc.Find("Node/Properties70")->hasBlock);
}

TEST(FbxAscii, CarriageReturnLineEndsAreAccepted)
{
    // The same text with "\r\n" line ends must give the same tree, also inside an array block.
    std::string text = AsciiDoc("Node:  {\n\tV: *2 {\n\t\ta: 1,2\n\t} \n}\n");
    std::string crlf;
    for (char c : text)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    FbxDocument doc;
    ASSERT_EQ(ReadFbx(crlf, doc), "");
    EXPECT_EQ(doc.Find("Node/V")->Ints(0), (std::vector<i64>{1, 2}));
}

TEST(FbxAscii, RawContentDecodesBase64)
{
    FbxDocument doc;
    // Raw data is written as a lone comma with quoted base64 on the next line, four characters for
    // three bytes here. A lone comma with nothing quoted after it means empty data, and the node
    // that follows must still be read as a node.
    ASSERT_EQ(ReadFbx(AsciiDoc("Video:  {\n\tContent: ,\n \"AP9h\"\n\tEmpty: ,\n\tAfter: 1\n}\n"), doc), "");
    EXPECT_EQ(std::get<FbxRaw>(doc.Find("Video/Content")->values.at(0)).bytes, (std::vector<u8>{0x00, 0xFF, 0x61}));
    EXPECT_EQ(std::get<FbxRaw>(doc.Find("Video/Empty")->values.at(0)).bytes, std::vector<u8>{});
    EXPECT_EQ(doc.Find("Video/After")->Int(0), 1);
}

// One malformed text with a piece of the message it must give. The text is complete, so the header
// faults can leave AsciiDoc out.
struct AsciiFault {
    const char* name;
    std::string text;
    const char* error; // a part of the expected message
};

// Prints the name in place of the object's bytes when a case is reported.
void PrintTo(const AsciiFault& fault, std::ostream* out)
{
    *out << fault.name;
}

class AsciiFaults : public ::testing::TestWithParam<AsciiFault> {};

TEST_P(AsciiFaults, AreRefused)
{
    FbxDocument doc;
    std::string error = ReadFbx(GetParam().text, doc);
    EXPECT_NE(error.find(GetParam().error), std::string::npos) << error;
}

const AsciiFault kAsciiFaults[] = {
    {"NoVersionLine", "FBXHeaderExtension:  {\n\tFBXVersion: 7400\n}\n", "must start with"},
    {"VersionMismatch", AsciiDoc("", "7.5.0", 7400), "FBXVersion does not match"},
    {"NoHeaderExtension", "; FBX 7.4.0 project file\nA: 1\n", "FBXVersion is missing"},
    {"UnclosedBlock", AsciiDoc("A:  {\n\tB: 1\n"), "line 7: end of file inside the block opened on line 5"},
    {"StrayBrace", AsciiDoc("}\n"), "line 5: '}' without a matching '{'"},
    {"SpaceIndent", AsciiDoc("A:  {\n    B: 1\n}\n"), "line 6: indentation must be 1 tab(s)"},
    {"ClosingBraceIndent", AsciiDoc("A:  {\n\tB: 1\n\t}\n"), "indentation must be 0 tab(s)"},
    {"OneLineArray", AsciiDoc("A: *2 { a: 1,2 }\n"), "unexpected text after '{' of an array"},
    {"ArrayCountTooHigh", AsciiDoc("A: *3 {\n\ta: 1,2\n}\n"), "declares 3 elements but lists 2"},
    {"ArrayCountTooLow", AsciiDoc("A: *1 {\n\ta: 1,2\n}\n"), "declares 1 elements but lists 2"},
    {"ArrayWithoutA", AsciiDoc("A: *1 {\n\tb: 1\n}\n"), "expected 'a:'"},
    {"ArrayNotAlone", AsciiDoc("A: 1, *1 {\n\ta: 1\n}\n"), "only value"},
    {"UnclosedString", AsciiDoc("A: \"abc\nB: 1\n"), "string not closed"},
    {"NaN", AsciiDoc("A: nan\n"), "unexpected word 'nan'"},
    {"Overflow", AsciiDoc("A: 1e999\n"), "bad number"},
    {"IntegerOverflow", AsciiDoc("A: 9223372036854775808\n"), "bad number"},
    {"NaNInArray", AsciiDoc("A: *1 {\n\ta: nan\n}\n"), "unexpected character in the array"},
    {"DanglingComma", AsciiDoc("A:  {\n\tB: 1,\n}\n"), "a value must follow ','"},
    {"MissingColon", AsciiDoc("A 1\n"), "expected ':' after 'A'"},
    {"TwoNodesOnALine", AsciiDoc("A: 1 B: 2\n"), "expected ',', '{' or the end of the line"},
    {"TextAfterBrace", AsciiDoc("A:  {\n} B: 1\n"), "unexpected text after '}'"},
    {"BadUtf8", AsciiDoc("A: \"\xFF\"\n"), "not valid UTF-8"},
    {"BadBase64", AsciiDoc("A: ,\n \"A*==\"\n"), "not valid base64"},
};

// The fault names turn into test names, so letters and digits only, without repeats.
INSTANTIATE_TEST_SUITE_P(Ascii, AsciiFaults, ::testing::ValuesIn(kAsciiFaults),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FbxDocHelpers, SplitObjectNameReadsBothForms)
{
    // The text form puts the class first and the binary form puts the name first, separated by the
    // bytes 0 and 1. Both come out as class, then name; without a separator the whole text is the
    // name and the class stays empty.
    EXPECT_EQ(SplitObjectName("Model::Body"), (FbxObjectName{"Model", "Body"}));
    EXPECT_EQ(SplitObjectName(std::string("Body\x00\x01Model", 11)), (FbxObjectName{"Model", "Body"}));
    EXPECT_EQ(SplitObjectName("AnimCurve::"), (FbxObjectName{"AnimCurve", ""}));
    EXPECT_EQ(SplitObjectName("plain"), (FbxObjectName{"", "plain"}));
}

TEST(FbxDocHelpers, NumericAccessorsBridgeTheEncodings)
{
    EXPECT_EQ(DocInt(FbxDocValue(i32{-3})), -3);
    // Integers widen to doubles, but a real number is not cut down to an integer, and a boolean
    // counts as neither.
    EXPECT_EQ(DocInt(FbxDocValue(0.5)), std::nullopt);
    EXPECT_EQ(DocNumber(FbxDocValue(i64{7})), 7.0);
    EXPECT_EQ(DocNumber(FbxDocValue(true)), std::nullopt);
    EXPECT_EQ(DocNumbers(FbxDocValue(std::vector<f32>{0.5f})), std::vector<f64>{0.5});
    EXPECT_EQ(DocNumbers(FbxDocValue(std::vector<i32>{-1})), std::vector<f64>{-1});
    // Refused although the element is the whole number 1: the stored type decides, not the value.
    EXPECT_EQ(DocInts(FbxDocValue(std::vector<f64>{1})), std::nullopt);
    // The code comes from the vector's type, so an empty array still has one.
    EXPECT_EQ(DocTypeCode(FbxDocValue(std::vector<i64>{})), 'l');
}

// The vendor SDK's own files.
class FbxSamples : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!fs::is_directory(VELMORA_FBX_SAMPLES_DIR))
            GTEST_SKIP() << "FBX samples not present";
    }

    static FbxDocument Load(const std::string& name)
    {
        FbxDocument doc;
        std::string error = ReadFbxFile((fs::path(VELMORA_FBX_SAMPLES_DIR) / name).string(), doc);
        // EXPECT and not ASSERT, because an ASSERT can only be used in a function returning void.
        // After a failure the caller carries on with whatever was read, so the tests check what
        // they look up.
        EXPECT_EQ(error, "");
        return doc;
    }

    static std::string Bytes(const std::string& name)
    {
        // Opened as binary so that line ends arrive unchanged and offsets into the string match
        // the file.
        std::ifstream in(fs::path(VELMORA_FBX_SAMPLES_DIR) / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};

TEST_F(FbxSamples, EverySampleParses)
{
    size_t count = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(VELMORA_FBX_SAMPLES_DIR)) {
        if (entry.path().extension() != ".fbx")
            continue;
        SCOPED_TRACE(entry.path().filename().string());
        FbxDocument doc = Load(entry.path().filename().string());
        // The file name says which encoding to expect, so a new binary sample must have "binary"
        // in its name and an ASCII one must not.
        EXPECT_EQ(doc.binary, entry.path().filename().string().find("binary") != std::string::npos);
        ASSERT_NE(doc.Find("Objects"), nullptr);
        // The map keeps one entry for each id, so two objects with the same id would make it
        // smaller than the list of children.
        EXPECT_EQ(doc.ObjectsById().size(), doc.Find("Objects")->children.size()); // ids are unique
        EXPECT_FALSE(doc.Connections().empty());
        ++count;
    }
    // Without this, a directory holding no samples would pass.
    EXPECT_GE(count, 2u);
}

TEST_F(FbxSamples, CubeGeometryReadsTheSameInBothEncodings)
{
    for (const char* name : {"maya_cube_7400_binary.fbx", "maya_cube_7400_ascii.fbx"}) {
        SCOPED_TRACE(name);
        FbxDocument doc = Load(name);
        EXPECT_EQ(doc.version, 7400u);
        const FbxDocNode* geometry = doc.Find("Objects/Geometry");
        ASSERT_NE(geometry, nullptr);
        EXPECT_EQ(SplitObjectName(*geometry->String(1)), (FbxObjectName{"Geometry", ""}));
        std::optional<std::vector<f64>> vertices = geometry->Find("Vertices")->Numbers(0);
        ASSERT_TRUE(vertices);
        ASSERT_EQ(vertices->size(), 24u); // 8 xyz control points
        EXPECT_EQ((std::vector<f64>(vertices->begin(), vertices->begin() + 3)), (std::vector<f64>{-0.5, -0.5, 0.5}));
        // A negative entry closes a polygon and stands for -(entry) - 1: in 0, 1, 3, -3 the last
        // index is 2. The 24 entries make the six four-sided faces of the cube.
        EXPECT_EQ(geometry->Find("PolygonVertexIndex")->Ints(0),
                  (std::vector<i64>{0, 1, 3, -3, 2, 3, 5, -5, 4, 5, 7, -7, 6, 7, 1, -1, 1, 7, 5, -4, 6, 0, 2, -5}));
        const FbxDocNode* up = FindProperty(*doc.Find("GlobalSettings"), "UpAxis");
        ASSERT_NE(up, nullptr);
        // A property record has four strings ahead of its value, so the value is at index 4.
        EXPECT_EQ(up->Int(4), 1);
        EXPECT_EQ(FindProperty(*doc.Find("GlobalSettings"), "NoSuchProperty"), nullptr);
        // Only the binary form records the stored width. ASCII numbers are read as i64 or f64
        // whatever their type was.
        if (doc.binary) {
            EXPECT_EQ(DocTypeCode(geometry->Find("Vertices")->values[0]), 'd');
            EXPECT_EQ(DocTypeCode(geometry->Find("PolygonVertexIndex")->values[0]), 'i');
            EXPECT_EQ(DocTypeCode(up->values[4]), 'I');
        }
    }
}

// The SDK saved the two cube files separately: same scene, different object
// ids, and the binary keeps some colours as widened floats. So the trees are
// compared by shape (names, value counts and kinds, blocks), strings through
// SplitObjectName, arrays within float precision, and connections by the
// names of the objects they join.
void ExpectSameShape(const FbxDocNode& a, const FbxDocNode& b, const std::string& path)
{
    // An ASSERT leaves only the current call, so after a mismatch the caller still compares the
    // remaining siblings.
    ASSERT_EQ(a.name, b.name) << path;
    ASSERT_EQ(a.values.size(), b.values.size()) << path;
    EXPECT_EQ(a.hasBlock, b.hasBlock) << path;
    for (size_t i = 0; i < a.values.size(); ++i) {
        if (std::optional<std::string> s = DocString(a.values[i])) {
            // If the other side is not a string, "?" takes its place, and the check fails with the
            // path instead of reading an empty optional.
            EXPECT_EQ(SplitObjectName(*s), SplitObjectName(DocString(b.values[i]).value_or("?"))) << path;
        } else if (std::optional<std::vector<f64>> numbers = DocNumbers(a.values[i])) {
            std::optional<std::vector<f64>> other = DocNumbers(b.values[i]);
            // The sizes must agree before the loop below indexes both arrays.
            ASSERT_TRUE(other && other->size() == numbers->size()) << path;
            for (size_t k = 0; k < numbers->size(); ++k)
                EXPECT_NEAR((*numbers)[k], (*other)[k], 1e-6) << path;
        } else {
            // Single values are compared only by whether both are numbers, because object ids
            // differ between the two files.
            EXPECT_EQ(DocNumber(a.values[i]).has_value(), DocNumber(b.values[i]).has_value()) << path;
        }
    }
    // Children are paired by index, so the counts must match before going down.
    ASSERT_EQ(a.children.size(), b.children.size()) << path;
    for (size_t i = 0; i < a.children.size(); ++i)
        ExpectSameShape(a.children[i], b.children[i], path + "/" + a.children[i].name);
}

// Writes the connections as text with names in place of ids, which differ from file to file. The
// order is kept, so two lists are equal only if the files also connect their objects in the same
// order.
std::vector<std::string> NamedConnections(const FbxDocument& doc)
{
    std::map<i64, const FbxDocNode*> objects = doc.ObjectsById();
    auto describe = [&](i64 id) {
        // Id 0 has no object record and stands for the scene root. Other ids without an object
        // show as "?" and the number, so a dangling connection is visible in the output.
        if (id == 0)
            return std::string("root");
        auto it = objects.find(id);
        return it == objects.end() ? "?" + std::to_string(id)
                                   : it->second->name + ":" + SplitObjectName(*it->second->String(1)).name;
    };
    std::vector<std::string> out;
    for (const FbxConnection& c : doc.Connections())
        out.push_back(c.kind + " " + describe(c.child) + " -> " + describe(c.parent) + " " + c.property);
    return out;
}

TEST_F(FbxSamples, BinaryAndAsciiCubeHoldTheSameScene)
{
    FbxDocument binary = Load("maya_cube_7400_binary.fbx");
    FbxDocument ascii = Load("maya_cube_7400_ascii.fbx");
    EXPECT_EQ(binary.ObjectsById().size(), 5u);
    EXPECT_EQ(ascii.ObjectsById().size(), binary.ObjectsById().size());
    EXPECT_EQ(NamedConnections(ascii), NamedConnections(binary));
    // The trailing space comes from the empty property name, which an "OO" connection between two
    // objects leaves at the end.
    EXPECT_EQ(NamedConnections(binary).front(), "OO Model:pCube1 -> root ");
    for (const char* section : {"GlobalSettings", "Definitions", "Objects", "Connections", "Takes"}) {
        ASSERT_NE(binary.Find(section), nullptr) << section;
        ASSERT_NE(ascii.Find(section), nullptr) << section;
        ExpectSameShape(*binary.Find(section), *ascii.Find(section), section);
    }
    // Binary-only top-level records, as the SDK writes them.
    EXPECT_NE(binary.Find("FileId"), nullptr);
    EXPECT_EQ(ascii.Find("FileId"), nullptr);
}

TEST_F(FbxSamples, ConnectionsLinkTheCubeMeshToItsModel)
{
    FbxDocument doc = Load("maya_cube_7400_binary.fbx");
    std::map<i64, const FbxDocNode*> objects = doc.ObjectsById();
    // The first value of an object record is its id, the number that connections refer to.
    i64 geometry = *doc.Find("Objects/Geometry")->Int(0);
    i64 model = *doc.Find("Objects/Model")->Int(0);
    std::vector<FbxConnection> connections = doc.Connections();
    EXPECT_NE(std::find(connections.begin(), connections.end(), FbxConnection{"OO", geometry, model, ""}),
              connections.end());
    // Parent 0 is the scene root, so the model hangs directly below it.
    EXPECT_NE(std::find(connections.begin(), connections.end(), FbxConnection{"OO", model, 0, ""}),
              connections.end());
    EXPECT_EQ(objects.at(model)->name, "Model");
    EXPECT_EQ(SplitObjectName(*objects.at(model)->String(1)), (FbxObjectName{"Model", "pCube1"}));
}

TEST_F(FbxSamples, EmbeddedTextureDecodesToPng)
{
    FbxDocument doc = Load("maya_textured_cube_7500_ascii.fbx");
    const FbxDocNode* content = doc.Find("Objects/Video/Content");
    ASSERT_NE(content, nullptr);
    const std::vector<u8>& png = std::get<FbxRaw>(content->values.at(0)).bytes;
    // A PNG signature has 8 bytes, so more than that means there is data after it, and the first
    // four can be read.
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ((std::vector<u8>(png.begin(), png.begin() + 4)), (std::vector<u8>{0x89, 'P', 'N', 'G'}));
}

// Cut anywhere after the Objects block opens, the ASCII cube must be refused;
// cut anywhere at all, it must not crash.
TEST_F(FbxSamples, AsciiTruncationsAreSurvived)
{
    std::string cube = Bytes("maya_cube_7400_ascii.fbx");
    size_t objectsOpen = cube.find('{', cube.find("\nObjects:"));
    // The blocks inside Objects close with tabs before the brace, so the first brace at the start
    // of a line after the opening is the one that closes Objects.
    size_t objectsClose = cube.find("\n}\n", objectsOpen);
    ASSERT_NE(objectsClose, std::string::npos);
    // A step of 11 samples the lengths, which keeps the number of parses down.
    for (size_t length = 0; length < cube.size(); length += 11) {
        FbxDocument doc;
        std::string error = ReadFbx(std::string_view(cube).substr(0, length), doc);
        // At the upper bound the cut still has the newline but not the closing brace, so the block
        // is open and an error is required. Outside this range either result is accepted, as a cut
        // between sections can leave a complete document.
        if (length > objectsOpen && length <= objectsClose + 1) {
            ASSERT_NE(error, "") << "length " << length;
        }
    }
}

} // namespace
} // namespace VELMORA
