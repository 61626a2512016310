/*
 * Turns properties into "P" records: four strings for name, type name, label and flags, then the
 * value in the form its type calls for. FbxAddWrittenProperties walks an object's property list,
 * lets FbxPropertyIsWritten filter it, and appends one record for each property that passes.
 */
#include "fbx/FbxBuildContext.h"

namespace VELMORA {

FbxRecord FbxPRecord(const char* name, const char* typeName, const char* label, const char* flags)
{
    FbxRecord p("P");
    p.Value(FbxRecordValue::String(name))
        .Value(FbxRecordValue::String(typeName))
        .Value(FbxRecordValue::String(label))
        .Value(FbxRecordValue::String(flags));
    return p;
}

FbxRecord FbxPRecord(const char* name, FbxPropertyType type)
{
    const FbxPropertyTypeInfo& info = GetFbxPropertyTypeInfo(type);
    return FbxPRecord(name, info.typeName, info.label, info.flags);
}

bool FbxPropertyIsWritten(const FbxPropertyData& data)
{
    // Having a state is not enough: a property whose only source was disconnected keeps its state
    // but is no longer written unless it was Set or animated.
    return data.Modified() || !data.CurveNodes().empty() || !data.Sources().empty();
}

void FbxAddWrittenProperties(FbxRecord& properties, const FbxObject& object, FbxSanitizer& clean)
{
    for (const FbxPropertyData* data = object.FirstProperty(); data; data = data->next)
        if (FbxPropertyIsWritten(*data))
            properties.Add(FbxPropertyRecord(*data, clean));
}

FbxRecord FbxPropertyRecord(const FbxPropertyData& data, FbxSanitizer& clean)
{
    const FbxPropertyTypeInfo& info = GetFbxPropertyTypeInfo(data.Type());
    // "A+" marks an animatable property that has a curve node.
    const char* flags = info.animatable && !data.CurveNodes().empty() ? "A+" : info.flags;
    FbxRecord p = FbxPRecord(data.Name(), info.typeName, info.label, flags);
    switch (info.valueKind) {
    case FbxPropertyValueKind::Integer: p.Value(FbxRecordValue::Int(static_cast<i32>(data.Value().integer))); break;
    case FbxPropertyValueKind::Int64: p.Value(FbxRecordValue::Long(data.Value().integer)); break;
    case FbxPropertyValueKind::Doubles:
        // doubleCount decides the length: an LclTranslation record ends up with 4 strings and 3
        // doubles, a Visibility record with 4 strings and 1.
        for (int i = 0; i < info.doubleCount; ++i)
            p.Value(FbxRecordValue::Double(clean(data.Value().numbers[i])));
        break;
    case FbxPropertyValueKind::Text: p.Value(FbxRecordValue::String(data.Text())); break;
    // Compound and Reference records stop after the four strings.
    case FbxPropertyValueKind::None: break;
    }
    return p;
}

} // namespace VELMORA
