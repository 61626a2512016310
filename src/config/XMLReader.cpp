#include "config/XMLReader.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>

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

// atoi of the leading number, but out-of-range values saturate instead of
// being undefined.
i32 ParseInt(const StringA& text)
{
    const locale_t locale = CLocale();
    const long long value = locale ? strtoll_l(text.CStr(), nullptr, 10, locale)
                                   : std::strtoll(text.CStr(), nullptr, 10);
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<i32>(value);
}

// atof of the leading number; overflow gives +-HUGE_VAL as strtod does.
f64 ParseDouble(const StringA& text)
{
    const locale_t locale = CLocale();
    if (locale)
        return strtod_l(text.CStr(), nullptr, locale);
    return std::strtod(text.CStr(), nullptr);
}

} // namespace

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

bool XMLReader::StartsWith(const char* prefix) const
{
    const std::size_t n = std::strlen(prefix);
    return buffer_.pointer && n <= buffer_.Count() && std::memcmp(buffer_.pointer, prefix, n) == 0;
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
    // Only a declaration at the very first byte is recognised: behind a BOM
    // it is read as an empty element named "xml", which callers skip.
    if (StartsWith("<?xml")) {
        Next();
        Next();
    }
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
        u32 first = kNoIndex;
        u32 last = kNoIndex;
        while (position_ < size && buffer_[position_] != '<') {
            if (!IsBlankOrBreak(buffer_[position_])) {
                if (first == kNoIndex)
                    first = position_;
                last = position_;
            }
            ++position_;
        }
        if (first != kNoIndex) {
            text_ = SubView(first, last - first + 1);
            token_ = kText;
            attributesStart_ = kNoIndex;
            tagEnd_ = kNoIndex;
            return true;
        }
    }

    token_ = kNone;
    attributesStart_ = kNoIndex;
    tagEnd_ = kNoIndex;
    nameStart_ = kNoIndex;
    nameEnd_ = kNoIndex;

    u32 open = FindChar('<', position_);
    if (open == kNoIndex) {
        position_ = kNoIndex;
        return false;
    }
    if (open + 1 < size && buffer_[open + 1] == '?')
        ++open;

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
        position_ = kNoIndex;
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

bool XMLReader::ReadInt(const char* key, i32& out)
{
    return ReadValue(key, [&out](StringView<char> text) { out = ParseInt(StringA(text)); });
}

bool XMLReader::ReadDouble(const char* key, f64& out)
{
    return ReadValue(key, [&out, key](StringView<char> text) {
        const StringA copy(text);
        const f64 value = ParseDouble(copy);
        // Settings are used in single precision: what no float can hold is
        // not a number here.
        if (!std::isfinite(value) || std::fabs(value) > FLT_MAX) {
            LogPrintf(kLogConsole, "[Warning] %s \"%s\" is not a finite number; the value is not used.", key,
                      copy.CStr());
            return;
        }
        out = value;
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
