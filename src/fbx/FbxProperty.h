#pragma once

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "fbx/FbxTime.h"
#include "fbx/FbxVector.h"
#include "foundation/Types.h"

namespace VELMORA {

class FbxObject;
class FbxAnimLayer;
class FbxAnimCurveNode;
class FbxAnimCurve;

// The FBX data type of a property. Each one fixes the type name, label,
// flags and value fields of the property's "P" record.
enum class FbxPropertyType : u8 {
    Bool,
    Int,
    Enum,
    Double,
    Number,
    Vector3D,
    Vector,
    ColorRGB,
    Color,
    LclTranslation,
    LclRotation,
    LclScaling,
    Visibility,
    String,
    Url,
    XRefUrl,
    DateTime,
    Time,
    ULongLong,
    Compound,
    Reference,
};

enum class FbxPropertyValueKind : u8 { None, Integer, Int64, Doubles, Text };

struct FbxPropertyTypeInfo {
    const char* typeName;
    const char* label;
    const char* flags; // "A" for animatable types
    FbxPropertyValueKind valueKind;
    u8 doubleCount; // for Doubles
    bool animatable;
};

const FbxPropertyTypeInfo& GetFbxPropertyTypeInfo(FbxPropertyType type);

// An object connected to a property (a texture to a material channel),
// with its place in the scene's connection order.
struct FbxPropertyLink {
    FbxObject* object;
    u64 order;
};

// What few properties carry besides their value: text, connected objects
// and curve nodes.
struct FbxPropertyLinks {
    std::string text;
    std::vector<FbxPropertyLink> sources;
    std::vector<FbxAnimCurveNode*> curveNodes; // at most one per layer
};

struct FbxPropertyValue {
    double numbers[3] = {0.0, 0.0, 0.0};
    i64 integer = 0;
};

// A property as its class declares it: name, type and initial value. Every
// object declaring the same shares one, kept by its scene's property store.
struct FbxPropertyDeclaration {
    // A string literal, never freed.
    const char* name = "";
    FbxPropertyType type = FbxPropertyType::Double;
    FbxPropertyValue initial;
    std::string text;
};

// What a property holds once it was set, connected or animated.
struct FbxPropertyState {
    FbxPropertyValue value;
    std::unique_ptr<FbxPropertyLinks> links; // made on first use
    bool modified = false;                   // set by the first Set: the value is written to files
};

// One property of one object, held by the scene's property store. Large
// scenes hold millions of properties, most of which keep their declared
// value: those read it from their declaration and have no state.
struct FbxPropertyData {
    FbxObject* owner = nullptr;
    const FbxPropertyDeclaration* declaration = nullptr;
    FbxPropertyState* state = nullptr;
    FbxPropertyData* next = nullptr; // the owner's next property, in declaration order

    const char* Name() const { return declaration->name; }
    FbxPropertyType Type() const { return declaration->type; }
    bool Modified() const { return state && state->modified; }
    const FbxPropertyValue& Value() const { return state ? state->value : declaration->initial; }
    const std::string& Text() const
    {
        if (!state)
            return declaration->text;
        return state->links ? state->links->text : EmptyLinks().text;
    }
    const std::vector<FbxPropertyLink>& Sources() const
    {
        return state && state->links ? state->links->sources : EmptyLinks().sources;
    }
    const std::vector<FbxAnimCurveNode*>& CurveNodes() const
    {
        return state && state->links ? state->links->curveNodes : EmptyLinks().curveNodes;
    }
    // The state, made from the declaration on the first change.
    FbxPropertyState& State();
    FbxPropertyLinks& Links();

private:
    static const FbxPropertyLinks& EmptyLinks();
};

template <typename T>
constexpr bool kFbxTextValue = std::is_same_v<T, std::string> || std::is_convertible_v<T, const char*>;

// The text a text value of a property holds (a null pointer as empty).
template <typename T>
std::string FbxPropertyText(const T& from)
{
    if constexpr (std::is_same_v<T, std::string>) {
        return from;
    } else {
        const char* chars = from;
        return chars ? chars : "";
    }
}

// Stores any other value of a supported type the way properties hold it.
template <typename T>
void FbxAssignPropertyValue(FbxPropertyValue& value, const T& from)
{
    if constexpr (std::is_same_v<T, bool> || std::is_integral_v<T> || std::is_enum_v<T>) {
        value.integer = static_cast<i64>(from);
        value.numbers[0] = static_cast<double>(from);
    } else if constexpr (std::is_floating_point_v<T>) {
        value.numbers[0] = static_cast<double>(from);
        value.integer = 0;
    } else if constexpr (std::is_same_v<T, FbxDouble3> || std::is_same_v<T, FbxVector4> || std::is_same_v<T, FbxDouble4>) {
        for (int i = 0; i < 3; ++i)
            value.numbers[i] = from[i];
    } else if constexpr (std::is_same_v<T, FbxTime>) {
        value.integer = from.Get();
    } else {
        static_assert(sizeof(T) == 0, "unsupported FBX property value type");
    }
}

// A handle to one property of an object. Copies refer to the same property;
// a default-constructed handle is invalid and every operation on it fails.
class FbxProperty {
public:
    FbxProperty() = default;
    explicit FbxProperty(FbxPropertyData* data) : data_(data) {}

    bool IsValid() const { return data_ != nullptr; }
    const char* GetName() const { return data_ ? data_->Name() : ""; }
    FbxPropertyType GetType() const { return data_ ? data_->Type() : FbxPropertyType::Compound; }
    FbxObject* GetFbxObject() const { return data_ ? data_->owner : nullptr; }
    bool Modified() const { return data_ && data_->Modified(); }

    // Object-to-property connections, kept in connection order. An object
    // of another scene, or one connected already, is refused.
    bool ConnectSrcObject(FbxObject* object);
    bool DisconnectSrcObject(FbxObject* object);
    int GetSrcObjectCount() const;
    FbxObject* GetSrcObject(int index = 0) const;

    // The curve node animating this property on `layer`, created (and
    // connected to the layer and the property) when `create` is set.
    FbxAnimCurveNode* GetCurveNode(FbxAnimLayer* layer, bool create = false);
    // The curve of one channel ("X", "Y", "Z" for vectors; the property's
    // own name, or null, for a scalar). `name` must be this property's name.
    FbxAnimCurve* GetCurve(FbxAnimLayer* layer, bool create = false);
    FbxAnimCurve* GetCurve(FbxAnimLayer* layer, const char* channel, bool create = false);
    FbxAnimCurve* GetCurve(FbxAnimLayer* layer, const char* name, const char* channel, bool create);

    template <typename T>
    bool Set(const T& value);
    template <typename T>
    T Get() const;

    FbxPropertyData* Data() const { return data_; }

private:
    FbxPropertyData* data_ = nullptr;
};

template <typename T>
bool FbxProperty::Set(const T& value)
{
    if (!data_)
        return false;
    FbxPropertyState& state = data_->State();
    if constexpr (kFbxTextValue<T>)
        data_->Links().text = FbxPropertyText(value);
    else
        FbxAssignPropertyValue(state.value, value);
    state.modified = true;
    return true;
}

template <typename T>
T FbxProperty::Get() const
{
    if constexpr (std::is_same_v<T, bool>) {
        return data_ && data_->Value().integer != 0;
    } else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
        return data_ ? static_cast<T>(data_->Value().integer) : T{};
    } else if constexpr (std::is_floating_point_v<T>) {
        return data_ ? static_cast<T>(data_->Value().numbers[0]) : T{};
    } else if constexpr (std::is_same_v<T, FbxDouble3>) {
        if (!data_)
            return FbxDouble3();
        const double* n = data_->Value().numbers;
        return FbxDouble3(n[0], n[1], n[2]);
    } else if constexpr (std::is_same_v<T, std::string>) {
        return data_ ? data_->Text() : std::string();
    } else if constexpr (std::is_same_v<T, FbxTime>) {
        return data_ ? FbxTime(data_->Value().integer) : FbxTime();
    } else {
        static_assert(sizeof(T) == 0, "unsupported FBX property value type");
    }
}

// A property with the value type of its declaration.
template <typename T>
class FbxPropertyT : public FbxProperty {
public:
    FbxPropertyT() = default;
    explicit FbxPropertyT(FbxPropertyData* data) : FbxProperty(data) {}

    bool Set(const T& value) { return FbxProperty::Set<T>(value); }
    T Get() const { return FbxProperty::Get<T>(); }
};

} // namespace VELMORA
