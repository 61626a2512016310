#pragma once

#include <string>

namespace VELMORA {

// Splits text into words with MeCab and gives the units to romanize
// (KanaRomanize.h). A leading 左 or 右 is read on its own (SideReading).
// Then each word: a word of the bone vocabulary our reading (RiggingWords.h)
// where it does not cut a word of the dictionary short, a word written in
// kana, ASCII and punctuation the word itself (punctuation as '_'), any other
// word its katakana reading from the dictionary, and where there is no such
// reading the word's own characters, a symbol as our reading of it
// (SymbolNames.h) and any other character as it is. Text that MeCab passes
// over (spaces) is kept. False when the dictionary cannot be loaded.
bool ReadingUnits(const std::u32string& text, std::u32string& units);

} // namespace VELMORA
