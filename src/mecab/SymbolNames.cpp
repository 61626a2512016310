/*
 * Looks characters up in two fixed tables, one giving symbols a katakana reading and one holding
 * punctuation marks. The tables share no character, so a caller may ask the two functions in
 * either order.
 */
#include "mecab/SymbolNames.h"

namespace VELMORA {

namespace {

struct Symbol {
    char32_t symbol;
    std::u32string_view reading;
};

// Filled shapes are the "black" ones (クロ), as they are called in Japanese;
// no two symbols share a reading.
constexpr Symbol kSymbols[] = {
    {U'○', U"マル"},
    {U'◯', U"オオマル"},
    {U'●', U"クロマル"},
    {U'◎', U"ニジュウマル"},
    {U'△', U"サンカク"},
    {U'▲', U"クロサンカク"},
    {U'▽', U"ギャクサンカク"},
    {U'▼', U"クロギャクサンカク"},
    {U'□', U"シカク"},
    {U'■', U"クロシカク"},
    {U'◇', U"ヒシガタ"},
    {U'◆', U"クロヒシガタ"},
    {U'☆', U"ホシ"},
    {U'★', U"クロボシ"},
    {U'♪', U"オンプ"},
    {U'♯', U"シャープ"},
    {U'♭', U"フラット"},
    {U'∧', U"ヤマ"},
    {U'∨', U"タニ"},
    {U'※', U"コメ"},
    {U'→', U"ミギヤジルシ"},
    {U'←', U"ヒダリヤジルシ"},
    {U'↑', U"ウエヤジルシ"},
    {U'↓', U"シタヤジルシ"},
    {U'♂', U"オス"},
    {U'♀', U"メス"},
    {U'∞', U"ムゲン"},
    {U'〇', U"レイ"},
};

constexpr char32_t kPunctuation[] = {
    U'、', U'。', U'・', U'…', U'‥', U'‘', U'’', U'“', U'”', U'〈', U'〉', U'《', U'》', U'「', U'」',
    U'『', U'』', U'【', U'】', U'〔', U'〕', U'〖', U'〗', U'〘', U'〙', U'〚', U'〛', U'〝', U'〞', U'〟',
};

} // namespace

// Compares whole code points, so an ASCII bracket or comma gives false.
bool IsPunctuation(char32_t c)
{
    for (const char32_t mark : kPunctuation)
        if (mark == c)
            return true;
    return false;
}

// An empty view means "not in the table", so no entry may have an empty reading. The view points
// at a string literal and stays valid.
std::u32string_view SymbolReading(char32_t c)
{
    for (const Symbol& s : kSymbols)
        if (s.symbol == c)
            return s.reading;
    return {};
}

} // namespace VELMORA
