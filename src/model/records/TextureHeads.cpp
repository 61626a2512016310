/*
 * Reads the first 18 bytes of a texture and remembers the result per folder and name, a failure
 * included, so that later requests get the same answer without opening the file.
 */
#include "model/records/TextureHeads.h"

#include <cstdio>
#include <cstring>

#include "model/records/TextureFile.h"

namespace VELMORA {

bool ReadTextureHead(const StringW& folder, const StringW& name, u8 head[TextureHeads::kSize])
{
    std::FILE* file = OpenTextureFile(folder, name);
    if (!file)
        return false;
    // A shorter file may leave head partly written.
    const bool complete = std::fread(head, 1, TextureHeads::kSize, file) == TextureHeads::kSize;
    std::fclose(file);
    return complete;
}

bool TextureHeads::Head(const StringW& folder, const StringW& name, u8 head[kSize])
{
    // Held through the file read, so two threads asking for one texture cannot both read it.
    std::lock_guard<std::mutex> hold(lock_);
    for (const Entry& entry : entries_) {
        if (entry.folder == folder && entry.name == name) {
            if (entry.read)
                std::memcpy(head, entry.head, kSize);
            return entry.read;
        }
    }
    Entry entry;
    entry.folder = folder;
    entry.name = name;
    entry.read = ReadTextureHead(folder, name, entry.head);
    if (entry.read)
        std::memcpy(head, entry.head, kSize);
    // The entry is moved from here, so the answer comes from the stored one.
    entries_.push_back(std::move(entry));
    return entries_.back().read;
}

} // namespace VELMORA
