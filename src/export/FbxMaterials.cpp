#include "config/XMLConfig.h"
#include "export/FbxSceneBuilder.h"
#include "export/MeshSelection.h"
#include "fbx/Fbx.h"
#include "foundation/Log.h"
#include "model/records/MMDMaterial.h"
#include "model/records/MMDModel.h"

namespace VELMORA {

namespace {

FbxFileTexture* FindFileTexture(const Array<std::pair<FbxFileTexture*, const MMDTexture*>>& textureMap,
                                const MMDTexture* entry)
{
    if (!entry)
        return nullptr;
    for (const auto& [texture, source] : textureMap)
        if (source == entry)
            return texture;
    return nullptr;
}

FbxDouble3 Color3(const f32* rgb)
{
    return FbxDouble3(rgb[0], rgb[1], rgb[2]);
}

// Readers derive opacity from the transparency in two ways: 1 - factor x
// colour (the SDK's, which also gives the written Opacity), or 1 - factor
// with the colour's red taking over when that is exactly 0 or 1. White for
// every transparent material and black for an opaque one makes both give
// the material's alpha.
FbxDouble3 TransparentColor(f32 alpha)
{
    const f64 c = alpha < 1.0f ? 1.0 : 0.0;
    return FbxDouble3(c, c, c);
}

} // namespace

void FbxSceneBuilder::CreateMaterials(i32 i)
{
    if (!scene || !model)
        return;
    const MMDModel& m = *model;
    const MeshGroupResult* group = nullptr;
    if (!GroupAt(i, group))
        return;
    const bool withTextures = configuration->globalSettings.enableFBXTexture != 0;
    FbxNode* target = NodeAt(i);

    // The same selection the triangles' material indices were counted with,
    // so that slot k of the node is the material the triangles call k.
    const Array<i32> slots = MeshMaterialSlots(group, m.materials);
    for (u32 k = 0; k < m.materials.Count(); ++k) {
        if (slots[k] < 0)
            continue;
        const MMDMaterial& source = *m.materials[k];
        FbxSurfacePhong* material = FbxSurfacePhong::Create(scene, source.materialName.CStr());
        if (!material)
            continue;
        if (withTextures) {
            if (FbxFileTexture* texture = FindFileTexture(textureMap, source.texture.get()))
                material->Diffuse.ConnectSrcObject(texture);
            if (FbxFileTexture* sphere = FindFileTexture(textureMap, source.sphereTexture.get()))
                material->Reflection.ConnectSrcObject(sphere);
        }
        material->Emissive.Set(FbxDouble3(0.0, 0.0, 0.0));
        material->EmissiveFactor.Set(0.0);
        material->Ambient.Set(Color3(source.ambient));
        material->AmbientFactor.Set(1.0);
        material->Diffuse.Set(Color3(source.diffuse));
        material->DiffuseFactor.Set(1.0);
        material->TransparencyFactor.Set(1.0 - static_cast<f64>(source.diffuse[3]));
        material->TransparentColor.Set(TransparentColor(source.diffuse[3]));
        material->ShadingModel.Set("Phong");
        material->Shininess.Set(source.shiness);
        material->Specular.Set(Color3(source.specular));
        material->SpecularFactor.Set(1.0);
        if (target)
            target->AddMaterial(material);
    }

    const bool fallback = i < 0 ? fallbackMaterial
                                : static_cast<u32>(i) < meshEntries.Count() && meshEntries[static_cast<u32>(i)].fallbackMaterial;
    if (fallback && target) {
        LogPrintf(kLogConsole, "[Warning] Mesh %d: triangles without a material use \"%s\".", i, kFallbackMaterialName);
        if (FbxSurfacePhong* material = FbxSurfacePhong::Create(scene, kFallbackMaterialName)) {
            material->ShadingModel.Set("Phong");
            target->AddMaterial(material);
        }
    }
}

} // namespace VELMORA
