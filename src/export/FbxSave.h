#pragma once

#include <functional>

#include "export/FileMove.h"
#include "foundation/String.h"

namespace VELMORA {

class FbxManager;
class FbxScene;

// The run's FBX manager: created once before any export, destroyed at the
// end of a complete run. Main thread only.

// Replaces any existing manager with a new one whose IO settings are
// "IOSRoot", and logs the file format version. False only when no manager
// could be created.
bool CreateFbxManager();
// Null until CreateFbxManager succeeds and after DestroyFbxManager.
FbxManager* GetProcessFbxManager();
// Destroys the manager with everything created in it and clears the
// pointer; nothing happens without one.
void DestroyFbxManager();

// One export of `scene` to `fileName` (UTF-8) with the writer that `format`
// (the exportFBXFormat setting) selects. False without a manager, scene or
// file name, when the writer cannot open the file, or when the write fails.
bool ExportFbxScene(FbxScene* scene, const char* fileName, const StringW& format);

// Writes `scene` to `fileName` (the file system's bytes), trying in turn
// the final folder and name, a private temporary folder with the final name,
// a private folder in the final folder with the name "VLM", and a private
// temporary folder with "VLM"; a file made elsewhere is moved over the final
// name. An existing file at the final name stays until a complete new one
// replaces it, and nothing the save did not create is removed. Returns the
// result of the export that produced the final file, false when no phase
// produced one; then the last line names the reasons the phases met.
bool SaveFbxScene(FbxScene* scene, const char* fileName, const StringW& format);

// SaveFbxScene with the single export replaced, so tests can watch or fake
// each phase's export.
using FbxSceneExport = std::function<bool(FbxScene* scene, const char* fileName, const StringW& format)>;
bool SaveFbxSceneWith(FbxScene* scene, const char* fileName, const StringW& format, const FbxSceneExport& exportScene);

} // namespace VELMORA
