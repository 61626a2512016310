/*
 * Types a model's image file by its extension, opening only sphere maps to look at their content.
 * Set clears the entry, then either names the type directly or goes through SniffType, which hands
 * the first 18 bytes to SniffImageType. The header tests work on those bytes alone.
 */
#include "model/records/MMDTexture.h"

#include "foundation/Path.h"
#include "model/records/TextureHeads.h"

namespace VELMORA {

void MMDTexture::Set(const StringW& folderPath, const StringW& name, TextureHeads* heads)
{
    // Cleared first because an unknown extension or a failed sniff sets no type, and a reused
    // entry would keep its old one.
    imageType = StringA();
    folder = folderPath;
    fileName = name;
    isSphere = 0;
    isSphereAdd = 0;

    const StringW extension = ToLowerASCII(GetFileExtension(name));
    if (IsEqual(extension, u".bmp")) {
        SetType("bmp");
    } else if (IsEqual(extension, u".png")) {
        SetType("png");
    } else if (IsEqual(extension, u".tga")) {
        SetType("tga");
    } else if (IsEqual(extension, u".jpg")) {
        SetType("jpg");
    } else if (IsEqual(extension, u".sph") || IsEqual(extension, u".spa")) {
        SniffType(heads);
        // Set even when sniffing found no type: the extension alone makes the entry a sphere map.
        isSphere = 1;
        isSphereAdd = IsEqual(extension, u".spa") ? 1 : 0;
    }
}

void MMDTexture::SniffType(TextureHeads* heads)
{
    u8 head[TextureHeads::kSize];
    const bool complete = heads ? heads->Head(folder, fileName, head) : ReadTextureHead(folder, fileName, head);
    if (!complete)
        return;
    if (const char* type = SniffImageType(head))
        SetType(type);
}

const char* SniffImageType(const u8 head[18])
{
    // Magic numbers first; TGA has none, only a plausible header.
    if (head[0] == 'B' && head[1] == 'M')
        return "bmp";
    if (head[0] == 0xFF && head[1] == 0xD8)
        return "jpg";
    // A PNG cannot be taken for a TGA here: its second byte is 0x50, and IsTgaHeader wants 0.
    if (IsTgaHeader(head))
        return "tga";
    if (IsPngSignature(head))
        return "png";
    return nullptr;
}

bool IsTgaHeader(const u8 header[18])
{
    if (header[1] != 0)
        return false;
    const u8 imageType = header[2];
    const u8 bits = header[16];
    const bool grey = (imageType == 3 || imageType == 11) && bits == 8;
    const bool colour = (imageType == 2 || imageType == 10) && (bits == 16 || bits == 24 || bits == 32);
    if (!grey && !colour)
        return false;
    // Bits 4 and 5 hold the origin, bit 4 meaning right-hand: 0x20 gives 2 and passes, 0x10 gives
    // 1 and fails.
    const u8 origin = (header[17] >> 4) & 3;
    return origin == 0 || origin == 2;
}

bool IsPngSignature(const u8 bytes[8])
{
    static const u8 kSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    for (u32 i = 0; i < 8; ++i)
        if (bytes[i] != kSignature[i])
            return false;
    return true;
}

} // namespace VELMORA
