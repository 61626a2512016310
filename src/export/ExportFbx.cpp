#include "export/ExportFbx.h"

#include "config/XMLConfig.h"
#include "export/FbxSave.h"
#include "fbx/Fbx.h"
#include "foundation/Path.h"
#include "foundation/TextConvert.h"

namespace VELMORA {

bool ExportFbx(std::shared_ptr<MMDModel> model, const MotionList& motions, const XMLConfig& configuration,
               const AnimationBakeFunction& bake)
{
    FbxManager* manager = GetProcessFbxManager();
    FbxScene* scene = manager ? FbxScene::Create(manager, "") : nullptr;
    if (!scene)
        return false;
    const bool built = FbxSceneBuilder::BuildScene(manager, scene, std::move(model), &motions, &configuration, &bake);

    const StringA fileName = PathToNative(FbxOutputPath(configuration));
    return SaveFbxScene(scene, fileName.CStr(), configuration.globalSettings.exportFBXFormat) && built;
}

StringW FbxOutputPath(const XMLConfig& configuration)
{
    StringW path = RemoveExtension(configuration.outputPath);
    path.Append(u".fbx");
    return path;
}

} // namespace VELMORA
