#pragma once

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "foundation/Types.h"

namespace VELMORA {

// Value type codes of the FBX node tree; the characters are the binary
// encoding's type codes.
enum class FbxRecordValueType : char {
    Char = 'C',
    Int32 = 'I',
    Int64 = 'L',
    Float64 = 'D',
    String = 'S',
    Raw = 'R',
    Float32Array = 'f',
    Float64Array = 'd',
    Int64Array = 'l',
    Int32Array = 'i',
};

// One value of a record. Object names keep name and class apart: the binary
// writer joins them as name "\x00\x01" class, the ASCII writer as
// "class::name".
struct FbxRecordValue {
    FbxRecordValueType type = FbxRecordValueType::Int32;
    std::variant<i64, double, std::string, std::vector<i32>, std::vector<i64>, std::vector<float>, std::vector<double>>
        data;
    std::string className; // set for object names
    bool objectName = false;
    bool asciiBitPatterns = false; // float arrays written in ASCII as their int32 bit patterns

    static FbxRecordValue Char(char c);
    static FbxRecordValue Int(i32 v);
    static FbxRecordValue Long(i64 v);
    static FbxRecordValue Double(double v);
    static FbxRecordValue String(std::string text);
    static FbxRecordValue ObjectName(std::string name, std::string className);
    static FbxRecordValue Raw(std::string bytes);
    static FbxRecordValue Ints(std::vector<i32> v);
    static FbxRecordValue Longs(std::vector<i64> v);
    static FbxRecordValue Floats(std::vector<float> v);
    static FbxRecordValue Doubles(std::vector<double> v);

    bool IsArray() const;
    i64 AsInteger() const { return std::get<i64>(data); }
    double AsDouble() const { return std::get<double>(data); }
    const std::string& AsString() const { return std::get<std::string>(data); }
    // Element count of an array value.
    std::size_t ArrayLength() const;
};

// A node of the FBX document tree, shared by both encodings.
struct FbxRecord {
    std::string name;
    std::vector<FbxRecordValue> values;
    std::vector<FbxRecord> children;
    // Ends with the null record (binary) or an empty block (ASCII) even when
    // it has values and no children, as the SDK does for some objects.
    bool forceBlock = false;
    // Only in binary files (FileId, CreationTime and the like).
    bool binaryOnly = false;

    FbxRecord() = default;
    explicit FbxRecord(std::string recordName) : name(std::move(recordName)) {}

    FbxRecord& Value(FbxRecordValue value)
    {
        values.push_back(std::move(value));
        return *this;
    }
    // Appends a child and returns this record, for chained building.
    FbxRecord& Add(FbxRecord child)
    {
        children.push_back(std::move(child));
        return *this;
    }
    // The binary null record / ASCII block rule.
    bool HasBlock() const { return !children.empty() || values.empty() || forceBlock; }

    // First child of that name; null when there is none.
    const FbxRecord* Find(const std::string& childName) const;
};

// A leaf record with one value.
FbxRecord FbxLeaf(std::string name, FbxRecordValue value);

} // namespace VELMORA
