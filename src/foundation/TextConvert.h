#pragma once

#include "foundation/String.h"
#include "foundation/Types.h"

namespace VELMORA {

// Conversions between the program's UTF-16 text and the narrow encodings it
// meets. Each returns a new string; an input that cannot be converted at all
// gives the empty string, while single bad characters are replaced and the
// conversion goes on.

// UTF-16 to UTF-8. A lone surrogate becomes U+FFFD. Empty for a null pointer
// or a length of 0.
StringA ToUtf8(const char16_t* text, u32 length);
StringA ToUtf8(const StringW& text);

// UTF-8 to UTF-16. Each maximal ill-formed piece (invalid, overlong,
// surrogate or truncated sequence) becomes one U+FFFD.
StringW FromUtf8(const char* text, u32 length);
StringW FromUtf8(const StringA& text);

// File names as the file system holds them (bytes, usually UTF-8) and back.
// Bytes that are not valid UTF-8 (a Shift-JIS name unpacked on Linux) become
// lone surrogates U+DC80 + byte and return to the same bytes, so such a file
// can be opened and the names derived from it name files beside it. ToUtf8
// shows those units as U+FFFD, so logs and written text stay valid UTF-8.
StringW PathFromNative(const char* bytes, u32 length);
StringA PathToNative(const StringW& path);

// UTF-16 to code page 932. A character the code page lacks becomes '?'.
StringA ToShiftJis(const StringW& text);

// Code page 932 to UTF-16. A malformed or unmapped sequence becomes U+30FB.
StringW ConvertSjis(const char* text, u32 length);

// Each UTF-16 unit becomes its low byte: only meant for ASCII settings.
StringA ToNarrowLossy(const StringW& text);

} // namespace VELMORA
