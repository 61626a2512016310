#include "export/FbxSave.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <stdlib.h>

#include "export/FbxWriterChoice.h"
#include "fbx/FbxExporter.h"
#include "fbx/FbxManager.h"
#include "foundation/Log.h"
#include "foundation/Path.h"
#include "foundation/TextConvert.h"

namespace VELMORA {
namespace {

FbxManager* gFbxManager = nullptr;

// Name of the file that phases 3 and 4 write before moving it.
const char16_t kTemporaryStem[] = u"VLM";

struct ExportOption {
    const char* name;
    bool value;
};

// Set on the manager's settings before every export, in this order.
const ExportOption kExportOptions[] = {
    {"Export|AdvOptGrp|Fbx|Material", true},  {"Export|AdvOptGrp|Fbx|Texture", true},
    {"Export|AdvOptGrp|Fbx|EMBEDDED", false}, {"Export|AdvOptGrp|Fbx|Shape", true},
    {"Export|AdvOptGrp|Fbx|Gobo", true},      {"Export|AdvOptGrp|Fbx|Animation", true},
    {"Export|AdvOptGrp|Fbx|Global_Settings", true},
};

StringW Wide(const char* text)
{
    return FromUtf8(text, static_cast<u32>(std::strlen(text)));
}

// A directory of our own under $TMPDIR (else /tmp), so that nothing is ever
// written under a fixed name in a shared folder. Removed with its content.
class PrivateTempDirectory {
public:
    PrivateTempDirectory()
    {
        const char* base = std::getenv("TMPDIR");
        const StringW pattern = JoinPath(Wide(base && *base ? base : "/tmp"), StringW(u"velmora-XXXXXX"));
        std::string native(ToUtf8(pattern).CStr());
        if (mkdtemp(native.data()))
            native_ = native;
    }
    ~PrivateTempDirectory()
    {
        std::error_code ignored;
        if (!native_.empty())
            std::filesystem::remove_all(native_, ignored);
    }
    PrivateTempDirectory(const PrivateTempDirectory&) = delete;
    PrivateTempDirectory& operator=(const PrivateTempDirectory&) = delete;

    bool Exists() const { return !native_.empty(); }
    StringW Path() const { return Wide(native_.c_str()); }

private:
    std::string native_;
};

// Exports to `path` and moves what was written over `finalPath`. True when
// the final file is in place; `result` takes the export's own result. A
// stale file at `path` goes first: a failed export must not move it into
// place.
bool ExportAndMove(FbxScene* scene, const StringW& path, const StringW& finalPath, const StringW& format,
                   const FbxSceneExport& exportScene, bool& result)
{
    DeleteFileAt(path);
    result = exportScene(scene, ToUtf8(path).CStr(), format);
    return MoveFileReplacing(path, finalPath);
}

bool ExportThroughTempDirectory(FbxScene* scene, const StringW& name, const StringW& finalPath,
                                const StringW& format, const FbxSceneExport& exportScene, bool& result)
{
    result = false;
    const PrivateTempDirectory directory;
    if (!directory.Exists())
        return false;
    return ExportAndMove(scene, JoinPath(directory.Path(), name), finalPath, format, exportScene, result);
}

} // namespace

bool CreateFbxManager()
{
    DestroyFbxManager();
    FbxManager* manager = FbxManager::Create();
    if (!manager)
        return false;
    gFbxManager = manager;
    manager->SetIOSettings(FbxIOSettings::Create(manager, "IOSRoot"));
    manager->LoadPluginsDirectory(FbxGetApplicationDirectory().c_str(), "dll");
    int major = 0;
    int minor = 0;
    int revision = 0;
    FbxManager::GetFileFormatVersion(major, minor, revision);
    LogPrintf(kLogConsole, "FBX version number for this version of the FBX SDK is %d.%d.%d\n", major, minor,
              revision);
    return true;
}

FbxManager* GetProcessFbxManager()
{
    return gFbxManager;
}

void DestroyFbxManager()
{
    if (gFbxManager)
        gFbxManager->Destroy();
    gFbxManager = nullptr;
}

bool ExportFbxScene(FbxScene* scene, const char* fileName, const StringW& format)
{
    FbxManager* manager = gFbxManager;
    if (!manager || !scene || !fileName)
        return false;
    FbxExporter* exporter = FbxExporter::Create(manager, "");
    if (!exporter)
        return false;

    const int writer = ChooseFbxWriter(*manager->GetIOPluginRegistry(), format);
    FbxIOSettings* settings = manager->GetIOSettings();
    if (settings)
        for (const ExportOption& option : kExportOptions)
            settings->SetBoolProp(option.name, option.value);

    // A failed exporter is left to the manager, which frees it at the end.
    if (!exporter->Initialize(fileName, writer, settings)) {
        LogPrintf(kLogConsole, "Call to KFbxExporter::Initialize() failed.");
        return false;
    }
    const bool result = exporter->Export(scene, false);
    exporter->Destroy();
    return result;
}

bool SaveFbxScene(FbxScene* scene, const char* fileName, const StringW& format)
{
    return SaveFbxSceneWith(scene, fileName, format, ExportFbxScene);
}

bool SaveFbxSceneWith(FbxScene* scene, const char* fileName, const StringW& format, const FbxSceneExport& exportScene)
{
    const StringW finalPath = fileName ? Wide(fileName) : StringW();
    bool result = false;
    // Without a name every phase would only write "VLM" files to move
    // nowhere.
    if (!finalPath.Empty()) {
        DeleteFileAt(finalPath);
        result = exportScene(scene, fileName, format);
        if (FileExistsAt(finalPath))
            return result;

        LogPrintf(kLogConsole, "[Warning] Saving phase 2.( Create to Temporary Directory & Final Name )");
        if (ExportThroughTempDirectory(scene, GetFileName(finalPath), finalPath, format, exportScene, result))
            return result;

        LogPrintf(kLogConsole, "[Warning] Saving phase 3.( Create to Final Directory & Temporary Name )");
        const StringW besideFinal = JoinPath(GetDirectory(finalPath), StringW(kTemporaryStem));
        if (ExportAndMove(scene, besideFinal, finalPath, format, exportScene, result))
            return result;

        LogPrintf(kLogConsole, "[Warning] Saving phase 4.( Create to Temporary Directory & Temporary Name )");
        if (ExportThroughTempDirectory(scene, StringW(kTemporaryStem), finalPath, format, exportScene, result))
            return result;
    }
    LogPrintfW(kLogConsole, u"[Error] FileName is invalid.(Contains not supported string.) %s", finalPath.CStr());
    return false;
}

} // namespace VELMORA
