#include "fbx/FbxExporter.h"

#include <atomic>

#include "fbx/FbxAsciiWriter.h"
#include "fbx/FbxBinaryWriter.h"
#include "fbx/FbxDocumentBuilder.h"
#include "fbx/FbxManager.h"
#include "fbx/FbxOutput.h"
#include "fbx/FbxScene.h"
#include "foundation/Log.h"

namespace VELMORA {

namespace {

std::atomic<int> gExportFailures{0};

std::string BaseName(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool WriteDocument(const FbxRecord& document, int format, int fd)
{
    FbxFileOutput out(fd);
    if (kFbxWriterFormats[format].encoding == FbxEncoding::Ascii)
        return WriteFbxAscii(document, out);
    return WriteFbxBinary(document, out);
}

} // namespace

void SetFbxExportFailureForTesting(int count)
{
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
    options_ = FbxWriteOptions{};
    if (settings) {
        options_.materials = settings->GetBoolProp("Export|AdvOptGrp|Fbx|Material", options_.materials);
        options_.textures = settings->GetBoolProp("Export|AdvOptGrp|Fbx|Texture", options_.textures);
        options_.shapes = settings->GetBoolProp("Export|AdvOptGrp|Fbx|Shape", options_.shapes);
        options_.embedMedia = settings->GetBoolProp("Export|AdvOptGrp|Fbx|EMBEDDED", options_.embedMedia);
    }
    fileName_ = fileName ? fileName : "";
    if (fileFormat == -1)
        fileFormat = 0;
    if (fileName_.empty() || fileFormat < 0 || fileFormat >= kFbxWriterFormatCount)
        return false;
    format_ = fileFormat;
    return file_.Open(fileName_);
}

bool FbxExporter::Export(FbxScene* scene, bool)
{
    if (file_.Descriptor() < 0 || !scene)
        return false;
    const FbxDocumentBuild build = BuildFbxDocument(*scene, BaseName(fileName_), options_);
    if (build.nonFiniteValues > 0)
        LogPrintf(kLogConsole, "[Warning] FBX export: %llu non-finite numbers written as 0.",
                  static_cast<unsigned long long>(build.nonFiniteValues));
    if (build.droppedClusterEntries > 0)
        LogPrintf(kLogConsole, "[Warning] FBX export: %llu skin weights naming no vertex left out.",
                  static_cast<unsigned long long>(build.droppedClusterEntries));

    bool ok = WriteDocument(build.document, format_, file_.Descriptor());
    if (gExportFailures > 0) {
        --gExportFailures;
        ok = false;
    }
    if (!ok) {
        file_.Discard();
        return false;
    }
    return file_.Commit();
}

} // namespace VELMORA
