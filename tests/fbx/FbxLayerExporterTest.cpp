/*
 * Runs scene exports against a real scratch folder and judges them by what is left on disk. A test
 * creates an exporter, calls Initialize with a path and writer number, then Export, then Destroy,
 * and reads the result back through ReadFbx or by listing the folder. The recurring rule is that
 * the target changes only when an export succeeds and that no temporary file outlives its
 * exporter. The last test varies the settings and counts records in the parsed output.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "FbxTestScenes.h"
#include "support/FbxReader.h"

namespace VELMORA {
namespace {

namespace fs = std::filesystem;

class FbxLayerExporter : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager = FbxManager::Create();
        scene = FbxScene::Create(manager, "");
        BuildMeshScene(scene);
    }
    void TearDown() override
    {
        // The failure count is set through a free function, not on the manager, so destroying the
        // manager is no substitute for clearing it. A test that stops early would otherwise leave
        // failures armed for the next one.
        SetFbxExportFailureForTesting(0);
        manager->Destroy();
    }

    std::string Read(const std::string& path)
    {
        std::ifstream file(path, std::ios::binary);
        // Stream-buffer iterators copy the bytes unformatted, whitespace included. A file that
        // cannot be opened yields an empty string, not an error.
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }

    void WriteText(const std::string& path, const std::string& text)
    {
        std::ofstream file(path, std::ios::binary);
        file << text;
    }

    // Names in the directory other than `keep`: leftovers of a write.
    std::vector<std::string> Others(const std::string& keep)
    {
        std::vector<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(directory.Root()))
            if (entry.path().filename() != keep)
                names.push_back(entry.path().filename().string());
        return names;
    }

    FbxManager* manager = nullptr;
    FbxScene* scene = nullptr;
    ScratchFolder directory;
};

TEST_F(FbxLayerExporter, WritesEitherEncodingOverAnOldFile)
{
    const std::string path = directory.Path("out.fbx");
    WriteText(path, "old");
    struct Case {
        int writer;
        bool binary;
    };
    // Writer 0 is binary and 1 is ascii; -1 is accepted too and has to give binary. The three
    // passes share one path, so the later ones overwrite an actual export and not just the "old"
    // text.
    for (const Case c : {Case{0, true}, Case{1, false}, Case{-1, true}}) {
        SCOPED_TRACE(c.writer);
        FbxExporter* exporter = FbxExporter::Create(manager, "");
        ASSERT_TRUE(exporter->Initialize(path.c_str(), c.writer, manager->GetIOSettings()));
        EXPECT_TRUE(exporter->Export(scene));
        // Destroy comes before the folder is inspected, so the check for leftovers covers the
        // exporter's whole life.
        exporter->Destroy();
        FbxDocument doc;
        ASSERT_EQ(ReadFbx(Read(path), doc), "");
        EXPECT_EQ(doc.binary, c.binary);
        EXPECT_TRUE(Others("out.fbx").empty());
    }
}

TEST_F(FbxLayerExporter, InitializeRefusesWhatCannotBeWritten)
{
    struct Case {
        const char* name;
        std::string path;
        int writer;
    };
    const Case cases[] = {
        {"null name", "", 0},
        {"unknown writer", directory.Path("a.fbx"), 2},
        {"negative writer", directory.Path("a.fbx"), -2},
        {"missing folder", directory.Path("missing/a.fbx"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FbxExporter* exporter = FbxExporter::Create(manager, "");
        // A std::string cannot hold a null pointer, so an empty path in the table is turned into
        // nullptr here.
        EXPECT_FALSE(exporter->Initialize(c.path.empty() ? nullptr : c.path.c_str(), c.writer));
        // A refused Initialize must leave the exporter unable to export, and the refusal must not
        // create a file either, which the check after the loop covers.
        EXPECT_FALSE(exporter->Export(scene));
        exporter->Destroy();
    }
    EXPECT_TRUE(Others("").empty());
}

TEST_F(FbxLayerExporter, ExportNeedsAnInitializeAndAScene)
{
    const std::string path = directory.Path("out.fbx");
    FbxExporter* exporter = FbxExporter::Create(manager, "");
    EXPECT_FALSE(exporter->Export(scene));
    ASSERT_TRUE(exporter->Initialize(path.c_str(), 1));
    // A null scene fails without using up the Initialize: the export of the real scene below still
    // succeeds on the same exporter.
    EXPECT_FALSE(exporter->Export(nullptr));
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(exporter->Export(scene));
    // One export per Initialize.
    EXPECT_FALSE(exporter->Export(scene));
    exporter->Destroy();
    EXPECT_TRUE(Others("out.fbx").empty());
}

TEST_F(FbxLayerExporter, AFailedExportLeavesTheOldFileAndNoTemporary)
{
    const std::string path = directory.Path("out.fbx");
    WriteText(path, "old");
    // Arms two failures, one for each writer in the loop. The third export then goes through and
    // finally replaces the old content.
    SetFbxExportFailureForTesting(2);
    for (int writer : {0, 1})
        EXPECT_FALSE(ExportScene(manager, scene, path, writer)) << writer;
    EXPECT_EQ(Read(path), "old");
    EXPECT_TRUE(Others("out.fbx").empty());
    // The hook is used up.
    EXPECT_TRUE(ExportScene(manager, scene, path, 0));
    EXPECT_NE(Read(path), "old");

    // Without an old file, a failed export leaves nothing behind.
    const std::string fresh = directory.Path("fresh.fbx");
    SetFbxExportFailureForTesting(1);
    EXPECT_FALSE(ExportScene(manager, scene, fresh, 1));
    EXPECT_FALSE(fs::exists(fresh));
}

TEST_F(FbxLayerExporter, AnUnusedExporterRemovesItsTemporaryFile)
{
    FbxExporter* exporter = FbxExporter::Create(manager, "");
    ASSERT_TRUE(exporter->Initialize(directory.Path("out.fbx").c_str(), 0));
    EXPECT_EQ(Others("").size(), 1u); // the temporary file, beside the target
    // A second Initialize on the same exporter must drop the first temporary file before making
    // its own, so the count stays at one and does not grow to two.
    ASSERT_TRUE(exporter->Initialize(directory.Path("other.fbx").c_str(), 0));
    EXPECT_EQ(Others("").size(), 1u);
    exporter->Destroy();
    EXPECT_TRUE(Others("").empty());
}

TEST_F(FbxLayerExporter, ATargetThatIsAFolderFailsCleanly)
{
    const std::string path = directory.Path("taken");
    fs::create_directory(path);
    fs::create_directory(path + "/inside"); // a rename over a non-empty folder fails
    EXPECT_FALSE(ExportScene(manager, scene, path, 0));
    EXPECT_TRUE(fs::is_directory(path));
    EXPECT_EQ(Others("taken").size(), 0u);
}

TEST_F(FbxLayerExporter, TheSettingsDecideWhatGoesIntoTheFile)
{
    // The mesh scene of SetUp plus a skin, shapes, textures and animation;
    // the texture names a real file so that it can be embedded.
    manager->Destroy();
    manager = FbxManager::Create();
    scene = FbxScene::Create(manager, "");
    BuildFullScene(scene);
    const std::string image = directory.Path("body.png");
    // The explicit length of 10 keeps the zero byte in the middle. Built from the bare literal,
    // the string would end after four bytes, and the byte-for-byte comparison below would no
    // longer cover embedded zeros.
    WriteText(image, std::string("\x89PNG\0bytes", 10));
    for (int i = 0; i < scene->GetSrcObjectCount<FbxFileTexture>(); ++i)
        scene->GetSrcObject<FbxFileTexture>(i)->SetFileName(image.c_str());

    struct Case {
        const char* option; // set to the opposite of its default
        bool value;
        std::vector<std::string> gone; // "Record" or "Record/Subclass"
    };
    const Case cases[] = {
        {nullptr, false, {}},
        {"Export|AdvOptGrp|Fbx|Material", false, {"Material", "Geometry/LayerElementMaterial"}},
        {"Export|AdvOptGrp|Fbx|Texture", false, {"Texture", "Video"}},
        {"Export|AdvOptGrp|Fbx|Shape", false, {"Deformer/BlendShape", "Deformer/BlendShapeChannel", "Geometry/Shape"}},
        {"Export|AdvOptGrp|Fbx|EMBEDDED", true, {}},
    };
    // Counts objects by record name, optionally narrowed by the part after the slash. That part
    // matches either the object's third value or the name of its child records: "Geometry/Shape"
    // counts Geometry objects whose third value is "Shape", while "Geometry/LayerElementMaterial"
    // adds up the child records of that name.
    const auto count = [](const FbxDocument& doc, const std::string& what) {
        const std::size_t slash = what.find('/');
        const std::string record = what.substr(0, slash);
        const std::string detail = slash == std::string::npos ? "" : what.substr(slash + 1);
        std::size_t n = 0;
        for (const FbxDocNode* object : doc.FindAll("Objects/" + record)) {
            if (detail.empty() || object->String(2) == detail)
                ++n;
            else if (object->Find(detail))
                n += object->FindAll(detail).size();
        }
        return n;
    };
    const std::string path = directory.Path("out.fbx");
    for (const Case& c : cases) {
        for (int writer : {0, 1}) {
            SCOPED_TRACE(std::string(c.option ? c.option : "defaults") + (writer ? " ascii" : " binary"));
            // Fresh settings for each run keep an option changed by one case from leaking into the
            // next.
            FbxIOSettings* settings = FbxIOSettings::Create(manager, "IOSRoot");
            if (c.option)
                settings->SetBoolProp(c.option, c.value);
            FbxExporter* exporter = FbxExporter::Create(manager, "");
            ASSERT_TRUE(exporter->Initialize(path.c_str(), writer, settings));
            ASSERT_TRUE(exporter->Export(scene));
            exporter->Destroy();
            settings->Destroy();
            FbxDocument doc;
            ASSERT_EQ(ReadFbx(Read(path), doc), "");
            for (const char* kind : {"Material", "Geometry/LayerElementMaterial", "Texture", "Video",
                                     "Deformer/BlendShape", "Geometry/Shape", "Deformer/Skin", "AnimationCurve"}) {
                const bool gone = std::find(c.gone.begin(), c.gone.end(), kind) != c.gone.end();
                // Works in both directions: a kind listed in `gone` must be absent, and a kind not
                // listed must still be there. Switching materials off therefore may not take
                // textures or skins with it.
                EXPECT_EQ(count(doc, kind) == 0, gone) << kind;
            }
            // Media are embedded in binary files only, byte for byte.
            std::vector<std::string> contents;
            for (const FbxDocNode* video : doc.FindAll("Objects/Video"))
                if (const FbxDocNode* content = video->Find("Content")) {
                    // Content whose first value is missing or not raw becomes "?", which differs
                    // from the image bytes and so fails the comparison below instead of being
                    // skipped.
                    const auto* raw = content->values.empty() ? nullptr : std::get_if<FbxRaw>(&content->values[0]);
                    contents.push_back(raw ? std::string(raw->bytes.begin(), raw->bytes.end()) : "?");
                }
            // Only the EMBEDDED row has a true value, so this holds for that row with the binary
            // writer and for no other run. Two copies of the image are then expected, one for each
            // Video record with content.
            const bool embedded = c.option && c.value && writer == 0;
            EXPECT_EQ(contents, embedded ? std::vector<std::string>(2, Read(image)) : std::vector<std::string>{});
        }
    }
}

} // namespace
} // namespace VELMORA
