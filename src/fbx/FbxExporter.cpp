/*
 * Exports a scene through a temporary file that replaces the target only on success. Initialize
 * resets the state of an earlier run, reads the options and opens the file; Export then builds the
 * document into its descriptor and either commits or discards it. Export therefore needs a
 * successful Initialize before it. Both leave the system's reason in error_ when the file failed.
 */
#include "fbx/FbxExporter.h"

#include <atomic>
#include <cerrno>
#include <memory>
#include <system_error>

#include "fbx/FbxAsciiWriter.h"
#include "fbx/FbxBinaryWriter.h"
#include "fbx/FbxDocumentBuilder.h"
#include "fbx/FbxManager.h"
#include "fbx/FbxOutput.h"
#include "fbx/FbxScene.h"
#include "foundation/Log.h"
#include "foundation/TextConvert.h"

namespace VELMORA {

namespace {

// Exports still to fail on purpose, shared by all exporters of the process.
std::atomic<int> gExportFailures{0};

std::string BaseName(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    // "out/hero.fbx" gives "hero.fbx"; a path without a slash is returned whole.
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file's name as the document records it: valid UTF-8 even when the
// file system's name is not.
std::string DocumentName(const std::string& fileName)
{
    const std::string base = BaseName(fileName);
    const StringA text = ToUtf8(PathFromNative(base.data(), static_cast<u32>(base.size())));
    return std::string(text.CStr(), text.Length());
}

// Builds and writes the document; `errorNumber` receives the system's
// reason when a write failed.
bool WriteDocument(const FbxScene& scene, const std::string& documentName, const FbxWriteOptions& options,
                   int format, int fd, FbxDocumentStats& stats, int& errorNumber)
{
    // Declared before the writer that is built on it, so it is destroyed after it.
    FbxFileOutput out(fd);
    const std::unique_ptr<FbxRecordWriter> writer = kFbxWriterFormats[format].encoding == FbxEncoding::Ascii
                                                        ? MakeFbxAsciiWriter(out)
                                                        : MakeFbxBinaryWriter(out);
    stats = WriteFbxDocument(scene, documentName, *writer, options);
    // Finish gives the result for the whole document, so the error number is read only after it.
    const bool ok = writer->Finish();
    errorNumber = out.ErrorNumber();
    return ok;
}

} // namespace

void SetFbxExportFailureForTesting(int count)
{
    // Negative counts become 0, which means no forced failure.
    gExportFailures = count > 0 ? count : 0;
}

FbxExporter::~FbxExporter() = default;

FbxExporter* FbxExporter::Create(FbxManager* manager, const char* name)
{
    return manager ? manager->CreateObject<FbxExporter>(name) : nullptr;
}

bool FbxExporter::Initialize(const char* fileName, int fileFormat, FbxIOSettings* settings)
{
    file_.Discard();
    error_.clear();
    options_ = FbxWriteOptions{};
    if (settings) {
        // The current value is passed as the fallback for a setting that is not there.
        options_.materials = settings->GetBoolProp("Export|AdvOptGrp|Fbx|Material", options_.materials);
        options_.textures = settings->GetBoolProp("Export|AdvOptGrp|Fbx|Texture", options_.textures);
        options_.shapes = settings->GetBoolProp("Export|AdvOptGrp|Fbx|Shape", options_.shapes);
        options_.embedMedia = settings->GetBoolProp("Export|AdvOptGrp|Fbx|EMBEDDED", options_.embedMedia);
    }
    fileName_ = fileName ? fileName : "";
    if (fileFormat == -1)
        fileFormat = 0;
    // The format later indexes kFbxWriterFormats, so it must be in range. error_ stays empty here,
    // since no file was touched.
    if (fileName_.empty() || fileFormat < 0 || fileFormat >= kFbxWriterFormatCount)
        return false;
    format_ = fileFormat;
    if (file_.Open(fileName_))
        return true;
    error_ = file_.Error();
    return false;
}

bool FbxExporter::Export(FbxScene* scene, bool)
{
    if (file_.Descriptor() < 0 || !scene)
        return false;
    FbxDocumentStats stats;
    int errorNumber = 0;
    bool ok = WriteDocument(*scene, DocumentName(fileName_), options_, format_, file_.Descriptor(), stats, errorNumber);
    // Both warnings are logged even when the write failed, and neither changes the result.
    if (stats.nonFiniteValues > 0)
        LogPrintf(kLogConsole, "[Warning] FBX export: %llu non-finite numbers written as 0.",
                  static_cast<unsigned long long>(stats.nonFiniteValues));
    if (stats.droppedClusterEntries > 0)
        LogPrintf(kLogConsole, "[Warning] FBX export: %llu skin weights naming no vertex left out.",
                  static_cast<unsigned long long>(stats.droppedClusterEntries));
    // Comes after the real write so that the failure path runs with a full temporary file. A
    // genuine error keeps its own number; only a successful write is given ENOSPC.
    if (gExportFailures > 0) {
        --gExportFailures;
        if (ok)
            errorNumber = ENOSPC;
        ok = false;
    }
    if (!ok) {
        // Number 0 means the system gave no reason, and the text is then empty.
        error_ = errorNumber ? std::error_code(errorNumber, std::generic_category()).message() : std::string();
        file_.Discard();
        return false;
    }
    // The target is replaced only here, once the whole document has been written.
    if (file_.Commit())
        return true;
    error_ = file_.Error();
    return false;
}

} // namespace VELMORA
