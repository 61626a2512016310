/*
 * Fills a material from a PMD byte record or a PMX stream and ties it to the model's textures.
 * ParsePMD derives the draw flags from alpha and the edge byte and splits one name field into
 * texture and sphere map; ParsePMX reads flags and indices directly and resolves them after the
 * whole record has been read. Both start with Reset and finish the colours with
 * ComputeDiffuseAmbientMean. The texture store is shared by the model's materials and also holds
 * the marks that limit each kind of warning to one, so it and the file's texture table must exist
 * before materials are read.
 */
#include "model/records/MMDMaterial.h"

#include <cmath>
#include <cstring>

#include "foundation/Log.h"
#include "model/records/MMDModel.h"
#include "model/records/MMDTexture.h"
#include "model/records/SjisFields.h"
#include "model/records/TextureStore.h"

namespace VELMORA {
namespace {

constexpr u32 kSharedToonFiles = kSharedToonCount - 1; // toon01 .. toon10
// Means no toon on purpose, so SharedToonID maps it to 0 without a warning. ParsePMX also starts
// from it before the toon byte is read.
constexpr u8 kNoToon = 0xFF;
constexpr u32 kMaxSphereMode = 3;

// Copies the bytes since the offset need not be aligned in memory. The bits are taken as they are,
// with no check for NaN or infinity.
f32 RawFloatAt(const u8* record, u32 offset)
{
    f32 value;
    std::memcpy(&value, record + offset, sizeof(value));
    return value;
}

// Null for a missing model as well as for a missing store, so callers have one pointer to test.
TextureStore* StoreOf(const MMDModel* model) { return model ? model->textureStore.get() : nullptr; }

// A PMX texture index through the file's table: the entry and its position
// in the store, or none. An index out of range is logged once per model.
std::shared_ptr<MMDTexture> ResolveTextureIndex(TextureStore* store, i32 fileIndex, i32 materialIndex, i32& id)
{
    // Set first so that each early return leaves id and entry agreeing on none.
    id = -1;
    if (!store || fileIndex == -1)
        return nullptr;
    std::shared_ptr<MMDTexture> entry = store->FileTexture(fileIndex);
    if (!entry) {
        if (!store->loggedBadTextureIndex) {
            store->loggedBadTextureIndex = 1;
            LogPrintf(kLogConsole,
                      "Warning: MMDMaterial: Texture index %d of material %d is out of range; "
                      "such indices are taken as none.",
                      fileIndex, materialIndex);
        }
        return nullptr;
    }
    // The file index cannot serve as the id: when two table entries share a name, later file
    // indices no longer equal store positions.
    id = store->PositionOf(entry.get());
    return entry;
}

// A shared toon number: t + 1, or 0 when it names none of the ten files.
u8 SharedToonID(TextureStore* store, u8 number, i32 materialIndex)
{
    if (number < kSharedToonFiles)
        return static_cast<u8>(number + 1);
    if (number != kNoToon && store && !store->loggedBadToon) {
        store->loggedBadToon = 1;
        LogPrintf(kLogConsole,
                  "Warning: MMDMaterial: Toon number %d of material %d is out of range; "
                  "such toons are taken as none.",
                  number, materialIndex);
    }
    return 0;
}

// 0 none, 1 multiply, 2 add, 3 sub-texture; anything else is none.
u32 CheckedSphereMode(TextureStore* store, u8 mode, i32 materialIndex)
{
    if (mode <= kMaxSphereMode)
        return mode;
    if (store && !store->loggedBadSphereMode) {
        store->loggedBadSphereMode = 1;
        LogPrintf(kLogConsole,
                  "Warning: MMDMaterial: Sphere mode %d of material %d is unknown; such modes are taken as none.",
                  mode, materialIndex);
    }
    return 0;
}

} // namespace

MMDMaterial::MMDMaterial(MMDModel* model) : owner(model) {}

MMDMaterial::~MMDMaterial() = default;

// Leaves owner, translatedName and materialName alone, as neither reader fills them. Texture
// pointers and their ids are cleared together, so no id outlives its entry.
void MMDMaterial::Reset()
{
    nameJp = StringW();
    nameEn = StringW();
    index = -1;
    flags = 0;
    memo = StringW();
    for (f32& v : diffuse)
        v = 0;
    shiness = 0;
    for (u32 i = 0; i < 3; ++i) {
        specular[i] = 0;
        ambient[i] = 0;
        diffuseAmbientMean[i] = 0;
    }
    edgeColor[0] = edgeColor[1] = edgeColor[2] = 0;
    edgeColor[3] = 1;
    edgeSize = 1.0f;
    isDrawBothFaces = isDrawGroundShadow = isDrawSelfShadowMap = isDrawSelfShadow = isDrawEdge = 0;
    sphereMode = 0;
    toonID = 0;
    textureID = additionalTextureID = toonTextureID = -1;
    numIndex = 0;
    texture.reset();
    sphereTexture.reset();
    toonTexture.reset();
}

// Needs diffuse and ambient already loaded, and ignores alpha: ambient 0.4 and diffuse 0.8 give
// 0.6.
void MMDMaterial::ComputeDiffuseAmbientMean()
{
    for (u32 i = 0; i < 3; ++i)
        diffuseAmbientMean[i] = (ambient[i] + diffuse[i]) * 0.5f;
}

bool MMDMaterial::ParsePMD(i32 materialIndex, const u8* record)
{
    Reset();
    index = materialIndex;
    // Colour layout in the record: diffuse at byte 0, alpha at 12, shininess at 16, specular at
    // 20, ambient at 32.
    for (u32 i = 0; i < 3; ++i) {
        diffuse[i] = RawFloatAt(record, 4 * i);
        specular[i] = RawFloatAt(record, 20 + 4 * i);
        ambient[i] = RawFloatAt(record, 32 + 4 * i);
    }
    const f32 alpha = RawFloatAt(record, 12);
    diffuse[3] = alpha;
    shiness = RawFloatAt(record, 16);
    const u8 toonNumber = record[44];
    const u8 edgeFlag = record[45];
    std::memcpy(&numIndex, record + 46, sizeof(numIndex));
    toonID = SharedToonID(StoreOf(owner), toonNumber, materialIndex);
    ComputeDiffuseAmbientMean();

    // PMD has no flag byte: an alpha below 1 draws both faces, and the
    // alpha 0.98 marks a material without self shadow.
    isDrawBothFaces = alpha <= 0.9999f ? 1 : 0;
    isDrawGroundShadow = isDrawEdge = edgeFlag != 0 ? 1 : 0;
    // These tests use the alpha from the file, not diffuse[3], which is raised to 1 just below. An
    // alpha of 0.98 draws both faces, has no self shadow and ends up opaque; 0.5 draws both faces,
    // keeps self shadow and stays 0.5.
    isDrawSelfShadowMap = isDrawSelfShadow = std::fabs(alpha - 0.98f) > 0.0001f ? 1 : 0;
    if (alpha >= 0.9799f)
        diffuse[3] = 1.0f;
    // Rebuilt from the single switches so that flags carries the same bits a PMX record would, and
    // users need not know the format.
    flags = (isDrawBothFaces ? kDrawBothFaces : 0) | (isDrawGroundShadow ? kDrawGroundShadow : 0) |
            (isDrawSelfShadowMap ? kDrawSelfShadowMap | kDrawSelfShadow : 0) | (isDrawEdge ? kDrawEdge : 0);

    // SetTexturesFromPmdName dereferences owner and its store without a test, so this check is its
    // precondition.
    if (StoreOf(owner))
        SetTexturesFromPmdName(ConvertSjisName(record + 50));
    return true;
}

void MMDMaterial::SetTexturesFromPmdName(const StringW& name)
{
    TextureStore& store = *owner->textureStore;
    const StringW& folder = owner->folderPath;
    // An empty part names no file; an entry without a name would only
    // reach the exporters as a texture that cannot exist.
    auto add = [&](const StringW& part) {
        return part.Empty() ? std::shared_ptr<MMDTexture>() : FindOrAddTexture(store, folder, part);
    };
    auto sphereModeOf = [](const MMDTexture& entry) -> u32 { return entry.isSphereAdd ? 2 : 1; };

    if (name.Empty())
        return;
    // For "a.bmp*b.sph" the star is at 5: "a.bmp" becomes the texture and the rest from position 6
    // the sphere map.
    const i32 star = name.FindCString(u"*");
    if (star >= 0) {
        texture = add(name.Substring(Range{0, star}));
        sphereTexture = add(name.Substring(Range{static_cast<u32>(star) + 1, -1}));
        // The mode follows from the entry, not from the star: a second name that is no sphere map
        // is stored but leaves the mode at 0.
        if (sphereTexture && sphereTexture->isSphere)
            sphereMode = sphereModeOf(*sphereTexture);
    } else {
        texture = add(name);
        if (texture && texture->isSphere) {
            // The mode is taken before the move, which leaves texture empty. A lone sphere map
            // thus fills only the sphere slot.
            sphereMode = sphereModeOf(*texture);
            sphereTexture = std::move(texture);
        }
    }
    // Positions are looked up last, after a lone sphere map has changed slots, so each id
    // describes the entry its slot finally holds.
    textureID = store.PositionOf(texture.get());
    additionalTextureID = store.PositionOf(sphereTexture.get());
}

bool MMDMaterial::ParsePMX(i32 materialIndex, ByteStream& stream)
{
    Reset();
    index = materialIndex;
    if (!owner) {
        LogPrintf(kLogConsole, "Error: MMDMaterial: No model to read material %d into.", materialIndex);
        stream.failed = 1;
        return false;
    }
    const u32 encoding = owner->pmxGlobals[0];
    const u32 indexSize = owner->pmxGlobals[3];
    // The size decides how many bytes every index below takes. With an unknown one the rest of the
    // record cannot be located, so the stream is failed too.
    if (indexSize != 1 && indexSize != 2 && indexSize != 4) {
        LogPrintf(kLogConsole, "Error: MMDMaterial: Unsupported texture index size %u.", indexSize);
        stream.failed = 1;
        return false;
    }
    TextureStore* store = StoreOf(owner);

    nameJp = stream.ReadText(encoding);
    nameEn = stream.ReadText(encoding);
    for (f32& v : diffuse)
        v = stream.ReadFloat();
    for (f32& v : specular)
        v = stream.ReadFloat();
    shiness = stream.ReadFloatRaw();
    for (f32& v : ambient)
        v = stream.ReadFloat();
    u8 flagByte = 0;
    stream.ReadU8(flagByte);
    flags = flagByte;
    isDrawBothFaces = (flags & kDrawBothFaces) ? 1 : 0;
    isDrawGroundShadow = (flags & kDrawGroundShadow) ? 1 : 0;
    isDrawSelfShadowMap = (flags & kDrawSelfShadowMap) ? 1 : 0;
    isDrawSelfShadow = (flags & kDrawSelfShadow) ? 1 : 0;
    isDrawEdge = (flags & kDrawEdge) ? 1 : 0;
    for (f32& v : edgeColor)
        v = stream.ReadFloat();
    edgeSize = stream.ReadFloatRaw();

    // Kept in locals until the record is complete; the members hold store positions, not these
    // file indices.
    const i32 textureIndex = stream.ReadIndex(indexSize);
    const i32 sphereIndex = stream.ReadIndex(indexSize);
    u8 mode = 0;
    stream.ReadU8(mode);
    u8 sharedToon = 0;
    stream.ReadU8(sharedToon);
    u8 toonNumber = kNoToon;
    i32 toonIndex = -1;
    // The flag decides the width of the next field: one byte for a shared toon number, indexSize
    // bytes for a texture index. Taking the wrong branch would shift the memo and the index count.
    if (sharedToon != 0)
        stream.ReadU8(toonNumber);
    else
        toonIndex = stream.ReadIndex(indexSize);
    memo = stream.ReadText(encoding);
    stream.ReadU32(numIndex);

    // Checked only once the record is whole: a short record must not log
    // the zeros read past the end as bad values.
    if (!stream.failed) {
        texture = ResolveTextureIndex(store, textureIndex, materialIndex, textureID);
        sphereTexture = ResolveTextureIndex(store, sphereIndex, materialIndex, additionalTextureID);
        sphereMode = CheckedSphereMode(store, mode, materialIndex);
        if (sharedToon != 0) {
            toonID = SharedToonID(store, toonNumber, materialIndex);
            // The toon list may be shorter than the number asks for. toonID is kept even then,
            // only the entry stays empty; toonTextureID remains -1 for every shared toon.
            if (toonID != 0 && toonID < owner->toonTextures.Count())
                toonTexture = owner->toonTextures[toonID];
        } else {
            toonTexture = ResolveTextureIndex(store, toonIndex, materialIndex, toonTextureID);
        }
    }
    ComputeDiffuseAmbientMean();

    LogPrintfW(kLogConsole, u"   %d:%s - numIndex %d", materialIndex, nameJp.CStr(), static_cast<int>(numIndex));
    return !stream.failed;
}

} // namespace VELMORA
