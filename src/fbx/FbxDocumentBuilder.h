#pragma once

#include <string>

#include "fbx/FbxRecord.h"
#include "foundation/Types.h"

namespace VELMORA {

class FbxScene;

struct FbxDocumentBuild {
    FbxRecord document; // nameless root; its children are the top-level records
    u64 nonFiniteValues = 0; // NaN and infinities written as 0
    u64 droppedClusterEntries = 0; // cluster entries naming no control point
};

// Turns a scene into the FBX node tree both writers serialise: header,
// global settings, documents, definitions, objects, connections and takes.
// `documentName` is the file name stored in the scene information. The same
// scene always gives the same tree.
FbxDocumentBuild BuildFbxDocument(const FbxScene& scene, const std::string& documentName);

} // namespace VELMORA
