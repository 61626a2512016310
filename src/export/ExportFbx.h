#pragma once

#include <memory>

#include "export/FbxSceneBuilder.h"
#include "foundation/String.h"

namespace VELMORA {

class MMDModel;
class XMLConfig;

// What ExportFbx did.
struct FbxExportResult {
    bool saved = false;       // the file is written
    bool motionsBaked = true; // every motion got its stack (none was refused); when not, nothing is written
};

// Builds the model's scene in the run's FBX manager (CreateFbxManager must
// have run) and saves it as RemoveExtension(outputPath) + ".fbx" in the
// format exportFBXFormat names. A motion that could not be baked, or that
// the bake refused as too long, leaves the file unwritten, so that a file
// already there stays as it was. `bake` makes the animation stacks;
// without it there are none.
FbxExportResult ExportFbx(std::shared_ptr<MMDModel> model, const MotionList& motions, const XMLConfig& configuration,
                          const AnimationBakeFunction& bake = {});

// The file ExportFbx writes: RemoveExtension(outputPath) + ".fbx".
StringW FbxOutputPath(const XMLConfig& configuration);

} // namespace VELMORA
