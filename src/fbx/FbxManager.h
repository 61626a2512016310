#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fbx/FbxObject.h"
#include "foundation/Types.h"

namespace VELMORA {

class FbxNameStore;
class FbxPropertyStore;

class FbxIOSettings;
class FbxIOPluginRegistry;

// Owns every scene, settings object and exporter of one session; destroying
// it frees all of them and everything in the scenes.
class FbxManager {
public:
    static FbxManager* Create();
    void Destroy();

    void SetIOSettings(FbxIOSettings* settings) { ioSettings_ = settings; }
    FbxIOSettings* GetIOSettings() const { return ioSettings_; }

    // The writers are built in: there is nothing to load. Always true.
    bool LoadPluginsDirectory(const char* path, const char* extensions = nullptr);

    // The FBX file format version the writers produce: 7.4.0.
    static void GetFileFormatVersion(int& major, int& minor, int& revision);

    FbxIOPluginRegistry* GetIOPluginRegistry() const { return registry_.get(); }

    // Creates an object owned by the manager itself. Used by the Create
    // functions of scenes, settings, document infos and exporters.
    template <typename T>
    T* CreateObject(const char* name)
    {
        FbxObjectInit init;
        init.manager = this;
        init.id = nextId_++;
        init.name = name;
        auto object = std::make_unique<T>(init);
        T* raw = object.get();
        objects_.push_back(std::move(object));
        return raw;
    }

    // Frees one of the manager's objects after every other object forgot it.
    void DestroyObject(FbxObject* object);
    // Where this one's objects keep their properties.
    FbxPropertyStore& PropertyStore() { return *propertyStore_; }
    FbxNameStore& NameStore() { return *nameStore_; }

private:
    FbxManager();
    ~FbxManager();

    // Manager-owned objects take ids far above any scene's, so that an id
    // never names two objects that could meet in one scene.
    u64 nextId_ = u64{1} << 48;
    FbxIOSettings* ioSettings_ = nullptr;
    std::unique_ptr<FbxIOPluginRegistry> registry_;
    // Outlives the objects, which point into it.
    std::unique_ptr<FbxPropertyStore> propertyStore_;
    std::unique_ptr<FbxNameStore> nameStore_;
    std::vector<std::unique_ptr<FbxObject>> objects_;
};

// Named export options ("Export|AdvOptGrp|Fbx|Material" and the like),
// stored as given. The exporter reads the ones it honours when it is
// initialised (see FbxExporter::Initialize).
class FbxIOSettings : public FbxObject {
public:
    explicit FbxIOSettings(const FbxObjectInit& init) : FbxObject(init) {}
    static FbxIOSettings* Create(FbxManager* manager, const char* name);

    void SetBoolProp(const char* name, bool value);
    bool GetBoolProp(const char* name, bool defaultValue) const;
    bool HasProp(const char* name) const;

private:
    std::vector<std::pair<std::string, bool>> bools_; // in first-set order
};

// The writers: index 0 is the native binary writer, index 1 the ASCII one.
// Both write FBX 7.4 files.
class FbxIOPluginRegistry {
public:
    int GetWriterFormatCount() const;
    bool WriterIsFBX(int index) const;
    // Null for an index outside the registry.
    const char* GetWriterFormatDescription(int index) const;
    const char* GetWriterFormatExtension(int index) const;
    int GetNativeWriterFormat() const { return 0; }
    // -1 when no writer has exactly this description.
    int FindWriterIDByDescription(const char* description) const;
};

// The directory holding the running executable (no trailing separator).
std::string FbxGetApplicationDirectory();

} // namespace VELMORA
