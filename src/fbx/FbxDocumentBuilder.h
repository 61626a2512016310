#pragma once

#include <string>

#include "fbx/FbxRecord.h"
#include "fbx/FbxRecordWriter.h"
#include "foundation/Types.h"

namespace VELMORA {

class FbxScene;

// What goes into a file, from the exporter's IO settings (the SDK's
// "Export|AdvOptGrp|Fbx|..." options and defaults).
struct FbxWriteOptions {
    bool materials = true; // "Material": materials and the mesh's material layer
    bool textures = true;  // "Texture": file textures and their videos
    bool shapes = true;    // "Shape": blend shapes, channels and target shapes
    bool embedMedia = false; // "EMBEDDED": image bytes inside the videos (binary files)
};

struct FbxDocumentStats {
    u64 nonFiniteValues = 0; // NaN and infinities written as 0
    u64 droppedClusterEntries = 0; // cluster entries naming no control point
};

// Writes a scene as the FBX node tree both encodings share: header, global
// settings, documents, definitions, objects, connections and takes, one
// object at a time. `documentName` is the file name stored in the scene
// information. The same scene always gives the same records. The caller
// finishes the writer.
FbxDocumentStats WriteFbxDocument(const FbxScene& scene, const std::string& documentName, FbxRecordWriter& writer,
                                  const FbxWriteOptions& options = {});

} // namespace VELMORA
