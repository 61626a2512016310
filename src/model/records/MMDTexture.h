#pragma once

#include "foundation/String.h"
#include "foundation/Types.h"

namespace VELMORA {

class TextureHeads;

// One image file named by the model, shared by every material that names it.
class MMDTexture {
public:
    MMDTexture() = default;
    ~MMDTexture() = default;

    // Sets the entry and decides its type from the extension. Sphere maps
    // (".sph", ".spa") may hold any image format, so only they are opened,
    // to read the type from their first bytes (through `heads` when given).
    void Set(const StringW& folder, const StringW& name, TextureHeads* heads = nullptr);

    // Reads the first 18 bytes of the file, or takes them from `heads`, and
    // sets `imageType` when they identify a BMP, TGA, PNG or JPEG image. A
    // file that cannot be opened (missing, outside the model's folder, not a
    // regular file) or is shorter than 18 bytes leaves the type as it was.
    void SniffType(TextureHeads* heads = nullptr);
    void SetType(const char* type) { imageType = StringA(type); }

    // As the model wrote it, relative to `folder`; the key of the store.
    StringW fileName;
    // "bmp", "png", "tga", "jpg", or empty when the type is not recognised.
    StringA imageType;
    // The model's folder when the entry was made.
    StringW folder;
    u8 isSphere = 0;
    u8 isSphereAdd = 0;
};

// The type of an image by its first 18 bytes: "bmp", "tga", "png", "jpg",
// or null when none matches.
const char* SniffImageType(const u8 head[18]);

// A TGA header with no colour map, a grey (3, 11) image of 8 bits or a true
// colour (2, 10) image of 16, 24 or 32 bits, and a left-hand origin.
bool IsTgaHeader(const u8 header[18]);
bool IsPngSignature(const u8 bytes[8]);

} // namespace VELMORA
