/*
 * Keeps one texture entry per file name and builds the lists that refer to them. The PMX table and
 * both toon lists reach the store through FindOrAddTexture, so a name used by several of them
 * shares one entry. AddFileTexture also fills fileTable, while the toon functions append to the
 * caller's array.
 */
#include "model/records/TextureStore.h"

#include "foundation/Log.h"
#include "model/records/SjisFields.h"

namespace VELMORA {

std::shared_ptr<MMDTexture> TextureStore::Find(const StringW& name) const
{
    for (const std::shared_ptr<MMDTexture>& entry : entries)
        if (entry && entry->fileName == name)
            return entry;
    return nullptr;
}

i32 TextureStore::PositionOf(const MMDTexture* entry) const
{
    if (!entry)
        return -1;
    for (u32 i = 0; i < entries.Count(); ++i)
        if (entries[i].get() == entry)
            return static_cast<i32>(i);
    return -1;
}

std::shared_ptr<MMDTexture> TextureStore::AddFileTexture(const StringW& folder, const StringW& name)
{
    std::shared_ptr<MMDTexture> entry = FindOrAddTexture(*this, folder, name);
    // Appended for repeats too: in an empty store, names a, b, a give two entries but three table
    // positions, the first and third holding the same entry.
    fileTable.PushBack(entry);
    return entry;
}

std::shared_ptr<MMDTexture> TextureStore::FileTexture(i32 position) const
{
    if (position < 0 || static_cast<u32>(position) >= fileTable.Count())
        return nullptr;
    return fileTable[static_cast<u32>(position)];
}

std::shared_ptr<MMDTexture> FindOrAddTexture(TextureStore& store, const StringW& folder, const StringW& name)
{
    // A found entry keeps the folder and type it was first given.
    if (std::shared_ptr<MMDTexture> found = store.Find(name))
        return found;
    auto entry = std::make_shared<MMDTexture>();
    entry->Set(folder, name, store.heads.get());
    store.entries.PushBack(entry);
    return entry;
}

// The count is checked in 64 bits: 0x40000000 names times 4 would wrap to 0 in 32 bits and pass.
bool ReadPmxTextureTable(TextureStore& store, const StringW& folder, ByteStream& stream, u32 encoding,
                         u32 count)
{
    // Every name carries at least its 4-byte length.
    if (static_cast<u64>(count) * 4 > stream.Remaining()) {
        LogPrintf(kLogConsole, "Error: MMDImporter: Texture count %u exceeds the file.", count);
        stream.failed = 1;
        return false;
    }
    store.fileTable.Reserve(store.fileTable.Count() + count);
    for (u32 i = 0; i < count && !stream.failed; ++i) {
        const StringW name = stream.ReadText(encoding);
        // The name that failed is not added; those before it stay in the store.
        if (stream.failed)
            break;
        LogPrintfW(kLogConsole, u"    %s", name.CStr());
        store.AddFileTexture(folder, name);
    }
    return !stream.failed;
}

StringW SharedToonName(u32 t)
{
    if (t == 0)
        return StringW(u"toon0.bmp");
    char16_t name[] = u"toon00.bmp";
    // The tens digit, then the units: 7 gives toon07.bmp and 10 gives toon10.bmp. Above 99 the
    // last two digits are used, so 123 gives toon23.bmp.
    name[4] = static_cast<char16_t>(u'0' + (t / 10) % 10);
    name[5] = static_cast<char16_t>(u'0' + t % 10);
    return StringW(name);
}

void AddSharedToonTextures(TextureStore& store, const StringW& folder,
                           Array<std::shared_ptr<MMDTexture>>& toonTextures)
{
    for (u32 t = 0; t < kSharedToonCount; ++t)
        toonTextures.PushBack(FindOrAddTexture(store, folder, SharedToonName(t)));
}

void AddPmdToonTextures(TextureStore& store, const StringW& folder, const u8* names,
                        Array<std::shared_ptr<MMDTexture>>& toonTextures)
{
    toonTextures.PushBack(FindOrAddTexture(store, folder, SharedToonName(0)));
    // The block must hold 10 x 100 bytes. Name i starts at byte i * 100 and lands i + 1 places
    // after toon0.bmp, so the first name of the block is toon number 1.
    for (u32 i = 0; i < kPmdToonNameCount; ++i)
        toonTextures.PushBack(
            FindOrAddTexture(store, folder, ConvertSjisUntilZero(names + i * kPmdToonNameSize, kPmdToonNameSize)));
}

} // namespace VELMORA
