#include "export/ExportFbx.h"

#include "config/XMLConfig.h"
#include "export/FbxSave.h"
#include "fbx/Fbx.h"
#include "foundation/Path.h"
#include "foundation/TextConvert.h"

namespace VELMORA {

bool ExportFbx(std::shared_ptr<MMDModel> model, const MotionList& motions, const XMLConfig& configuration)
{
    FbxManager* manager = GetProcessFbxManager();
    FbxScene* scene = manager ? FbxScene::Create(manager, "") : nullptr;
    if (!scene)
        return false;
    FbxSceneBuilder::BuildScene(manager, scene, std::move(model), &motions, &configuration);

    StringW path = RemoveExtension(configuration.outputPath);
    path.Append(u".fbx");
    const StringA fileName = ToUtf8(path);
    return SaveFbxScene(scene, fileName.CStr(), configuration.globalSettings.exportFBXFormat);
}

} // namespace VELMORA
