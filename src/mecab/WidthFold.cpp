/*
 * Folds full-width ASCII and half-width katakana to their ordinary forms in one pass, merging a
 * half-width sound mark into the character already written before it. Other characters pass
 * through.
 */
#include "mecab/WidthFold.h"

#include <iterator>

#include "mecab/KanaRomanize.h"

namespace VELMORA {

namespace {

// U+FF61 to U+FF9D in order.
constexpr char16_t kHalfWidthKana[] = {
    0x3002, 0x300C, 0x300D, 0x3001, 0x30FB, 0x30F2, 0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9, 0x30E3, 0x30E5,
    0x30E7, 0x30C3, 0x30FC, 0x30A2, 0x30A4, 0x30A6, 0x30A8, 0x30AA, 0x30AB, 0x30AD, 0x30AF, 0x30B1, 0x30B3,
    0x30B5, 0x30B7, 0x30B9, 0x30BB, 0x30BD, 0x30BF, 0x30C1, 0x30C4, 0x30C6, 0x30C8, 0x30CA, 0x30CB, 0x30CC,
    0x30CD, 0x30CE, 0x30CF, 0x30D2, 0x30D5, 0x30D8, 0x30DB, 0x30DE, 0x30DF, 0x30E0, 0x30E1, 0x30E2, 0x30E4,
    0x30E6, 0x30E8, 0x30E9, 0x30EA, 0x30EB, 0x30EC, 0x30ED, 0x30EF, 0x30F3};
constexpr char32_t kVoicedMark = 0xFF9E;
constexpr char32_t kSemiVoicedMark = 0xFF9F;

constexpr char32_t kIdeographicSpace = 0x3000;

bool IsFullWidthAscii(char32_t c)
{
    return c >= 0xFF01 && c <= 0xFF5E;
}

bool IsHaRow(char32_t c)
{
    return c >= 0x30CF && c <= 0x30DB && (c - 0x30CF) % 3 == 0;
}

} // namespace

std::u32string FoldWidth(const std::u32string& text)
{
    std::u32string out;
    out.reserve(text.size());
    for (const char32_t c : text) {
        if (IsFullWidthAscii(c)) {
            out.push_back(c - 0xFEE0);
        } else if (c == kIdeographicSpace) {
            // The ideographic space lies outside the full-width ASCII block, so the fixed offset
            // cannot reach it.
            out.push_back(U' ');
        } else if (c >= 0xFF61 && c < 0xFF61 + std::size(kHalfWidthKana)) {
            // The table ends just before the two sound marks, which leaves them to the branches
            // below.
            out.push_back(kHalfWidthKana[c - 0xFF61]);
        } else if (c == kVoicedMark && !out.empty() && VoicedKana(out.back()) != out.back()) {
            // ｶ then ﾞ becomes U+30AB, then U+30AC. A mark that cannot combine is kept as it is.
            out.back() = VoicedKana(out.back());
        } else if (c == kSemiVoicedMark && !out.empty() && IsHaRow(out.back())) {
            // Each ha-row kana is followed by its voiced and semi-voiced forms, so U+30CF gives
            // U+30D1.
            out.back() += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

} // namespace VELMORA
