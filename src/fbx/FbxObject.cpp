#include "fbx/FbxObject.h"

#include <algorithm>
#include <cstring>

#include "fbx/FbxAnimation.h"
#include "fbx/FbxManager.h"
#include "fbx/FbxScene.h"

namespace VELMORA {

FbxObject::FbxObject(const FbxObjectInit& init)
    : manager_(init.manager), scene_(init.scene), id_(init.id), name_(init.name ? init.name : "") {}

FbxObject::~FbxObject() = default;

void FbxObject::SetUserDataPtr(const FbxUInt64& key, void* data)
{
    for (auto& entry : userData_)
        if (entry.first == key) {
            entry.second = data;
            return;
        }
    userData_.emplace_back(key, data);
}

void* FbxObject::GetUserDataPtr(const FbxUInt64& key) const
{
    for (const auto& entry : userData_)
        if (entry.first == key)
            return entry.second;
    return nullptr;
}

FbxProperty FbxObject::FindProperty(const char* name) const
{
    if (name)
        for (const auto& data : properties_)
            if (std::strcmp(data->name, name) == 0)
                return FbxProperty(data.get());
    return FbxProperty();
}

FbxProperty FbxObject::GetProperty(int index) const
{
    if (index < 0 || index >= GetPropertyCount())
        return FbxProperty();
    return FbxProperty(properties_[static_cast<std::size_t>(index)].get());
}

FbxPropertyData* FbxObject::DeclareData(const char* name, FbxPropertyType type)
{
    auto data = std::make_unique<FbxPropertyData>();
    data->owner = this;
    data->name = name;
    data->type = type;
    properties_.push_back(std::move(data));
    return properties_.back().get();
}

u64 FbxObject::NextConnectionOrder() const
{
    return scene_ ? scene_->NextConnectionOrder() : 0;
}

void FbxObject::Destroy()
{
    if (scene_)
        scene_->DestroyObject(this);
    else if (manager_)
        manager_->DestroyObject(this);
}

void FbxObject::ForgetObject(FbxObject* gone)
{
    for (const auto& data : properties_) {
        if (!data->links)
            continue;
        std::erase_if(data->links->sources, [gone](const FbxPropertyLink& link) { return link.object == gone; });
        std::erase_if(data->links->curveNodes,
                      [gone](const FbxAnimCurveNode* node) { return static_cast<const FbxObject*>(node) == gone; });
    }
}

} // namespace VELMORA
