/*
 * Builds the Definitions record, which tells a reader how many objects of each type follow and
 * which values apply to properties an object leaves out. FbxDefinitionsRecord goes through the
 * counts, FindTemplate picks the matching table entry and TemplateRecord turns it into records.
 * The table is built on first use and only read afterwards. The object records depend on it: they
 * carry just the properties that are set, animated or connected.
 */
#include <cstring>

#include "fbx/FbxBuildContext.h"

namespace VELMORA {

namespace {

using T = FbxPropertyType;

// One property of a template. Every value is the FBX SDK's default: a
// template value that differs would silently change every object that
// leaves the property out.
struct TemplateProperty {
    const char* name;
    // Decides through its type info which label and flags are written and whether the value comes
    // from numbers or from text.
    FbxPropertyType type;
    // Integer kinds use the first number alone. Missing initializers become 0, so {1} means 1, 0,
    // 0, and a three-part value of ones has to spell out {1, 1, 1}.
    double numbers[3];
    // Filled in for the string and URL entries of the table and null for the others, which take
    // their value from numbers.
    const char* text;
    const char* flags; // null: the type's flags
};

// Defaults for one object type. Several entries may share an object type, as the two materials do;
// FindTemplate then has to choose between them.
struct Template {
    // Compared with the type names in the caller's counts, so the spelling has to match exactly.
    const char* objectType;
    // Written as the value of the PropertyTemplate record, and used to tell the Phong entry from
    // the Lambert one.
    const char* className;
    // Written in this order.
    std::vector<TemplateProperty> properties;
};

// The Lambert surface's properties, which the Phong surface extends.
std::vector<TemplateProperty> SurfaceProperties(const char* shadingModel, std::vector<TemplateProperty> extra)
{
    // Fifteen shared entries. Lambert adds none; Phong adds five and ends up with twenty.
    std::vector<TemplateProperty> properties = {
        {"ShadingModel", T::String, {0}, shadingModel, nullptr},
        {"MultiLayer", T::Bool, {0}, nullptr, nullptr},
        {"EmissiveColor", T::Color, {0, 0, 0}, nullptr, nullptr},
        {"EmissiveFactor", T::Number, {1}, nullptr, nullptr},
        {"AmbientColor", T::Color, {0.2, 0.2, 0.2}, nullptr, nullptr},
        {"AmbientFactor", T::Number, {1}, nullptr, nullptr},
        {"DiffuseColor", T::Color, {0.8, 0.8, 0.8}, nullptr, nullptr},
        {"DiffuseFactor", T::Number, {1}, nullptr, nullptr},
        {"Bump", T::Vector3D, {0, 0, 0}, nullptr, nullptr},
        {"NormalMap", T::Vector3D, {0, 0, 0}, nullptr, nullptr},
        {"BumpFactor", T::Double, {1}, nullptr, nullptr},
        {"TransparentColor", T::Color, {0, 0, 0}, nullptr, nullptr},
        {"TransparencyFactor", T::Number, {0}, nullptr, nullptr},
        {"DisplacementColor", T::ColorRGB, {0, 0, 0}, nullptr, nullptr},
        {"DisplacementFactor", T::Double, {1}, nullptr, nullptr},
    };
    // The extra entries come after the shared ones, and nothing removes duplicates: a name given
    // in both places would be written twice.
    properties.insert(properties.end(), extra.begin(), extra.end());
    return properties;
}

const std::vector<Template>& Templates()
{
    // A local static is built once, on the first call, and lives until the program ends, so the
    // pointers FindTemplate hands out stay valid as long as nobody changes the vector.
    static const std::vector<Template> templates = {
        {"Model",
         "FbxNode",
         {
             {"Lcl Translation", T::LclTranslation, {0, 0, 0}, nullptr, nullptr},
             {"Lcl Rotation", T::LclRotation, {0, 0, 0}, nullptr, nullptr},
             {"Lcl Scaling", T::LclScaling, {1, 1, 1}, nullptr, nullptr},
             {"RotationOrder", T::Enum, {0}, nullptr, nullptr},
             {"InheritType", T::Enum, {0}, nullptr, nullptr},
             {"PreRotation", T::Vector3D, {0, 0, 0}, nullptr, nullptr},
             {"PostRotation", T::Vector3D, {0, 0, 0}, nullptr, nullptr},
             {"RotationActive", T::Bool, {0}, nullptr, nullptr},
             {"Visibility", T::Visibility, {1}, nullptr, nullptr},
             {"Show", T::Bool, {1}, nullptr, nullptr},
             {"DefaultAttributeIndex", T::Int, {-1}, nullptr, nullptr},
             {"GeometricTranslation", T::Vector3D, {0, 0, 0}, nullptr, nullptr},
             {"GeometricRotation", T::Vector3D, {0, 0, 0}, nullptr, nullptr},
             {"GeometricScaling", T::Vector3D, {1, 1, 1}, nullptr, nullptr},
         }},
        {"Geometry",
         "FbxMesh",
         {
             {"Color", T::ColorRGB, {0.8, 0.8, 0.8}, nullptr, nullptr},
             {"BBoxMin", T::Vector3D, {0, 0, 0}, nullptr, nullptr},
             {"BBoxMax", T::Vector3D, {0, 0, 0}, nullptr, nullptr},
             {"Primary Visibility", T::Bool, {1}, nullptr, nullptr},
             {"Casts Shadows", T::Bool, {1}, nullptr, nullptr},
             {"Receive Shadows", T::Bool, {1}, nullptr, nullptr},
         }},
        {"Material", "FbxSurfaceLambert", SurfaceProperties("Lambert", {})},
        {"Material",
         "FbxSurfacePhong",
         SurfaceProperties("Phong",
                           {
                               {"SpecularColor", T::Color, {0.2, 0.2, 0.2}, nullptr, nullptr},
                               {"SpecularFactor", T::Number, {1}, nullptr, nullptr},
                               {"ShininessExponent", T::Number, {20}, nullptr, nullptr},
                               {"ReflectionColor", T::Color, {0, 0, 0}, nullptr, nullptr},
                               {"ReflectionFactor", T::Number, {1}, nullptr, nullptr},
                           })},
        {"Texture",
         "FbxFileTexture",
         {
             {"TextureTypeUse", T::Enum, {0}, nullptr, nullptr},
             {"Texture alpha", T::Number, {1}, nullptr, nullptr},
             {"CurrentMappingType", T::Enum, {0}, nullptr, nullptr},
             {"WrapModeU", T::Enum, {0}, nullptr, nullptr},
             {"WrapModeV", T::Enum, {0}, nullptr, nullptr},
             {"UVSwap", T::Bool, {0}, nullptr, nullptr},
             {"PremultiplyAlpha", T::Bool, {1}, nullptr, nullptr},
             {"Translation", T::Vector, {0, 0, 0}, nullptr, nullptr},
             {"Rotation", T::Vector, {0, 0, 0}, nullptr, nullptr},
             {"Scaling", T::Vector, {1, 1, 1}, nullptr, nullptr},
             {"CurrentTextureBlendMode", T::Enum, {1}, nullptr, nullptr},
             {"UVSet", T::String, {0}, "default", nullptr},
             {"UseMaterial", T::Bool, {0}, nullptr, nullptr},
             {"UseMipMap", T::Bool, {0}, nullptr, nullptr},
         }},
        {"Video",
         "FbxVideo",
         {
             {"Path", T::XRefUrl, {0}, "", nullptr},
             {"RelPath", T::XRefUrl, {0}, "", nullptr},
             {"ImageSequence", T::Bool, {0}, nullptr, nullptr},
         }},
        {"NodeAttribute",
         "FbxSkeleton",
         {
             {"Color", T::ColorRGB, {0.8, 0.8, 0.8}, nullptr, nullptr},
             {"Size", T::Double, {100}, nullptr, nullptr},
             {"LimbLength", T::Double, {1}, nullptr, "H"},
         }},
        {"AnimationStack",
         "FbxAnimStack",
         {
             {"Description", T::String, {0}, "", nullptr},
             {"LocalStart", T::Time, {0}, nullptr, nullptr},
             {"LocalStop", T::Time, {0}, nullptr, nullptr},
             {"ReferenceStart", T::Time, {0}, nullptr, nullptr},
             {"ReferenceStop", T::Time, {0}, nullptr, nullptr},
         }},
        {"AnimationLayer",
         "FbxAnimLayer",
         {
             {"Weight", T::Number, {100}, nullptr, nullptr},
             {"Mute", T::Bool, {0}, nullptr, nullptr},
             {"Solo", T::Bool, {0}, nullptr, nullptr},
             {"Lock", T::Bool, {0}, nullptr, nullptr},
             {"Color", T::ColorRGB, {0.8, 0.8, 0.8}, nullptr, nullptr},
             {"BlendMode", T::Enum, {0}, nullptr, nullptr},
             {"RotationAccumulationMode", T::Enum, {0}, nullptr, nullptr},
             {"ScaleAccumulationMode", T::Enum, {0}, nullptr, nullptr},
             {"BlendModeBypass", T::ULongLong, {0}, nullptr, nullptr},
         }},
        {"AnimationCurveNode",
         "FbxAnimCurveNode",
         {
             {"d", T::Compound, {0}, nullptr, nullptr},
         }},
    };
    return templates;
}

FbxRecord TemplateRecord(const Template& t)
{
    FbxRecord properties("Properties70");
    for (const TemplateProperty& property : t.properties) {
        const FbxPropertyTypeInfo& info = GetFbxPropertyTypeInfo(property.type);
        // A table entry can replace the flags of its type: LimbLength is written with "H" whatever
        // its type says, while Size, of the same type, keeps the flags from the type info.
        FbxRecord p = FbxPRecord(property.name, info.typeName, info.label, property.flags ? property.flags : info.flags);
        // The number of values has to agree with the property's type. A new value kind needs its
        // own case here, or its properties would be written without a value.
        switch (info.valueKind) {
        // Table numbers are doubles; small whole numbers convert exactly, so the -1 of
        // DefaultAttributeIndex arrives as the integer -1.
        case FbxPropertyValueKind::Integer: p.Value(FbxRecordValue::Int(static_cast<i32>(property.numbers[0]))); break;
        case FbxPropertyValueKind::Int64: p.Value(FbxRecordValue::Long(static_cast<i64>(property.numbers[0]))); break;
        case FbxPropertyValueKind::Doubles:
            // doubleCount must not exceed 3, the size of numbers. A type with a count of 1 writes
            // only the first, one with 3 writes, for example, 0.2, 0.2, 0.2.
            for (int i = 0; i < info.doubleCount; ++i)
                p.Value(FbxRecordValue::Double(property.numbers[i]));
            break;
        case FbxPropertyValueKind::Text: p.Value(FbxRecordValue::String(property.text)); break;
        // The record ends after its flags, as there is no value to give.
        case FbxPropertyValueKind::None: break;
        }
        properties.Add(std::move(p));
    }
    // Holds the class name as its value and a single Properties70 child with all the defaults.
    FbxRecord record("PropertyTemplate");
    record.Value(FbxRecordValue::String(t.className));
    record.Add(std::move(properties));
    return record;
}

// Returns the first entry that fits, or null for a type without one; the caller then writes the
// count alone.
const Template* FindTemplate(const std::string& objectType, bool anyPhong)
{
    for (const Template& t : Templates()) {
        if (objectType != t.objectType)
            continue;
        // One template per type: Phong's when any material is Phong (its
        // extra channels mean nothing to a Lambert material).
        if (objectType == "Material" && anyPhong != (std::strcmp(t.className, "FbxSurfacePhong") == 0))
            continue;
        return &t;
    }
    return nullptr;
}

} // namespace

// Expects each type at most once in the counts, since every entry with objects gets its own
// ObjectType record, and no GlobalSettings entry, since that one is added here.
FbxRecord FbxDefinitionsRecord(const std::vector<FbxObjectTypeCount>& counts, bool anyPhong)
{
    // Starting from 1, three models and two geometries give a total of 6.
    int total = 1; // GlobalSettings
    for (const FbxObjectTypeCount& entry : counts)
        total += entry.count;

    FbxRecord definitions("Definitions");
    definitions.Add(FbxLeaf("Version", FbxRecordValue::Int(100))).Add(FbxLeaf("Count", FbxRecordValue::Int(total)));
    FbxRecord global("ObjectType");
    global.Value(FbxRecordValue::String("GlobalSettings"));
    global.Add(FbxLeaf("Count", FbxRecordValue::Int(1)));
    definitions.Add(std::move(global));
    for (const FbxObjectTypeCount& entry : counts) {
        // A type without objects adds 0 to the total, so leaving out its record keeps the total
        // equal to the sum of the counts written.
        if (entry.count == 0)
            continue;
        FbxRecord type("ObjectType");
        type.Value(FbxRecordValue::String(entry.type));
        type.Add(FbxLeaf("Count", FbxRecordValue::Int(entry.count)));
        // The template follows the count inside the same ObjectType record.
        if (const Template* t = FindTemplate(entry.type, anyPhong))
            type.Add(TemplateRecord(*t));
        definitions.Add(std::move(type));
    }
    return definitions;
}

} // namespace VELMORA
