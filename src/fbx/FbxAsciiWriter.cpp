/*
 * Writes records as text in the order they arrive. AsciiRecordWriter tracks which blocks are open
 * and hands each record to an AsciiEmitter at the current depth; the emitter prints the name, then
 * either one wrapped array or a list of scalars, and recurses into the children. Both hold the
 * same FbxOutput by reference, so it has to outlive them. Each Open needs its Close before Finish,
 * which otherwise returns false.
 */
#include "fbx/FbxAsciiWriter.h"

#include <bit>
#include <charconv>
#include <cstring>
#include <string>

#include "fbx/FbxWriterFormats.h"

namespace VELMORA {

namespace {

// A long "a:" line is broken after a comma once it passes this many bytes;
// the continuation starts in column 0, as the SDK writes it.
constexpr std::size_t kWrapColumn = 4096;

// Keeps no nesting state: the caller passes the depth, and column_ matters only while array
// elements are printed.
class AsciiEmitter {
public:
    explicit AsciiEmitter(FbxOutput& out) : out_(out) {}

    void Record(const FbxRecord& record, int depth)
    {
        if (record.binaryOnly)
            return;
        Indent(depth);
        out_.Write(record.name);
        out_.Put(':');
        // A lone array prints and closes its own braces, so this path returns before the children
        // are looked at.
        if (record.values.size() == 1 && record.values[0].IsArray()) {
            Array(record.values[0], depth);
            return;
        }
        Values(record);
        if (!record.HasBlock()) {
            out_.Put('\n');
            return;
        }
        // Binary-only children drop out in their own call, so the braces appear even when nothing
        // lands between them.
        out_.Write(" {\n", 3);
        for (const FbxRecord& child : record.children)
            Record(child, depth + 1);
        Close(depth);
    }

    // A record's line up to its block, which stays open.
    void Open(const FbxRecord& record, int depth)
    {
        // The brace is written whatever HasBlock says, because the children arrive later through
        // the writer. Binary-only heads must be filtered out by the caller; Record's check is not
        // repeated here.
        Indent(depth);
        out_.Write(record.name);
        out_.Put(':');
        Values(record);
        out_.Write(" {\n", 3);
    }

    void Close(int depth)
    {
        Indent(depth);
        out_.Write("}\n", 2);
    }

private:
    void Values(const FbxRecord& record)
    {
        if (record.values.empty()) {
            out_.Write(" ", 1);
        } else {
            for (std::size_t i = 0; i < record.values.size(); ++i) {
                const FbxRecordValue& value = record.values[i];
                // Text gets a space after its comma and numbers do not: two strings followed by 1
                // and 2 print as "a", "b",1,2.
                const bool text = value.type == FbxRecordValueType::String || value.type == FbxRecordValueType::Raw;
                if (i > 0)
                    out_.Put(',');
                if (i == 0 || text)
                    out_.Put(' ');
                Scalar(value);
            }
        }
    }

    void Indent(int depth)
    {
        for (int i = 0; i < depth; ++i)
            out_.Put('\t');
    }

    template <typename T>
    void Number(T value)
    {
        // Without a precision argument to_chars gives the shortest text that reads back to the
        // same value, independent of locale. 64 bytes hold the longest integer or double, so the
        // error code is not examined.
        char buffer[64];
        const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
        out_.Write(buffer, static_cast<std::size_t>(result.ptr - buffer));
        column_ += static_cast<std::size_t>(result.ptr - buffer);
    }

    void QuotedText(const std::string& text)
    {
        // The format has no escapes: a quote inside a string becomes &quot;,
        // as the SDK writes it, and a control character (a line feed would
        // end the record) becomes '_'.
        std::size_t start = 0;
        // start marks the first byte not yet written, so clean stretches go out in one Write. The
        // unsigned cast matters: where char is signed, UTF-8 bytes from 0x80 up would compare
        // below 0x20 and turn into '_'.
        for (std::size_t i = 0; i < text.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(text[i]);
            if (c != '"' && c >= 0x20)
                continue;
            out_.Write(text.data() + start, i - start);
            if (c == '"')
                out_.Write("&quot;", 6);
            else
                out_.Put('_');
            start = i + 1;
        }
        out_.Write(text.data() + start, text.size() - start);
    }

    void Base64(const std::string& bytes)
    {
        static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::size_t i = 0;
        for (; i + 2 < bytes.size(); i += 3) {
            const u32 n = (static_cast<u8>(bytes[i]) << 16) | (static_cast<u8>(bytes[i + 1]) << 8) |
                          static_cast<u8>(bytes[i + 2]);
            const char quad[4] = {digits[n >> 18], digits[(n >> 12) & 63], digits[(n >> 6) & 63], digits[n & 63]};
            out_.Write(quad, 4);
        }
        if (i < bytes.size()) {
            // One or two bytes are left. The single byte 0x4D gives n = 0x4D0000, digits 19 and
            // 16, and so "TQ==".
            const bool two = i + 1 < bytes.size();
            const u32 n = (static_cast<u8>(bytes[i]) << 16) | (two ? static_cast<u8>(bytes[i + 1]) << 8 : 0);
            const char quad[4] = {digits[n >> 18], digits[(n >> 12) & 63], two ? digits[(n >> 6) & 63] : '=', '='};
            out_.Write(quad, 4);
        }
    }

    void Scalar(const FbxRecordValue& value)
    {
        switch (value.type) {
        case FbxRecordValueType::Char: out_.Put(static_cast<char>(value.AsInteger())); break;
        case FbxRecordValueType::Int32:
        case FbxRecordValueType::Int64: Number(value.AsInteger()); break;
        case FbxRecordValueType::Float64: Number(value.AsDouble()); break;
        case FbxRecordValueType::String:
            out_.Put('"');
            // Text puts the class first, as in Model::Cube; the binary writer stores the name
            // first and the class after a 0x00 0x01 separator.
            if (value.objectName) {
                QuotedText(value.className);
                out_.Write("::", 2);
            }
            QuotedText(value.AsString());
            out_.Put('"');
            break;
        case FbxRecordValueType::Raw:
            out_.Put('"');
            Base64(value.AsString());
            out_.Put('"');
            break;
        default: break;
        }
    }

    template <typename T, typename Print>
    void Elements(const std::vector<T>& items, Print print)
    {
        // Number also counts the array length and scalars, so the count restarts here. The limit
        // is tested only after a comma: numbers are never split, and a line may run past it by
        // part of one number.
        column_ = 0;
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (i > 0) {
                out_.Put(',');
                if (column_ >= kWrapColumn) {
                    out_.Put('\n');
                    column_ = 0;
                } else {
                    ++column_;
                }
            }
            print(items[i]);
        }
    }

    void Array(const FbxRecordValue& value, int depth)
    {
        out_.Write(" *", 2);
        Number(static_cast<u64>(value.ArrayLength()));
        out_.Write(" {\n", 3);
        Indent(depth + 1);
        out_.Write("a: ", 3);
        // With asciiBitPatterns a float prints as the i32 with the same bits: 0x0D050D05 becomes
        // 218434821.
        switch (value.type) {
        case FbxRecordValueType::Float32Array:
            if (value.asciiBitPatterns)
                Elements(std::get<std::vector<float>>(value.data),
                         [this](float f) { Number(std::bit_cast<i32>(f)); });
            else
                Elements(std::get<std::vector<float>>(value.data), [this](float f) { Number(f); });
            break;
        case FbxRecordValueType::Float64Array:
            Elements(std::get<std::vector<double>>(value.data), [this](double d) { Number(d); });
            break;
        case FbxRecordValueType::Int64Array:
            Elements(std::get<std::vector<i64>>(value.data), [this](i64 v) { Number(v); });
            break;
        case FbxRecordValueType::Int32Array:
            Elements(std::get<std::vector<i32>>(value.data), [this](i32 v) { Number(v); });
            break;
        default: break;
        }
        out_.Put('\n');
        Indent(depth);
        // Close is not used here because an array's brace is followed by a space.
        out_.Write("} \n", 3);
    }

    FbxOutput& out_;
    std::size_t column_ = 0;
};

class AsciiRecordWriter final : public FbxRecordWriter {
public:
    // The digits are cut from one decimal number: 7400 gives 7, 4 and 0, hence "7.4.0".
    explicit AsciiRecordWriter(FbxOutput& out) : out_(out), emitter_(out)
    {
        // Readers identify ASCII FBX by this first line, version included.
        const std::string header = "; FBX " + std::to_string(kFbxFileVersion / 1000) + "." +
                                   std::to_string(kFbxFileVersion / 100 % 10) + "." +
                                   std::to_string(kFbxFileVersion % 100) +
                                   " project file\n; ----------------------------------------------------\n";
        out_.Write(header);
    }

    void Write(FbxRecord record) override
    {
        if (skipped_ > 0 || record.binaryOnly)
            return;
        if (depth_ == 0)
            out_.Put('\n');
        emitter_.Record(record, depth_);
    }

    void Open(const FbxRecord& head) override
    {
        // What a binary-only record holds is left out with it.
        if (skipped_ > 0 || head.binaryOnly) {
            // Opens nested in a skipped record are counted too, so each Close finds its partner:
            // two skipped opens need two closes before output resumes.
            ++skipped_;
            return;
        }
        if (depth_ == 0)
            out_.Put('\n');
        emitter_.Open(head, depth_);
        ++depth_;
    }

    void Close() override
    {
        // Tested before depth_, which skipped opens never raised; lowering it here would close a
        // block that is still in use.
        if (skipped_ > 0) {
            --skipped_;
            return;
        }
        if (depth_ == 0) {
            // Remembered for good, so later balanced calls cannot hide the stray Close from
            // Finish.
            unbalanced_ = true;
            return;
        }
        --depth_;
        emitter_.Close(depth_);
    }

    bool Finish() override
    {
        // Flushing comes first and does not depend on the nesting, so it is attempted even when
        // the result will be false.
        const bool flushed = out_.Flush();
        return flushed && !unbalanced_ && depth_ == 0 && skipped_ == 0;
    }

private:
    FbxOutput& out_;
    AsciiEmitter emitter_;
    int depth_ = 0;
    int skipped_ = 0;
    bool unbalanced_ = false;
};

} // namespace

std::unique_ptr<FbxRecordWriter> MakeFbxAsciiWriter(FbxOutput& out)
{
    return std::make_unique<AsciiRecordWriter>(out);
}

bool WriteFbxAscii(const FbxRecord& document, FbxOutput& out)
{
    AsciiRecordWriter writer(out);
    // Write takes its record by value, so each top-level record is copied with its subtree before
    // it is printed.
    for (const FbxRecord& record : document.children)
        writer.Write(record);
    return writer.Finish();
}

} // namespace VELMORA
