#pragma once

#include <map>
#include <ostream>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "foundation/Types.h"

namespace VELMORA {

// Raw bytes (binary type 'R'), kept apart from strings so tests can tell them apart.
struct FbxRaw {
    std::vector<u8> bytes;
    bool operator==(const FbxRaw&) const = default;
};

// One value of a node. In binary files the alternative follows the type code:
// C bool, Y and I i32, L i64, F f32, D f64, S string, R FbxRaw, b vector<bool>,
// c vector<u8>, i vector<i32>, l vector<i64>, f vector<f32>, d vector<f64>.
// ASCII text carries no types: integers read as i64, other numbers as f64, the
// letters T/Y/F/N as bool, integer-only arrays as vector<i64>, other arrays as
// vector<f64>, and the `Name: ,` raw form as FbxRaw. The accessors below convert
// between numeric kinds so that tests can treat both encodings alike.
using FbxDocValue = std::variant<bool, i32, i64, f32, f64, std::string, FbxRaw, std::vector<bool>,
                                 std::vector<u8>, std::vector<i32>, std::vector<i64>, std::vector<f32>,
                                 std::vector<f64>>;

// The binary type code of the value's alternative ('I' for i32, 'd' for vector<f64>, ...).
char DocTypeCode(const FbxDocValue& value);
// bool, i32 or i64.
std::optional<i64> DocInt(const FbxDocValue& value);
// Any scalar number (bool excluded).
std::optional<f64> DocNumber(const FbxDocValue& value);
std::optional<std::string> DocString(const FbxDocValue& value);
// Any numeric array, element by element.
std::optional<std::vector<f64>> DocNumbers(const FbxDocValue& value);
// Integer or boolean arrays.
std::optional<std::vector<i64>> DocInts(const FbxDocValue& value);

struct FbxDocNode {
    std::string name;
    std::vector<FbxDocValue> values;
    std::vector<FbxDocNode> children;
    // Binary: the record ends with a null record. ASCII: the node has a `{ }` block.
    // The two mark the same thing, so a writer must produce them in the same places.
    bool hasBlock = false;
    // Byte offset of the record (binary) or line number (ASCII), for messages.
    u64 position = 0;

    // First node along a '/'-separated path of child names ("Objects/Geometry").
    const FbxDocNode* Find(std::string_view path) const;
    // Every node along the path: FindAll("Objects/Model") lists all models.
    std::vector<const FbxDocNode*> FindAll(std::string_view path) const;

    std::optional<i64> Int(size_t index) const;
    std::optional<f64> Number(size_t index) const;
    std::optional<std::string> String(size_t index) const;
    std::optional<std::vector<f64>> Numbers(size_t index) const;
    std::optional<std::vector<i64>> Ints(size_t index) const;
};

struct FbxConnection {
    std::string kind;     // "OO" or "OP"
    i64 child = 0;        // source
    i64 parent = 0;       // destination
    std::string property; // "OP" only
    bool operator==(const FbxConnection&) const = default;
};

struct FbxDocument {
    bool binary = false;
    u32 version = 0; // 7400, 7500...
    FbxDocNode root; // unnamed; its children are the top-level sections

    const FbxDocNode* Find(std::string_view path) const { return root.Find(path); }
    std::vector<const FbxDocNode*> FindAll(std::string_view path) const { return root.FindAll(path); }

    // The C records in file order. Fields of a malformed record stay at their defaults.
    std::vector<FbxConnection> Connections() const;
    // Objects children by their first value. With duplicate ids the first one wins,
    // so a size below the number of objects means duplicates.
    std::map<i64, const FbxDocNode*> ObjectsById() const;
};

// The P record named `name` in the object's Properties70, or null.
const FbxDocNode* FindProperty(const FbxDocNode& object, std::string_view name);

struct FbxObjectName {
    std::string objectClass;
    std::string name;
    bool operator==(const FbxObjectName&) const = default;
};
// Splits "Class::Name" (ASCII) or "Name\x00\x01Class" (binary). A string in
// neither form is all name.
FbxObjectName SplitObjectName(std::string_view text);

// For readable test failures.
std::ostream& operator<<(std::ostream& out, const FbxConnection& connection);
std::ostream& operator<<(std::ostream& out, const FbxObjectName& name);

} // namespace VELMORA
