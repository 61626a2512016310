#pragma once

#include <string>

namespace VELMORA {

// Splits text into words with MeCab and gives the units to romanize
// (KanaRomanize.h): for a word written in kana and ASCII the word itself, for
// any other word its katakana reading from the dictionary, and where there
// is no such reading the word's own characters (those that cannot be
// romanized become '_'). Text that MeCab passes over (spaces) is kept. False
// when the dictionary cannot be loaded.
bool ReadingUnits(const std::u32string& text, std::u32string& units);

} // namespace VELMORA
