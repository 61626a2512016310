#include "fbx/FbxExporter.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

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
std::atomic<u32> gTempCounter{0};

std::string DirectoryOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseName(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Creates a new file beside `target`; -1 when the folder does not take it.
int CreateTempBeside(const std::string& target, std::string& tempName)
{
    const std::string directory = DirectoryOf(target);
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[64];
        std::snprintf(name, sizeof(name), "/.%ld-%u.fbx.tmp", static_cast<long>(getpid()), gTempCounter++);
        tempName = directory + name;
        const int fd = ::open(tempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0)
            return fd;
        if (errno != EEXIST)
            break;
    }
    tempName.clear();
    return -1;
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

FbxExporter::~FbxExporter()
{
    Discard();
}

FbxExporter* FbxExporter::Create(FbxManager* manager, const char* name)
{
    return manager ? manager->CreateObject<FbxExporter>(name) : nullptr;
}

void FbxExporter::Discard()
{
    if (fd_ >= 0)
        ::close(fd_);
    if (!tempName_.empty())
        ::unlink(tempName_.c_str());
    fd_ = -1;
    tempName_.clear();
}

bool FbxExporter::Initialize(const char* fileName, int fileFormat, FbxIOSettings*)
{
    Discard();
    fileName_ = fileName ? fileName : "";
    if (fileFormat == -1)
        fileFormat = 0;
    if (fileName_.empty() || fileFormat < 0 || fileFormat >= kFbxWriterFormatCount)
        return false;
    format_ = fileFormat;
    fd_ = CreateTempBeside(fileName_, tempName_);
    return fd_ >= 0;
}

bool FbxExporter::Export(FbxScene* scene, bool)
{
    if (fd_ < 0 || !scene)
        return false;
    const FbxDocumentBuild build = BuildFbxDocument(*scene, BaseName(fileName_));
    if (build.nonFiniteValues > 0)
        LogPrintf(kLogConsole, "[Warning] FBX export: %llu non-finite numbers written as 0.",
                  static_cast<unsigned long long>(build.nonFiniteValues));
    if (build.droppedClusterEntries > 0)
        LogPrintf(kLogConsole, "[Warning] FBX export: %llu skin weights naming no vertex left out.",
                  static_cast<unsigned long long>(build.droppedClusterEntries));

    bool ok = WriteDocument(build.document, format_, fd_);
    ok = ::fsync(fd_) == 0 && ok;
    ok = ::close(fd_) == 0 && ok;
    fd_ = -1;
    if (gExportFailures > 0) {
        --gExportFailures;
        ok = false;
    }
    if (ok)
        ok = ::rename(tempName_.c_str(), fileName_.c_str()) == 0;
    if (ok)
        tempName_.clear();
    Discard();
    return ok;
}

} // namespace VELMORA
