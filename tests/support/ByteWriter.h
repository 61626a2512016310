/*
 * Appends values to a byte vector and hands the result over as a ByteStream, so a test can write a
 * record field by field in the order its reader expects. The writing methods all end in Raw and
 * return the writer, so calls can be chained. Numbers are copied as they lie in memory, so the
 * little-endian layout relies on a little-endian host.
 */
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "foundation/ByteStream.h"
#include "foundation/Types.h"

namespace VELMORA {

// Builds little-endian byte records for reader tests.
class ByteWriter {
public:
    ByteWriter& U8(u8 v) { return Raw(&v, 1); }
    ByteWriter& U16(u16 v) { return Raw(&v, 2); }
    ByteWriter& U32(u32 v) { return Raw(&v, 4); }
    ByteWriter& I32(i32 v) { return Raw(&v, 4); }
    ByteWriter& F32(f32 v) { return Raw(&v, 4); }
    ByteWriter& F32s(std::initializer_list<f32> values)
    {
        for (f32 v : values)
            F32(v);
        return *this;
    }
    // A float given by its bit pattern (infinities, NaNs, 2^127).
    ByteWriter& Bits(u32 bits) { return U32(bits); }
    // A PMX index of 1, 2 or 4 bytes.
    ByteWriter& Index(i32 v, u32 size)
    {
        // Narrowing keeps the low bytes, so -1 is written as FF or FFFF. A size other than 1 or 2
        // writes four bytes.
        if (size == 1)
            return U8(static_cast<u8>(v));
        if (size == 2)
            return U16(static_cast<u16>(v));
        return I32(v);
    }
    // PMX text: byte length, then UTF-16LE (encoding 0) or UTF-8 (1).
    ByteWriter& Text(const std::u16string& text, u32 encoding)
    {
        if (encoding == 0) {
            // The prefix counts bytes, not characters: two code units give 4, and a surrogate pair
            // alone also gives 4.
            U32(static_cast<u32>(text.size() * 2));
            for (char16_t c : text)
                U16(static_cast<u16>(c));
            return *this;
        }
        // The length must be taken after conversion, since one UTF-16 unit can become up to three
        // bytes.
        const std::string utf8 = Utf8(text);
        U32(static_cast<u32>(utf8.size()));
        return Raw(utf8.data(), utf8.size());
    }
    // A fixed-size field (PMD names): the bytes, then zeros up to `size`.
    ByteWriter& Fixed(const std::string& bytes, size_t size)
    {
        // The parameter hides the member of the same name here. Text longer than the field is cut,
        // and text that fills it leaves no closing zero.
        std::string field = bytes.substr(0, size);
        field.resize(size, '\0');
        return Raw(field.data(), size);
    }
    ByteWriter& Raw(const void* data, size_t n)
    {
        const u8* p = static_cast<const u8*>(data);
        bytes.insert(bytes.end(), p, p + n);
        return *this;
    }

    ByteStream Stream() const
    {
        ByteStream s;
        s.WriteBytes(bytes.data(), static_cast<u32>(bytes.size()));
        return s;
    }

    static std::string Utf8(const std::u16string& text)
    {
        std::string out;
        for (size_t i = 0; i < text.size(); ++i) {
            u32 c = text[i];
            // Joins a surrogate pair and steps over its second half, which must be a low
            // surrogate: D83D DE00 gives 10000 + F400 + 200 = 1F600 in hex.
            if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size()) {
                c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
            }
            if (c < 0x80) {
                out += static_cast<char>(c);
            } else if (c < 0x800) {
                out += static_cast<char>(0xC0 | (c >> 6));
                out += static_cast<char>(0x80 | (c & 0x3F));
            } else if (c < 0x10000) {
                // For example 3042 in hex becomes E3 81 82.
                out += static_cast<char>(0xE0 | (c >> 12));
                out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                out += static_cast<char>(0x80 | (c & 0x3F));
            } else {
                out += static_cast<char>(0xF0 | (c >> 18));
                out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
                out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                out += static_cast<char>(0x80 | (c & 0x3F));
            }
        }
        return out;
    }

    std::vector<u8> bytes;
};

} // namespace VELMORA
