/*
 * Builds the values and leaf records of the FBX node tree. Each factory sets the type code and the
 * matching variant alternative together, and the accessors rely on that pairing: std::get throws
 * std::bad_variant_access when the wrong alternative is asked for.
 */
#include "fbx/FbxRecord.h"

namespace VELMORA {

FbxRecordValue FbxRecordValue::Char(char c)
{
    FbxRecordValue v;
    v.type = FbxRecordValueType::Char;
    // Goes through unsigned char, so byte 0xFF is stored as 255 rather than -1.
    v.data = static_cast<i64>(static_cast<unsigned char>(c));
    return v;
}

FbxRecordValue FbxRecordValue::Int(i32 value)
{
    FbxRecordValue v;
    v.type = FbxRecordValueType::Int32;
    // Widened so AsInteger() can read it; the type still records 32 bits.
    v.data = static_cast<i64>(value);
    return v;
}

FbxRecordValue FbxRecordValue::Long(i64 value)
{
    FbxRecordValue v;
    v.type = FbxRecordValueType::Int64;
    v.data = value;
    return v;
}

FbxRecordValue FbxRecordValue::Double(double value)
{
    FbxRecordValue v;
    v.type = FbxRecordValueType::Float64;
    v.data = value;
    return v;
}

FbxRecordValue FbxRecordValue::String(std::string text)
{
    FbxRecordValue v;
    v.type = FbxRecordValueType::String;
    v.data = std::move(text);
    return v;
}

FbxRecordValue FbxRecordValue::ObjectName(std::string name, std::string className)
{
    // The type stays String; only objectName and className set it apart from plain text.
    FbxRecordValue v = String(std::move(name));
    v.className = std::move(className);
    v.objectName = true;
    return v;
}

FbxRecordValue FbxRecordValue::Raw(std::string bytes)
{
    FbxRecordValue v;
    v.type = FbxRecordValueType::Raw;
    // Shares the std::string alternative with text, so AsString() reads both and only the type
    // differs. Zero bytes are kept, as the string carries its length.
    v.data = std::move(bytes);
    return v;
}

FbxRecordValue FbxRecordValue::Ints(std::vector<i32> values)
{
    FbxRecordValue v;
    v.type = FbxRecordValueType::Int32Array;
    v.data = std::move(values);
    return v;
}

FbxRecordValue FbxRecordValue::Longs(std::vector<i64> values)
{
    FbxRecordValue v;
    v.type = FbxRecordValueType::Int64Array;
    v.data = std::move(values);
    return v;
}

FbxRecordValue FbxRecordValue::Floats(std::vector<float> values)
{
    FbxRecordValue v;
    v.type = FbxRecordValueType::Float32Array;
    v.data = std::move(values);
    return v;
}

FbxRecordValue FbxRecordValue::Doubles(std::vector<double> values)
{
    FbxRecordValue v;
    v.type = FbxRecordValueType::Float64Array;
    v.data = std::move(values);
    return v;
}

bool FbxRecordValue::IsArray() const
{
    switch (type) {
    case FbxRecordValueType::Float32Array:
    case FbxRecordValueType::Float64Array:
    case FbxRecordValueType::Int64Array:
    case FbxRecordValueType::Int32Array: return true;
    default: return false;
    }
}

std::size_t FbxRecordValue::ArrayLength() const
{
    // The type picks which vector to read; a scalar or string gives 0, even a string of many
    // characters.
    switch (type) {
    case FbxRecordValueType::Float32Array: return std::get<std::vector<float>>(data).size();
    case FbxRecordValueType::Float64Array: return std::get<std::vector<double>>(data).size();
    case FbxRecordValueType::Int64Array: return std::get<std::vector<i64>>(data).size();
    case FbxRecordValueType::Int32Array: return std::get<std::vector<i32>>(data).size();
    default: return 0;
    }
}

const FbxRecord* FbxRecord::Find(const std::string& childName) const
{
    // Names must match exactly. The result points into children, so adding another child may
    // invalidate it.
    for (const FbxRecord& child : children)
        if (child.name == childName)
            return &child;
    return nullptr;
}

FbxRecord FbxLeaf(std::string name, FbxRecordValue value)
{
    FbxRecord record(std::move(name));
    // One value and no children make HasBlock() false unless forceBlock is set later.
    record.values.push_back(std::move(value));
    return record;
}

} // namespace VELMORA
