#include "export/ExportFbx.h"

#include <malloc.h>

#include "config/XMLConfig.h"
#include "export/FbxSave.h"
#include "fbx/Fbx.h"
#include "foundation/Path.h"
#include "foundation/TextConvert.h"

namespace VELMORA {

FbxExportResult ExportFbx(std::shared_ptr<MMDModel> model, const MotionList& motions, const XMLConfig& configuration,
                          const AnimationBakeFunction& bake)
{
    FbxExportResult result;
    FbxManager* manager = GetProcessFbxManager();
    FbxScene* scene = manager ? FbxScene::Create(manager, "") : nullptr;
    if (!scene)
        return result;
    result.motionsBaked = FbxSceneBuilder::BuildScene(manager, scene, std::move(model), &motions, &configuration, &bake);
    // A stack missing or refused: the run fails, and an earlier good file
    // is worth more than one without the stack.
    if (!result.motionsBaked) {
        scene->Destroy();
        return result;
    }

    const StringA fileName = PathToNative(FbxOutputPath(configuration));
    result.saved = SaveFbxScene(scene, fileName.CStr(), configuration.globalSettings.exportFBXFormat);
    // Nothing reads the scene after the save: free it before the side files
    // are built rather than with the manager at the end of the run, and hand
    // its pages back, which its many small blocks would otherwise keep from
    // the side files' large buffers.
    scene->Destroy();
    malloc_trim(0);
    return result;
}

StringW FbxOutputPath(const XMLConfig& configuration)
{
    StringW path = RemoveExtension(configuration.outputPath);
    path.Append(u".fbx");
    return path;
}

} // namespace VELMORA
