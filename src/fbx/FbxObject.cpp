/*
 * Provides what scene objects and manager objects share: name, user data, property list and
 * removal. Names, properties and destruction go to the scene when there is one and otherwise to
 * the manager, so an object that has both uses the scene's stores. Properties form a linked list
 * in declaration order, whose entries come from the store.
 */
#include "fbx/FbxObject.h"

#include <algorithm>

#include "fbx/FbxAnimation.h"
#include "fbx/FbxManager.h"
#include "fbx/FbxNameStore.h"
#include "fbx/FbxPropertyStore.h"
#include "fbx/FbxScene.h"

namespace VELMORA {

// name_ has to be initialised after manager_ and scene_, because KeepName reads both to choose a
// store; the member order in the class ensures that.
FbxObject::FbxObject(const FbxObjectInit& init)
    : manager_(init.manager), scene_(init.scene), id_(init.id), name_(KeepName(init.name))
{
}

const char* FbxObject::KeepName(const char* name)
{
    if (scene_)
        return scene_->NameStore().Keep(name);
    if (manager_)
        return manager_->NameStore().Keep(name);
    return "";
}

void FbxObject::SetName(const char* name)
{
    name_ = KeepName(name);
}

FbxObject::~FbxObject() = default;

void FbxObject::SetUserDataPtr(const FbxUInt64& key, void* data)
{
    // A key has one entry, so setting it again replaces the pointer in place.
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

FbxPropertyData* FbxObject::DeclareData(const char* name, FbxPropertyType type, const FbxPropertyValue& initial,
                                        const std::string& text)
{
    FbxPropertyStore& store = FbxPropertyStoreOf(*this);
    FbxPropertyData* data = store.NewData();
    data->owner = this;
    data->declaration = store.Declaration(name, type, initial, text);
    // Classes declare a handful each: walking to the end costs less than
    // keeping a pointer to it on every object.
    FbxPropertyData** end = &firstProperty_;
    // Starting at the address of firstProperty_ lets an empty list take the same path as a longer
    // one.
    while (*end)
        end = &(*end)->next;
    *end = data;
    return data;
}

FbxPropertyStore& FbxPropertyStoreOf(const FbxObject& object)
{
    if (FbxScene* scene = object.GetScene())
        return scene->PropertyStore();
    return object.GetFbxManager()->PropertyStore();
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
    // Links to other objects can hang from any property, so the whole list is walked; a property
    // without state or links has nothing to drop.
    for (FbxPropertyData* data = firstProperty_; data; data = data->next) {
        if (!data->state || !data->state->links)
            continue;
        FbxPropertyLinks& links = *data->state->links;
        std::erase_if(links.sources, [gone](const FbxPropertyLink& link) { return link.object == gone; });
        std::erase_if(links.curveNodes,
                      [gone](const FbxAnimCurveNode* node) { return static_cast<const FbxObject*>(node) == gone; });
    }
}

} // namespace VELMORA
