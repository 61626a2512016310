// Gene converted by the velmora executable with the analysis library beside
// it and morph names read too: the bones of both sides read alike but for
// the side, mouth morphs named with symbols and with the same kana in three
// forms stay seven blend shapes of their own, and the model description
// names what the FBX names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "PmxMorphNames.h"
#include "foundation/TextConvert.h"
#include "support/FbxDoc.h"
#include "support/FbxReader.h"

namespace VELMORA {
namespace {

namespace fs = std::filesystem;

const std::string kGene = std::string(VELMORA_TESTDATA_DIR) + "/gene/Gene_light.pmx";
constexpr unsigned kGeneratedBone = 0x08000000u | 0x80000000u;

std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Utf8(const std::u16string& text)
{
    const StringA narrow = ToUtf8(text.data(), static_cast<u32>(text.size()));
    return std::string(narrow.CStr(), narrow.Length());
}

// The text of each child element of every `element` of the XML, in order.
std::vector<std::map<std::string, std::string>> Elements(const std::string& xml, const std::string& element,
                                                         const std::vector<std::string>& children)
{
    std::vector<std::map<std::string, std::string>> out;
    const std::string open = "<" + element + ">", close = "</" + element + ">";
    for (std::size_t at = xml.find(open); at != std::string::npos; at = xml.find(open, at + 1)) {
        const std::string body = xml.substr(at, xml.find(close, at) - at);
        std::map<std::string, std::string>& fields = out.emplace_back();
        for (const std::string& child : children) {
            const std::size_t start = body.find("<" + child + ">");
            if (start == std::string::npos)
                continue;
            const std::size_t from = start + child.size() + 2;
            fields[child] = body.substr(from, body.find("</" + child + ">", from) - from);
        }
    }
    return out;
}

// The names of the FBX objects of one kind and subtype ("" for any).
std::vector<std::string> ObjectNames(const FbxDocument& doc, const std::string& kind, const std::string& subtype)
{
    std::vector<std::string> names;
    for (const FbxDocNode* object : doc.FindAll("Objects/" + kind))
        if (subtype.empty() || object->String(2).value_or("") == subtype)
            names.push_back(SplitObjectName(object->String(1).value_or("")).name);
    return names;
}

bool IsPrintableAscii(const std::string& text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

class GeneReadings : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!fs::exists(kGene))
            GTEST_SKIP() << "no test data at " << kGene;
        std::string pattern = (fs::temp_directory_path() / "velmora-readings-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }
    void TearDown() override
    {
        std::error_code ignored;
        if (!folder.empty())
            fs::remove_all(folder, ignored);
    }

    fs::path folder;
};

TEST_F(GeneReadings, SidesReadAlikeAndSymbolMorphsStayApart)
{
    // Five mouth morphs take the names; Gene's own あ and ∧ keep theirs.
    std::ifstream in(kGene, std::ios::binary);
    const std::vector<unsigned char> gene((std::istreambuf_iterator<char>(in)), {});
    const std::map<std::u16string, std::u16string> renames = {
        {u"い", u"ア"}, {u"う", u"ｱ"}, {u"え", u"▲"}, {u"お", u"□"}, {u"ワ", u"ω"}};
    const std::vector<unsigned char> model = RenamePmxMorphs(gene, renames);
    ASSERT_FALSE(model.empty());
    ASSERT_NE(model, gene);
    std::ofstream(folder / "Gene.pmx", std::ios::binary)
        .write(reinterpret_cast<const char*>(model.data()), static_cast<std::streamsize>(model.size()));
    std::ofstream(folder / "conf.xml")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<VELMORAConfig>\n  <globalSettings>"
           "<morphRenameFlag>1</morphRenameFlag><splitMeshFlag>0</splitMeshFlag></globalSettings>\n"
           "</VELMORAConfig>\n";

    // The executable of the build, with the library built beside it.
    const std::string command = std::string("'") + VELMORA_EXECUTABLE + "' '" + (folder / "Gene.pmx").string() +
                                "' -o '" + (folder / "out.pmx").string() + "' -conf '" +
                                (folder / "conf.xml").string() + "' > '" + (folder / "log.txt").string() + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << ReadText(folder / "log.txt");
    ASSERT_NE(ReadText(folder / "log.txt").find("LoadLibraryW(mecab.dll) Succeeded."), std::string::npos);

    const std::string xml = ReadText(folder / "out.xml");
    FbxDocument fbx;
    ASSERT_EQ(ReadFbxFile((folder / "out.fbx").string(), fbx), "");

    // Both sides of every bone pair: the same name but for hidari and migi.
    std::map<std::string, std::string> bones; // model name -> node name
    for (const auto& bone : Elements(xml, "Bone", {"nameJp", "skeletonName", "additionalFlags"}))
        if ((std::stoul(bone.at("additionalFlags")) & kGeneratedBone) == 0)
            bones[bone.at("nameJp")] = bone.at("skeletonName");
    const std::set<std::string> nodes = [&] {
        const std::vector<std::string> names = ObjectNames(fbx, "Model", "");
        return std::set<std::string>(names.begin(), names.end());
    }();
    const std::string left = Utf8(u"左"), right = Utf8(u"右");
    std::size_t pairs = 0;
    for (const auto& [name, node] : bones) {
        EXPECT_TRUE(nodes.count(node)) << node << " is no node of the FBX";
        if (name.compare(0, left.size(), left) != 0 || !bones.count(right + name.substr(left.size())))
            continue;
        ++pairs;
        // The node name without its number and the "!" of an unweighted bone.
        const auto exported = [](const std::string& node) {
            const std::size_t dot = node.find('.');
            std::string name = node.substr(dot + 1);
            return name[0] == '!' ? name.substr(1) : name;
        };
        std::string expected = exported(node);
        const std::size_t side = expected.find("hidari");
        ASSERT_NE(side, std::string::npos) << node;
        expected.replace(side, 6, "migi");
        EXPECT_EQ(exported(bones.at(right + name.substr(left.size()))), expected) << node;
    }
    EXPECT_GE(pairs, 40u);

    // The seven morphs: seven blend shapes of their own, in the XML and the
    // FBX; the symbols by our readings, not '_'.
    const std::map<std::string, std::string> symbolShapes = {
        {Utf8(u"▲"), "Kurosankaku"}, {Utf8(u"∧"), "Yama"}, {Utf8(u"ω"), "Omega"}, {Utf8(u"□"), "Shikaku"}};
    const std::set<std::string> kana = {Utf8(u"あ"), Utf8(u"ア"), Utf8(u"ｱ")};
    std::vector<std::string> xmlShapes;
    std::set<std::string> seven;
    for (const auto& morph : Elements(xml, "Morph", {"nameJp", "blendShapeName", "morphType"})) {
        if (morph.at("morphType") == "Vertex")
            xmlShapes.push_back(morph.at("blendShapeName"));
        const std::string& name = morph.at("nameJp");
        if (!symbolShapes.count(name) && !kana.count(name))
            continue;
        EXPECT_EQ(morph.at("morphType"), "Vertex") << name;
        const std::string& shape = morph.at("blendShapeName");
        EXPECT_TRUE(IsPrintableAscii(shape)) << shape;
        if (symbolShapes.count(name))
            EXPECT_EQ(shape, symbolShapes.at(name));
        else
            EXPECT_EQ(shape[0], 'A') << shape;
        EXPECT_TRUE(seven.insert(shape).second) << name << ": " << shape << " twice";
    }
    EXPECT_EQ(seven.size(), 7u);

    // One mesh: its channels are the XML's blend shapes, each once.
    std::vector<std::string> channels = ObjectNames(fbx, "Deformer", "BlendShapeChannel");
    std::sort(channels.begin(), channels.end());
    std::sort(xmlShapes.begin(), xmlShapes.end());
    EXPECT_EQ(channels, xmlShapes);
    const auto twice = std::adjacent_find(channels.begin(), channels.end());
    EXPECT_TRUE(twice == channels.end()) << "two blend shapes named " << *twice;
    for (const std::string& shape : seven)
        EXPECT_TRUE(std::binary_search(channels.begin(), channels.end(), shape)) << shape;

    // The materials too.
    std::vector<std::string> materials = ObjectNames(fbx, "Material", "");
    std::vector<std::string> xmlMaterials;
    for (const auto& material : Elements(xml, "Material", {"materialName"}))
        if (material.count("materialName"))
            xmlMaterials.push_back(material.at("materialName"));
    std::sort(materials.begin(), materials.end());
    std::sort(xmlMaterials.begin(), xmlMaterials.end());
    EXPECT_EQ(materials, xmlMaterials);
    EXPECT_EQ(materials.size(), 13u);
}

} // namespace
} // namespace VELMORA
