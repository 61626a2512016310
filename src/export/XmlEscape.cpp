/*
 * Makes names fit to stand as XML element text. XmlEscape walks UTF-16 units and copies, replaces
 * or expands each one, keeping valid surrogate pairs together, while both XmlEscapedText overloads
 * wrap it in conversions from and to UTF-8.
 */
#include "export/XmlEscape.h"

#include "foundation/TextConvert.h"

namespace VELMORA {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

const char16_t* Reference(char16_t unit)
{
    switch (unit) {
    case 0x09: return u"&#x9;";
    case 0x0A: return u"&#xA;";
    case 0x0D: return u"&#xD;";
    case 0x20: return u"&#x20;";
    case 0x22: return u"&quot;";
    case 0x26: return u"&amp;";
    case 0x27: return u"&apos;";
    case 0x3C: return u"&lt;";
    case 0x3E: return u"&gt;";
    default: return nullptr;
    }
}

bool IsHighSurrogate(char16_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool IsLowSurrogate(char16_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

} // namespace

StringW XmlEscape(const StringW& text)
{
    StringW result;
    result.Reserve(text.Length());
    const u32 length = text.Length();
    for (u32 i = 0; i < length; ++i) {
        const char16_t unit = text[i];
        // This test comes first so that TAB, LF and CR get their references before the range check
        // below 0x20 would replace them.
        if (const char16_t* reference = Reference(unit)) {
            result.Append(reference);
        } else if (IsHighSurrogate(unit) && i + 1 < length && IsLowSurrogate(text[i + 1])) {
            result.Append(text.CStr() + i, 2);
            // Skips the low half just copied. For D83D DE00 at index 0, both units are appended
            // and the loop goes on at 2; otherwise DE00 would look like a lone surrogate and add a
            // U+FFFD.
            ++i;
        } else if (unit < 0x20 || unit == 0xFFFE || unit == 0xFFFF || IsHighSurrogate(unit) ||
                   IsLowSurrogate(unit)) {
            result.Append(&kReplacement, 1);
        } else {
            result.Append(&unit, 1);
        }
    }
    return result;
}

StringA XmlEscapedText(const StringW& text)
{
    return ToUtf8(XmlEscape(FromUtf8(ToUtf8(text))));
}

StringA XmlEscapedText(const StringA& text)
{
    return ToUtf8(XmlEscape(FromUtf8(text)));
}

} // namespace VELMORA
