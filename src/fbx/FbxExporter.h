#pragma once

#include <string>

#include "fbx/FbxDocumentBuilder.h"
#include "fbx/FbxObject.h"
#include "fbx/FbxWriterFormats.h"
#include "foundation/ReplacingFile.h"

namespace VELMORA {

class FbxManager;
class FbxIOSettings;
class FbxScene;

// Writes a scene to one file. Initialize creates a temporary file in the
// target's folder (so a folder that cannot take the file fails there);
// Export writes into it and renames it over the target, so a failed write
// never leaves a half-written file under the target's name.
class FbxExporter : public FbxObject {
public:
    explicit FbxExporter(const FbxObjectInit& init) : FbxObject(init) {}
    ~FbxExporter() override;

    static FbxExporter* Create(FbxManager* manager, const char* name);

    // `fileFormat` is a writer index of the registry; -1 is the native
    // writer. `settings` gives what goes into the file (the "Material",
    // "Texture", "Shape" and "EMBEDDED" options under
    // "Export|AdvOptGrp|Fbx|"; the SDK's defaults without settings). False
    // for a null or empty name, an unknown writer, or a temporary file that
    // cannot be created.
    bool Initialize(const char* fileName, int fileFormat = -1, FbxIOSettings* settings = nullptr);
    // Writes the scene. False on any error (nothing initialised, no scene,
    // a failed write, flush or rename); the target is then left as it was.
    // One Export per Initialize.
    bool Export(FbxScene* scene, bool nonBlocking = false);

    int GetFileFormat() const { return format_; }
    const char* GetFileName() const { return fileName_.c_str(); }
    // Why the last Initialize or Export failed, as the system says it ("No
    // space left on device"); empty when it was not the file that failed.
    const std::string& GetLastError() const { return error_; }

private:
    std::string fileName_;
    ReplacingFile file_;
    int format_ = -1;
    FbxWriteOptions options_;
    std::string error_;
};

// Makes the next `count` calls of FbxExporter::Export fail after writing
// (the temporary file is removed, the target untouched), as a full disk
// would. For tests of the callers' failure paths.
void SetFbxExportFailureForTesting(int count);

} // namespace VELMORA
