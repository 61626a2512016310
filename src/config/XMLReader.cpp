#include "config/XMLReader.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <string_view>

#include "foundation/Log.h"
#include "foundation/TextConvert.h"

namespace VELMORA {
namespace {

bool IsBlankOrBreak(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Numbers in the files always use '.', whatever locale the process runs in.
locale_t CLocale()
{
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

// strtod in the C locale.
f64 ParseReal(const char* text, char** end)
{
    const locale_t locale = CLocale();
    return locale ? strtod_l(text, end, locale) : std::strtod(text, end);
}

// The decimal integer the text starts with, as atoi reads it: 0 when it
// does not start with one, and "1e9" or "3.7" give their leading digits.
// A number past the i32 range saturates (atoi leaves it undefined). `whole`
// tells whether the text was nothing but that integer, `inRange` whether it
// fitted.
i32 ParseInt(const StringA& text, bool& whole, bool& inRange)
{
    const char* begin = text.CStr();
    char* end = nullptr;
    const locale_t locale = CLocale();
    const long long value = locale ? strtoll_l(begin, &end, 10, locale) : std::strtoll(begin, &end, 10);
    whole = end != begin && *end == '\0';
    inRange = value >= INT32_MIN && value <= INT32_MAX;
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<i32>(value);
}

// atof of the leading number: 0 when the text does not start with one.
// `whole` tells whether the text was nothing but that number.
f64 ParseDouble(const StringA& text, bool& whole)
{
    char* end = nullptr;
    const f64 value = ParseReal(text.CStr(), &end);
    whole = end != text.CStr() && *end == '\0';
    return value;
}

std::string_view BytesOf(StringView<char> buffer)
{
    return buffer.pointer ? std::string_view(buffer.pointer, buffer.Count()) : std::string_view();
}

// One past `terminator` searched from `from`; kNoIndex when it is missing.
u32 EndAfter(std::string_view bytes, std::size_t from, std::string_view terminator)
{
    if (from > bytes.size())
        return XMLReader::kNoIndex;
    const std::size_t at = bytes.find(terminator, from);
    return at == std::string_view::npos ? XMLReader::kNoIndex : static_cast<u32>(at + terminator.size());
}

// A '>' outside quotes closes a tag; a declaration also waits for the end
// of its internal subset in brackets, whose comments may hold anything.
u32 TagEnd(std::string_view bytes, std::size_t open, bool brackets)
{
    bool inSingle = false;
    bool inDouble = false;
    u32 depth = 0;
    for (std::size_t i = open + 1; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\'' && !inDouble)
            inSingle = !inSingle;
        else if (c == '"' && !inSingle)
            inDouble = !inDouble;
        else if (inSingle || inDouble)
            continue;
        else if (c == '>' && depth == 0)
            return static_cast<u32>(i + 1);
        else if (brackets && c == '[')
            ++depth;
        else if (brackets && c == ']' && depth > 0)
            --depth;
        else if (brackets && depth > 0 && bytes.compare(i, 4, "<!--") == 0) {
            const u32 end = EndAfter(bytes, i + 4, "-->");
            if (end == XMLReader::kNoIndex)
                return end;
            i = end - 1;
        }
    }
    return XMLReader::kNoIndex;
}

} // namespace

XMLMarkup XMLMarkupAt(StringView<char> buffer, u32 open)
{
    const std::string_view bytes = BytesOf(buffer);
    if (open >= bytes.size())
        return XMLMarkup::kTag;
    if (bytes.compare(open, 4, "<!--") == 0)
        return XMLMarkup::kComment;
    if (bytes.compare(open, 9, "<![CDATA[") == 0)
        return XMLMarkup::kCData;
    if (bytes.compare(open, 2, "<!") == 0)
        return XMLMarkup::kDeclaration;
    if (bytes.compare(open, 2, "<?") == 0)
        return XMLMarkup::kInstruction;
    return XMLMarkup::kTag;
}

u32 XMLMarkupEnd(StringView<char> buffer, u32 open, XMLMarkup kind)
{
    const std::string_view bytes = BytesOf(buffer);
    if (open >= bytes.size())
        return XMLReader::kNoIndex;
    switch (kind) {
    case XMLMarkup::kComment:
        return EndAfter(bytes, std::size_t(open) + 4, "-->");
    case XMLMarkup::kInstruction:
        return EndAfter(bytes, std::size_t(open) + 2, "?>");
    case XMLMarkup::kCData:
        return EndAfter(bytes, std::size_t(open) + 9, "]]>");
    case XMLMarkup::kDeclaration:
        return TagEnd(bytes, open, true);
    case XMLMarkup::kTag:
        break;
    }
    return TagEnd(bytes, open, false);
}

StringView<char> XMLReader::SubView(u32 start, u32 count) const
{
    const u32 size = buffer_.Count();
    if (start > size)
        start = size;
    const u32 available = size - start;
    if (count == kNoIndex || count > available)
        count = available;
    const bool reachesEnd = start + count == size && buffer_.EndsAtTerminator();
    return StringView<char>(buffer_.pointer ? buffer_.pointer + start : nullptr, count, reachesEnd);
}

// Behaves like strchr from `from`: a 0 byte ends the search.
u32 XMLReader::FindChar(char byte, u32 from) const
{
    const u32 size = buffer_.Count();
    for (u32 i = from; i < size; ++i) {
        const char c = buffer_[i];
        if (c == 0)
            return kNoIndex;
        if (c == byte)
            return i;
    }
    return kNoIndex;
}

bool XMLReader::EqualsCString(const char* key) const
{
    if (!key)
        return false;
    const u32 count = name_.Count();
    if (std::strlen(key) != count)
        return false;
    return count == 0 || std::memcmp(name_.pointer, key, count) == 0;
}

bool XMLReader::NameIs(const char* key) const { return EqualsCString(key); }

void XMLReader::Open(StringView<char> buffer)
{
    buffer_ = buffer;
    position_ = 0;
    token_ = kNone;
    attributesStart_ = kNoIndex;
    tagEnd_ = kNoIndex;
    nameStart_ = kNoIndex;
    nameEnd_ = kNoIndex;
    name_ = StringView<char>();
    text_ = StringView<char>();

    const u32 size = buffer_.Count();
    if (size >= 3 && static_cast<u8>(buffer_[0]) == 0xEF && static_cast<u8>(buffer_[1]) == 0xBB
        && static_cast<u8>(buffer_[2]) == 0xBF)
        position_ = 3;
}

void XMLReader::Finish()
{
    position_ = kNoIndex;
    token_ = kNone;
}

bool XMLReader::ReadText()
{
    const u32 size = buffer_.Count();
    u32 first = kNoIndex;
    u32 last = kNoIndex;
    while (position_ < size) {
        const char c = buffer_[position_];
        if (c == '<') {
            if (first != kNoIndex)
                break;
            const XMLMarkup kind = XMLMarkupAt(buffer_, position_);
            if (kind == XMLMarkup::kTag || kind == XMLMarkup::kDeclaration)
                break;
            const u32 end = XMLMarkupEnd(buffer_, position_, kind);
            if (end == kNoIndex) {
                // The rest of the document lies inside it.
                position_ = size;
                break;
            }
            const u32 open = position_;
            position_ = end;
            if (kind != XMLMarkup::kCData)
                continue;
            // A CDATA section is the value, trimmed like any text.
            for (u32 i = open + 9; i + 3 < end; ++i) {
                if (IsBlankOrBreak(buffer_[i]))
                    continue;
                if (first == kNoIndex)
                    first = i;
                last = i;
            }
            if (first != kNoIndex)
                break;
            continue;
        }
        if (!IsBlankOrBreak(c)) {
            if (first == kNoIndex)
                first = position_;
            last = position_;
        }
        ++position_;
    }
    if (first == kNoIndex)
        return false;
    text_ = SubView(first, last - first + 1);
    token_ = kText;
    attributesStart_ = kNoIndex;
    tagEnd_ = kNoIndex;
    return true;
}

bool XMLReader::Next()
{
    if (position_ == kNoIndex)
        return false;
    const u32 size = buffer_.Count();

    if (token_ == kStartTag) {
        if (tagEnd_ < size
            && (buffer_[tagEnd_] == '?' || (tagEnd_ > 0 && buffer_[tagEnd_ - 1] == '/'))) {
            token_ = kEndTag;
            return true;
        }
        if (ReadText())
            return true;
    }

    token_ = kNone;
    attributesStart_ = kNoIndex;
    tagEnd_ = kNoIndex;
    nameStart_ = kNoIndex;
    nameEnd_ = kNoIndex;

    // Markup that is not an element is passed over wherever it stands.
    u32 open = kNoIndex;
    for (;;) {
        open = FindChar('<', position_);
        if (open == kNoIndex) {
            Finish();
            return false;
        }
        const XMLMarkup kind = XMLMarkupAt(buffer_, open);
        if (kind == XMLMarkup::kTag)
            break;
        const u32 end = XMLMarkupEnd(buffer_, open, kind);
        if (end == kNoIndex) {
            Finish();
            return false;
        }
        position_ = end;
    }

    bool inSingle = false;
    bool inDouble = false;
    u32 question = kNoIndex;
    u32 close = kNoIndex;
    for (u32 i = open + 1; i < size; ++i) {
        const char c = buffer_[i];
        if (c == '\'' && !inDouble)
            inSingle = !inSingle;
        else if (c == '"' && !inSingle)
            inDouble = !inDouble;
        else if (!inSingle && !inDouble) {
            if (c == '?')
                question = i;
            else if (c == '>') {
                close = i;
                break;
            }
        }
    }
    if (close == kNoIndex) {
        Finish();
        return false;
    }
    tagEnd_ = question != kNoIndex ? question : close;
    position_ = close + 1;

    // `close` > open, so the byte after '<' exists.
    if (buffer_[open + 1] == '/') {
        token_ = kEndTag;
        nameStart_ = open + 2;
    } else {
        token_ = kStartTag;
        nameStart_ = open + 1;
    }
    if (nameStart_ > tagEnd_)
        nameStart_ = tagEnd_;

    // Only a blank ends the name; "<a/>" is named "a/".
    nameEnd_ = tagEnd_;
    for (u32 i = nameStart_; i < tagEnd_; ++i) {
        if (buffer_[i] == ' ') {
            nameEnd_ = i;
            attributesStart_ = i + 1;
            break;
        }
    }
    name_ = SubView(nameStart_, nameEnd_ - nameStart_);
    return true;
}

// A depth counter instead of recursion: the nesting depth comes from the file.
bool XMLReader::SkipOpenElements(u32 depth)
{
    while (depth > 0) {
        if (!Next())
            return false;
        if (token_ == kStartTag)
            ++depth;
        else if (token_ == kEndTag)
            --depth;
    }
    return true;
}

bool XMLReader::SkipElement() { return SkipOpenElements(1); }

template <typename Store>
bool XMLReader::ReadValue(const char* key, Store store)
{
    if (!EqualsCString(key))
        return false;
    if (!Next())
        return false;
    switch (token_) {
    case kEndTag:
        return true;
    case kText:
        store(text_);
        return false;
    case kStartTag:
        // A child element where a value was expected: drop the child and
        // the rest of this element, keeping the old value.
        SkipOpenElements(2);
        return true;
    default:
        return false;
    }
}

bool XMLReader::ReadInt(const char* key, i32& out, bool* stored)
{
    if (stored)
        *stored = false;
    return ReadValue(key, [&out, key, stored](StringView<char> text) {
        const StringA copy(text);
        bool whole = false;
        bool inRange = false;
        out = ParseInt(copy, whole, inRange);
        if (!whole)
            LogPrintf(kLogConsole, "[Warning] %s \"%s\" is not an integer; it reads as %d.", key, copy.CStr(), out);
        else if (!inRange)
            LogPrintf(kLogConsole, "[Warning] %s \"%s\" is out of range; it reads as %d.", key, copy.CStr(), out);
        if (stored)
            *stored = true;
    });
}

bool XMLReader::ReadDouble(const char* key, f64& out, bool* stored)
{
    if (stored)
        *stored = false;
    return ReadValue(key, [&out, key, stored](StringView<char> text) {
        const StringA copy(text);
        bool whole = false;
        const f64 value = ParseDouble(copy, whole);
        // Settings are used in single precision: a value no float can hold
        // (overflow, inf, nan) has nothing to give, so the key keeps what it
        // held, as with an empty element.
        if (!std::isfinite(value) || std::fabs(value) > FLT_MAX) {
            LogPrintf(kLogConsole, "[Warning] %s \"%s\" is not a finite number; the value is not used.", key,
                      copy.CStr());
            return;
        }
        if (!whole)
            LogPrintf(kLogConsole, "[Warning] %s \"%s\" is not a number; it reads as %f.", key, copy.CStr(), value);
        out = value;
        if (stored)
            *stored = true;
    });
}

bool XMLReader::ReadString(const char* key, StringW& out)
{
    return ReadValue(key, [&out](StringView<char> text) { out = FromUtf8(text.pointer, text.Count()); });
}

bool XMLReader::ReadUtf8String(const char* key, StringA& out)
{
    return ReadValue(key, [&out](StringView<char> text) { out = StringA(text); });
}

} // namespace VELMORA
