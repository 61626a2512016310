#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fbx/FbxProperty.h"
#include "fbx/FbxVector.h"
#include "foundation/Types.h"

namespace VELMORA {

class FbxManager;
class FbxScene;

// Where a new object lives and the id it gets. Built by the manager or the
// scene that owns the object.
struct FbxObjectInit {
    FbxManager* manager = nullptr;
    FbxScene* scene = nullptr; // null for objects owned by the manager
    u64 id = 0;
    const char* name = nullptr;
};

// Base of every object of the FBX layer. Objects are owned by their scene
// (scene content) or their manager (scenes, settings, exporters); callers get
// plain pointers that stay valid until the object, its scene or its manager
// is destroyed.
class FbxObject {
public:
    virtual ~FbxObject();

    FbxObject(const FbxObject&) = delete;
    FbxObject& operator=(const FbxObject&) = delete;

    const char* GetName() const { return name_; }
    void SetName(const char* name);

    // Non-zero, unique among the objects of one scene (scene content) or of
    // one manager (the manager's own objects), and deterministic: ids count
    // up in creation order.
    FbxUInt64 GetUniqueID() const { return id_; }

    void SetUserDataPtr(void* data) { SetUserDataPtr(0, data); }
    void* GetUserDataPtr() const { return GetUserDataPtr(0); }
    // User data under a caller-chosen key (callers use the object's own id).
    void SetUserDataPtr(const FbxUInt64& key, void* data);
    void* GetUserDataPtr(const FbxUInt64& key) const;

    // The first declared property; the rest follow through `next`.
    const FbxPropertyData* FirstProperty() const { return firstProperty_; }

    FbxManager* GetFbxManager() const { return manager_; }
    FbxScene* GetScene() const { return scene_; }

    // Disconnects the object from everything and frees it.
    void Destroy();

    // Drops every reference this object holds to `gone`, which is about to
    // be freed. Overrides call the base version.
    virtual void ForgetObject(FbxObject* gone);

protected:
    explicit FbxObject(const FbxObjectInit& init);

    FbxPropertyData* DeclareData(const char* name, FbxPropertyType type, const FbxPropertyValue& initial,
                                 const std::string& text);

    template <typename T>
    FbxPropertyT<T> Declare(const char* name, FbxPropertyType type, const T& initial)
    {
        FbxPropertyValue value;
        std::string text;
        if constexpr (kFbxTextValue<T>)
            text = FbxPropertyText(initial);
        else
            FbxAssignPropertyValue(value, initial);
        return FbxPropertyT<T>(DeclareData(name, type, value, text));
    }

    // The next number of the scene's connection order; 0 outside a scene.
    u64 NextConnectionOrder() const;

private:
    const char* KeepName(const char* name);

    FbxManager* manager_;
    FbxScene* scene_;
    u64 id_;
    const char* name_; // held by the name store of the scene (or the manager)
    std::vector<std::pair<u64, void*>> userData_;
    // Held by the property store of the scene (or the manager).
    FbxPropertyData* firstProperty_ = nullptr;
};

class FbxPropertyStore;
// The store that holds the properties of `object`'s objects.
FbxPropertyStore& FbxPropertyStoreOf(const FbxObject& object);

// An object with its place in the scene's connection order.
template <typename T>
struct FbxLink {
    T* object;
    u64 order;
};

template <typename T>
void EraseLinksTo(std::vector<FbxLink<T>>& links, const FbxObject* gone)
{
    std::erase_if(links, [gone](const FbxLink<T>& link) {
        return static_cast<const FbxObject*>(link.object) == gone;
    });
}

template <typename T>
int FindLink(const std::vector<FbxLink<T>>& links, const FbxObject* object)
{
    for (std::size_t i = 0; i < links.size(); ++i)
        if (static_cast<const FbxObject*>(links[i].object) == object)
            return static_cast<int>(i);
    return -1;
}

} // namespace VELMORA
