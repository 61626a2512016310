#pragma once

#include <memory>
#include <string>
#include <vector>

#include "fbx/FbxObject.h"
#include "fbx/FbxTime.h"
#include "foundation/Types.h"

namespace VELMORA {

class FbxNameStore;
class FbxPropertyStore;

class FbxManager;
class FbxNode;

// The six texts of a document's scene information.
class FbxDocumentInfo : public FbxObject {
public:
    explicit FbxDocumentInfo(const FbxObjectInit& init) : FbxObject(init) {}
    static FbxDocumentInfo* Create(FbxManager* manager, const char* name);

    std::string mTitle;
    std::string mSubject;
    std::string mAuthor;
    std::string mKeywords;
    std::string mRevision;
    std::string mComment;
};

// Length unit of a scene as centimetres per unit.
class FbxSystemUnit {
public:
    explicit FbxSystemUnit(double centimetersPerUnit = 1.0) : scale_(centimetersPerUnit) {}
    double GetScaleFactor() const { return scale_; }

    static const FbxSystemUnit cm;
    static const FbxSystemUnit m;

private:
    double scale_;
};

// Scene-wide settings: Y up, right-handed axes; unit, time mode and the
// default timeline span as set.
class FbxGlobalSettings {
public:
    void SetTimeMode(FbxTime::EMode mode) { timeMode_ = mode; }
    FbxTime::EMode GetTimeMode() const { return timeMode_; }
    // Frames per second written with eCustom.
    void SetCustomFrameRate(double rate) { customFrameRate_ = rate; }
    double GetCustomFrameRate() const { return customFrameRate_; }

    void SetTimelineDefaultTimeSpan(const FbxTimeSpan& span)
    {
        timeSpan_ = span;
        timeSpanSet_ = true;
    }
    void GetTimelineDefaultTimeSpan(FbxTimeSpan& span) const { span = timeSpan_; }
    // Without a span of its own the file gets the union of the stacks' spans.
    bool HasTimelineDefaultTimeSpan() const { return timeSpanSet_; }

    void SetSystemUnit(const FbxSystemUnit& unit) { unit_ = unit; }
    FbxSystemUnit GetSystemUnit() const { return unit_; }

private:
    FbxTime::EMode timeMode_ = FbxTime::eFrames30;
    double customFrameRate_ = -1.0;
    FbxTimeSpan timeSpan_;
    bool timeSpanSet_ = false;
    FbxSystemUnit unit_;
};

// A scene: the root node, the global settings, and every object created in
// it, which it owns. Objects get ids from the scene's own counter, so that
// building the same content gives the same ids and the same file.
class FbxScene : public FbxObject {
public:
    explicit FbxScene(const FbxObjectInit& init);
    ~FbxScene() override;

    static FbxScene* Create(FbxManager* manager, const char* name);

    FbxNode* GetRootNode() const { return rootNode_; }
    FbxGlobalSettings& GetGlobalSettings() { return globalSettings_; }
    const FbxGlobalSettings& GetGlobalSettings() const { return globalSettings_; }

    void SetDocumentInfo(FbxDocumentInfo* info) { documentInfo_ = info; }
    FbxDocumentInfo* GetDocumentInfo() const { return documentInfo_; }
    FbxDocumentInfo* GetSceneInfo() const { return documentInfo_; }

    // The scene's objects of class T (or derived), in creation order.
    template <typename T>
    int GetSrcObjectCount() const
    {
        int count = 0;
        for (const auto& object : objects_)
            if (dynamic_cast<const T*>(object.get()))
                ++count;
        return count;
    }
    template <typename T>
    T* GetSrcObject(int index = 0) const
    {
        for (const auto& object : objects_)
            if (T* typed = dynamic_cast<T*>(object.get()))
                if (index-- == 0)
                    return typed;
        return nullptr;
    }

    // Creates an object owned by this scene. Used by the Create functions
    // of scene content.
    template <typename T>
    T* CreateObject(const char* name)
    {
        FbxObjectInit init;
        init.manager = GetFbxManager();
        init.scene = this;
        init.id = nextId_++;
        init.name = name;
        auto object = std::make_unique<T>(init);
        T* raw = object.get();
        objects_.push_back(std::move(object));
        return raw;
    }

    // Frees one object after every other object forgot it.
    void DestroyObject(FbxObject* object);

    const std::vector<std::unique_ptr<FbxObject>>& Objects() const { return objects_; }
    // The id the document record gets in files.
    u64 GetDocumentId() const { return documentId_; }
    // The id the next object will get; writers number objects they add
    // (videos, the bind pose) from here without changing the scene.
    u64 PeekNextId() const { return nextId_; }
    u64 NextConnectionOrder() { return ++connectionOrder_; }
    // Where this one's objects keep their properties.
    FbxPropertyStore& PropertyStore() { return *propertyStore_; }
    FbxNameStore& NameStore() { return *nameStore_; }

    void ForgetObject(FbxObject* gone) override;

private:
    u64 nextId_ = 1;
    u64 documentId_ = 0;
    u64 connectionOrder_ = 0;
    FbxNode* rootNode_ = nullptr;
    FbxGlobalSettings globalSettings_;
    FbxDocumentInfo* documentInfo_ = nullptr;
    // Outlives the objects, which point into it.
    std::unique_ptr<FbxPropertyStore> propertyStore_;
    std::unique_ptr<FbxNameStore> nameStore_;
    std::vector<std::unique_ptr<FbxObject>> objects_;
};

// Scene content may only be created in a scene; a null scene gives null.
template <typename T>
T* FbxCreateInScene(FbxScene* scene, const char* name)
{
    return scene ? scene->CreateObject<T>(name) : nullptr;
}

} // namespace VELMORA
