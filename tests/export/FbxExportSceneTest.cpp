/*
 * Checks the process manager's life and ExportFbxScene(), the single attempt at writing a scene to
 * a given path. The fixture supplies a manager, a scene with one node, an empty log and an output
 * folder. The format string decides between ASCII and binary, the manager's settings carry the
 * export options, and a failure shows in the return value and sometimes in the log. A scene is
 * freed with its manager, so a test that replaces or destroys the manager needs a new scene before
 * it exports again.
 */
#include <gtest/gtest.h>

#include "FbxSaveFixture.h"
#include "support/FbxReader.h"

namespace VELMORA {
namespace {

using FbxExportScene = FbxSaveFixture;

const char kInitializeFailed[] = "Call to KFbxExporter::Initialize() failed.";

TEST_F(FbxExportScene, TheManagerLogsItsVersionAndOwnsTheSettings)
{
    // The fixture has already made a manager and then cleared the log, so a second one is made
    // here to see its lines.
    ASSERT_TRUE(CreateFbxManager());
    // The format ends in a line break of its own, before the log's.
    EXPECT_TRUE(log.Contains("FBX version number for this version of the FBX SDK is 7.4.0\n"));
    FbxManager* manager = GetProcessFbxManager();
    ASSERT_NE(manager, nullptr);
    ASSERT_NE(manager->GetIOSettings(), nullptr);
    EXPECT_STREQ(manager->GetIOSettings()->GetName(), "IOSRoot");

    // A new manager starts from fresh settings; the old one, with its
    // scenes, is freed (the leak checker sees it otherwise).
    scene = FbxScene::Create(manager, "");
    // The export puts its options into this manager's settings; the property is absent below only
    // if the next manager starts with settings of its own.
    ASSERT_TRUE(ExportFbxScene(scene, out.Path("a.fbx").c_str(), StringW()));
    ASSERT_TRUE(CreateFbxManager());
    EXPECT_FALSE(GetProcessFbxManager()->GetIOSettings()->HasProp("Export|AdvOptGrp|Fbx|Material"));

    DestroyFbxManager();
    EXPECT_EQ(GetProcessFbxManager(), nullptr);
    // Destroying with no manager left must do nothing.
    DestroyFbxManager();
}

TEST_F(FbxExportScene, TheFormatSettingPicksTheEncoding)
{
    struct Case {
        const char16_t* format;
        bool binary;
    };
    // The third entry shows that "binary" may stand anywhere in the setting. The empty string and
    // both spellings of ASCII give text.
    const Case cases[] = {
        {u"", false},
        {u"binary", true},
        {u"FBX binary (*.fbx)", true},
        {u"ASCII", false},
        {u"ascii", false},
    };
    for (const Case& c : cases) {
        const StringW format(c.format);
        SCOPED_TRACE(ToUtf8(format).CStr());
        // All cases write the same path, so each export has to replace the last file, and the
        // listing at the end must show that one name.
        const std::string path = out.Path("scene.fbx");
        ASSERT_TRUE(ExportFbxScene(scene, path.c_str(), format));
        FbxDocument doc;
        ASSERT_EQ(ReadFbxFile(path, doc), "");
        EXPECT_EQ(doc.binary, c.binary);
    }
    EXPECT_EQ(out.Names(), std::vector<std::string>{"scene.fbx"});
}

TEST_F(FbxExportScene, EveryExportSetsTheSevenOptions)
{
    FbxIOSettings* settings = GetProcessFbxManager()->GetIOSettings();
    // Switched on beforehand, so the false found later can only come from the export.
    settings->SetBoolProp("Export|AdvOptGrp|Fbx|EMBEDDED", true);
    ASSERT_TRUE(ExportFbxScene(scene, out.Path("a.fbx").c_str(), StringW()));
    const std::pair<const char*, bool> expected[] = {
        {"Export|AdvOptGrp|Fbx|Material", true},  {"Export|AdvOptGrp|Fbx|Texture", true},
        {"Export|AdvOptGrp|Fbx|EMBEDDED", false}, {"Export|AdvOptGrp|Fbx|Shape", true},
        {"Export|AdvOptGrp|Fbx|Gobo", true},      {"Export|AdvOptGrp|Fbx|Animation", true},
        {"Export|AdvOptGrp|Fbx|Global_Settings", true},
    };
    for (const auto& [name, value] : expected) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(settings->HasProp(name));
        // The second argument is the value returned for a missing property; giving the opposite
        // makes absence fail as well.
        EXPECT_EQ(settings->GetBoolProp(name, !value), value);
    }
}

TEST_F(FbxExportScene, RefusalsAreSilentButAnUnopenableFileIsLogged)
{
    const std::string path = out.Path("a.fbx");
    EXPECT_FALSE(ExportFbxScene(nullptr, path.c_str(), StringW()));
    EXPECT_FALSE(ExportFbxScene(scene, nullptr, StringW()));
    EXPECT_TRUE(log.lines.empty());

    // The SDK's line, then the path with the system's reason.
    EXPECT_FALSE(ExportFbxScene(scene, out.Path("missing/a.fbx").c_str(), StringW()));
    EXPECT_EQ(log.lines, (std::vector<std::string>{kInitializeFailed, "[Error] Cannot write " +
                                                                          out.Path("missing/a.fbx") +
                                                                          ": No such file or directory"}));

    // No process manager: a scene of another manager is not written.
    DestroyFbxManager();
    log.lines.clear();
    // The fixture's scene went with the process manager, so a live scene needs a manager made
    // directly from the SDK. Destroying that one frees the scene too.
    FbxManager* own = FbxManager::Create();
    EXPECT_FALSE(ExportFbxScene(FbxScene::Create(own, ""), path.c_str(), StringW()));
    own->Destroy();
    EXPECT_TRUE(log.lines.empty());
    EXPECT_TRUE(out.Names().empty());
}

} // namespace
} // namespace VELMORA
