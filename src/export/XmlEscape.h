#pragma once

#include "foundation/String.h"

namespace VELMORA {

// The escaped copy of a name for element text: TAB, LF, CR and space become
// character references ("&#x9;", "&#xA;", "&#xD;", "&#x20;"), the five
// markup characters their entities. Units that XML 1.0 does not allow at
// all, even as references (the other C0 controls, U+FFFE, U+FFFF and lone
// surrogates), become U+FFFD: one such name must not make the whole
// document unreadable.
StringW XmlEscape(const StringW& text);

// A model name ready for XmlWriter::WriteString: UTF-16 through UTF-8 and
// back (lone surrogates become U+FFFD), escaped, as UTF-8.
StringA XmlEscapedText(const StringW& text);
// The same for a narrow (UTF-8) export name.
StringA XmlEscapedText(const StringA& text);

} // namespace VELMORA
