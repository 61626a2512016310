/*
 * Declares the properties of materials and textures with their default values and provides the
 * setters that need more than a plain assignment. Constructors chain from base to derived class,
 * each declaring its own properties through the object base, so a Phong material carries the whole
 * Lambert set as well. Materials and file textures are created through a scene. Texture placement
 * is stored in properties, whereas file names are ordinary members.
 */
#include "fbx/FbxMaterial.h"

#include "fbx/FbxScene.h"

namespace VELMORA {

// Every default below is the FBX SDK's, so that a property left unset means
// the same in a file that omits it.

FbxSurfaceMaterial::FbxSurfaceMaterial(const FbxObjectInit& init, const char* shadingModel)
    : FbxObject(init),
      ShadingModel(Declare("ShadingModel", FbxPropertyType::String, std::string(shadingModel))),
      MultiLayer(Declare("MultiLayer", FbxPropertyType::Bool, false))
{
}

// The shading model is a parameter so that a derived material can reuse these properties under its
// own model name. Some members differ from their property names: Emissive is declared as
// "EmissiveColor" and Diffuse as "DiffuseColor", and the quoted name is the one given to the
// property.
FbxSurfaceLambert::FbxSurfaceLambert(const FbxObjectInit& init, const char* shadingModel)
    : FbxSurfaceMaterial(init, shadingModel),
      Emissive(Declare("EmissiveColor", FbxPropertyType::Color, FbxDouble3(0.0, 0.0, 0.0))),
      EmissiveFactor(Declare("EmissiveFactor", FbxPropertyType::Number, 1.0)),
      Ambient(Declare("AmbientColor", FbxPropertyType::Color, FbxDouble3(0.2, 0.2, 0.2))),
      AmbientFactor(Declare("AmbientFactor", FbxPropertyType::Number, 1.0)),
      Diffuse(Declare("DiffuseColor", FbxPropertyType::Color, FbxDouble3(0.8, 0.8, 0.8))),
      DiffuseFactor(Declare("DiffuseFactor", FbxPropertyType::Number, 1.0)),
      NormalMap(Declare("NormalMap", FbxPropertyType::Vector3D, FbxDouble3(0.0, 0.0, 0.0))),
      Bump(Declare("Bump", FbxPropertyType::Vector3D, FbxDouble3(0.0, 0.0, 0.0))),
      BumpFactor(Declare("BumpFactor", FbxPropertyType::Double, 1.0)),
      TransparentColor(Declare("TransparentColor", FbxPropertyType::Color, FbxDouble3(0.0, 0.0, 0.0))),
      TransparencyFactor(Declare("TransparencyFactor", FbxPropertyType::Number, 0.0)),
      DisplacementColor(Declare("DisplacementColor", FbxPropertyType::ColorRGB, FbxDouble3(0.0, 0.0, 0.0))),
      DisplacementFactor(Declare("DisplacementFactor", FbxPropertyType::Double, 1.0))
{
}

FbxSurfaceLambert* FbxSurfaceLambert::Create(FbxScene* scene, const char* name)
{
    return FbxCreateInScene<FbxSurfaceLambert>(scene, name);
}

// Passes "Phong" down to ShadingModel. Base constructors run first, so the general and Lambert
// properties are already declared when the specular and reflection ones are added.
FbxSurfacePhong::FbxSurfacePhong(const FbxObjectInit& init)
    : FbxSurfaceLambert(init, "Phong"),
      Specular(Declare("SpecularColor", FbxPropertyType::Color, FbxDouble3(0.2, 0.2, 0.2))),
      SpecularFactor(Declare("SpecularFactor", FbxPropertyType::Number, 1.0)),
      Shininess(Declare("ShininessExponent", FbxPropertyType::Number, 20.0)),
      Reflection(Declare("ReflectionColor", FbxPropertyType::Color, FbxDouble3(0.0, 0.0, 0.0))),
      ReflectionFactor(Declare("ReflectionFactor", FbxPropertyType::Number, 1.0))
{
}

FbxSurfacePhong* FbxSurfacePhong::Create(FbxScene* scene, const char* name)
{
    return FbxCreateInScene<FbxSurfacePhong>(scene, name);
}

// The placement defaults form an identity transform: no translation, no rotation and a scale of 1
// on each axis.
FbxTexture::FbxTexture(const FbxObjectInit& init)
    : FbxObject(init),
      TextureTypeUse(Declare("TextureTypeUse", FbxPropertyType::Enum, 0)),
      CurrentMappingType(Declare("CurrentMappingType", FbxPropertyType::Enum, 0)),
      CurrentTextureBlendMode(Declare("CurrentTextureBlendMode", FbxPropertyType::Enum, 1)),
      WrapModeU(Declare("WrapModeU", FbxPropertyType::Enum, 0)),
      WrapModeV(Declare("WrapModeV", FbxPropertyType::Enum, 0)),
      UVSwap(Declare("UVSwap", FbxPropertyType::Bool, false)),
      Translation(Declare("Translation", FbxPropertyType::Vector, FbxDouble3(0.0, 0.0, 0.0))),
      Rotation(Declare("Rotation", FbxPropertyType::Vector, FbxDouble3(0.0, 0.0, 0.0))),
      Scaling(Declare("Scaling", FbxPropertyType::Vector, FbxDouble3(1.0, 1.0, 1.0))),
      UVSet(Declare("UVSet", FbxPropertyType::String, std::string("default")))
{
}

// The properties are declared as enums with integer defaults, so the modes are converted to int
// before being stored.
void FbxTexture::SetWrapMode(EWrapMode u, EWrapMode v)
{
    WrapModeU.Set(static_cast<int>(u));
    WrapModeV.Set(static_cast<int>(v));
}

// Textures move in two dimensions only, so the third component is reset to 0 on each call.
void FbxTexture::SetTranslation(double u, double v)
{
    Translation.Set(FbxDouble3(u, v, 0.0));
}

// The third component stays at 1, the neutral scale: SetScale(2, 3) stores (2, 3, 1).
void FbxTexture::SetScale(double u, double v)
{
    Scaling.Set(FbxDouble3(u, v, 1.0));
}

void FbxTexture::SetRotation(double u, double v, double w)
{
    Rotation.Set(FbxDouble3(u, v, w));
}

FbxFileTexture::FbxFileTexture(const FbxObjectInit& init)
    : FbxTexture(init),
      UseMaterial(Declare("UseMaterial", FbxPropertyType::Bool, false)),
      UseMipMap(Declare("UseMipMap", FbxPropertyType::Bool, false))
{
}

FbxFileTexture* FbxFileTexture::Create(FbxScene* scene, const char* name)
{
    return FbxCreateInScene<FbxFileTexture>(scene, name);
}

// A null name is refused and leaves the earlier one in place; an empty string is accepted and
// stored. The relative name is not touched and has to be set separately.
bool FbxFileTexture::SetFileName(const char* name)
{
    if (!name)
        return false;
    fileName_ = name;
    return true;
}

bool FbxFileTexture::SetRelativeFileName(const char* name)
{
    if (!name)
        return false;
    relativeName_ = name;
    // Records that a relative name was given, which the string alone cannot show because an empty
    // name is accepted too. A refused null leaves the flag as it was.
    relativeSet_ = true;
    return true;
}

} // namespace VELMORA
