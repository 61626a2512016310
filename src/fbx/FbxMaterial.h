/*
 * Declares the surface materials and image textures of a scene, with nearly every setting held as
 * an FbxPropertyT member. The material classes form a chain in which each level adds colour
 * channels, so code that handles a Lambert material also accepts a Phong one. Textures keep their
 * enum settings in int properties and cast on the way in and out. A file texture adds its two path
 * names, which are plain strings and not properties. The record builders in FbxMaterialRecords.cpp
 * read these objects through the property getters.
 */
#pragma once

#include <string>

#include "fbx/FbxObject.h"

namespace VELMORA {

class FbxScene;

// The constructor is protected, so a material is made through a derived class that supplies its
// shading model name.
class FbxSurfaceMaterial : public FbxObject {
public:
    // FbxMaterialRecord writes this in lower case whatever case is held here, so "Lambert" goes
    // out as "lambert".
    FbxPropertyT<std::string> ShadingModel;
    FbxPropertyT<bool> MultiLayer;

protected:
    FbxSurfaceMaterial(const FbxObjectInit& init, const char* shadingModel);
};

// Member names are the SDK's; files name the colour channels "DiffuseColor",
// "AmbientColor" and so on.
class FbxSurfaceLambert : public FbxSurfaceMaterial {
public:
    // Delegates to the protected overload, which exists so that a derived class can pass another
    // shading model name.
    explicit FbxSurfaceLambert(const FbxObjectInit& init) : FbxSurfaceLambert(init, "Lambert") {}
    static FbxSurfaceLambert* Create(FbxScene* scene, const char* name);

    FbxPropertyT<FbxDouble3> Emissive;
    // A factor stays separate from its colour here; the two are multiplied only when the legacy
    // output values are written.
    FbxPropertyT<double> EmissiveFactor;
    FbxPropertyT<FbxDouble3> Ambient;
    FbxPropertyT<double> AmbientFactor;
    FbxPropertyT<FbxDouble3> Diffuse;
    FbxPropertyT<double> DiffuseFactor;
    // The normal map, bump and displacement channels have no counterpart among the legacy outputs.
    FbxPropertyT<FbxDouble3> NormalMap;
    FbxPropertyT<FbxDouble3> Bump;
    FbxPropertyT<double> BumpFactor;
    FbxPropertyT<FbxDouble3> TransparentColor;
    // Works together with TransparentColor: a factor of 0 gives a written opacity of 1 whatever
    // the colour.
    FbxPropertyT<double> TransparencyFactor;
    FbxPropertyT<FbxDouble3> DisplacementColor;
    FbxPropertyT<double> DisplacementFactor;

protected:
    FbxSurfaceLambert(const FbxObjectInit& init, const char* shadingModel);
};

class FbxSurfacePhong : public FbxSurfaceLambert {
public:
    explicit FbxSurfacePhong(const FbxObjectInit& init);
    static FbxSurfacePhong* Create(FbxScene* scene, const char* name);

    FbxPropertyT<FbxDouble3> Specular;
    FbxPropertyT<double> SpecularFactor;
    // Has no factor of its own, unlike the colour channels, and is written unscaled.
    FbxPropertyT<double> Shininess;
    FbxPropertyT<FbxDouble3> Reflection;
    FbxPropertyT<double> ReflectionFactor;
};

class FbxTexture : public FbxObject {
public:
    // The enumerators are stored as their int values, counted from 0, so eBumpNormalMap is 5.
    // Inserting or reordering entries changes the stored numbers; the same holds for the mapping
    // and blend enums below.
    enum ETextureUse {
        eStandard,
        eShadowMap,
        eLightMap,
        eSphericalReflectionMap,
        eSphereReflectionMap,
        eBumpNormalMap,
    };
    enum EMappingType { eNull, ePlanar, eSpherical, eCylindrical, eBox, eFace, eUV, eEnvironment };
    enum EBlendMode { eTranslucent, eAdditive, eModulate, eModulate2, eOver };
    enum EWrapMode { eRepeat, eClamp };

    void SetTextureUse(ETextureUse use) { TextureTypeUse.Set(static_cast<int>(use)); }
    // The cast is unchecked: a number set directly on the public property comes back as it is,
    // even when no enumerator has it.
    ETextureUse GetTextureUse() const { return static_cast<ETextureUse>(TextureTypeUse.Get()); }
    void SetMappingType(EMappingType type) { CurrentMappingType.Set(static_cast<int>(type)); }
    EMappingType GetMappingType() const { return static_cast<EMappingType>(CurrentMappingType.Get()); }
    void SetBlendMode(EBlendMode mode) { CurrentTextureBlendMode.Set(static_cast<int>(mode)); }
    EBlendMode GetBlendMode() const { return static_cast<EBlendMode>(CurrentTextureBlendMode.Get()); }
    void SetWrapMode(EWrapMode u, EWrapMode v);
    void SetSwapUV(bool swap) { UVSwap.Set(swap); }
    bool GetSwapUV() const { return UVSwap.Get(); }
    void SetTranslation(double u, double v);
    void SetScale(double u, double v);
    void SetRotation(double u, double v, double w = 0.0);
    // Translation and scaling are triples of which U is element 0 and V element 1.
    double GetTranslationU() const { return Translation.Get()[0]; }
    double GetTranslationV() const { return Translation.Get()[1]; }
    double GetScaleU() const { return Scaling.Get()[0]; }
    double GetScaleV() const { return Scaling.Get()[1]; }

    FbxPropertyT<int> TextureTypeUse;
    FbxPropertyT<int> CurrentMappingType;
    FbxPropertyT<int> CurrentTextureBlendMode;
    FbxPropertyT<int> WrapModeU;
    FbxPropertyT<int> WrapModeV;
    FbxPropertyT<bool> UVSwap;
    FbxPropertyT<FbxDouble3> Translation;
    FbxPropertyT<FbxDouble3> Rotation;
    FbxPropertyT<FbxDouble3> Scaling;
    FbxPropertyT<std::string> UVSet;

protected:
    explicit FbxTexture(const FbxObjectInit& init);
};

// A texture read from an image file. Files get the name as given, with
// '\\' turned into '/', as both the file name and the relative file name.
class FbxFileTexture : public FbxTexture {
public:
    enum EMaterialUse { eModelMaterial, eDefaultMaterial };

    explicit FbxFileTexture(const FbxObjectInit& init);
    static FbxFileTexture* Create(FbxScene* scene, const char* name);

    bool SetFileName(const char* name);
    // The pointer refers to the string held by this texture, so it must not be kept past a change
    // of the name or the end of the texture.
    const char* GetFileName() const { return fileName_.c_str(); }
    bool SetRelativeFileName(const char* name);
    // The relative name when one was set, else the file name.
    const char* GetRelativeFileName() const { return relativeSet_ ? relativeName_.c_str() : fileName_.c_str(); }

    // The two-valued enum is stored as a bool, with true standing for eDefaultMaterial.
    void SetMaterialUse(EMaterialUse use) { UseMaterial.Set(use == eDefaultMaterial); }
    EMaterialUse GetMaterialUse() const { return UseMaterial.Get() ? eDefaultMaterial : eModelMaterial; }

    FbxPropertyT<bool> UseMaterial;
    FbxPropertyT<bool> UseMipMap;

private:
    std::string fileName_;
    std::string relativeName_;
    // The flag, not an empty relativeName_, decides the fallback in GetRelativeFileName, so a
    // relative name that was set but is empty is still returned.
    bool relativeSet_ = false;
};

} // namespace VELMORA
