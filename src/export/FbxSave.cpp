#include "export/FbxSave.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <stdlib.h>
#include <unistd.h>

#include "export/FbxWriterChoice.h"
#include "fbx/FbxExporter.h"
#include "fbx/FbxManager.h"
#include "foundation/Log.h"
#include "foundation/Path.h"
#include "foundation/ReplacingFile.h"
#include "foundation/TemporaryFiles.h"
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

StringW FromNative(const char* path)
{
    return PathFromNative(path, static_cast<u32>(std::strlen(path)));
}

// The path as the log shows it (names that are not UTF-8 with U+FFFD).
StringA Shown(const StringW& path)
{
    return ToUtf8(path);
}

// The reasons the phases of the save under way failed for, each once, in
// order: its last line names them. Null outside a save.
std::vector<std::string>* gSaveReasons = nullptr;

class SaveReasons {
public:
    SaveReasons() : outer_(gSaveReasons) { gSaveReasons = &reasons_; }
    ~SaveReasons() { gSaveReasons = outer_; }
    SaveReasons(const SaveReasons&) = delete;
    SaveReasons& operator=(const SaveReasons&) = delete;

    std::string Joined() const
    {
        std::string text;
        for (const std::string& reason : reasons_)
            text += (text.empty() ? "" : "; ") + reason;
        return text.empty() ? "every way of writing it failed" : text;
    }

private:
    std::vector<std::string> reasons_;
    std::vector<std::string>* outer_;
};

void LogReason(const char* what, const StringW& path, const std::string& reason)
{
    if (gSaveReasons && !reason.empty() &&
        std::find(gSaveReasons->begin(), gSaveReasons->end(), reason) == gSaveReasons->end())
        gSaveReasons->push_back(reason);
    LogPrintf(kLogConsole, "[Error] %s %s: %s", what, Shown(path).CStr(),
              reason.empty() ? "unknown reason" : reason.c_str());
}

void LogSystemReason(const char* what, const StringW& path, int error)
{
    LogReason(what, path, error ? std::strerror(error) : std::string());
}

// A folder of our own, made with mkdtemp under `base`, so that nothing is
// ever written under a fixed name in a shared folder or beside the user's
// files. Removed with the one file it holds; listed for removal should the
// run be interrupted.
class PrivateFolder {
public:
    explicit PrivateFolder(const StringW& base)
    {
        const StringW pattern = JoinPath(base.Empty() ? StringW(u".") : base, StringW(u"velmora-XXXXXX"));
        std::string native(PathToNative(pattern).CStr());
        const CleanupSignalsBlocked blocked;
        if (mkdtemp(native.data())) {
            native_ = native;
            listing_.Reset(native_.c_str());
        } else {
            LogSystemReason("Cannot create a folder in", base.Empty() ? StringW(u".") : base, errno);
        }
    }
    ~PrivateFolder()
    {
        if (native_.empty())
            return;
        if (!file_.empty())
            ::unlink(file_.c_str());
        ::rmdir(native_.c_str());
    }
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;

    bool Exists() const { return !native_.empty(); }

    // The path of the one file the folder is made for.
    StringW File(const StringW& name)
    {
        const StringW path = JoinPath(FromNative(native_.c_str()), name);
        file_ = PathToNative(path).CStr();
        fileListing_.Reset(file_.c_str());
        return path;
    }

private:
    std::string native_;
    std::string file_;
    // Declared after the paths: unlisted before they go.
    TemporaryPathListing listing_;
    TemporaryPathListing fileListing_;
};

StringW TemporaryDirectory()
{
    const char* base = std::getenv("TMPDIR");
    return FromNative(base && *base ? base : "/tmp");
}

// Exports under `name` in a private folder of `base` and moves the file over
// `finalPath`. True when the final file is in place; `result` takes the
// export's own result.
bool ExportThroughPrivateFolder(FbxScene* scene, const StringW& base, const StringW& name, const StringW& finalPath,
                                const StringW& format, const FbxSceneExport& exportScene, bool& result)
{
    result = false;
    PrivateFolder folder(base);
    if (!folder.Exists())
        return false;
    const StringW path = folder.File(name);
    {
        // The file is complete in the folder before it moves; what waits
        // with the run's other outputs is the moved file.
        const PendingOutputs::Pause direct;
        result = exportScene(scene, PathToNative(path).CStr(), format);
    }
    if (!FileExistsAt(path))
        return false;
    if (MoveFileReplacing(path, finalPath))
        return true;
    LogSystemReason("Cannot move the file to", finalPath, errno);
    return false;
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
    // One that memory ran out in goes at once: the file it holds open may
    // lie in a private folder that is removed on the way out.
    bool initialized = false;
    bool result = false;
    try {
        initialized = exporter->Initialize(fileName, writer, settings);
        if (initialized)
            result = exporter->Export(scene, false);
    } catch (...) {
        exporter->Destroy();
        throw;
    }
    if (!initialized) {
        LogPrintf(kLogConsole, "Call to KFbxExporter::Initialize() failed.");
        LogReason("Cannot write", FromNative(fileName), exporter->GetLastError());
        return false;
    }
    if (!result)
        LogReason("Cannot write", FromNative(fileName), exporter->GetLastError());
    exporter->Destroy();
    return result;
}

bool SaveFbxScene(FbxScene* scene, const char* fileName, const StringW& format)
{
    return SaveFbxSceneWith(scene, fileName, format, ExportFbxScene);
}

bool SaveFbxSceneWith(FbxScene* scene, const char* fileName, const StringW& format, const FbxSceneExport& exportScene)
{
    const StringW finalPath = fileName ? FromNative(fileName) : StringW();
    // Without a name every phase would only write "VLM" files to move
    // nowhere.
    if (finalPath.Empty()) {
        LogPrintfW(kLogConsole, u"[Error] FileName is invalid.(Contains not supported string.) %s", finalPath.CStr());
        return false;
    }
    const SaveReasons reasons;
    // The old file stays until a complete new one replaces it: a phase
    // succeeded when another file than the old one stands at the name.
    const FileStamp old = FileStampAt(finalPath);
    // While the run's outputs wait to be put in place, a new file waits
    // for the name instead.
    const std::string native = PathToNative(finalPath).CStr();
    const auto replaced = [&] {
        if (PendingOutputs::Holds(native))
            return true;
        const FileStamp now = FileStampAt(finalPath);
        return now.exists && !(now == old);
    };
    bool result = exportScene(scene, fileName, format);
    if (replaced())
        return result;

    LogPrintf(kLogConsole, "[Warning] Saving phase 2.( Create to Temporary Directory & Final Name )");
    if (ExportThroughPrivateFolder(scene, TemporaryDirectory(), GetFileName(finalPath), finalPath, format,
                                   exportScene, result))
        return result;

    LogPrintf(kLogConsole, "[Warning] Saving phase 3.( Create to Final Directory & Temporary Name )");
    if (ExportThroughPrivateFolder(scene, GetDirectory(finalPath), StringW(kTemporaryStem), finalPath, format,
                                   exportScene, result))
        return result;

    LogPrintf(kLogConsole, "[Warning] Saving phase 4.( Create to Temporary Directory & Temporary Name )");
    if (ExportThroughPrivateFolder(scene, TemporaryDirectory(), StringW(kTemporaryStem), finalPath, format,
                                   exportScene, result))
        return result;

    // The name is rarely the cause (a full disk, a folder without write
    // access): the line names what the phases met.
    LogPrintfW(kLogConsole, u"[Error] Cannot save the FBX file: %hs. %s", reasons.Joined().c_str(), finalPath.CStr());
    return false;
}

} // namespace VELMORA
