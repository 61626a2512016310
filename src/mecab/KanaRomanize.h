#pragma once

#include <string>

namespace VELMORA {

// What the romanization works on: printable ASCII as it is, katakana (a
// hiragana becomes its katakana), the long-vowel mark and the iteration marks;
// any other character becomes '_'.
char32_t RomanizableUnit(char32_t c);

// Hepburn romanization of romanizable units, in lower case; ASCII passes
// through unchanged. A long-vowel mark repeats the vowel before it (ASCII has
// no macron; after a moraic n it repeats the n, and with nothing before it
// it is "-"), a small tsu doubles the consonant after it ("tch" before "ch"),
// and a moraic n before a vowel or y is written "n-" (an apostrophe is not
// allowed in names by some engines). Any other unit, and an iteration mark
// with no kana to repeat, is written "u" and its code point in upper-case
// hex (▲ u25B2). Never empty for non-empty units.
std::string RomanizeUnits(const std::u32string& units);

// The voiced form of a katakana (カ gives ガ, ウ gives ヴ), or the kana itself
// when it has none.
char32_t VoicedKana(char32_t kana);

} // namespace VELMORA
