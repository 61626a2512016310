#pragma once

#include <string_view>

namespace VELMORA {

// Our reading, in katakana, of a symbol that the dictionary has no reading
// for and that names often hold (mouth shapes ▲ ∧ □ ○, marks ☆ ♪): each
// its own, so that names made of symbols stay apart. Empty for any other
// character; what has no reading at all is named by its code point when
// romanized (KanaRomanize.h).
std::u32string_view SymbolReading(char32_t c);

// True for Japanese punctuation: brackets and quotation marks (「」『』【】
// 〔〕〈〉《》 ‘’“”), the comma and full stop (、。), the middle dot and the
// ellipses (・ … ‥). It parts the words of a name (発音「あ」 hatsuon_a_)
// and is written '_', never read as a word of its own.
bool IsPunctuation(char32_t c);

} // namespace VELMORA
