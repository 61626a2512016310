#pragma once

#include <string>

#include "fbx/FbxRecord.h"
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

struct FbxDocumentBuild {
    FbxRecord document; // nameless root; its children are the top-level records
    u64 nonFiniteValues = 0; // NaN and infinities written as 0
    u64 droppedClusterEntries = 0; // cluster entries naming no control point
};

// Turns a scene into the FBX node tree both writers serialise: header,
// global settings, documents, definitions, objects, connections and takes.
// `documentName` is the file name stored in the scene information. The same
// scene always gives the same tree.
FbxDocumentBuild BuildFbxDocument(const FbxScene& scene, const std::string& documentName,
                                  const FbxWriteOptions& options = {});

} // namespace VELMORA
