#include "export/FbxSceneBuilder.h"
#include "fbx/Fbx.h"
#include "foundation/Path.h"
#include "foundation/TextConvert.h"
#include "model/MMDModel.h"
#include "model/TextureStore.h"

namespace VELMORA {

void FbxSceneBuilder::CreateTextures()
{
    if (!scene || !model || !model->textureStore)
        return;
    for (const std::shared_ptr<MMDTexture>& entry : model->textureStore->entries) {
        if (!entry)
            continue;
        // The name as the model wrote it, relative to the model's folder.
        const StringA name = ToUtf8(entry->fileName);
        FbxFileTexture* texture = FbxFileTexture::Create(scene, RemoveExtensionNarrow(name).CStr());
        if (!texture)
            continue;
        texture->SetFileName(name.CStr());
        texture->SetTextureUse(FbxTexture::eStandard);
        texture->SetMappingType(FbxTexture::eUV);
        texture->SetMaterialUse(FbxFileTexture::eModelMaterial);
        texture->SetSwapUV(false);
        texture->SetTranslation(0.0, 0.0);
        texture->SetScale(1.0, 1.0);
        texture->SetRotation(0.0, 0.0);
        if (entry->isSphere) {
            texture->SetTextureUse(FbxTexture::eSphereReflectionMap);
            texture->SetMappingType(FbxTexture::eSpherical);
            if (entry->isSphereAdd)
                texture->SetBlendMode(FbxTexture::eAdditive);
        }
        textureMap.PushBack({texture, entry.get()});
    }
}

} // namespace VELMORA
