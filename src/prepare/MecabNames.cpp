#include "prepare/MecabNames.h"

#include <cerrno>

#include "prepare/MecabLibrary.h"
#include "foundation/Log.h"
#include "foundation/OutOfMemory.h"
#include "foundation/TextConvert.h"

namespace VELMORA {

namespace {

// Decodes one UTF-8 sequence at `i`; false for a malformed, overlong or
// surrogate sequence or a code point above U+10FFFF.
bool DecodeUtf8(const u8* s, u32 length, u32& i, u32& codePoint)
{
    const u8 lead = s[i];
    u32 extra;
    u32 minimum;
    if (lead < 0x80) {
        codePoint = lead;
        ++i;
        return true;
    }
    if ((lead & 0xe0) == 0xc0) {
        extra = 1;
        minimum = 0x80;
        codePoint = lead & 0x1f;
    } else if ((lead & 0xf0) == 0xe0) {
        extra = 2;
        minimum = 0x800;
        codePoint = lead & 0x0f;
    } else if ((lead & 0xf8) == 0xf0) {
        extra = 3;
        minimum = 0x10000;
        codePoint = lead & 0x07;
    } else {
        return false;
    }
    if (extra > length - i - 1)
        return false;
    for (u32 k = 1; k <= extra; ++k) {
        const u8 next = s[i + k];
        if ((next & 0xc0) != 0x80)
            return false;
        codePoint = (codePoint << 6) | (next & 0x3f);
    }
    if (codePoint < minimum || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
        return false;
    i += extra + 1;
    return true;
}

bool IsControl(u32 codePoint)
{
    return codePoint < 0x20 || (codePoint >= 0x7f && codePoint <= 0x9f);
}

} // namespace

bool IsMecabLoaded()
{
    return GetMecab().handle != nullptr;
}

bool IsUsableReading(const StringA& bytes)
{
    const u32 length = bytes.Length();
    if (length == 0)
        return false;
    const u8* s = reinterpret_cast<const u8*>(bytes.CStr());
    for (u32 i = 0; i < length;) {
        u32 codePoint = 0;
        if (!DecodeUtf8(s, length, i, codePoint) || IsControl(codePoint))
            return false;
    }
    return true;
}

StringA ReadName(const StringW& name, NameReading& reading)
{
    const MecabLibrary& mecab = GetMecab();
    if (!mecab.handle)
        return ToUtf8(name);
    if (name.Empty())
        return StringA();
    StringA answer;
    if (mecab.mecab_sparse) {
        const StringA sjis = ToShiftJis(name);
        // The library says ENOMEM when it had no memory for the reading:
        // the name would differ from that of a run with enough.
        errno = 0;
        char* text = mecab.mecab_sparse(sjis.CStr());
        if (!text)
            NoteIfOutOfMemory(errno);
        // A null result has nothing to copy and nothing to release.
        if (text) {
            answer = StringA(text);
            if (mecab.mecab_free)
                mecab.mecab_free(text);
        }
    }
    if (IsUsableReading(answer))
        return answer;
    if (!reading.reported) {
        reading.reported = true;
        LogPrintfW(kLogConsole,
                   u"Warning: mecab gave no usable reading for the %hs name %s; its UTF-8 form is used "
                   u"(reported once per kind).",
                   reading.kind, name.CStr());
    }
    return ToUtf8(name);
}

} // namespace VELMORA
