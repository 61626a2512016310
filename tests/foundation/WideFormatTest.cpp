/*
 * Checks FormatWide, a printf-style formatter writing char16_t text, by comparing whole results
 * with expected strings. Most tests go through Format, which passes the full buffer size to
 * FormatInto; the capacity tests call FormatInto directly with a small size. A negative return
 * becomes kError, so refusals are compared in the same way as good results.
 */
#include <gtest/gtest.h>

#include <cstdarg>
#include <string>

#include "foundation/WideFormat.h"

namespace VELMORA {
namespace {

const std::u16string kError = u"<error>";

// Capacity must not exceed the 256 units of the buffer; a smaller one makes the room run out
// early. On success the returned length must also be the index of the terminator.
std::u16string FormatInto(u32 capacity, const char16_t* format, ...)
{
    char16_t buffer[256];
    va_list args;
    va_start(args, format);
    const i32 n = FormatWide(buffer, capacity, format, args);
    va_end(args);
    if (n >= 0) {
        EXPECT_EQ(buffer[n], u'\0');
    }
    return n < 0 ? kError : std::u16string(buffer, static_cast<std::size_t>(n));
}

template <typename... Args>
std::u16string Format(const char16_t* format, Args... args)
{
    return FormatInto(256, format, args...);
}

TEST(WideFormat, WideStringsAndCharacters)
{
    EXPECT_EQ(Format(u"Not found bone. %s", u"\u53f3\u8155"), u"Not found bone. \u53f3\u8155");
    EXPECT_EQ(Format(u"%s|%ls|%5s|%-5s|%.2s", u"ab", u"cd", u"ef", u"gh", u"ijk"), u"ab|cd|   ef|gh   |ij");
    EXPECT_EQ(Format(u"[%s]", static_cast<const char16_t*>(nullptr)), u"[(null)]");
    EXPECT_EQ(Format(u"%s", u"\U0001F600"), u"\U0001F600");
    EXPECT_EQ(Format(u"%c%c%lc%3c", u'A', u'\u53f3', u'B', u'C'), u"A\u53f3B  C");
    EXPECT_EQ(Format(u"%hs|%S|%hc", "\xE5\x8F\xB3", "x", 'y'), u"\u53f3|x|y");
    EXPECT_EQ(Format(u"100%% \U0001F600"), u"100% \U0001F600");
}

TEST(WideFormat, NumbersFollowPrintf)
{
    EXPECT_EQ(Format(u"%d %i %u", -5, 7, 4294967295u), u"-5 7 4294967295");
    EXPECT_EQ(Format(u"%5d|%-5d|%05d|%+d|% d", 42, 42, 42, 42, 42), u"   42|42   |00042|+42| 42");
    EXPECT_EQ(Format(u"%x %X %o %#x", 255u, 255u, 8u, 255u), u"ff FF 10 0xff");
    EXPECT_EQ(Format(u"%f %.2f %e %g %Lf", 1.5, 3.14159, 1500.0, 0.0001, 1.25L),
              u"1.500000 3.14 1.500000e+03 0.0001 1.250000");
    EXPECT_EQ(Format(u"%p", reinterpret_cast<void*>(0x1234)), u"0x1234");
}

TEST(WideFormat, LengthModifiersPickTheArgumentType)
{
    EXPECT_EQ(Format(u"%lld %llu %ld %lu", -(1LL << 40), 1ULL << 63, -3L, 3UL),
              u"-1099511627776 9223372036854775808 -3 3");
    EXPECT_EQ(Format(u"%zu %zd %td %jd", static_cast<std::size_t>(1) << 40, static_cast<std::ptrdiff_t>(-2),
                     static_cast<std::ptrdiff_t>(-3), static_cast<std::intmax_t>(-4)),
              u"1099511627776 -2 -3 -4");
    // Each int is cut to the named width before printing: 300 - 256 = 44, 70000 - 65536 = 4464,
    // 257 - 256 = 1.
    EXPECT_EQ(Format(u"%hhd %hd %hhu", 300, 70000, 257), u"44 4464 1");
    // Arguments after a long one are still read in order.
    EXPECT_EQ(Format(u"%lld %d %s", 5LL, 6, u"z"), u"5 6 z");
}

TEST(WideFormat, StarWidthAndPrecisionReadIntArguments)
{
    EXPECT_EQ(Format(u"%*d|%-*d|%.*f", 4, 7, 3, 7, 2, 3.14159), u"   7|7  |3.14");
    EXPECT_EQ(Format(u"%*d|", -4, 7), u"7   |");       // negative width aligns left
    EXPECT_EQ(Format(u"%.*f", -1, 1.5), u"1.500000");  // negative precision means none
    EXPECT_EQ(Format(u"%*.*s|", 5, 2, u"abc"), u"   ab|");
    // The star consumes 3 as the width and 2 as the value; taking one argument too few or too many
    // would shift the string, the double and the last int.
    EXPECT_EQ(Format(u"%d %*d %s %f %d", 1, 3, 2, u"s", 2.5, 9), u"1   2 s 2.500000 9");
}

TEST(WideFormat, MalformedFormatsAreRefused)
{
    const char16_t* formats[] = {u"%", u"50%", u"%-", u"%5.2", u"%q", u"%n", u"%Ld", u"%hf", u"%\u00e9"};
    for (const char16_t* format : formats) {
        int unused = 0;
        // The pointer gives %n a real target, so the zero check below proves that nothing was
        // stored through it.
        EXPECT_EQ(Format(format, &unused), kError) << std::u16string(format).size();
        EXPECT_EQ(unused, 0);
    }
}

TEST(WideFormat, ResultsMustFitWithTheirTerminator)
{
    EXPECT_EQ(FormatInto(4, u"abc"), u"abc");
    // Four units plus the terminator need five, one more than the capacity.
    EXPECT_EQ(FormatInto(4, u"abcd"), kError);
    EXPECT_EQ(FormatInto(4, u"%d", 123), u"123");
    EXPECT_EQ(FormatInto(4, u"%d", 1234), kError);
    EXPECT_EQ(FormatInto(4, u"%s", u"abcd"), kError);
    EXPECT_EQ(FormatInto(4, u"%5s", u"a"), kError);
    EXPECT_EQ(FormatInto(4, u"%2147483647d", 1), kError);
    EXPECT_EQ(FormatInto(4, u"%.2147483647f", 1.0), kError);
    EXPECT_EQ(FormatInto(1, u""), u"");
    EXPECT_EQ(FormatInto(1, u"a"), kError);
    // Even an empty result needs one unit for its terminator.
    EXPECT_EQ(FormatInto(0, u""), kError);
}

} // namespace
} // namespace VELMORA
