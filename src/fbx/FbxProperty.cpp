/*
 * Gives properties their type table, their lazily made state, and their links to source objects
 * and animation curves. A property reads from its shared declaration until State() or Links()
 * gives it a state from the owner's property store. GetCurve goes through GetCurveNode, which
 * finds or builds the node for a layer and ties it to both layer and property. New connections
 * take their order numbers from the owner's scene, so the owner must be in one.
 */
#include "fbx/FbxProperty.h"

#include <cstring>

#include "fbx/FbxAnimation.h"
#include "fbx/FbxPropertyStore.h"
#include "fbx/FbxScene.h"
#include "foundation/Memory.h"

namespace VELMORA {

namespace {

using Kind = FbxPropertyValueKind;

// Indexed by FbxPropertyType.
constexpr FbxPropertyTypeInfo kTypeInfo[] = {
    {"bool", "", "", Kind::Integer, 0, false},
    {"int", "Integer", "", Kind::Integer, 0, false},
    {"enum", "", "", Kind::Integer, 0, false},
    {"double", "Number", "", Kind::Doubles, 1, false},
    {"Number", "", "A", Kind::Doubles, 1, true},
    {"Vector3D", "Vector", "", Kind::Doubles, 3, false},
    {"Vector", "", "A", Kind::Doubles, 3, true},
    {"ColorRGB", "Color", "", Kind::Doubles, 3, false},
    {"Color", "", "A", Kind::Doubles, 3, true},
    {"Lcl Translation", "", "A", Kind::Doubles, 3, true},
    {"Lcl Rotation", "", "A", Kind::Doubles, 3, true},
    {"Lcl Scaling", "", "A", Kind::Doubles, 3, true},
    {"Visibility", "", "A", Kind::Doubles, 1, true},
    {"KString", "", "", Kind::Text, 0, false},
    {"KString", "Url", "", Kind::Text, 0, false},
    {"KString", "XRefUrl", "", Kind::Text, 0, false},
    {"DateTime", "", "", Kind::Text, 0, false},
    {"KTime", "Time", "", Kind::Int64, 0, false},
    {"ULongLong", "", "", Kind::Int64, 0, false},
    {"Compound", "", "", Kind::None, 0, false},
    {"object", "", "", Kind::None, 0, false},
};

// Catches a missing or extra row, but not two rows swapped; Reference must remain the last
// enumerator.
static_assert(sizeof(kTypeInfo) / sizeof(kTypeInfo[0]) == static_cast<std::size_t>(FbxPropertyType::Reference) + 1);

const char* const kVectorChannels[3] = {"X", "Y", "Z"};

} // namespace

// One shared empty instance lets the const accessors return references without making a state.
const FbxPropertyLinks& FbxPropertyData::EmptyLinks()
{
    static const FbxPropertyLinks empty;
    return empty;
}

FbxPropertyState& FbxPropertyData::State()
{
    if (!state)
        state = FbxPropertyStoreOf(*owner).NewState(*declaration);
    return *state;
}

FbxPropertyLinks& FbxPropertyData::Links()
{
    // State() comes first because the links hang off the state, which an untouched property lacks.
    return GetOrMake(State().links);
}

const FbxPropertyTypeInfo& GetFbxPropertyTypeInfo(FbxPropertyType type)
{
    return kTypeInfo[static_cast<std::size_t>(type)];
}

bool FbxProperty::ConnectSrcObject(FbxObject* object)
{
    if (!data_ || !object || !data_->owner->GetScene() || object->GetScene() != data_->owner->GetScene())
        return false;
    for (const FbxPropertyLink& link : data_->Sources())
        if (link.object == object)
            return false;
    // Leaves modified false; the source alone is enough for FbxPropertyIsWritten.
    data_->Links().sources.push_back({object, data_->owner->GetScene()->NextConnectionOrder()});
    return true;
}

bool FbxProperty::DisconnectSrcObject(FbxObject* object)
{
    // Looks at the state directly, since Links() would allocate one just to find nothing to
    // remove.
    if (!data_ || !data_->state || !data_->state->links)
        return false;
    return std::erase_if(data_->state->links->sources, [object](const FbxPropertyLink& link) { return link.object == object; }) > 0;
}

int FbxProperty::GetSrcObjectCount() const
{
    return data_ ? static_cast<int>(data_->Sources().size()) : 0;
}

FbxObject* FbxProperty::GetSrcObject(int index) const
{
    // An invalid handle counts 0 sources, so it returns here before data_ is used.
    if (index < 0 || index >= GetSrcObjectCount())
        return nullptr;
    return data_->Sources()[static_cast<std::size_t>(index)].object;
}

FbxAnimCurveNode* FbxProperty::GetCurveNode(FbxAnimLayer* layer, bool create)
{
    if (!data_ || !layer)
        return nullptr;
    // An existing node is returned even when create is set, which keeps at most one per layer.
    for (FbxAnimCurveNode* node : data_->CurveNodes())
        if (node->GetLayer() == layer)
            return node;
    FbxScene* scene = data_->owner->GetScene();
    const FbxPropertyTypeInfo& info = GetFbxPropertyTypeInfo(data_->Type());
    if (!create || !info.animatable || !scene || layer->GetScene() != scene)
        return nullptr;

    // Curve nodes of the local transform carry the names readers expect.
    const char* nodeName = data_->Name();
    if (data_->Type() == FbxPropertyType::LclTranslation)
        nodeName = "T";
    else if (data_->Type() == FbxPropertyType::LclRotation)
        nodeName = "R";
    else if (data_->Type() == FbxPropertyType::LclScaling)
        nodeName = "S";

    FbxAnimCurveNode* node = scene->CreateObject<FbxAnimCurveNode>(nodeName);
    if (info.doubleCount == 3) {
        // Channels start from the property's current value: a vector holding 1, 2, 3 gets X=1,
        // Y=2, Z=3.
        for (int i = 0; i < 3; ++i)
            node->channels_.push_back({kVectorChannels[i], data_->Value().numbers[i], {}});
    } else {
        node->channels_.push_back({data_->Name(), data_->Value().numbers[0], {}});
    }
    node->layer_ = layer;
    // The layer link and the property link each draw their own order number, the layer's first.
    node->layerOrder_ = scene->NextConnectionOrder();
    layer->curveNodes_.push_back({node, node->layerOrder_});
    node->targetObject_ = data_->owner;
    node->target_ = data_;
    node->targetOrder_ = scene->NextConnectionOrder();
    data_->Links().curveNodes.push_back(node);
    return node;
}

FbxAnimCurve* FbxProperty::GetCurve(FbxAnimLayer* layer, bool create)
{
    return GetCurve(layer, static_cast<const char*>(nullptr), create);
}

FbxAnimCurve* FbxProperty::GetCurve(FbxAnimLayer* layer, const char* channel, bool create)
{
    FbxAnimCurveNode* node = GetCurveNode(layer, create);
    if (!node)
        return nullptr;
    // A null channel means the first one: X for a vector, the only one for a scalar.
    const int index = channel ? node->FindChannel(channel) : 0;
    if (index < 0)
        return nullptr;
    if (FbxAnimCurve* curve = node->GetCurve(index))
        return curve;
    if (!create)
        return nullptr;
    FbxAnimCurve* curve = data_->owner->GetScene()->CreateObject<FbxAnimCurve>("");
    node->ConnectToChannel(curve, index);
    return curve;
}

FbxAnimCurve* FbxProperty::GetCurve(FbxAnimLayer* layer, const char* name, const char* channel, bool create)
{
    // Compares the text, not the pointer; a null name skips the check.
    if (!data_ || (name && std::strcmp(data_->Name(), name) != 0))
        return nullptr;
    return GetCurve(layer, channel, create);
}

} // namespace VELMORA
