#pragma once

#include <memory>

#include "export/FbxSceneBuilder.h"
#include "foundation/String.h"

namespace VELMORA {

class MMDModel;
class XMLConfig;

// Builds the model's scene in the run's FBX manager (CreateFbxManager must
// have run) and saves it as RemoveExtension(outputPath) + ".fbx" in the
// format exportFBXFormat names. The save's result; false as well when no
// scene could be made or a motion could not be baked (the file is saved
// all the same). `bake` makes the animation stacks; without it there are none.
bool ExportFbx(std::shared_ptr<MMDModel> model, const MotionList& motions, const XMLConfig& configuration,
               const AnimationBakeFunction& bake = {});

// The file ExportFbx writes: RemoveExtension(outputPath) + ".fbx".
StringW FbxOutputPath(const XMLConfig& configuration);

} // namespace VELMORA
