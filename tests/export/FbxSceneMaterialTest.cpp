/*
 * Builds scenes in memory and looks at the materials and textures that come out, without writing
 * an FBX. Model materials become Phong surfaces on the mesh's node, and entries of the texture
 * store become file textures, connected to a material's Diffuse or Reflection property where the
 * model refers to them. A split model makes the materials anew for each mesh, and the polygons
 * index into their own node's list. The tests also cover how texture paths are formed, how alpha
 * is expressed, and what a triangle without a usable material receives.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "SaveTestSupport.h"
#include "SceneTestModel.h"

namespace VELMORA {
namespace {

using FbxSceneMaterial = SceneBuildFixture;

// Puts the texture into the store only. The caller connects it to a material, or sets its folder,
// through the returned pointer.
std::shared_ptr<MMDTexture> AddTexture(MMDModel& model, const char16_t* name, u8 sphere, u8 sphereAdd)
{
    auto texture = std::make_shared<MMDTexture>();
    texture->fileName = StringW(name);
    texture->isSphere = sphere;
    texture->isSphereAdd = sphereAdd;
    model.textureStore->entries.PushBack(texture);
    return texture;
}

// Copies the colour into an array, which the tests can compare as a whole.
std::array<double, 3> Triple(const FbxPropertyT<FbxDouble3>& property)
{
    const FbxDouble3 v = property.Get();
    return {v[0], v[1], v[2]};
}

// Two materials: M0 with a colour texture and an additive sphere map, M1
// with a multiplying sphere map only; a toon entry nobody connects.
class FbxSceneTextured : public SceneBuildFixture {
protected:
    void SetUp() override
    {
        // The base goes first, so that its setup cannot undo the texture switch set next.
        SceneBuildFixture::SetUp();
        config.globalSettings.enableFBXTexture = 1;
        model = MakeSceneModel(4, {{0, 1, 2}, {1, 2, 3}}, {1, 1});
        body = AddTexture(*model, u"tex\\body.png", 0, 0);
        shine = AddTexture(*model, u"shine.spa", 1, 1);
        matte = AddTexture(*model, u"matte.sph", 1, 0);
        AddTexture(*model, u"toon01.bmp", 0, 0);
        // A material refers to the same object that the store holds; the build has to connect the
        // texture made for that entry.
        model->materials[0]->texture = body;
        model->materials[0]->sphereTexture = shine;
        model->materials[1]->sphereTexture = matte;
    }

    std::shared_ptr<MMDModel> model;
    std::shared_ptr<MMDTexture> body, shine, matte;
};

TEST_F(FbxSceneMaterial, EveryMaterialIsAPhongWithTheElevenProperties)
{
    auto model = MakeSceneModel(3, {{0, 1, 2}}, {1});
    MMDMaterial& m = *model->materials[0];
    // The fourth number is the alpha. It does not go into the diffuse colour but gives the
    // transparency factor 1 - 0.25 = 0.75.
    const f32 diffuse[4] = {0.5f, 0.25f, 0.125f, 0.25f};
    std::copy(diffuse, diffuse + 4, m.diffuse);
    m.ambient[0] = 0.1f, m.ambient[1] = 0.2f, m.ambient[2] = 0.3f;
    m.specular[0] = 0.7f, m.specular[1] = 0.8f, m.specular[2] = 0.9f;
    m.shiness = 12.5f;
    Build(model);

    FbxSurfacePhong* phong = Named<FbxSurfacePhong>("M0");
    ASSERT_NE(phong, nullptr);
    EXPECT_EQ(Triple(phong->Emissive), (std::array<double, 3>{0, 0, 0}));
    // Black could also be an untouched default, so this checks that the value was really set.
    EXPECT_TRUE(phong->Emissive.Modified());
    EXPECT_EQ(phong->EmissiveFactor.Get(), 0.0);
    // The expected numbers are float literals widened to double, because 0.1f and 0.1 differ. The
    // diffuse values are exact in both types and need no suffix.
    EXPECT_EQ(Triple(phong->Ambient), (std::array<double, 3>{0.1f, 0.2f, 0.3f}));
    EXPECT_EQ(phong->AmbientFactor.Get(), 1.0);
    EXPECT_EQ(Triple(phong->Diffuse), (std::array<double, 3>{0.5, 0.25, 0.125}));
    EXPECT_EQ(phong->DiffuseFactor.Get(), 1.0);
    EXPECT_EQ(phong->TransparencyFactor.Get(), 0.75);
    EXPECT_EQ(phong->ShadingModel.Get(), "Phong");
    EXPECT_EQ(phong->Shininess.Get(), 12.5);
    EXPECT_EQ(Triple(phong->Specular), (std::array<double, 3>{0.7f, 0.8f, 0.9f}));
    EXPECT_EQ(phong->SpecularFactor.Get(), 1.0);

    FbxNode* node = Named<FbxNode>("U_Char");
    ASSERT_EQ(node->GetMaterialCount(), 1);
    // The node holds this very object, not a copy with the same name.
    EXPECT_EQ(node->GetMaterial(0), phong);
}

TEST_F(FbxSceneTextured, EveryStoreEntryBecomesAFileTexture)
{
    Build(model);
    const std::vector<FbxFileTexture*> textures = All<FbxFileTexture>();
    ASSERT_EQ(textures.size(), 4u);
    struct Case {
        const char* name;
        const char* file;
        FbxTexture::ETextureUse use;
        FbxTexture::EMappingType mapping;
        bool additive; // only an additive sphere map sets the blend mode
    };
    // In store order. The texture's name is the file name without its extension, with folder and
    // backslash kept; the paths have slashes instead.
    const Case cases[] = {
        {"tex\\body", "tex\\body.png", FbxTexture::eStandard, FbxTexture::eUV, false},
        {"shine", "shine.spa", FbxTexture::eSphereReflectionMap, FbxTexture::eSpherical, true},
        {"matte", "matte.sph", FbxTexture::eSphereReflectionMap, FbxTexture::eSpherical, false},
        {"toon01", "toon01.bmp", FbxTexture::eStandard, FbxTexture::eUV, false},
    };
    // The model's folder and the FBX's are both the working directory here.
    const std::filesystem::path here = std::filesystem::current_path();
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(cases[i].name);
        FbxFileTexture* t = textures[i];
        std::string file = cases[i].file;
        // The expected path gets slashes too: "tex\\body.png" is looked for as "tex/body.png".
        std::replace(file.begin(), file.end(), '\\', '/');
        EXPECT_STREQ(t->GetName(), cases[i].name);
        EXPECT_EQ(t->GetFileName(), (here / file).generic_string());
        EXPECT_EQ(t->GetRelativeFileName(), file);
        EXPECT_EQ(t->GetTextureUse(), cases[i].use);
        EXPECT_EQ(t->GetMappingType(), cases[i].mapping);
        // Modified() is what tells the two sphere maps apart: "matte" has the same use and mapping
        // as "shine", but its blend mode is left alone.
        EXPECT_EQ(t->CurrentTextureBlendMode.Modified(), cases[i].additive);
        if (cases[i].additive) {
            EXPECT_EQ(t->GetBlendMode(), FbxTexture::eAdditive);
        }
        EXPECT_EQ(t->GetMaterialUse(), FbxFileTexture::eModelMaterial);
        EXPECT_FALSE(t->GetSwapUV());
        EXPECT_EQ(t->GetScaleU(), 1.0);
        EXPECT_EQ(t->GetTranslationU(), 0.0);
    }
}

TEST_F(FbxSceneTextured, ColourAndSphereTexturesAreConnectedButNotTheToon)
{
    Build(model);
    FbxSurfacePhong* m0 = Named<FbxSurfacePhong>("M0");
    FbxSurfacePhong* m1 = Named<FbxSurfacePhong>("M1");
    // A texture is connected as the source object of the material property it feeds: colour to
    // Diffuse, sphere map to Reflection.
    ASSERT_EQ(m0->Diffuse.GetSrcObjectCount(), 1);
    EXPECT_STREQ(m0->Diffuse.GetSrcObject()->GetName(), "tex\\body");
    ASSERT_EQ(m0->Reflection.GetSrcObjectCount(), 1);
    EXPECT_STREQ(m0->Reflection.GetSrcObject()->GetName(), "shine");
    // M1 has a sphere map only, so its Diffuse stays unconnected.
    EXPECT_EQ(m1->Diffuse.GetSrcObjectCount(), 0);
    ASSERT_EQ(m1->Reflection.GetSrcObjectCount(), 1);
    EXPECT_STREQ(m1->Reflection.GetSrcObject()->GetName(), "matte");
}

TEST_F(FbxSceneTextured, WithoutTexturesTheMaterialsStillComeButBare)
{
    // Overrides the fixture's setting. It has to come before Build(), which reads it.
    config.globalSettings.enableFBXTexture = 0;
    Build(model);
    EXPECT_TRUE(All<FbxFileTexture>().empty());
    ASSERT_EQ(All<FbxSurfacePhong>().size(), 2u);
    // The model still refers to its textures here, so the missing connections come from the switch
    // alone.
    for (FbxSurfacePhong* phong : All<FbxSurfacePhong>()) {
        EXPECT_EQ(phong->Diffuse.GetSrcObjectCount(), 0);
        EXPECT_EQ(phong->Reflection.GetSrcObjectCount(), 0);
    }
}

TEST_F(FbxSceneMaterial, SplitMeshesListTheirOwnMaterialsInModelOrder)
{
    // M1 is used by both meshes and made once for each; the group without
    // vertices still makes its material, attached to no node.
    auto model = MakeSceneModel(5, {{0, 1, 2}, {1, 2, 3}, {2, 3, 4}}, {1, 1, 1});
    // Group 0 takes triangles 0 and 1 with M0 and M1, group 1 takes triangle 2 with M1 and M2, and
    // group 2 lists M2 but has neither triangles nor vertices.
    model->meshGroupResults.PushBack(MakeGroup(*model, {0, 1}, {0, 1}, {}, {0, 1, 2, 3}));
    model->meshGroupResults.PushBack(MakeGroup(*model, {1, 2}, {2}, {}, {2, 3, 4}));
    model->meshGroupResults.PushBack(MakeGroup(*model, {2}, {}, {}, {}));
    Build(model);

    const auto names = [](FbxNode* node) {
        std::vector<std::string> out;
        for (int i = 0; i < node->GetMaterialCount(); ++i)
            out.push_back(node->GetMaterial(i)->GetName());
        return out;
    };
    EXPECT_EQ(names(Named<FbxNode>("U_Char_0")), (std::vector<std::string>{"M0", "M1"}));
    // Triangle 2 uses M2, which is second in this list, so its polygon index below is 1 and not
    // the model's 2.
    EXPECT_EQ(names(Named<FbxNode>("U_Char_1")), (std::vector<std::string>{"M1", "M2"}));
    // 2 + 2 + 1 = 5: M1 and M2 are each made twice, the second M2 for the group without vertices.
    EXPECT_EQ(All<FbxSurfacePhong>().size(), 5u);
    // The polygons' material indices point into those lists.
    EXPECT_EQ(Named<FbxMesh>("U_CharMesh_1")->GetElementMaterial()->GetIndexArray().Items(), (std::vector<int>{1}));
}

TEST_F(FbxSceneTextured, TexturePathsAreAbsoluteAndRelativeToTheFbxFolder)
{
    // model/   model.pmx, tex/body.png      out/deep/   model.fbx
    ScratchFolder root;
    ASSERT_TRUE(root.Ok());
    namespace fs = std::filesystem;
    // The scratch folder may be reached through a symbolic link. The resolved path is needed
    // because the expected paths are compared as text.
    const fs::path base = fs::canonical(root.Root());
    fs::create_directories(base / "model" / "tex");
    fs::create_directories(base / "out" / "deep");
    // The only texture that exists on disk. "shine.spa" does not, and its paths must still be
    // formed the same way.
    std::ofstream(base / "model" / "tex" / "body.png") << "png";
    const StringW folder = FromUtf8((base / "model").string().c_str(), static_cast<u32>((base / "model").string().size()));
    // Covers the four entries made in SetUp(); the ones added below set their folder themselves.
    for (const auto& entry : model->textureStore->entries)
        entry->folder = folder;
    AddTexture(*model, u"..\\secret.png", 0, 0)->folder = folder;
    AddTexture(*model, u"/etc/passwd", 0, 0)->folder = folder;
    // "link/deep" looks like a path inside the model folder, but the link leads to "out", so it
    // resolves to a place outside.
    fs::create_symlink(base / "out", base / "model" / "link");
    AddTexture(*model, u"link/deep", 0, 0)->folder = folder;
    const std::string output = (base / "out" / "deep" / "model.fbx").string();
    config.outputPath = FromUtf8(output.c_str(), static_cast<u32>(output.size()));
    Build(model);

    struct Case {
        const char* name;
        std::string absolute;
        std::string relative;
    };
    // From out/deep two steps up reach the common base, and model/tex/body.png follows from there.
    const Case cases[] = {
        {"tex\\body", (base / "model/tex/body.png").string(), "../../model/tex/body.png"},
        {"shine", (base / "model/shine.spa").string(), "../../model/shine.spa"},
        // Names that leave the model's folder keep only their file name.
        {"..\\secret", "secret.png", "secret.png"},
        {"/etc/passwd", "passwd", "passwd"},
        {"link/deep", "deep", "deep"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The object's name keeps the folders the model gave, such as "/etc/passwd"; only the two
        // paths are cut down.
        FbxFileTexture* texture = Named<FbxFileTexture>(c.name);
        ASSERT_NE(texture, nullptr);
        // For a name that leaves the folder this is the bare file name, so "absolute" holds only
        // for the first two cases.
        EXPECT_EQ(texture->GetFileName(), c.absolute);
        EXPECT_EQ(texture->GetRelativeFileName(), c.relative);
    }
    EXPECT_TRUE(log.Contains("[Warning] Texture name leaves the model folder, written without its folders: /etc/passwd"));
}

TEST_F(FbxSceneMaterial, TransparencyGivesEveryReaderTheAlpha)
{
    // The same triangle three times, one for each material, as only the materials differ.
    auto model = MakeSceneModel(3, {{0, 1, 2}, {0, 1, 2}, {0, 1, 2}}, {1, 1, 1});
    // The two ends and one value between them: fully transparent, nearly transparent and opaque.
    const f32 alphas[] = {0.0f, 0.1f, 1.0f};
    for (u32 m = 0; m < 3; ++m)
        model->materials[m]->diffuse[3] = alphas[m];
    Build(model);

    struct Case {
        const char* name;
        double factor;
        double colour;
    };
    // Factor 1 - alpha; white colour for any transparency, black when
    // opaque, so that 1 - factor x colour is the alpha too.
    const Case cases[] = {{"M0", 1.0, 1.0}, {"M1", 1.0 - static_cast<double>(0.1f), 1.0}, {"M2", 0.0, 0.0}};
    // Alpha 0.1 gives factor 0.9 and white: 1 - 0.9 x 1 = 0.1. Alpha 1 gives factor 0 and black: 1
    // - 0 x 0 = 1. A reader that uses the factor alone comes to the same alpha.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FbxSurfacePhong* phong = Named<FbxSurfacePhong>(c.name);
        ASSERT_NE(phong, nullptr);
        // Compared exactly, which is why M1's value is worked out in double from 0.1f and not
        // written as 0.9.
        EXPECT_EQ(phong->TransparencyFactor.Get(), c.factor);
        EXPECT_EQ(Triple(phong->TransparentColor), (std::array<double, 3>{c.colour, c.colour, c.colour}));
    }
}

TEST_F(FbxSceneMaterial, TrianglesWithoutAMaterialOfTheirMeshGetAFallback)
{
    // Triangle 2 lies beyond every material run; in the split model the
    // group of triangles 1 and 2 also leaves M1 (triangle 1's) out.
    const auto makeModel = [] { return MakeSceneModel(4, {{0, 1, 2}, {1, 2, 3}, {0, 2, 3}}, {1, 1}); };
    // `materials` is the node's list in order, `polygons` the place in that list for each triangle
    // of the mesh, and `logged` whether the mesh's warning is expected.
    struct Case {
        bool split;
        const char* node;
        std::vector<std::string> materials;
        std::vector<int> polygons;
        bool logged;
    };
    // In the second split mesh both triangles get index 1, the fallback: triangle 1's M1 is not
    // listed and triangle 2 has no material. M0 stays at 0 although no triangle uses it. The first
    // split mesh needs no fallback and gets none.
    const Case cases[] = {
        {false, "U_Char", {"M0", "M1", kFallbackMaterialName}, {0, 1, 2}, true},
        {true, "U_Char_0", {"M0"}, {0}, false},
        {true, "U_Char_1", {"M0", kFallbackMaterialName}, {1, 1}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.node);
        // Starts every case with a fresh scene and log, so that objects and warnings of the case
        // before cannot be found again. The framework's own TearDown() closes the last round.
        TearDown();
        SetUp();
        auto model = makeModel();
        if (c.split) {
            // The groups are added to a model made anew for this case, so the two split cases do
            // not pile up their groups.
            model->meshGroupResults.PushBack(MakeGroup(*model, {0}, {0}, {}, {0, 1, 2}));
            model->meshGroupResults.PushBack(MakeGroup(*model, {0}, {1, 2}, {}, {0, 1, 2, 3}));
        }
        Build(model);
        FbxNode* node = Named<FbxNode>(c.node);
        ASSERT_NE(node, nullptr);
        std::vector<std::string> names;
        for (int i = 0; i < node->GetMaterialCount(); ++i)
            names.push_back(node->GetMaterial(i)->GetName());
        EXPECT_EQ(names, c.materials);
        // Checked together with the names: an index means nothing without the list it points into.
        EXPECT_EQ(PolygonMaterials(node->GetMesh()), c.polygons);
        // The warning names the mesh by its ID: "U_Char_" has seven characters, so "U_Char_1"
        // leaves "1", and the unsplit model has "-1".
        const std::string line = std::string("[Warning] Mesh ") + (c.split ? std::string(c.node).substr(7) : "-1") +
                                 ": triangles without a material use \"U_NoMaterial\".";
        EXPECT_EQ(log.Contains(line), c.logged) << line;
    }
}

} // namespace
} // namespace VELMORA
