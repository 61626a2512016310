#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "foundation/TextConvert.h"

namespace VELMORA {
namespace {

std::string Bytes(const StringA& s) { return std::string(s.CStr(), s.Length()); }
std::u16string Units(const StringW& s) { return std::u16string(s.CStr(), s.Length()); }
StringW W(const std::u16string& s) { return StringW(s.data(), static_cast<i32>(s.size())); }

StringW Utf8ToW(const std::string& s) { return FromUtf8(s.data(), static_cast<u32>(s.size())); }
StringW SjisToW(const std::string& s) { return ConvertSjis(s.data(), static_cast<u32>(s.size())); }

// Valid text that both directions must carry unchanged.
struct Utf8Pair {
    std::u16string utf16;
    std::string utf8;
};

TEST(TextConvert, Utf8RoundTripsValidText)
{
    const Utf8Pair cases[] = {
        {u"Arm", "Arm"},
        {u"\u00e9", "\xC3\xA9"},
        {u"\u53f3\u8155", "\xE5\x8F\xB3\xE8\x85\x95"},                   // 右腕
        {u"\U0001F600", "\xF0\x9F\x98\x80"},                             // a surrogate pair
        {u"\uFFFF\U0010FFFF", "\xEF\xBF\xBF\xF4\x8F\xBF\xBF"},           // range ends
        {std::u16string(u"a\0b", 3), std::string("a\0b", 3)},            // explicit lengths keep NULs
    };
    for (const Utf8Pair& c : cases) {
        EXPECT_EQ(Bytes(ToUtf8(W(c.utf16))), c.utf8);
        EXPECT_EQ(Units(Utf8ToW(c.utf8)), c.utf16);
    }
}

TEST(TextConvert, Utf8EmptyInputsGiveEmptyStrings)
{
    EXPECT_TRUE(ToUtf8(nullptr, 5).Empty());
    EXPECT_TRUE(ToUtf8(u"abc", 0).Empty());
    EXPECT_TRUE(ToUtf8(StringW()).Empty());
    EXPECT_TRUE(FromUtf8(nullptr, 5).Empty());
    EXPECT_TRUE(FromUtf8("abc", 0).Empty());
    EXPECT_EQ(Bytes(ToUtf8(u"abcdef", 3)), "abc");
}

TEST(TextConvert, LoneSurrogatesBecomeReplacementCharacters)
{
    const struct {
        std::u16string input;
        std::string utf8;
    } cases[] = {
        {u"\xD800", "\xEF\xBF\xBD"},
        {u"\xDC00" u"a", "\xEF\xBF\xBD" "a"},
        {u"a\xD83D", "a\xEF\xBF\xBD"},                                     // high surrogate at the end
        {u"\xD83D\xD83D\xDE00", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},           // the second high one pairs
        {u"\xDE00\xD83D", "\xEF\xBF\xBD\xEF\xBF\xBD"},                     // reversed pair
    };
    for (const auto& c : cases)
        EXPECT_EQ(Bytes(ToUtf8(W(c.input))), c.utf8);
}

TEST(TextConvert, MalformedUtf8BecomesOneReplacementPerMaximalPiece)
{
    const struct {
        std::string input;
        std::u16string expected;
    } cases[] = {
        {"\x80", u"\uFFFD"},                                   // stray continuation byte
        {"a\xC3", u"a\uFFFD"},                                 // truncated at the end
        {"\xE3\x81" "A", u"\uFFFD" u"A"},                       // truncated, decoding resumes
        {"\xC0\xAF", u"\uFFFD\uFFFD"},                         // overlong '/'
        {"\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},               // overlong three-byte form
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},               // encoded surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},     // above U+10FFFF
        {"\xF0\x9F\x98", u"\uFFFD"},                           // truncated four-byte form
        {"\xFE\xFF", u"\uFFFD\uFFFD"},
        {"x\xE5\x8F\xB3\xFFy", u"x\u53f3\uFFFDy"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Units(Utf8ToW(c.input)), c.expected) << "input size " << c.input.size();
}

// Pairs that must convert both ways under code page 932.
TEST(TextConvert, FileNamesKeepTheirBytesThroughUtf16)
{
    struct Case {
        std::string bytes;
        std::u16string units;
    };
    const Case cases[] = {
        {"plain.pmx", u"plain.pmx"},
        {"\xE5\x8F\xB3.vmd", u"\u53F3.vmd"},                        // valid UTF-8 decodes as usual
        {"m\x83\x82.pmx", u"m\xDC83\xDC82.pmx"},                     // Shift-JIS bytes escape one by one
        {"\xE3\x81", u"\xDCE3\xDC81"},                                // a cut sequence: each byte
        {"\xED\xB2\x83", u"\xDCED\xDCB2\xDC83"},                     // an encoded surrogate is not UTF-8
        {"\xFF\xC0\x80" "a", u"\xDCFF\xDCC0\xDC80" u"a"},         // bytes that never start a character
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        const StringW path = PathFromNative(c.bytes.data(), static_cast<u32>(c.bytes.size()));
        EXPECT_EQ(std::u16string(path.CStr(), path.Length()), c.units);
        const StringA back = PathToNative(path);
        EXPECT_EQ(std::string(back.CStr(), back.Length()), c.bytes);
    }
    // Other lone surrogates have no byte to return to.
    const char16_t lone[] = {u'a', 0xDC7F, 0xD800};
    const StringA out = PathToNative(StringW(lone, 3));
    EXPECT_EQ(std::string(out.CStr(), out.Length()), "a\xEF\xBF\xBD\xEF\xBF\xBD");
    // Text for people never carries the raw bytes.
    const StringA shown = ToUtf8(PathFromNative("m\x83", 2));
    EXPECT_EQ(std::string(shown.CStr(), shown.Length()), "m\xEF\xBF\xBD");
}

TEST(TextConvert, ShiftJisRoundTripsCodePage932Text)
{
    const struct {
        std::u16string utf16;
        std::string sjis;
    } cases[] = {
        {u"\u53f3\u8155", "\x89\x45\x98\x72"},    // 右腕
        {u"\\~", "\\~"},                          // ASCII bytes, not yen sign / overline
        {u"\uFF71", "\xB1"},                      // half-width katakana
        {u"\u2252", "\x81\xE0"},                  // ≒, one of the characters CP932 adds
        {u"\u2160", "\x87\x54"},                  // Ⅰ, NEC row 13
        {u"\u30BB\u30F3\u30BF\u30FC", "\x83\x5A\x83\x93\x83\x5E\x81\x5B"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Bytes(ToShiftJis(W(c.utf16))), c.sjis);
        EXPECT_EQ(Units(SjisToW(c.sjis)), c.utf16);
    }
}

TEST(TextConvert, ShiftJisEncodingReplacesWhatCodePage932Lacks)
{
    EXPECT_TRUE(ToShiftJis(StringW()).Empty());
    const struct {
        std::u16string input;
        std::string expected;
    } cases[] = {
        {u"a\U0001F600b", "a?b"},                 // one '?' for the whole pair
        {u"\U0001F600\U0001F600", "??"},
        {u"\u0100\u53f3", "?\x89\x45"},           // Ā, then the conversion goes on
        {u"x\xD800y", "x?y"},                     // lone surrogate
        {u"x\xD800", "x?"},                       // lone surrogate at the end
    };
    for (const auto& c : cases)
        EXPECT_EQ(Bytes(ToShiftJis(W(c.input))), c.expected);
}

TEST(TextConvert, MalformedShiftJisBecomesMiddleDotAndGoesOn)
{
    EXPECT_TRUE(ConvertSjis(nullptr, 3).Empty());
    EXPECT_TRUE(ConvertSjis("abc", 0).Empty());
    const struct {
        std::string input;
        std::u16string expected;
    } cases[] = {
        {"A\x81", u"A\u30FB"},                            // lead byte at the end
        {"\x81\x20\x89\x45", u"\u30FB \u53f3"},           // bad trail byte survives as ASCII
        {"\x85\x40x", u"\u30FBx"},                        // well-formed but unassigned pair
        {"\x81\x81\x81", u"\uFF1D\u30FB"},                // ＝ then a lone lead byte
    };
    for (const auto& c : cases)
        EXPECT_EQ(Units(SjisToW(c.input)), c.expected);
}

TEST(TextConvert, ConversionsWorkFromManyThreads)
{
    // Each thread uses its own conversion state; shared state would garble.
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&failures] {
            for (int i = 0; i < 300; ++i) {
                if (Bytes(ToShiftJis(W(u"\u53f3\u8155\U0001F600"))) != "\x89\x45\x98\x72?")
                    ++failures;
                if (Units(SjisToW("\x89\x45\x81")) != u"\u53f3\u30FB")
                    ++failures;
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
}

TEST(TextConvert, ToNarrowLossyKeepsTheLowByteOfEachUnit)
{
    EXPECT_EQ(Bytes(ToNarrowLossy(W(u"Ascii\u00e9\u3042"))), "Ascii\xE9\x42");
    EXPECT_TRUE(ToNarrowLossy(StringW()).Empty());
}

} // namespace
} // namespace VELMORA
