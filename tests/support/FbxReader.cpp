/*
 * Chooses a parser by the leading bytes, then applies the version check that both encodings share.
 * The overloads funnel into the span version of ReadFbx, which resets the document, parses it and
 * runs CheckDocument only if parsing gave no error. Errors travel as strings, with an empty one
 * meaning success, and ReadFbxFile puts the path in front. IsValidUtf8 stands apart and keeps no
 * state.
 */
#include "support/FbxReader.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace VELMORA {

namespace {

constexpr char kBinaryMagic[] = "Kaydara FBX Binary  ";

std::string CheckDocument(const FbxDocument& doc)
{
    const FbxDocNode* version = doc.Find("FBXHeaderExtension/FBXVersion");
    if (!version)
        return "FBXHeaderExtension/FBXVersion is missing";
    // Exactly one value is required. Int widens i32 to i64, so the comparison works for either
    // encoding's integer type.
    if (version->values.size() != 1 || version->Int(0) != static_cast<i64>(doc.version))
        return "FBXHeaderExtension/FBXVersion does not match the file version " + std::to_string(doc.version);
    return "";
}

} // namespace

bool IsValidUtf8(std::string_view text)
{
    size_t i = 0;
    while (i < text.size()) {
        u8 c = static_cast<u8>(text[i]);
        size_t length;
        u32 min;
        u32 code;
        if (c < 0x80) {
            ++i;
            continue;
        }
        if ((c & 0xE0) == 0xC0) {
            length = 2, min = 0x80, code = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3, min = 0x800, code = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4, min = 0x10000, code = c & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text fails here, before the loop could read past
        // it. The subtraction cannot wrap because i is below the size.
        if (text.size() - i < length)
            return false;
        for (size_t k = 1; k < length; ++k) {
            u8 next = static_cast<u8>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3F);
        }
        // The minimum rejects overlong forms: C0 80 decodes to 0, below 0x80. ED A0 80 decodes to
        // 0xD800, a surrogate, and is rejected by the range test.
        if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

std::string ReadFbx(std::span<const u8> bytes, FbxDocument& out)
{
    out = FbxDocument{};
    // The size test keeps memcmp within the input. Anything shorter than the magic, including
    // empty input, goes to the ASCII parser.
    bool binary = bytes.size() >= sizeof(kBinaryMagic) - 1 &&
                  std::memcmp(bytes.data(), kBinaryMagic, sizeof(kBinaryMagic) - 1) == 0;
    std::string error =
        binary ? ParseFbxBinary(bytes, out)
               : ParseFbxAscii(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), out);
    if (error.empty())
        error = CheckDocument(out);
    return error;
}

std::string ReadFbx(std::string_view bytes, FbxDocument& out)
{
    return ReadFbx(std::span<const u8>(reinterpret_cast<const u8*>(bytes.data()), bytes.size()), out);
}

std::string ReadFbxFile(const std::string& path, FbxDocument& out)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return "cannot open " + path;
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::string error = ReadFbx(bytes, out);
    return error.empty() ? error : path + ": " + error;
}

} // namespace VELMORA
