#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "ReadingLibrary.h"
#include "prepare/MecabNames.h"
#include "support/LogCapture.h"

namespace VELMORA {
namespace {

bool IsPrintableAscii(const std::string& text)
{
    for (const char c : text)
        if (c < 0x20 || c > 0x7e)
            return false;
    return true;
}

struct NameCase {
    const char16_t* name;
    const char* reading;
};

// The words' readings come from the IPA dictionary, but for a leading side
// and the bone vocabulary (NameReadingTableTest.cpp): 右腕 is one word there,
// read "uwan".
const NameCase kNames[] = {
    {u"", ""},
    {u"左足", "hidariashi"},
    {u"右腕", "migiude"},
    {u"上半身", "jouhanshin"},
    {u"両目", "ryoume"},
    {u"センター", "sentaa"},
    {u"前髪1_1", "maegami1_1"},
    {u"前クローク1_1", "maekurooku1_1"},
    {u"髪飾り", "kamikazari"},
    {u"左足ＩＫ", "hidariashiIK"},
    {u"ＩＫ２", "IK2"},
    {u"Hair_02.L", "Hair_02.L"},
    {u"左 足", "hidari ashi"},
    // Katakana and hiragana are romanized as written.
    {u"スカート", "sukaato"},
    {u"チェック", "chekku"},
    {u"マッチ", "matchi"},
    {u"ティッシュ", "tisshu"},
    {u"ヴァイオリン", "vaiorin"},
    {u"ファイル", "fairu"},
    {u"キンエン", "kin-en"},
    {u"コンヤ", "kon-ya"},
    {u"ジョウロ", "jouro"},
    {u"ウィンク", "winku"},
    {u"アッ", "at"},
    {u"まばたき", "mabataki"},
    {u"ｽｶｰﾄ", "sukaato"},
    {u"ｶﾞﾝﾊﾟ", "ganpa"},
    // A character with no reading is named by its code point; our table
    // names common symbols; a long-vowel mark with nothing to lengthen is a
    // dash; full-width ASCII is ASCII.
    {u"①②", "u2460u2461"},
    {u"髪◆1", "kamikurohishigata1"},
    {u"ー", "-"},
    {u"ンー", "nn"},
    {u"ゝ", "u30FD"},
    {u"怒り（総", "ikari(sou"},
    {u"左　足", "hidari ashi"},
};

TEST(MecabReading, NamesToReadings)
{
    ReadingLibrary library(VELMORA_MECAB_LIBRARY);
    ASSERT_TRUE(library.loaded);
    for (const NameCase& c : kNames) {
        const std::string reading = library.Read(Sjis(c.name));
        EXPECT_EQ(reading, c.reading) << ToUtf8(StringW(c.name)).CStr();
    }
}

// Every character of the code page alone, and two together: printable
// ASCII, never empty; no character but the underscore (ASCII or full-width)
// and the punctuation that parts words is lost to one.
TEST(MecabReading, EveryShiftJisCharacterGivesAscii)
{
    ReadingLibrary library(VELMORA_MECAB_LIBRARY);
    ASSERT_TRUE(library.loaded);
    std::vector<std::string> characters;
    for (int b = 0x20; b <= 0xdf; ++b)
        if (b < 0x7f || b >= 0xa1)
            characters.push_back(std::string(1, static_cast<char>(b)));
    for (int lead = 0x81; lead <= 0xfc; ++lead) {
        if (lead >= 0xa0 && lead < 0xe0)
            continue;
        for (int trail = 0x40; trail <= 0xfc; ++trail)
            if (trail != 0x7f)
                characters.push_back({static_cast<char>(lead), static_cast<char>(trail)});
    }
    size_t read = 0;
    for (size_t i = 0; i < characters.size(); ++i) {
        // Each character, and each next to the following one.
        for (const std::string& name : {characters[i], characters[i] + characters[(i + 1) % characters.size()]}) {
            const std::string reading = library.Read(name);
            if (reading == "<null>")
                continue; // not a character of the code page
            ++read;
            EXPECT_FALSE(reading.empty()) << i;
            EXPECT_TRUE(IsPrintableAscii(reading)) << i << ": " << reading;
            if (name == characters[i] && name != "_" && name != "\x81\x51") { // ＿
                const StringW wide = ConvertSjis(name.data(), static_cast<u32>(name.size()));
                if (wide.Length() == 1 && IsSeparatorMark(wide[0]))
                    EXPECT_EQ(reading, "_") << i;
                else
                    EXPECT_EQ(reading.find('_'), std::string::npos) << i << ": " << reading;
            }
        }
    }
    EXPECT_GT(read, 2 * 7000u);
}

TEST(MecabReading, NoReadingForWhatIsNotShiftJis)
{
    ReadingLibrary library(VELMORA_MECAB_LIBRARY);
    ASSERT_TRUE(library.loaded);
    EXPECT_EQ(GetMecab().mecab_sparse(nullptr), nullptr);
    for (const char* text : {"\x81", "abc\x82", "\x85\x40", "\xfd"})
        EXPECT_EQ(library.Read(text), "<null>") << text;
}

// The tagger is made once and shared: threads reading at once agree with
// one thread alone.
TEST(MecabReading, ThreadsShareTheTagger)
{
    ReadingLibrary library(VELMORA_MECAB_LIBRARY);
    ASSERT_TRUE(library.loaded);
    std::vector<std::string> failures[4];
    std::vector<std::thread> threads;
    for (auto& failed : failures) {
        threads.emplace_back([&library, &failed] {
            for (int round = 0; round < 20; ++round)
                for (const NameCase& c : kNames)
                    if (library.Read(Sjis(c.name)) != c.reading)
                        failed.push_back(c.reading);
        });
    }
    for (std::thread& t : threads)
        t.join();
    for (const auto& failed : failures)
        EXPECT_TRUE(failed.empty()) << failed.front();
}

// Without its dictionary the library has no reading for any name, and the
// converter keeps the UTF-8 names with one warning per kind.
TEST(MecabReading, WithoutTheDictionaryNamesStayUtf8)
{
    ReadingLibrary library(VELMORA_MECAB_NO_DICTIONARY);
    ASSERT_TRUE(library.loaded);
    EXPECT_EQ(library.Read(Sjis(u"左足")), "<null>");

    LogCapture log;
    NameReading bones{"bone"};
    NameReading morphs{"morph"};
    EXPECT_EQ(std::string(ReadName(StringW(u"左足"), bones).CStr()), std::string(ToUtf8(StringW(u"左足")).CStr()));
    EXPECT_EQ(std::string(ReadName(StringW(u"右腕"), bones).CStr()), std::string(ToUtf8(StringW(u"右腕")).CStr()));
    EXPECT_EQ(std::string(ReadName(StringW(u"まばたき"), morphs).CStr()),
              std::string(ToUtf8(StringW(u"まばたき")).CStr()));
    size_t warnings = 0;
    for (const std::string& line : log.lines)
        warnings += line.find("no usable reading") != std::string::npos;
    EXPECT_EQ(warnings, 2u);
}

} // namespace
} // namespace VELMORA
