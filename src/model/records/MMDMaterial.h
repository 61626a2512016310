#pragma once

#include <memory>

#include "foundation/ByteStream.h"
#include "foundation/String.h"
#include "foundation/Types.h"

namespace VELMORA {

class MMDModel;
class MMDTexture;

// How one run of consecutive triangle indices is drawn.
//
// Index policy: every texture index and toon number is checked when the
// record is read, against the texture table and the shared toon list that
// exist at that point. An index out of range becomes none (-1, no entry)
// and is logged once per model and kind, not once per material, so users
// may trust every stored index to be -1 or in range.
//
// `textureID`, `additionalTextureID` and `toonTextureID` are positions in
// the model's texture store (and so in `textures`) for both formats: a PMX
// index is resolved through the file's texture table first, which differs
// from the store once a name repeats.
class MMDMaterial {
public:
    // Draw flag bits of `flags`.
    static constexpr u32 kDrawBothFaces = 1u << 0;
    static constexpr u32 kDrawGroundShadow = 1u << 1;
    static constexpr u32 kDrawSelfShadowMap = 1u << 2;
    static constexpr u32 kDrawSelfShadow = 1u << 3;
    static constexpr u32 kDrawEdge = 1u << 4;

    static constexpr u32 kPmdRecordSize = 70;
    // The smallest PMX record: empty texts, a shared toon.
    static constexpr u32 MinPmxRecordSize(u32 textureIndexSize) { return 84 + 2 * textureIndexSize; }

    explicit MMDMaterial(MMDModel* model);
    ~MMDMaterial();
    MMDMaterial(const MMDMaterial&) = delete;
    MMDMaterial& operator=(const MMDMaterial&) = delete;

    // The constructed values of every field the readers fill.
    void Reset();

    // One 70-byte PMD record. Always true: the reader took the record whole.
    bool ParsePMD(i32 materialIndex, const u8* record);
    // One PMX record from the stream, with the model's text encoding and
    // texture index size. True when the stream is still intact.
    bool ParsePMX(i32 materialIndex, ByteStream& stream);

    MMDModel* owner = nullptr;
    StringW nameJp;
    StringW nameEn;
    StringA translatedName;
    StringA materialName;
    i32 index = -1;
    u32 flags = 0;
    StringW memo;
    f32 diffuse[4] = {0, 0, 0, 0};
    f32 shiness = 0;
    f32 specular[3] = {0, 0, 0};
    f32 ambient[3] = {0, 0, 0};
    f32 diffuseAmbientMean[3] = {0, 0, 0};
    f32 edgeColor[4] = {0, 0, 0, 1};
    f32 edgeSize = 1.0f;
    u8 isDrawBothFaces = 0;
    u8 isDrawGroundShadow = 0;
    u8 isDrawSelfShadowMap = 0;
    u8 isDrawSelfShadow = 0;
    u8 isDrawEdge = 0;
    u32 sphereMode = 0; // 0 none, 1 multiply, 2 add, 3 sub-texture
    // 0: no shared toon; t + 1: shared toon t, entry t + 1 of toonTextures.
    u8 toonID = 0;
    i32 textureID = -1;
    i32 additionalTextureID = -1;
    i32 toonTextureID = -1;
    u32 numIndex = 0;
    std::shared_ptr<MMDTexture> texture;
    std::shared_ptr<MMDTexture> sphereTexture;
    std::shared_ptr<MMDTexture> toonTexture;

private:
    void ComputeDiffuseAmbientMean();
    void SetTexturesFromPmdName(const StringW& name);
};

} // namespace VELMORA
