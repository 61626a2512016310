#include "mecab/RiggingWords.h"

#include <algorithm>

namespace VELMORA {

namespace {

struct Word {
    std::u32string_view word;
    std::u32string_view reading;
};

// Every spelling of the index finger reads alike (人指 is the usual bone
// name; the dictionary splits it into ヒト and ユビ). 後 and 前 standing alone
// before a part are the back and the front, as in 後髪 and 前髪: ウシロ and
// マエ, never ノチ, コウ or ゼン. The other fingers are here for names where
// the dictionary would cut them otherwise (小指先 as 小 and 指先). A word of
// this table is read only where it does not cut a word of the dictionary
// short (WordReadings.cpp), so 後頭部 and 前後 keep the dictionary's reading;
// the few words that begin alike and that riggers read otherwise than the
// dictionary are spelled out (後足 as 後ろ足, 後身頃 not 後身 コウシン, 後先
// ウシロサキ as 前先 is マエサキ, not アトサキ, 前腕 ゼンワン, which the
// dictionary splits).
constexpr Word kWords[] = {
    {U"腕", U"ウデ"},
    {U"捩", U"ネジ"},
    {U"捩り", U"ネジリ"},
    {U"捩れ", U"ネジレ"},
    {U"捩る", U"ネジル"},
    {U"親指", U"オヤユビ"},
    {U"人指", U"ヒトサシ"},
    {U"人差指", U"ヒトサシ"},
    {U"人差し指", U"ヒトサシ"},
    {U"中指", U"ナカユビ"},
    {U"薬指", U"クスリユビ"},
    {U"小指", U"コユビ"},
    {U"錘", U"オモリ"},
    {U"錘り", U"オモリ"},
    {U"後", U"ウシロ"},
    {U"後ろ", U"ウシロ"},
    {U"後髪", U"ウシロガミ"},
    {U"後ろ髪", U"ウシロガミ"},
    {U"後足", U"ウシロアシ"},
    {U"後身頃", U"ウシロミゴロ"},
    {U"後先", U"ウシロサキ"},
    {U"前", U"マエ"},
    {U"前腕", U"ゼンワン"},
};

} // namespace

std::u32string_view SideReading(char32_t c)
{
    switch (c) {
    case U'左': return U"ヒダリ";
    case U'右': return U"ミギ";
    default: return {};
    }
}

std::u32string_view RiggingWordReading(std::u32string_view word)
{
    for (const Word& w : kWords)
        if (w.word == word)
            return w.reading;
    return {};
}

std::size_t LongestRiggingWord()
{
    std::size_t longest = 0;
    for (const Word& w : kWords)
        longest = std::max(longest, w.word.size());
    return longest;
}

} // namespace VELMORA
