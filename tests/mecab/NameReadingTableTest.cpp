// The readings of the names users look at first: the standard bones of both
// sides, the symbols mouth morphs are named with, and kana that read alike.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "ReadingLibrary.h"

namespace VELMORA {
namespace {

struct Reading {
    const char16_t* name;
    const char* reading;
};

// Side bones without their side: each reads as given after "hidari" (左)
// and after "migi" (右). 腕 is ude, 捩 neji, and every spelling of the index
// finger hitosashi, where the dictionary has 左腕 "sawan", 右腕 "uwan",
// 捩 "moji", 人指 "hitoyubi" and, after the side, 小指先 "shouyubisaki".
const Reading kSideBones[] = {
    {u"肩P", "kataP"},
    {u"肩", "kata"},
    {u"肩C", "kataC"},
    {u"腕", "ude"},
    {u"腕捩", "udeneji"},
    {u"腕捩1", "udeneji1"},
    {u"腕捩2", "udeneji2"},
    {u"腕捩3", "udeneji3"},
    {u"腕捩連", "udenejiren"},
    {u"ひじ", "hiji"},
    {u"手捩", "teneji"},
    {u"手捩1", "teneji1"},
    {u"手捩2", "teneji2"},
    {u"手捩3", "teneji3"},
    {u"手首", "tekubi"},
    {u"手先", "tesaki"},
    {u"ダミー", "damii"},
    {u"親指０", "oyayubi0"},
    {u"親指１", "oyayubi1"},
    {u"親指２", "oyayubi2"},
    {u"親指先", "oyayubisaki"},
    {u"人指１", "hitosashi1"},
    {u"人指２", "hitosashi2"},
    {u"人指３", "hitosashi3"},
    {u"人差指１", "hitosashi1"},
    {u"人差し指１", "hitosashi1"},
    {u"人指先", "hitosashisaki"},
    {u"中指１", "nakayubi1"},
    {u"中指２", "nakayubi2"},
    {u"中指３", "nakayubi3"},
    {u"中指先", "nakayubisaki"},
    {u"薬指１", "kusuriyubi1"},
    {u"薬指２", "kusuriyubi2"},
    {u"薬指３", "kusuriyubi3"},
    {u"薬指先", "kusuriyubisaki"},
    {u"小指１", "koyubi1"},
    {u"小指２", "koyubi2"},
    {u"小指３", "koyubi3"},
    {u"小指先", "koyubisaki"},
    {u"足", "ashi"},
    {u"足捩", "ashineji"},
    {u"ひざ", "hiza"},
    {u"足首", "ashikubi"},
    {u"足先", "ashisaki"},
    {u"足ＩＫ", "ashiIK"},
    {u"足IK親", "ashiIKoya"},
    {u"つま先ＩＫ", "tsumasakiIK"},
    {u"つま先", "tsumasaki"},
    {u"足D", "ashiD"},
    {u"ひざD", "hizaD"},
    {u"足首D", "ashikubiD"},
    {u"足先EX", "ashisakiEX"},
    {u"目", "me"},
    {u"横髪1_1", "yokokami1_1"},
    // 前 before a part the dictionary splits off is the front, as 後 the back.
    {u"前スカート", "maesukaato"},
    {u"前クローク1_1", "maekurooku1_1"},
    {u"後スカート", "ushirosukaato"},
    {u"前腕", "zenwan"},
    {u"後足", "ushiroashi"},
    {u"スカート後先", "sukaatoushirosaki"},
};

// Bones with their side at the end, read as the dictionary reads it there.
const Reading kTrailingSideBones[] = {
    {u"腰キャンセル", "koshikyanseru"},
};

// Bones without a side, and the vocabulary our table reads: 錘 omori (not
// "tsumu"), 後 ushiro wherever it stands alone (not "nochi" or "kou").
const Reading kMiddleBones[] = {
    {u"全ての親", "subetenooya"},
    {u"センター", "sentaa"},
    {u"グルーブ", "guruubu"},
    {u"腰", "koshi"},
    {u"上半身", "jouhanshin"},
    {u"上半身2", "jouhanshin2"},
    {u"下半身", "kahanshin"},
    {u"首", "kubi"},
    {u"頭", "atama"},
    {u"両目", "ryoume"},
    {u"操作中心", "sousachuushin"},
    {u"捩", "neji"},
    {u"錘", "omori"},
    {u"後クローク1_2錘", "ushirokurooku1_2omori"},
    {u"後", "ushiro"},
    {u"後髪A1_1", "ushirogamiA1_1"},
    {u"後ろ髪", "ushirogami"},
    {u"スカート後", "sukaatoushiro"},
    {u"前髪後先", "maegamiushirosaki"},
    // Our words only where a word begins: 後 inside 最後 stays the
    // dictionary's.
    {u"最後", "saigo"},
    {u"前後", "zengo"},
    {u"前髪", "maegami"},
    {u"前先", "maesaki"},
    {u"前", "mae"},
    // Only a leading side is read on its own.
    {u"左", "hidari"},
    {u"右", "migi"},
    {u"左右", "hidarimigi"},
};

TEST(NameReadingTable, BonesOfBothSidesReadAlikeButForTheSide)
{
    ReadingLibrary library(VELMORA_MECAB_LIBRARY);
    ASSERT_TRUE(library.loaded);
    for (const Reading& bone : kSideBones) {
        const std::u16string name = bone.name;
        EXPECT_EQ(library.Read((u"左" + name).c_str()), std::string("hidari") + bone.reading) << "左" << bone.reading;
        EXPECT_EQ(library.Read((u"右" + name).c_str()), std::string("migi") + bone.reading) << "右" << bone.reading;
    }
    for (const Reading& bone : kTrailingSideBones) {
        const std::u16string name = bone.name;
        EXPECT_EQ(library.Read((name + u"左").c_str()), bone.reading + std::string("hidari"));
        EXPECT_EQ(library.Read((name + u"右").c_str()), bone.reading + std::string("migi"));
    }
    for (const Reading& bone : kMiddleBones)
        EXPECT_EQ(library.Read(bone.name), bone.reading) << bone.reading;
}

// Words that begin with a word of our table and that the dictionary reads
// whole: the table never cuts them short, and the dictionary's reading stands,
// its voiced sounds included, but for the few that riggers read as the table
// does. A table word that runs on past the word it starts in is still ours.
const Reading kWordsBeginningWithTableWords[] = {
    {u"捩じ", "neji"},
    {u"捩じれ", "nejire"},
    {u"捩じり", "nejiri"},
    {u"捩子", "neji"},
    {u"捩花", "nejibana"},
    {u"捩る", "nejiru"},
    {u"捩り", "nejiri"},
    {u"捩れ", "nejire"},
    {u"人指し指", "hitosashiyubi"},
    {u"人指しゆび", "hitosashiyubi"},
    {u"後れ毛", "okurege"},
    {u"後れ", "okure"},
    {u"後頭部", "koutoubu"},
    {u"後方", "kouhou"},
    {u"後部", "koubu"},
    {u"後尾", "koubi"},
    {u"後光", "gokou"},
    {u"後ろ手", "ushirode"},
    {u"後ろ楯", "ushirodate"},
    {u"後ろ足", "ushiroashi"},
    {u"後姿", "ushirosugata"},
    {u"後身頃", "ushiromigoro"},
    {u"後ろ裾", "ushirosuso"},
    {u"後先", "ushirosaki"},
    {u"腕章", "wanshou"},
    {u"腕輪", "udewa"},
    {u"腕組み", "udegumi"},
    {u"腕時計", "udedokei"},
    {u"腕相撲", "udezumou"},
    {u"腕力", "wanryoku"},
    {u"腕骨", "wankotsu"},
    {u"腕首", "udekubi"},
    {u"腕飾り", "udekazari"},
    {u"二の腕", "ninoude"},
    {u"上腕", "jouwan"},
    {u"錘り", "omori"},
    {u"指輪", "yubiwa"},
    {u"指先", "yubisaki"},
    {u"前髪先", "maegamisaki"},
    {u"前身頃", "maemigoro"},
    {u"前掛け", "maekake"},
    {u"前垂れ", "maedare"},
    {u"前歯", "maeba"},
    {u"前足", "maeashi"},
    {u"前方", "zenpou"},
    {u"前部", "zenbu"},
    {u"前腕捩", "zenwanneji"},
    {u"前帯", "maeobi"},
    {u"前リボン", "maeribon"},
    {u"小指先", "koyubisaki"},
    {u"人指先", "hitosashisaki"},
};

TEST(NameReadingTable, TableWordsNeverCutADictionaryWordShort)
{
    ReadingLibrary library(VELMORA_MECAB_LIBRARY);
    ASSERT_TRUE(library.loaded);
    for (const Reading& word : kWordsBeginningWithTableWords) {
        EXPECT_EQ(library.Read(word.name), word.reading);
        // After a side, which is read on its own, the word reads the same.
        EXPECT_EQ(library.Read((u"右" + std::u16string(word.name)).c_str()), std::string("migi") + word.reading);
    }
}

// Mouth morphs named with symbols: each its own reading, none lost to '_'.
const Reading kSymbolMorphs[] = {
    {u"▲", "kurosankaku"},
    {u"∧", "yama"},
    {u"ω", "omega"}, // the dictionary's
    {u"□", "shikaku"},
    {u"○", "maru"},
    {u"△", "sankaku"},
    {u"ー", "-"},
    {u"☆", "hoshi"},
    {u"♪", "onpu"},
    {u"＞＜", "><"},
    {u"ω□", "omegashikaku"},
    {u"▲▲", "kurosankakukurosankaku"},
    {u"●", "kuromaru"},
    {u"◎", "nijuumaru"},
    {u"◇", "hishigata"},
    {u"■", "kuroshikaku"},
    {u"▽", "gyakusankaku"},
    {u"★", "kuroboshi"},
    {u"∨", "tani"},
    {u"×", "kakeru"}, // the dictionary's
    {u"①", "u2460"},
    {u"〓", "u3013"},
};

TEST(NameReadingTable, SymbolMorphsReadApart)
{
    ReadingLibrary library(VELMORA_MECAB_LIBRARY);
    ASSERT_TRUE(library.loaded);
    std::map<std::string, std::string> names; // reading -> the first name
    for (const Reading& morph : kSymbolMorphs) {
        const std::string reading = library.Read(morph.name);
        EXPECT_EQ(reading, morph.reading);
        EXPECT_EQ(reading.find('_'), std::string::npos) << reading;
        const auto [at, added] = names.emplace(reading, morph.reading);
        EXPECT_TRUE(added) << morph.reading << " reads as " << at->second;
    }
}

// Every symbol of the code page (its rows of marks, box drawing and the
// extensions' circled numbers and units) reads apart from every other one;
// only the same mark in another script reads alike (ゝ as ヽ, the full-width
// hyphen as the long-vowel mark it looks like).
TEST(NameReadingTable, EverySymbolOfTheCodePageReadsApart)
{
    ReadingLibrary library(VELMORA_MECAB_LIBRARY);
    ASSERT_TRUE(library.loaded);
    const auto sameMark = [](char32_t c) -> char32_t {
        switch (c) {
        case 0x309D: return 0x30FD; // ゝ ヽ
        case 0x309E: return 0x30FE; // ゞ ヾ
        case 0xFF0D: return 0x30FC; // － ー
        default: return c;
        }
    };
    const std::pair<int, int> ranges[] = {{0x8140, 0x81FC}, {0x849F, 0x84BE}, {0x8740, 0x879C}};
    std::map<std::string, char32_t> marks; // reading -> mark
    size_t symbols = 0;
    for (const auto& [from, to] : ranges) {
        for (int code = from; code <= to; ++code) {
            const std::string bytes = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
            const std::string reading = library.Read(bytes);
            if (reading == "<null>")
                continue; // not a character of the code page
            const StringW wide = ConvertSjis(bytes.data(), 2);
            ASSERT_EQ(wide.Length(), 1u) << std::hex << code;
            const char32_t mark = sameMark(wide[0]);
            if (mark >= 0xFF01 && mark <= 0xFF5E)
                continue; // full-width ASCII reads as its ASCII twin
            if (IsSeparatorMark(mark)) {
                EXPECT_EQ(reading, "_") << std::hex << code; // it parts words, as one
                continue;
            }
            ++symbols;
            const auto [at, added] = marks.emplace(reading, mark);
            EXPECT_TRUE(added || at->second == mark)
                << std::hex << code << " reads " << reading << " as U+" << static_cast<u32>(at->second);
        }
    }
    EXPECT_GT(symbols, 200u);
}

// Punctuation parts the words of a name as '_', never read as a word or
// named by its code point; a moraic n or small tsu before it ends there as at
// the end of a name. Pictographic symbols keep their readings beside it.
TEST(NameReadingTable, PunctuationSeparates)
{
    ReadingLibrary library(VELMORA_MECAB_LIBRARY);
    ASSERT_TRUE(library.loaded);
    const Reading cases[] = {
        {u"発音「あ」", "hatsuon_a_"},
        {u"あ、い", "a_i"},
        {u"あ。", "a_"},
        {u"あ・い", "a_i"},
        {u"・", "_"},
        {u"『目』【口】", "_me__kuchi_"},
        {u"〔え〕〈お〉《う》", "_e__o__u_"},
        {u"“い”‘う’〝え〟", "_i__u__e_"},
        {u"あ…い‥う", "a_i_u"},
        {u"ｱ･ｲ｡｢ｳ｣､", "a_i__u__"},
        {u"キン・エン", "kin_en"},
        {u"アッ。", "at_"},
        {u"ン・ア", "n_a"},
        {u"左・腕", "hidari_ude"},
        {u"▲・ω", "kurosankaku_omega"},
        {u"（あ）", "(a)"}, // full-width ASCII is ASCII, as before
    };
    for (const Reading& c : cases)
        EXPECT_EQ(library.Read(c.name), c.reading) << c.reading;
}

// A small vowel makes one syllable with the kana before it only in the usual
// combinations; after any other kana it keeps its own sound.
TEST(NameReadingTable, SmallVowelsCombineOnlyInTheUsualSyllables)
{
    ReadingLibrary library(VELMORA_MECAB_LIBRARY);
    ASSERT_TRUE(library.loaded);
    const Reading cases[] = {
        {u"はぅ", "hau"},   {u"ぐぅ", "guu"},   {u"はぁ", "haa"},   {u"ハァ", "haa"},   {u"ﾊｧ", "haa"},
        {u"うぅ", "uu"},    {u"くぅ", "kuu"},   {u"ふぅ", "fuu"},   {u"ひぃ", "hii"},   {u"みぃ", "mii"},
        {u"ねぇ", "nee"},   {u"そぉ", "soo"},   {u"あぁ", "aa"},    {u"んぁ", "n-a"},   {u"はぅー", "hauu"},
        {u"ファ", "fa"},    {u"フィ", "fi"},    {u"フェ", "fe"},    {u"フォ", "fo"},    {u"ティ", "ti"},
        {u"ディ", "di"},    {u"トゥ", "tu"},    {u"ドゥ", "du"},    {u"スィ", "si"},    {u"ズィ", "zi"},
        {u"ウィ", "wi"},    {u"ウェ", "we"},    {u"ウォ", "wo"},    {u"ヴァ", "va"},    {u"ヴィ", "vi"},
        {u"ヴェ", "ve"},    {u"ヴォ", "vo"},    {u"ツァ", "tsa"},   {u"ツェ", "tse"},   {u"クァ", "kwa"},
        {u"グォ", "gwo"},   {u"シェ", "she"},   {u"ジェ", "je"},    {u"チェ", "che"},   {u"イェ", "ye"},
        {u"キェ", "kye"},   {u"ニェ", "nye"},   {u"クヮ", "kwa"},   {u"キャ", "kya"},   {u"フュ", "fyu"},
    };
    for (const Reading& c : cases)
        EXPECT_EQ(library.Read(c.name), c.reading) << c.reading;
}

// Kana are romanized as written, whatever their script or width: あ, ア and
// ｱ all read "a" (morph names "A"). Keeping such blend shapes apart is the
// converter's part, not the library's.
TEST(NameReadingTable, KanaOfEveryScriptAndWidthReadAlike)
{
    ReadingLibrary library(VELMORA_MECAB_LIBRARY);
    ASSERT_TRUE(library.loaded);
    const struct {
        const char16_t* forms[3];
        const char* reading;
    } cases[] = {
        {{u"あ", u"ア", u"ｱ"}, "a"},
        {{u"が", u"ガ", u"ｶﾞ"}, "ga"},
        {{u"ぱ", u"パ", u"ﾊﾟ"}, "pa"},
        {{u"うぃんく", u"ウィンク", u"ｳｨﾝｸ"}, "winku"},
    };
    for (const auto& c : cases)
        for (const char16_t* form : c.forms)
            EXPECT_EQ(library.Read(form), c.reading);
}

} // namespace
} // namespace VELMORA
