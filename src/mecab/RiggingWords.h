#pragma once

#include <cstddef>
#include <string_view>

namespace VELMORA {

// The reading of a side word at the start of a name (左 ヒダリ, 右 ミギ), read
// on its own so that both sides of a bone read alike but for that word;
// empty for any other character.
std::u32string_view SideReading(char32_t c);

// Our reading of a word of the bone vocabulary as riggers say it, where the
// dictionary reads it otherwise (腕 ウデ, not the ワン of 右腕 "uwan"; 捩 ネジ;
// 錘 オモリ); empty for a word the table does not hold.
std::u32string_view RiggingWordReading(std::u32string_view word);

// The length of the longest word of the table, in characters.
std::size_t LongestRiggingWord();

} // namespace VELMORA
