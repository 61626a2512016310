#pragma once

#include <cstdarg>

#include "foundation/Types.h"

namespace VELMORA {

// printf for UTF-16 formats and UTF-16 results, with the meanings that wide
// formats have in the program's messages:
//   %s, %ls      const char16_t* (null prints "(null)")
//   %hs, %S      const char* holding UTF-8
//   %c, %lc      a char16_t promoted to int; %hc, %C a narrow char
//   %%           '%'
// Numeric conversions (d i u o x X f F e E g G a A p) with their flags,
// width, precision ('*' included) and length modifiers (hh h l ll j z t L)
// are formatted by snprintf in the "C" locale. %n is refused.
//
// Writes at most `capacity` units including the terminator, which is always
// written when capacity > 0. Returns the number of units before the
// terminator, or -1 when the format is malformed or the result with its
// terminator does not fit.
i32 FormatWide(char16_t* buffer, u32 capacity, const char16_t* format, va_list args);

} // namespace VELMORA
