/*
 * Builds a scene with its root node in place, frees its objects in a safe order, and removes
 * single objects without leaving pointers to them. Each removal goes through ForgetObject, which
 * lets a holder drop its pointer while the object still exists.
 */
#include "fbx/FbxScene.h"

#include "fbx/FbxManager.h"
#include "fbx/FbxNode.h"
#include "fbx/FbxNameStore.h"
#include "fbx/FbxPropertyStore.h"

namespace VELMORA {

const FbxSystemUnit FbxSystemUnit::cm(1.0);
const FbxSystemUnit FbxSystemUnit::m(100.0);

FbxDocumentInfo* FbxDocumentInfo::Create(FbxManager* manager, const char* name)
{
    return manager ? manager->CreateObject<FbxDocumentInfo>(name) : nullptr;
}

FbxScene::FbxScene(const FbxObjectInit& init)
    : FbxObject(init), propertyStore_(std::make_unique<FbxPropertyStore>()),
      nameStore_(std::make_unique<FbxNameStore>())
{
    // The document takes id 1 and the root node id 2, so the first content object gets 3.
    documentId_ = nextId_++;
    rootNode_ = CreateObject<FbxNode>("RootNode");
}

FbxScene::~FbxScene()
{
    // Later objects may point at earlier ones; free them first.
    while (!objects_.empty())
        objects_.pop_back();
}

FbxScene* FbxScene::Create(FbxManager* manager, const char* name)
{
    return manager ? manager->CreateObject<FbxScene>(name) : nullptr;
}

void FbxScene::DestroyObject(FbxObject* object)
{
    if (!object || object == rootNode_)
        return;
    // The others must forget the object before the erase frees it.
    for (const std::unique_ptr<FbxObject>& other : objects_)
        if (other.get() != object)
            other->ForgetObject(object);
    std::erase_if(objects_, [object](const std::unique_ptr<FbxObject>& owned) { return owned.get() == object; });
}

void FbxScene::ForgetObject(FbxObject* gone)
{
    if (gone == documentInfo_)
        documentInfo_ = nullptr;
    FbxObject::ForgetObject(gone);
}

} // namespace VELMORA
