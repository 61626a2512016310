#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "SaveTestSupport.h"
#include "SceneDocument.h"
#include "ScenePipeline.h"
#include "export/ChunkTableWriter.h"
#include "export/FbxSave.h"
#include "export/WriteModelBytes.h"
#include "export/WriteModelXml.h"
#include "support/ChunkView.h"
#include "support/FbxReader.h"
#include "support/LogCapture.h"
#include "support/PmxBuilder.h"

namespace VELMORA {
namespace {

// The small model with vertex morphs whose names meet: "smile" reads
// "Smile" once morphRenameFlag upper-cases its first letter, "眉" is there
// twice, and "Smile_2" is a name of the model's own. Split so that the SDEF
// triangle is a mesh apart, the first "眉" (on the other triangle only) is a
// shape of the other mesh: the two "眉" meet in the model, not in a mesh.
PmxBuilder AlikeModel()
{
    PmxBuilder b = PmxBuilder::Small();
    const auto morph = [](const char16_t* name, std::vector<i32> vertices) {
        PmxBuilder::Morph m{name, u"", 4, 1, {}};
        for (const i32 v : vertices)
            m.elements.push_back(PmxBuilder::MorphElement{v, 0, {0, 0.1f, 0}});
        return m;
    };
    b.morphs = {morph(u"smile", {0, 3}), morph(u"Smile", {3}), morph(u"眉", {0}), morph(u"Smile_2", {0, 3}),
                morph(u"眉", {3})};
    b.frames.clear();
    return b;
}

using Names = std::vector<std::string>;

struct AlikeCase {
    const char* label;
    const char* settings;
    Names shapes;                              // blend-shape names, in morph order
    std::vector<std::set<std::string>> meshes; // the shapes of each mesh
    size_t warnings;                           // names found taken
};

std::ostream& operator<<(std::ostream& out, const AlikeCase& c)
{
    return out << c.label;
}

#define SPLIT "<splitMeshVertexMorphFlag>0</splitMeshVertexMorphFlag><splitMeshXDEFFlag>1</splitMeshXDEFFlag>"
#define BROW "\xe7\x9c\x89"

const AlikeCase kCases[] = {
    {"AsWritten", "<morphRenameFlag>0</morphRenameFlag>" SPLIT, {"smile", "Smile", BROW, "Smile_2", BROW "_2"},
     {{BROW}, {"smile", "Smile", "Smile_2", BROW "_2"}}, 1},
    {"Renamed", "<morphRenameFlag>1</morphRenameFlag>" SPLIT, {"Smile", "Smile_3", BROW, "Smile_2", BROW "_2"},
     {{BROW}, {"Smile", "Smile_3", "Smile_2", BROW "_2"}}, 2},
    {"RenamedOneMesh", "<morphRenameFlag>1</morphRenameFlag><splitMeshFlag>0</splitMeshFlag>",
     {"Smile", "Smile_3", BROW, "Smile_2", BROW "_2"}, {{"Smile", "Smile_3", BROW, "Smile_2", BROW "_2"}}, 2},
};

class AlikeMorphNamesExport : public testing::TestWithParam<AlikeCase> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(out.Ok());
        ASSERT_TRUE(CreateFbxManager());
    }
    void TearDown() override { DestroyFbxManager(); }

    ScratchFolder out;
};

std::vector<std::string> Elements(const std::string& xml, const std::string& tag)
{
    std::vector<std::string> values;
    const std::regex element("<" + tag + ">([^<]*)</" + tag + ">");
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), element); it != std::sregex_iterator(); ++it)
        values.push_back((*it)[1]);
    return values;
}

TEST_P(AlikeMorphNamesExport, EveryMeshHasDistinctShapesNamedAsTheDescriptionAndSideFileNameThem)
{
    const AlikeCase& c = GetParam();
    const std::string model = out.Path("alike.pmx");
    ASSERT_TRUE(AlikeModel().WriteFile(model));
    const std::string conf = out.Path("extra.xml");
    std::ofstream(conf) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<VELMORAConfig><globalSettings>" << c.settings
                        << "</globalSettings></VELMORAConfig>\n";

    std::string xml;
    std::vector<std::string> sideNames;
    LogCapture log;
    ASSERT_TRUE(ConvertModelToFbx({out.Path("velmora"), model, "-o", out.Path("alike"), "-conf", conf}, {},
                                  [&](const MMDModel& m, const XMLConfig& config) {
                                      const StringA text = BuildModelXml(m, config);
                                      xml.assign(text.CStr(), text.Length());
                                      ChunkTableWriter writer;
                                      FillModelBytes(writer, m, config);
                                      const ChunkView morphs(writer, "MRPH");
                                      for (u32 r = 0; morphs.Found() && r < morphs.Records(); ++r)
                                          sideNames.push_back(morphs.String(r, 6));
                                  }));
    FbxDocument doc;
    ASSERT_EQ(ReadFbxFile(out.Path("alike.fbx"), doc), "");
    const SceneDocument scene(doc);

    // No mesh holds two shapes of one name.
    ASSERT_EQ(scene.meshes.size(), c.meshes.size());
    for (size_t i = 0; i < scene.meshes.size(); ++i) {
        const Names& shapes = scene.meshes[i].shapes;
        SCOPED_TRACE(scene.meshes[i].name);
        EXPECT_EQ(std::set<std::string>(shapes.begin(), shapes.end()).size(), shapes.size());
        EXPECT_EQ(std::set<std::string>(shapes.begin(), shapes.end()), c.meshes[i]);
    }

    // The description and the side file name each morph as the FBX does.
    EXPECT_EQ(Elements(xml, "blendShapeName"), c.shapes);
    EXPECT_EQ(sideNames, c.shapes);
    size_t warnings = 0;
    for (const std::string& line : log.lines)
        warnings += line.rfind("[Warning] Blend shape name ", 0) == 0 ? 1 : 0;
    EXPECT_EQ(warnings, c.warnings);
}

INSTANTIATE_TEST_SUITE_P(Cases, AlikeMorphNamesExport, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.label); });

} // namespace
} // namespace VELMORA
