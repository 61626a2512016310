/*
 * Builds the FBX records for materials and file textures. A material becomes one Material record,
 * while a file texture becomes two, a Video and a Texture, which the caller ties together by
 * passing the same videoId to both builders. Each builder fills a Properties70 record first, then
 * moves it into the record it returns. The build context supplies the file ids, the number
 * cleaning and the export options, and it receives the connection between video and texture.
 */
#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <string>

#include "fbx/FbxBuildContext.h"
#include "fbx/FbxMaterial.h"

namespace VELMORA {

namespace {

std::string Lowercase(std::string text)
{
    // The parameter is already a copy, so it is changed in place. The cast to unsigned char is
    // needed because std::tolower is undefined for the negative values that bytes above 127 have
    // where char is signed.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Names written by Windows tools use '\'; readers on every system take '/'.
std::string ForwardSlashes(std::string path)
{
    // For example textures\wood.png becomes textures/wood.png.
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// The bytes of an image file; false when it cannot be read.
bool ReadMedia(const std::string& path, std::string& bytes)
{
    // Binary mode keeps line-end translation from altering image bytes on Windows.
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    // The stream buffer iterators copy every byte, including whitespace that formatted reading
    // would skip. A file that opens but is empty gives empty bytes and still counts as read.
    bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return !file.bad();
}

// Builds a Vector3D property from the colour with each component multiplied by the factor. The
// product is what gets cleaned, so rounding done there applies to the number that is written.
FbxRecord VectorP(FbxBuildContext& context, const char* name, const FbxDouble3& color, double factor)
{
    FbxRecord p = FbxPRecord(name, FbxPropertyType::Vector3D);
    for (int i = 0; i < 3; ++i)
        p.Value(FbxRecordValue::Double(context.clean(color[i] * factor)));
    return p;
}

FbxRecord DoubleP(FbxBuildContext& context, const char* name, double value)
{
    FbxRecord p = FbxPRecord(name, FbxPropertyType::Double);
    p.Value(FbxRecordValue::Double(context.clean(value)));
    return p;
}

// The SDK also writes the classic output values (colour times factor, and
// an opacity from the transparent colour), which older readers use.
void AddLegacyOutputs(FbxBuildContext& context, const FbxSurfaceLambert& lambert, FbxRecord& properties)
{
    // With a diffuse colour of (0.8, 0.5, 0.2) and a factor of 0.5, the Diffuse value written is
    // (0.4, 0.25, 0.1).
    properties.Add(VectorP(context, "Emissive", lambert.Emissive.Get(), lambert.EmissiveFactor.Get()))
        .Add(VectorP(context, "Ambient", lambert.Ambient.Get(), lambert.AmbientFactor.Get()))
        .Add(VectorP(context, "Diffuse", lambert.Diffuse.Get(), lambert.DiffuseFactor.Get()));
    // The cast gives null for a plain Lambert material, which then gets no specular or shininess
    // output.
    if (const auto* phong = dynamic_cast<const FbxSurfacePhong*>(&lambert)) {
        properties.Add(VectorP(context, "Specular", phong->Specular.Get(), phong->SpecularFactor.Get()))
            .Add(DoubleP(context, "Shininess", phong->Shininess.Get()));
    }
    // The three components are averaged into one grey level, since opacity is a single number.
    // Colour (0.3, 0.6, 0.9) averages 0.6, and with a factor of 0.5 the opacity is 1 - 0.3 = 0.7.
    // The result stays within 0 to 1 as long as the factor and the components do.
    const FbxDouble3 transparent = lambert.TransparentColor.Get();
    const double average = (transparent[0] + transparent[1] + transparent[2]) / 3.0;
    properties.Add(DoubleP(context, "Opacity", 1.0 - lambert.TransparencyFactor.Get() * average));
}

} // namespace

// The object must be an FbxSurfaceMaterial: the static_cast does not check it, and the caller has
// to choose the builder by type.
FbxRecord FbxMaterialRecord(FbxBuildContext& context, const FbxObject& object)
{
    const auto& material = static_cast<const FbxSurfaceMaterial&>(object);
    FbxRecord properties("Properties70");
    // The material's own properties and the legacy outputs share one Properties70 record, the
    // legacy ones coming last.
    FbxAddWrittenProperties(properties, material, context.clean);
    // A material that is not at least Lambert has none of these channels, so it keeps just its own
    // properties.
    if (const auto* lambert = dynamic_cast<const FbxSurfaceLambert*>(&material))
        AddLegacyOutputs(context, *lambert, properties);

    FbxRecord record("Material");
    // The record carries its id as a signed 64-bit value; the cast keeps the bit pattern of the
    // unsigned id.
    record.Value(FbxRecordValue::Long(static_cast<i64>(context.FileId(&material))))
        .Value(FbxRecordValue::ObjectName(material.GetName(), "Material"))
        .Value(FbxRecordValue::String(""));
    record.Add(FbxLeaf("Version", FbxRecordValue::Int(102)))
        .Add(FbxLeaf("ShadingModel", FbxRecordValue::String(Lowercase(material.ShadingModel.Get()))))
        .Add(FbxLeaf("MultiLayer", FbxRecordValue::Int(material.MultiLayer.Get() ? 1 : 0)))
        .Add(std::move(properties));
    return record;
}

// The object must be an FbxFileTexture, which is not checked. There is no separate video object:
// name and paths come from the texture, and videoId is the id that FbxTextureRecord must be given
// too.
FbxRecord FbxVideoRecord(FbxBuildContext& context, const FbxObject& object, u64 videoId)
{
    const auto& texture = static_cast<const FbxFileTexture&>(object);
    // The same converted names serve the Path and RelPath properties and the Filename and
    // RelativeFilename leaves, so both places agree.
    const std::string fileName = ForwardSlashes(texture.GetFileName());
    const std::string relativeName = ForwardSlashes(texture.GetRelativeFileName());

    FbxRecord videoProperties("Properties70");
    FbxRecord path = FbxPRecord("Path", FbxPropertyType::XRefUrl);
    path.Value(FbxRecordValue::String(fileName));
    FbxRecord relPath = FbxPRecord("RelPath", FbxPropertyType::XRefUrl);
    relPath.Value(FbxRecordValue::String(relativeName));
    videoProperties.Add(std::move(path)).Add(std::move(relPath));

    FbxRecord video("Video");
    // The texture's name is used with the class "Video"; the Media leaf of the texture record is
    // built from the same pair, so the two must change together.
    video.Value(FbxRecordValue::Long(static_cast<i64>(videoId)))
        .Value(FbxRecordValue::ObjectName(texture.GetName(), "Video"))
        .Value(FbxRecordValue::String("Clip"));
    video.Add(FbxLeaf("Type", FbxRecordValue::String("Clip")))
        .Add(std::move(videoProperties))
        .Add(FbxLeaf("UseMipMap", FbxRecordValue::Int(0)))
        .Add(FbxLeaf("Filename", FbxRecordValue::String(fileName)))
        .Add(FbxLeaf("RelativeFilename", FbxRecordValue::String(relativeName)));
    // Embedded media go into binary files only, as the SDK writes them; a
    // file that cannot be read stays a reference.
    std::string media;
    // The option is tested first, so no image is read when embedding is off. Reading uses the name
    // as the texture holds it, not the forward-slash form meant for the file. The bytes are then
    // moved into the record, which avoids a second copy of a large image.
    if (context.options.embedMedia && ReadMedia(texture.GetFileName(), media)) {
        FbxRecord content = FbxLeaf("Content", FbxRecordValue::Raw(std::move(media)));
        content.binaryOnly = true;
        video.Add(std::move(content));
    }
    return video;
}

// Besides returning the record, this hands a connection to the context, so it is not a pure
// conversion. The object must be an FbxFileTexture, as in FbxVideoRecord.
FbxRecord FbxTextureRecord(FbxBuildContext& context, const FbxObject& object, u64 videoId)
{
    const auto& texture = static_cast<const FbxFileTexture&>(object);
    const std::string fileName = ForwardSlashes(texture.GetFileName());
    const std::string relativeName = ForwardSlashes(texture.GetRelativeFileName());
    FbxRecord properties("Properties70");
    FbxAddWrittenProperties(properties, texture, context.clean);
    // The properties hold three components, but the ModelUV leaves take only U and V, elements 0
    // and 1.
    const FbxDouble3 translation = texture.Translation.Get();
    const FbxDouble3 scaling = texture.Scaling.Get();
    FbxRecord uvTranslation("ModelUVTranslation");
    uvTranslation.Value(FbxRecordValue::Double(context.clean(translation[0])))
        .Value(FbxRecordValue::Double(context.clean(translation[1])));
    FbxRecord uvScaling("ModelUVScaling");
    uvScaling.Value(FbxRecordValue::Double(context.clean(scaling[0]))).Value(FbxRecordValue::Double(context.clean(scaling[1])));
    FbxRecord cropping("Cropping");
    // The texture class has no cropping setting, so four zeros are always written.
    for (int i = 0; i < 4; ++i)
        cropping.Value(FbxRecordValue::Int(0));

    // The id is fetched once and used for both the record and the connection below, so they refer
    // to the same texture.
    const u64 textureId = context.FileId(&texture);
    FbxRecord record("Texture");
    record.Value(FbxRecordValue::Long(static_cast<i64>(textureId)))
        .Value(FbxRecordValue::ObjectName(texture.GetName(), "Texture"))
        .Value(FbxRecordValue::String(""));
    record.Add(FbxLeaf("Type", FbxRecordValue::String("TextureVideoClip")))
        .Add(FbxLeaf("Version", FbxRecordValue::Int(202)))
        .Add(FbxLeaf("TextureName", FbxRecordValue::ObjectName(texture.GetName(), "Texture")))
        .Add(std::move(properties))
        .Add(FbxLeaf("Media", FbxRecordValue::ObjectName(texture.GetName(), "Video")))
        .Add(FbxLeaf("FileName", FbxRecordValue::String(fileName)))
        .Add(FbxLeaf("RelativeFilename", FbxRecordValue::String(relativeName)))
        .Add(std::move(uvTranslation))
        .Add(std::move(uvScaling))
        .Add(FbxLeaf("Texture_Alpha_Source", FbxRecordValue::String("None")))
        .Add(std::move(cropping));
    // The video id goes first and the texture id second.
    context.ConnectAdded(videoId, textureId);
    return record;
}

} // namespace VELMORA
