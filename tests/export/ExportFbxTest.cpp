/*
 * Exports small models with ExportFbx() into a scratch folder and checks the file that results, or
 * its absence. The parameterised fixture runs its test once per format string, builds a model by
 * hand and reads the written FBX back through SceneDocument and the raw node tree. ExportFbx()
 * works with one process-wide manager, so a test that expects a file creates it first and destroys
 * it at the end. The last test passes its own bake function instead, to see how the bake's outcome
 * reaches the result and the disk.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "SaveTestSupport.h"
#include "SceneDocument.h"
#include "SceneTestModel.h"
#include "export/ExportFbx.h"
#include "export/FbxSave.h"
#include "model/records/MMDModel.h"
#include "model/physics/PhysicsWorld.h"
#include "motion/VMDMotion.h"
#include "support/FbxReader.h"
#include "support/ImportModelAt.h"
#include "support/PmxBuilder.h"
#include "support/VmdBuilder.h"

namespace VELMORA {
namespace {

// ExportFbx with the run's manager, into a scratch folder, read back with
// the strict reader.
class ExportFbxFile : public ::testing::TestWithParam<const char16_t*> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(out.Ok());
        ASSERT_TRUE(CreateFbxManager());
        config.globalSettings.Validate();
        config.bulletPhysics.Validate();
        // These three are set after Validate(), so the export sees the test's values whatever
        // Validate() has settled.
        config.globalSettings.createSkeletonFlag = 0;
        config.globalSettings.vertexScale = 1.0;
        config.globalSettings.exportFBXFormat = StringW(GetParam());

        // Four vertices and two triangles, with one triangle in each of the two materials.
        model = MakeSceneModel(4, {{0, 1, 2}, {2, 1, 3}}, {1, 1});
        model->uvs[1] = TexCoord{0.25f, 0.1f};
        AddVertexMorph(*model, "Smile", {3}, {btVector3(0, 1, 0)});
        auto texture = std::make_shared<MMDTexture>();
        texture->fileName = StringW(u"tex\\skin.png");
        model->textureStore->entries.PushBack(texture);
        model->materials[1]->texture = texture;
    }
    // Also runs when an ASSERT in SetUp() fails before a manager exists; DestroyFbxManager()
    // accepts that.
    void TearDown() override { DestroyFbxManager(); }

    ScratchFolder out;
    XMLConfig config;
    MotionList motions;
    std::shared_ptr<MMDModel> model;
};

TEST_P(ExportFbxFile, WritesTheSceneBesideTheOutputPathWithFbxExtension)
{
    // Only the file name's extension is replaced, never a dot in a folder.
    std::filesystem::create_directory(out.Path("out.old"));
    // This name has no extension, so cutting at the last dot of the whole path would give
    // "out.fbx" instead.
    config.outputPath = W(out.Path("out.old/model"));
    ASSERT_TRUE(ExportFbx(model, motions, config).saved);
    EXPECT_TRUE(std::filesystem::exists(out.Path("out.old/model.fbx")));

    config.outputPath = W(out.Path("char.pmx"));
    config.globalSettings.enableFBXTexture = 1;
    ASSERT_TRUE(ExportFbx(model, motions, config).saved);
    FbxDocument doc;
    ASSERT_EQ(ReadFbxFile(out.Path("char.fbx"), doc), "");
    EXPECT_EQ(doc.binary, std::u16string(GetParam()) == u"binary");

    const SceneDocument scene(doc);
    ASSERT_EQ(scene.meshes.size(), 1u);
    EXPECT_EQ(scene.meshes[0].polygons, 2u);
    EXPECT_EQ(scene.meshes[0].shapes, (std::vector<std::string>{"Smile"}));

    const FbxDocNode* geometry = doc.Find("Objects/Geometry");
    ASSERT_NE(geometry, nullptr);
    // Four vertices with two numbers each, so vertex 1 is at 2 and 3. U stays 0.25 and V is
    // flipped: 1 - 0.1 = 0.9, with a tolerance because 0.1f is not exact.
    const std::vector<f64> uv = geometry->Find("LayerElementUV/UV")->Numbers(0).value();
    ASSERT_EQ(uv.size(), 8u);
    EXPECT_EQ(uv[2], 0.25);
    EXPECT_NEAR(uv[3], 0.9, 1e-7);
    EXPECT_EQ(geometry->Find("LayerElementMaterial/Materials")->Ints(0).value(), (std::vector<i64>{0, 1}));

    // The second material carries the texture on its diffuse colour, named
    // by its absolute path.
    ASSERT_EQ(scene.materialTextures.size(), 1u);
    // Just one material has a texture, so the first map entry must be the second material's.
    const std::string file = scene.materialTextures.begin()->second.at("DiffuseColor");
    EXPECT_EQ(file.front(), '/');
    EXPECT_EQ(SceneDocument::Tail(file, 2), "tex/skin.png");
}

// Named by position, because an empty format string cannot serve as a test name.
INSTANTIATE_TEST_SUITE_P(Formats, ExportFbxFile, ::testing::Values(u"", u"binary"),
                         [](const auto& info) { return info.index == 0 ? "Ascii" : "Binary"; });

// Relies on the other tests having destroyed their manager, since it belongs to the process.
TEST(ExportFbx, FailsWithoutTheRunsManager)
{
    XMLConfig config;
    config.globalSettings.Validate();
    const MotionList motions;
    EXPECT_FALSE(ExportFbx(MakeSceneModel(3, {{0, 1, 2}}, {1}), motions, config).saved);
}

// What the bake reports decides what is written: a motion that failed, like
// one refused as too long, leaves no file at all (and the result says which
// it was).
TEST(ExportFbx, AFailedOrRefusedMotionWritesNothing)
{
    ScratchFolder out;
    ASSERT_TRUE(out.Ok());
    ASSERT_TRUE(PmxBuilder::Small().WriteFile(out.Path("m.pmx")));
    ASSERT_TRUE(VmdBuilder().WriteFile(out.Path("a.vmd")));
    XMLConfig config;
    config.globalSettings.Validate();
    config.bulletPhysics.Validate();
    config.globalSettings.createSkeletonFlag = 1;
    auto world = std::make_shared<PhysicsWorld>();
    world->Create(config);
    auto model = std::make_shared<MMDModel>();
    ASSERT_TRUE(ImportModelAt(*model, config, W(out.Path("m.pmx")), 1, world));
    MotionList motions;
    motions.PushBack(std::make_shared<VMDMotion>());
    ASSERT_TRUE(motions[0]->Load(W(out.Path("a.vmd"))));

    // `baked` is what the bake returns and `refused` the flag it sets on the builder: "failed"
    // returns false with the flag clear, "refused" returns false with it set.
    struct Case {
        const char* name;
        bool baked;
        bool refused;
    } const cases[] = {{"baked", true, false}, {"failed", false, false}, {"refused", false, true}};
    ASSERT_TRUE(CreateFbxManager());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has a name of its own, so the file "baked" leaves cannot be taken for another
        // case's output.
        config.outputPath = W(out.Path(c.name));
        bool called = false;
        const AnimationBakeFunction bake = [&](FbxSceneBuilder& builder, FbxNode*) {
            called = true;
            builder.animationsRefused = c.refused;
            return c.baked;
        };
        const FbxExportResult result = ExportFbx(model, motions, config, bake);
        // Without this, a missing file could also come from an export that stopped before the
        // bake.
        EXPECT_TRUE(called);
        EXPECT_EQ(result.saved, c.baked);
        EXPECT_EQ(result.motionsBaked, c.baked);
        EXPECT_EQ(std::filesystem::exists(out.Path(std::string(c.name) + ".fbx")), c.baked);
    }
    DestroyFbxManager();
    motions.Release();
    model->Clear();
}

} // namespace
} // namespace VELMORA
