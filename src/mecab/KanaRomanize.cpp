#include "mecab/KanaRomanize.h"

#include <cstdio>
#include <iterator>
#include <string_view>
#include <vector>

namespace VELMORA {

namespace {

constexpr char32_t kFirstKana = 0x30A1; // ァ
constexpr char32_t kLastKana = 0x30FA;  // ヺ
constexpr char32_t kSmallTsu = 0x30C3;
constexpr char32_t kMoraicN = 0x30F3;
constexpr char32_t kLongMark = 0x30FC;
constexpr char32_t kIteration = 0x30FD;
constexpr char32_t kVoicedIteration = 0x30FE;

// Modified Hepburn, U+30A1 to U+30FA; small kana standing alone are read as
// their full-size forms.
constexpr const char* kRomaji[] = {
    "a",  "a",  "i",  "i",  "u",  "u",   "e",  "e",  "o",   "o",                                      // ァ-オ
    "ka", "ga", "ki", "gi", "ku", "gu",  "ke", "ge", "ko",  "go",                                     // カ-ゴ
    "sa", "za", "shi", "ji", "su", "zu", "se", "ze", "so",  "zo",                                     // サ-ゾ
    "ta", "da", "chi", "ji", "tsu", "tsu", "zu", "te", "de", "to", "do",                              // タ-ド
    "na", "ni", "nu", "ne", "no",                                                                     // ナ-ノ
    "ha", "ba", "pa", "hi", "bi", "pi", "fu", "bu", "pu", "he", "be", "pe", "ho", "bo", "po",          // ハ-ポ
    "ma", "mi", "mu", "me", "mo",                                                                     // マ-モ
    "ya", "ya", "yu", "yu", "yo", "yo",                                                               // ャ-ヨ
    "ra", "ri", "ru", "re", "ro",                                                                     // ラ-ロ
    "wa", "wa", "i",  "e",  "o",  "n",   "vu", "ka", "ke", "va", "vi", "ve", "vo"};                   // ヮ-ヺ
static_assert(std::size(kRomaji) == kLastKana - kFirstKana + 1);

bool IsKana(char32_t c)
{
    return c >= kFirstKana && c <= kLastKana;
}

bool IsVowel(char c)
{
    return c == 'a' || c == 'i' || c == 'u' || c == 'e' || c == 'o';
}

std::string_view Romaji(char32_t kana)
{
    return kRomaji[kana - kFirstKana];
}

// The romaji without its final vowel: "k" for キ, "sh" for シ, "" for ア.
std::string_view Stem(char32_t kana)
{
    const std::string_view romaji = Romaji(kana);
    return romaji.substr(0, romaji.size() - 1);
}

char SmallVowel(char32_t c)
{
    switch (c) {
    case 0x30A1: return 'a';
    case 0x30A3: return 'i';
    case 0x30A5: return 'u';
    case 0x30A7: return 'e';
    case 0x30A9: return 'o';
    default: return 0;
    }
}

char SmallY(char32_t c)
{
    switch (c) {
    case 0x30E3: return 'a';
    case 0x30E5: return 'u';
    case 0x30E7: return 'o';
    default: return 0;
    }
}

// The syllables a small vowel makes with the kana before it, as loanwords
// and their kana spellings use them: the kana, the vowels it takes, and the
// consonant of the syllable. Anywhere else the small vowel keeps its own
// sound (はぅ hau, ぐぅ guu, はぁ haa), as it does in interjections.
struct Glide {
    char32_t kana;
    std::string_view vowels;
    std::string_view consonant;
};

constexpr Glide kGlides[] = {
    {0x30A6, "aieo", "w"},  // ウ: wa, wi, we, wo
    {0x30A4, "e", "y"},     // イ: ye
    {0x30F4, "aieo", "v"},  // ヴ: va, vi, ve, vo
    {0x30AF, "aieo", "kw"}, // ク: kwa
    {0x30B0, "aieo", "gw"}, // グ: gwa
    {0x30D5, "aieo", "f"},  // フ: fa, fi, fe, fo
    {0x30C4, "aieo", "ts"}, // ツ: tsa
    {0x30B7, "e", "sh"},    // シ: she
    {0x30B8, "e", "j"},     // ジ: je
    {0x30C1, "e", "ch"},    // チ: che
    {0x30B9, "i", "s"},     // ス: si
    {0x30BA, "i", "z"},     // ズ: zi
    {0x30C6, "i", "t"},     // テ: ti
    {0x30C7, "i", "d"},     // デ: di
    {0x30C8, "u", "t"},     // ト: tu
    {0x30C9, "u", "d"},     // ド: du
    {0x30AD, "e", "ky"},    // キ: kye
    {0x30AE, "e", "gy"},    // ギ: gye
    {0x30CB, "e", "ny"},    // ニ: nye
    {0x30D2, "e", "hy"},    // ヒ: hye
    {0x30D3, "e", "by"},    // ビ: bye
    {0x30D4, "e", "py"},    // ピ: pye
    {0x30DF, "e", "my"},    // ミ: mye
    {0x30EA, "e", "ry"},    // リ: rye
};

// A kana with the small kana after it as one syllable (キャ kya, ファ fa,
// ティ ti, ウィ wi); empty when the two do not combine.
std::string Combine(char32_t kana, char32_t small)
{
    const std::string stem(Stem(kana));
    const bool palatal = stem == "sh" || stem == "ch" || stem == "j";
    if (const char v = SmallY(small)) {
        if (stem.empty())
            return {};
        return palatal ? stem + v : stem + 'y' + v;
    }
    if (const char v = SmallVowel(small)) {
        for (const Glide& glide : kGlides)
            if (glide.kana == kana && glide.vowels.find(v) != std::string_view::npos)
                return std::string(glide.consonant) + v;
        return {};
    }
    if (small == 0x30EE && (kana == 0x30AF || kana == 0x30B0)) // クヮ グヮ
        return stem + "wa";
    return {};
}

// A character with no reading: "u" and its code point in hex, so that it
// keeps apart from any other.
std::string CodePointName(char32_t c)
{
    char name[16];
    std::snprintf(name, sizeof name, "u%04X", static_cast<unsigned>(c));
    return name;
}

struct Syllable {
    enum Kind { kLiteral, kKana, kSmallTsu, kMoraicN, kLong };
    Kind kind;
    std::string text;
};

std::vector<Syllable> Syllables(const std::u32string& units)
{
    std::vector<Syllable> out;
    char32_t lastKana = 0; // for the iteration marks
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char32_t c = units[i];
        if (c == kSmallTsu) {
            out.push_back({Syllable::kSmallTsu, {}});
        } else if (c == kMoraicN) {
            out.push_back({Syllable::kMoraicN, "n"});
        } else if (c == kLongMark) {
            out.push_back({Syllable::kLong, {}});
        } else if (c == kIteration || c == kVoicedIteration) {
            if (lastKana) {
                const char32_t repeated = c == kVoicedIteration ? VoicedKana(lastKana) : lastKana;
                out.push_back({Syllable::kKana, std::string(Romaji(repeated))});
            } else {
                out.push_back({Syllable::kLiteral, CodePointName(c)});
            }
        } else if (IsKana(c)) {
            std::string text;
            if (i + 1 < units.size() && IsKana(units[i + 1]))
                text = Combine(c, units[i + 1]);
            if (text.empty()) {
                text = Romaji(c);
            } else {
                ++i;
            }
            lastKana = c;
            out.push_back({Syllable::kKana, std::move(text)});
        } else {
            if (c >= 0x20 && c < 0x7F)
                out.push_back({Syllable::kLiteral, std::string(1, static_cast<char>(c))});
            else
                out.push_back({Syllable::kLiteral, CodePointName(c)});
            lastKana = 0;
        }
    }
    return out;
}

} // namespace

char32_t VoicedKana(char32_t kana)
{
    if (kana >= 0x30AB && kana <= 0x30C2 && kana % 2 == 1) // カ-チ
        return kana + 1;
    if ((kana == 0x30C4 || kana == 0x30C6 || kana == 0x30C8)) // ツ テ ト
        return kana + 1;
    if (kana >= 0x30CF && kana <= 0x30DB && (kana - 0x30CF) % 3 == 0) // ハ-ホ
        return kana + 1;
    if (kana == 0x30A6) // ウ
        return 0x30F4;
    return kana;
}

char32_t RomanizableUnit(char32_t c)
{
    if (c >= 0x3041 && c <= 0x3096) // hiragana
        return c + 0x60;
    if (c == 0x309D || c == 0x309E) // ゝ ゞ
        return c + 0x60;
    if (IsKana(c) || (c >= kLongMark && c <= kVoicedIteration))
        return c;
    if (c >= 0x20 && c < 0x7F)
        return c;
    return U'_';
}

std::string RomanizeUnits(const std::u32string& units)
{
    const std::vector<Syllable> syllables = Syllables(units);
    std::string out;
    char lastVowel = 0;
    for (std::size_t i = 0; i < syllables.size(); ++i) {
        const Syllable& s = syllables[i];
        const Syllable* next = i + 1 < syllables.size() ? &syllables[i + 1] : nullptr;
        const bool nextKana = next && next->kind == Syllable::kKana;
        switch (s.kind) {
        case Syllable::kLiteral:
            out += s.text;
            lastVowel = 0;
            break;
        case Syllable::kKana:
            out += s.text;
            lastVowel = IsVowel(s.text.back()) ? s.text.back() : 0;
            break;
        case Syllable::kSmallTsu:
            // Doubles the consonant that follows; at a word's end or before
            // a vowel it is the glottal stop, written "t".
            if (nextKana && !IsVowel(next->text[0]))
                out += next->text.compare(0, 2, "ch") == 0 ? 't' : next->text[0];
            else
                out += 't';
            lastVowel = 0;
            break;
        case Syllable::kMoraicN:
            out += 'n';
            if (nextKana && (IsVowel(next->text[0]) || next->text[0] == 'y'))
                out += '-';
            lastVowel = 'n';
            break;
        case Syllable::kLong:
            // After a moraic n it lengthens the n; with nothing to lengthen
            // (a name that is only ー) it is written as the dash it looks like.
            out += lastVowel ? lastVowel : '-';
            break;
        }
    }
    return out;
}

} // namespace VELMORA
