/*
 * Converts real models with a small configuration per case, reads the written FBX file back and
 * checks its polygons, shapes, materials and textures against known counts. The fixture owns the
 * scratch folder, the log capture and the FBX manager that a conversion needs. Each test calls
 * Convert first and goes on only if that succeeded, because the parsed document is filled there. A
 * second suite runs one of the cases again for its sphere maps and the logged warning.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "SaveTestSupport.h"
#include "SceneDocument.h"
#include "ScenePipeline.h"
#include "export/FbxSave.h"
#include "support/FbxReader.h"
#include "support/LogCapture.h"

namespace VELMORA {
namespace {

const std::string kTestData = VELMORA_TESTDATA_DIR;

// One real model converted with a configuration of its own.
struct ModelCase {
    // Used as the test name suffix, so it has to be unique and hold only characters GoogleTest
    // accepts in names.
    const char* label;
    const char* model; // under the test data folder
    const char* settings; // globalSettings children
    const char* lists;    // other children of the root element
    bool binary;
    bool split;
    size_t polygons;
    size_t shapes;
    size_t materials;
};

// GoogleTest prints a parameter through this operator; without it a failure would show the raw
// bytes of the struct.
std::ostream& operator<<(std::ostream& out, const ModelCase& c)
{
    return out << c.label;
}

const char* const kSplitByBones = R"(<splitMeshBoneList>
    <SplitMeshBone><name>頭;首</name><extend>0</extend></SplitMeshBone>
    <SplitMeshBone><name>*クローク*</name><extend>1</extend></SplitMeshBone>
  </splitMeshBoneList>)";

// The three Gene rows expect equal totals, so splitting may neither lose nor repeat a polygon, and
// the two source formats have to agree.
const ModelCase kCases[] = {
    {"GenePmxOneMeshAscii", "gene/Gene_light.pmx", "<splitMeshFlag>0</splitMeshFlag>", "", false, false, 47106, 177,
     13},
    {"GenePmxSplitByBonesAndMorphsBinary", "gene/Gene_light.pmx",
     "<splitMeshFlag>1</splitMeshFlag><splitMeshVertexMorphFlag>1</splitMeshVertexMorphFlag>"
     "<exportFBXFormat>binary</exportFBXFormat>",
     kSplitByBones, true, true, 47106, 177, 13},
    {"GenePmdOneMeshBinary", "gene/Gene_light.pmd",
     "<splitMeshFlag>0</splitMeshFlag><exportFBXFormat>binary</exportFBXFormat>", "", true, false, 47106, 177, 13},
    {"GlassesPmx", "glasses/glasses.pmx", "<splitMeshFlag>0</splitMeshFlag>", "", false, false, 5136, 17, 7},
};

class SceneExportFiles : public ::testing::TestWithParam<ModelCase> {
protected:
    void SetUp() override
    {
        if (!std::filesystem::exists(kTestData + "/" + GetParam().model))
            GTEST_SKIP() << "no test data at " << kTestData;
        ASSERT_TRUE(out.Ok());
        ASSERT_TRUE(CreateFbxManager());
    }
    // GoogleTest runs this even when SetUp skipped or failed, so it can be reached before a
    // manager was created.
    void TearDown() override { DestroyFbxManager(); }

    // Converts the case's model into the scratch folder and reads it back.
    void Convert()
    {
        const ModelCase& c = GetParam();
        const std::string conf = out.Path("extra.xml");
        // The stream is a temporary that closes at the end of this statement, so the whole
        // configuration is on disk before the conversion reads it.
        std::ofstream(conf) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<VELMORAConfig>\n"
                            << "  <globalSettings><enableFBXTexture>1</enableFBXTexture>" << c.settings
                            << "</globalSettings>\n  " << c.lists << "\n</VELMORAConfig>\n";
        fbxPath = out.Path("model.fbx");
        // The output argument ends in .pmx while the result is read from model.fbx, so the case
        // also relies on the run changing the extension.
        ASSERT_TRUE(ConvertModelToFbx({out.Path("velmora"), kTestData + "/" + c.model, "-o",
                                       out.Path("model.pmx"), "-conf", conf}));
        const std::string error = ReadFbxFile(fbxPath, doc);
        ASSERT_EQ(error, "");
    }

    ScratchFolder out;
    LogCapture log;
    std::string fbxPath;
    FbxDocument doc;
};

TEST_P(SceneExportFiles, TheFileHoldsEveryFaceShapeAndTexturedMaterial)
{
    const ModelCase& c = GetParam();
    // A failed ASSERT inside Convert leaves only Convert, so the caller has to check for it before
    // it uses doc.
    Convert();
    if (HasFatalFailure())
        return;
    EXPECT_EQ(doc.binary, c.binary);
    const SceneDocument scene(doc);

    EXPECT_EQ(scene.Polygons(), c.polygons);
    EXPECT_EQ(scene.ShapeNames().size(), c.shapes);
    if (c.split)
        EXPECT_GT(scene.meshes.size(), 1u);
    else
        ASSERT_EQ(scene.meshes.size(), 1u);
    for (const SceneDocument::Mesh& mesh : scene.meshes) {
        SCOPED_TRACE(mesh.name);
        // The count is cast to signed because a mesh without shapes keeps -1, which an unsigned
        // comparison would turn into a huge number.
        EXPECT_LT(mesh.maxShapeIndex, static_cast<i64>(mesh.controlPoints));
    }

    // Names are collected in a set, so material objects that share a name count once towards the
    // expected number.
    std::set<std::string> names;
    for (const auto& [id, name] : scene.materials) {
        names.insert(name);
        const auto found = scene.materialTextures.find(id);
        ASSERT_NE(found, scene.materialTextures.end()) << name;
        EXPECT_FALSE(found->second.at("DiffuseColor").empty()) << name;
    }
    EXPECT_EQ(names.size(), c.materials);
}

INSTANTIATE_TEST_SUITE_P(RealModels, SceneExportFiles, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.label); });

// A suite of its own keeps the test below off the Gene cases; the base fixture's tests are not
// repeated for it.
class SceneExportGlasses : public SceneExportFiles {};

TEST_P(SceneExportGlasses, SphereMapsAreReflectionsAndTheMissingOneIsLogged)
{
    Convert();
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(log.Contains("MMDTexture: Warning: Texture file not found. metal.sph"));
    const SceneDocument scene(doc);
    // A multiset keeps repeats: the seven entries expected below stand for one sphere map on each
    // of the seven materials. metal.sph is among them although the log reports it as not found.
    std::multiset<std::string> reflections;
    for (const auto& [id, slots] : scene.materialTextures) {
        EXPECT_EQ(SceneDocument::Tail(slots.at("DiffuseColor"), 2), "glasses/mfgl1.png");
        reflections.insert(SceneDocument::Tail(slots.at("ReflectionColor")));
    }
    EXPECT_EQ(reflections, (std::multiset<std::string>{"es3.sph", "es3.sph", "es5.sph", "metal.sph", "metal.sph",
                                                       "metal.sph", "metal.sph"}));
}

// The case is picked by position, so GlassesPmx has to stay at index 3 of kCases.
INSTANTIATE_TEST_SUITE_P(RealModels, SceneExportGlasses, ::testing::Values(kCases[3]),
                         [](const auto& info) { return std::string(info.param.label); });

} // namespace
} // namespace VELMORA
