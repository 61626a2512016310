/*
 * Makes one FBX file texture for each entry of the model's texture store and records the pair in
 * textureMap, where CreateMaterials finds it. Each texture starts with plain UV settings, which
 * sphere maps then partly override. Without a texture store the map stays empty.
 */
#include "config/XMLConfig.h"
#include "export/FbxSceneBuilder.h"
#include "export/TexturePaths.h"
#include "fbx/Fbx.h"
#include "foundation/Log.h"
#include "foundation/Path.h"
#include "foundation/TextConvert.h"
#include "model/records/MMDModel.h"
#include "model/records/TextureStore.h"

namespace VELMORA {

void FbxSceneBuilder::CreateTextures()
{
    if (!scene || !model || !model->textureStore)
        return;
    // Readers look for a texture by its absolute path or relative to the FBX
    // file, which need not lie in the model's folder.
    const StringW fbxDirectory = configuration ? GetDirectory(configuration->outputPath) : StringW();
    for (const std::shared_ptr<MMDTexture>& entry : model->textureStore->entries) {
        if (!entry)
            continue;
        const StringA name = ToUtf8(entry->fileName);
        FbxFileTexture* texture = FbxFileTexture::Create(scene, RemoveExtensionNarrow(name).CStr());
        if (!texture)
            continue;
        bool leavesFolder = false;
        const TextureFilePaths paths =
            ResolveTextureFilePaths(entry->folder, entry->fileName, fbxDirectory, leavesFolder);
        // Only a warning: the texture is still made, with the paths resolved above.
        if (leavesFolder)
            LogPrintfW(kLogConsole, u"[Warning] Texture name leaves the model folder, written without its folders: %s",
                       entry->fileName.CStr());
        texture->SetFileName(paths.absolute.CStr());
        texture->SetRelativeFileName(paths.relative.CStr());
        texture->SetTextureUse(FbxTexture::eStandard);
        texture->SetMappingType(FbxTexture::eUV);
        texture->SetMaterialUse(FbxFileTexture::eModelMaterial);
        texture->SetSwapUV(false);
        texture->SetTranslation(0.0, 0.0);
        texture->SetScale(1.0, 1.0);
        texture->SetRotation(0.0, 0.0);
        // Sphere maps are looked up by reflection instead of mesh UVs; the blend mode is set only
        // for the additive kind.
        if (entry->isSphere) {
            texture->SetTextureUse(FbxTexture::eSphereReflectionMap);
            texture->SetMappingType(FbxTexture::eSpherical);
            if (entry->isSphereAdd)
                texture->SetBlendMode(FbxTexture::eAdditive);
        }
        // Reached only for textures that were created, so the map holds no null texture. The entry
        // pointer is borrowed from the store and needs the model to stay alive.
        textureMap.PushBack({texture, entry.get()});
    }
}

} // namespace VELMORA
