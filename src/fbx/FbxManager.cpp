/*
 * Implements the session object that owns scenes, settings and exporters, together with the export
 * options and the table of built-in writers. Objects live in one list in creation order, and both
 * destruction and single deletion are arranged around the references objects hold to each other.
 * Options are found by linear search over name and value pairs, and writer queries share one index
 * check.
 */
#include "fbx/FbxManager.h"

#include "fbx/FbxNameStore.h"
#include "fbx/FbxPropertyStore.h"

#include <cstring>
#include <unistd.h>

#include "fbx/FbxWriterFormats.h"

namespace VELMORA {

FbxManager::FbxManager()
    : registry_(std::make_unique<FbxIOPluginRegistry>()), propertyStore_(std::make_unique<FbxPropertyStore>()),
      nameStore_(std::make_unique<FbxNameStore>())
{
}

FbxManager::~FbxManager()
{
    // Later objects may refer to earlier ones (a scene to its document
    // info), so they go first.
    while (!objects_.empty())
        objects_.pop_back();
}

FbxManager* FbxManager::Create()
{
    return new FbxManager();
}

// Deletes the manager itself, so neither this pointer nor any object it owned may be used
// afterwards.
void FbxManager::Destroy()
{
    delete this;
}

bool FbxManager::LoadPluginsDirectory(const char*, const char*)
{
    return true;
}

void FbxManager::GetFileFormatVersion(int& major, int& minor, int& revision)
{
    major = 7;
    minor = 4;
    revision = 0;
}

// The order matters: the settings pointer and the other objects drop their references while the
// object still exists, and only then is it freed. The object itself is skipped in that round.
void FbxManager::DestroyObject(FbxObject* object)
{
    if (object == ioSettings_)
        ioSettings_ = nullptr;
    for (const std::unique_ptr<FbxObject>& other : objects_)
        if (other.get() != object)
            other->ForgetObject(object);
    std::erase_if(objects_, [object](const std::unique_ptr<FbxObject>& owned) { return owned.get() == object; });
}

FbxIOSettings* FbxIOSettings::Create(FbxManager* manager, const char* name)
{
    return manager ? manager->CreateObject<FbxIOSettings>(name) : nullptr;
}

void FbxIOSettings::SetBoolProp(const char* name, bool value)
{
    if (!name)
        return;
    // Overwriting in place keeps each name unique and in its first-set position.
    for (auto& entry : bools_)
        if (entry.first == name) {
            entry.second = value;
            return;
        }
    bools_.emplace_back(name, value);
}

bool FbxIOSettings::GetBoolProp(const char* name, bool defaultValue) const
{
    if (name)
        for (const auto& entry : bools_)
            if (entry.first == name)
                return entry.second;
    return defaultValue;
}

bool FbxIOSettings::HasProp(const char* name) const
{
    if (name)
        for (const auto& entry : bools_)
            if (entry.first == name)
                return true;
    return false;
}

int FbxIOPluginRegistry::GetWriterFormatCount() const
{
    return kFbxWriterFormatCount;
}

bool FbxIOPluginRegistry::WriterIsFBX(int index) const
{
    // Every built-in writer produces FBX, so this is purely a range check, and the description and
    // extension lookups use it as theirs.
    return index >= 0 && index < kFbxWriterFormatCount;
}

const char* FbxIOPluginRegistry::GetWriterFormatDescription(int index) const
{
    return WriterIsFBX(index) ? kFbxWriterFormats[index].description : nullptr;
}

const char* FbxIOPluginRegistry::GetWriterFormatExtension(int index) const
{
    return WriterIsFBX(index) ? "fbx" : nullptr;
}

int FbxIOPluginRegistry::FindWriterIDByDescription(const char* description) const
{
    if (description)
        for (int i = 0; i < kFbxWriterFormatCount; ++i)
            if (std::strcmp(kFbxWriterFormats[i].description, description) == 0)
                return i;
    return -1;
}

std::string FbxGetApplicationDirectory()
{
    std::string path(4096, '\0');
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
    // readlink adds no terminator and cuts long paths silently, so a result that fills the buffer
    // may be incomplete and is treated as a failure.
    if (length <= 0 || static_cast<std::size_t>(length) >= path.size())
        return std::string();
    path.resize(static_cast<std::size_t>(length));
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

} // namespace VELMORA
