/*
 * Reads the binary form of FBX from a byte span into an FbxDocument tree. Parse takes the header
 * first, since its version fixes the width of the record fields, then the nested records, then the
 * footer, which must repeat that version. ParseChildren and ParseRecord call each other once per
 * nesting level, and ParseValue picks the reader for a value by its type code. They share pos_,
 * the offset of the next unread byte, and are handed the offset where the enclosing list ends. A
 * false result means error_ holds the message; an empty string from ParseFbxBinary means success.
 */
#include <zlib.h>

#include <cstring>
#include <type_traits>

#include "support/FbxReader.h"

namespace VELMORA {

namespace {

// Contains zero bytes, so it is compared by its full size with memcmp; a string comparison would
// stop early.
constexpr u8 kHeader[23] = {'K', 'a', 'y', 'd', 'a', 'r', 'a', ' ', 'F', 'B', 'X', ' ',
                            'B', 'i', 'n', 'a', 'r', 'y', ' ', ' ', 0x00, 0x1A, 0x00};
constexpr u8 kFooterMagic[16] = {0xF8, 0x5A, 0x8C, 0x6A, 0xDE, 0xF5, 0xD9, 0x7E,
                                 0xEC, 0xE9, 0x0C, 0xE3, 0x75, 0x8F, 0x29, 0x0B};
// Bounds the recursion of ParseChildren and ParseRecord. The null record that closes a list is
// tested first, so an empty list at depth 64 is still accepted, while a record there is refused.
constexpr int kMaxDepth = 64;
// zlib cannot expand a stream by more than about 1032:1; a larger claim is a
// corrupt count, refused before anything is allocated.
constexpr u64 kMaxInflateRatio = 1032;
// 2 GiB, or 268435456 elements of eight bytes. With this limit the inflate buffer's size also fits
// in a 32-bit uLong, which zlib has on some platforms.
constexpr u64 kMaxArrayBytes = u64{1} << 31;

// The fixed part of a record, widened to 64 bits so that both file layouts share the code after
// it. endOffset counts from the start of the file, not from the record. A header with all four
// fields zero is the null record that ends a list of children.
struct RecordHeader {
    u64 endOffset = 0;
    u64 valueCount = 0;
    u64 valueBytes = 0;
    u8 nameLength = 0;
    bool IsNull() const { return endOffset == 0 && valueCount == 0 && valueBytes == 0 && nameLength == 0; }
};

class BinaryParser {
public:
    explicit BinaryParser(std::span<const u8> data) : data_(data) {}

    std::string Parse(FbxDocument& out)
    {
        // The order matters: ParseHeader sets wide_ and out.version, which the two later steps
        // use, and ParseChildren leaves pos_ at the start of the footer.
        if (!ParseHeader(out) || !ParseChildren(out.root, data_.size(), 0) || !ParseFooter(out.version))
            return error_;
        out.binary = true;
        return "";
    }

private:
    bool Fail(u64 at, const std::string& message)
    {
        error_ = "offset " + std::to_string(at) + ": " + message;
        return false;
    }

    // Copies with memcpy because values in the file have no alignment. It checks no bounds; the
    // caller must have made sure that sizeof(T) bytes are there.
    template <class T> T Load(u64 at) const
    {
        T value;
        std::memcpy(&value, data_.data() + at, sizeof(T));
        return value; // the file is little-endian, as is every machine we build for
    }

    // Three fields of 8 or 4 bytes and one byte for the name length: 3 * 8 + 1 = 25 or 3 * 4 + 1 =
    // 13.
    u64 HeaderSize() const { return wide_ ? 25 : 13; }

    bool ParseHeader(FbxDocument& out)
    {
        // 27 is the 23 bytes of kHeader and the four of the version.
        if (data_.size() < 27 || std::memcmp(data_.data(), kHeader, sizeof(kHeader)) != 0)
            return Fail(0, "not a binary FBX header");
        out.version = Load<u32>(23);
        if (out.version < 7100 || out.version > 7700)
            return Fail(23, "unsupported version " + std::to_string(out.version));
        wide_ = out.version >= 7500;
        pos_ = 27;
        return true;
    }

    // Decodes the header at pos_ without moving past it, so that ParseRecord can still take pos_
    // as the record's start. limit is the end offset of the parent, or the file size for the top
    // level.
    bool ReadRecordHeader(const FbxDocNode& parent, u64 limit, RecordHeader& h)
    {
        if (limit - pos_ < HeaderSize()) {
            // ParseRecord refuses records without a name, so an empty name here stands for the
            // root.
            if (parent.name.empty())
                return Fail(pos_, "file ends inside a record header or the top-level null record");
            return Fail(pos_, "record header or null record runs past the end offset of '" + parent.name + "'");
        }
        if (wide_) {
            h.endOffset = Load<u64>(pos_);
            h.valueCount = Load<u64>(pos_ + 8);
            h.valueBytes = Load<u64>(pos_ + 16);
            h.nameLength = data_[pos_ + 24];
        } else {
            h.endOffset = Load<u32>(pos_);
            h.valueCount = Load<u32>(pos_ + 4);
            h.valueBytes = Load<u32>(pos_ + 8);
            h.nameLength = data_[pos_ + 12];
        }
        return true;
    }

    // Reads records up to and including the null record that closes the list.
    bool ParseChildren(FbxDocNode& parent, u64 limit, int depth)
    {
        for (;;) {
            RecordHeader h;
            u64 start = pos_;
            if (!ReadRecordHeader(parent, limit, h))
                return false;
            if (h.IsNull()) {
                pos_ += HeaderSize();
                return true;
            }
            if (depth >= kMaxDepth)
                return Fail(start, "nesting deeper than " + std::to_string(kMaxDepth));
            parent.children.emplace_back();
            if (!ParseRecord(h, parent.children.back(), limit, depth))
                return false;
        }
    }

    // Expects pos_ at the record's header, already decoded into h. It reads the name, the values
    // and, if bytes remain before endOffset, a list of children, and each part has to end exactly
    // where the header says.
    bool ParseRecord(const RecordHeader& h, FbxDocNode& node, u64 limit, int depth)
    {
        u64 start = pos_;
        node.position = start;
        if (h.endOffset <= start || h.endOffset > limit)
            return Fail(start, "end offset " + std::to_string(h.endOffset) + " outside its parent (ends at " +
                                   std::to_string(limit) + ")");
        pos_ += HeaderSize();
        if (h.nameLength == 0)
            return Fail(start, "record without a name");
        if (h.endOffset - pos_ < h.nameLength)
            return Fail(start, "name runs past the record's end");
        node.name.assign(reinterpret_cast<const char*>(data_.data() + pos_), h.nameLength);
        for (char c : node.name) {
            if (c <= ' ' || c > '~')
                return Fail(start, "record name with a non-printable character");
        }
        pos_ += h.nameLength;
        if (h.endOffset - pos_ < h.valueBytes)
            return Fail(start, "value list of '" + node.name + "' runs past the record's end");
        u64 valuesEnd = pos_ + h.valueBytes;
        // A value takes at least one byte, its type code, so a count above the byte length can't
        // be true. This stops a corrupt count before the loop starts.
        if (h.valueCount > h.valueBytes)
            return Fail(start, "'" + node.name + "' claims more values than its value list can hold");
        for (u64 i = 0; i < h.valueCount; ++i) {
            if (!ParseValue(node, valuesEnd))
                return false;
        }
        // A value list that is longer than its values use is an error too; leftover bytes are not
        // skipped.
        if (pos_ != valuesEnd)
            return Fail(pos_, "value list of '" + node.name + "' is " + std::to_string(h.valueBytes) +
                                  " bytes but its values use " + std::to_string(pos_ - (valuesEnd - h.valueBytes)));
        // Nothing after the values means no block. A record whose block is empty still carries a
        // null record, and so gets hasBlock set with no children.
        if (pos_ == h.endOffset)
            return true;
        if (h.endOffset - pos_ < HeaderSize())
            return Fail(start, "end offset of '" + node.name + "' is " + std::to_string(h.endOffset - pos_) +
                                   " bytes past its values: no room for a null record");
        node.hasBlock = true;
        if (!ParseChildren(node, h.endOffset, depth + 1))
            return false;
        if (pos_ != h.endOffset)
            return Fail(pos_, "children of '" + node.name + "' end here, but its end offset is " +
                                  std::to_string(h.endOffset));
        return true;
    }

    // Checks that count more bytes fit before end. The subtraction is unsigned, so pos_ must not
    // be past end when this is called.
    bool Need(u64 end, u64 count, const char* what)
    {
        if (end - pos_ < count)
            return Fail(pos_, std::string(what) + " runs past the value list");
        return true;
    }

    template <class T> bool Scalar(FbxDocNode& node, u64 end)
    {
        if (!Need(end, sizeof(T), "scalar value"))
            return false;
        node.values.emplace_back(Load<T>(pos_));
        pos_ += sizeof(T);
        return true;
    }

    bool ParseValue(FbxDocNode& node, u64 end)
    {
        if (!Need(end, 1, "type code"))
            return false;
        char code = static_cast<char>(data_[pos_++]);
        switch (code) {
        case 'C':
            if (!Need(end, 1, "C value"))
                return false;
            // Any nonzero byte is true here, while the elements of a 'b' array must be 0 or 1.
            node.values.emplace_back(data_[pos_++] != 0);
            return true;
        case 'Y':
            if (!Need(end, 2, "Y value"))
                return false;
            // Widened to i32, so a reader of the document meets 'Y' and 'I' values as the same
            // type.
            node.values.emplace_back(static_cast<i32>(Load<i16>(pos_)));
            pos_ += 2;
            return true;
        case 'I': return Scalar<i32>(node, end);
        case 'L': return Scalar<i64>(node, end);
        case 'F': return Scalar<f32>(node, end);
        case 'D': return Scalar<f64>(node, end);
        case 'S':
        case 'R': return ParseBytes(node, end, code);
        case 'b': return ParseArray<bool, u8>(node, end);
        case 'c': return ParseArray<u8, u8>(node, end);
        case 'i': return ParseArray<i32, i32>(node, end);
        case 'l': return ParseArray<i64, i64>(node, end);
        case 'f': return ParseArray<f32, f32>(node, end);
        case 'd': return ParseArray<f64, f64>(node, end);
        default: return Fail(pos_ - 1, "unknown value type code " + std::to_string(static_cast<u8>(code)));
        }
    }

    // 'S' and 'R' have the same layout, a 32-bit length and then the bytes. Only 'S' must be valid
    // UTF-8, and as the length is explicit its text may contain zero bytes.
    bool ParseBytes(FbxDocNode& node, u64 end, char code)
    {
        if (!Need(end, 4, "length"))
            return false;
        u32 length = Load<u32>(pos_);
        pos_ += 4;
        if (!Need(end, length, code == 'S' ? "string" : "raw bytes"))
            return false;
        const u8* begin = data_.data() + pos_;
        pos_ += length;
        if (code == 'R') {
            node.values.emplace_back(FbxRaw{std::vector<u8>(begin, begin + length)});
            return true;
        }
        std::string text(reinterpret_cast<const char*>(begin), length);
        if (!IsValidUtf8(text))
            return Fail(pos_ - length, "string is not valid UTF-8");
        node.values.emplace_back(std::move(text));
        return true;
    }

    // Element is what the document stores, Stored what the file holds.
    template <class Element, class Stored> bool ParseArray(FbxDocNode& node, u64 end)
    {
        // The offset of the type code, already consumed by ParseValue; errors about the array as a
        // whole point there.
        u64 at = pos_ - 1;
        if (!Need(end, 12, "array header"))
            return false;
        u64 count = Load<u32>(pos_);
        u32 encoding = Load<u32>(pos_ + 4);
        u64 stored = Load<u32>(pos_ + 8);
        pos_ += 12;
        if (!Need(end, stored, "array payload"))
            return false;
        // count comes from 32 bits and an element has at most eight bytes, so the 64-bit product
        // can't overflow. The checks below must stay ahead of the allocation of elements.
        u64 raw = count * sizeof(Stored);
        if (raw > kMaxArrayBytes)
            return Fail(at, "array of " + std::to_string(count) + " elements is too large");
        if (encoding == 0 && stored != raw)
            return Fail(at, "uncompressed array of " + std::to_string(count) + " elements stores " +
                                std::to_string(stored) + " bytes");
        // A stream of 10 stored bytes may claim at most 10 * 1032 + 64 = 10384 bytes, which is
        // 1298 elements of type 'd'.
        if (encoding == 1 && raw > stored * kMaxInflateRatio + 64)
            return Fail(at, "compressed array too small for " + std::to_string(count) + " elements");
        if (encoding > 1)
            return Fail(at, "unknown array encoding " + std::to_string(encoding));
        std::vector<Stored> elements(count);
        if (encoding == 0) {
            if (raw > 0)
                std::memcpy(elements.data(), data_.data() + pos_, raw);
        } else {
            // One spare byte lets a stream that inflates to too much show as Z_BUF_ERROR.
            std::vector<u8> buffer(raw + 1);
            uLongf produced = static_cast<uLongf>(buffer.size());
            uLong consumed = static_cast<uLong>(stored);
            // uncompress2 changes both lengths: produced goes in as the buffer size and comes out
            // as the bytes written, and consumed comes out as the input used.
            int result = uncompress2(buffer.data(), &produced, data_.data() + pos_, &consumed);
            if (result != Z_OK)
                return Fail(at, "zlib stream does not inflate (" + std::to_string(result) + ")");
            // Catches a stream that is too short, and also one that is exactly one byte too long,
            // since that just fills the spare byte and still gives Z_OK.
            if (produced != raw)
                return Fail(at, "zlib stream inflates to " + std::to_string(produced) + " bytes, expected " +
                                    std::to_string(raw));
            if (consumed != stored)
                return Fail(at, "zlib stream ends before its stored length");
            if (raw > 0)
                std::memcpy(elements.data(), buffer.data(), raw);
        }
        pos_ += stored;
        // vector<bool> packs its elements and has no plain array to copy into, so the flags are
        // read as bytes and converted one by one. For the other types the vector already has the
        // right element type and is moved.
        if constexpr (std::is_same_v<Element, bool>) {
            std::vector<bool> flags;
            for (u8 e : elements) {
                if (e > 1)
                    return Fail(at, "boolean array element " + std::to_string(e));
                flags.push_back(e != 0);
            }
            node.values.emplace_back(std::move(flags));
        } else {
            node.values.emplace_back(std::move(elements));
        }
        return true;
    }

    // The SDK footer: a 16-byte id, zero padding to a 16-byte boundary (1 to 16
    // bytes), a zero word, the version, 120 zeros and a fixed 16-byte magic.
    bool ParseFooter(u32 version)
    {
        // The 16 id bytes are stepped over without being compared.
        u64 size = data_.size();
        if (size - pos_ < 16)
            return Fail(pos_, "footer missing");
        pos_ += 16;
        // Gives 16, not 0, when pos_ is already on a boundary. With pos_ at 1000 the padding is 16
        // - 8 = 8 and the tail 8 + 144 = 152 bytes; at 1008 they are 16 and 160.
        u64 padding = 16 - pos_ % 16;
        u64 tail = padding + 4 + 4 + 120 + 16;
        // The tail has to match exactly, so bytes after the magic are refused, and the fixed reads
        // below stay within the data.
        if (size - pos_ != tail)
            return Fail(pos_, "footer is " + std::to_string(size - pos_ + 16) + " bytes, expected " +
                                  std::to_string(tail + 16));
        for (u64 i = 0; i < padding + 4; ++i) {
            if (data_[pos_ + i] != 0)
                return Fail(pos_ + i, "footer padding is not zero");
        }
        pos_ += padding + 4;
        if (Load<u32>(pos_) != version)
            return Fail(pos_, "footer version differs from the header");
        pos_ += 4;
        for (u64 i = 0; i < 120; ++i) {
            if (data_[pos_ + i] != 0)
                return Fail(pos_ + i, "footer reserved bytes are not zero");
        }
        pos_ += 120;
        if (std::memcmp(data_.data() + pos_, kFooterMagic, sizeof(kFooterMagic)) != 0)
            return Fail(pos_, "footer magic is wrong");
        return true;
    }

    std::span<const u8> data_;
    std::string error_;
    u64 pos_ = 0;
    bool wide_ = false;
};

} // namespace

std::string ParseFbxBinary(std::span<const u8> bytes, FbxDocument& out)
{
    return BinaryParser(bytes).Parse(out);
}

} // namespace VELMORA
