#pragma once

#include <memory>

#include "foundation/Array.h"
#include "foundation/ByteStream.h"
#include "foundation/String.h"
#include "foundation/Types.h"
#include "model/records/MMDTexture.h"
#include "model/records/TextureHeads.h"

namespace VELMORA {

// The model's texture entries, one per distinct file name, in order of
// addition. The readers find or add entries by name, so every material that
// names a file holds the same entry.
//
// A PMX material addresses textures by their position in the file's texture
// table. That position is not a position in `entries`: a table that repeats
// a name adds one entry for both, and the shared toon entries are added to
// the same store. `fileTable` therefore keeps, per table position, the entry
// the name resolved to.
class TextureStore {
public:
    u32 Count() const { return entries.Count(); }

    // The first entry whose name equals `name` (whole, case-sensitive), or
    // empty.
    std::shared_ptr<MMDTexture> Find(const StringW& name) const;
    // The position of the entry in `entries`, -1 for null or a stranger.
    i32 PositionOf(const MMDTexture* entry) const;

    // Finds or adds the entry of a PMX texture-table name and appends it to
    // `fileTable`.
    std::shared_ptr<MMDTexture> AddFileTexture(const StringW& folder, const StringW& name);
    // The entry at a texture-table position; empty when out of range (-1
    // included).
    std::shared_ptr<MMDTexture> FileTexture(i32 position) const;

    Array<std::shared_ptr<MMDTexture>> entries;
    Array<std::shared_ptr<MMDTexture>> fileTable;
    // Where new entries take the first bytes of the files they are typed
    // by: the one read of the model's import. Null: the files are read.
    std::shared_ptr<TextureHeads> heads;

    // The materials' bad texture indices, toon numbers and sphere modes are
    // reported once per model, not once per material.
    u8 loggedBadTextureIndex = 0;
    u8 loggedBadToon = 0;
    u8 loggedBadSphereMode = 0;
};

// The first entry of the store named `name`, else a new entry made with
// MMDTexture::Set(folder, name, heads) and appended. The folder plays no part in
// the match.
std::shared_ptr<MMDTexture> FindOrAddTexture(TextureStore& store, const StringW& folder, const StringW& name);

// The PMX texture table: `count` names (read by the caller) in the header's
// text encoding, each logged and added with AddFileTexture. A count whose
// names cannot fit in the remaining bytes is refused before anything is
// reserved. False, with one log line for a refused count, when the table
// could not be read whole.
bool ReadPmxTextureTable(TextureStore& store, const StringW& folder, ByteStream& stream, u32 encoding,
                         u32 count);

// Shared toons: "toon0.bmp", then "toon01.bmp" to "toon10.bmp".
inline constexpr u32 kSharedToonCount = 11;
StringW SharedToonName(u32 t);

// Finds or adds the eleven shared toon entries and appends them, in order,
// to `toonTextures`.
void AddSharedToonTextures(TextureStore& store, const StringW& folder,
                           Array<std::shared_ptr<MMDTexture>>& toonTextures);

// The toon list of a PMD file: "toon0.bmp", then the ten 100-byte
// Shift-JIS names of the block (each up to its first 0 byte), all appended
// to `toonTextures`.
inline constexpr u32 kPmdToonNameSize = 100;
inline constexpr u32 kPmdToonNameCount = 10;
void AddPmdToonTextures(TextureStore& store, const StringW& folder, const u8* names,
                        Array<std::shared_ptr<MMDTexture>>& toonTextures);

} // namespace VELMORA
