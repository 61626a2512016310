/*
 * Checks that numbers become text just as printf writes them with %d, %u and %f, with six decimals
 * for floats. Short results and those too long for the fixed buffer must both come back complete.
 */
#include <gtest/gtest.h>

#include <string>

#include "foundation/NumberText.h"

namespace VELMORA {
namespace {

std::string Bytes(const StringA& s) { return std::string(s.CStr(), s.Length()); }

TEST(NumberText, FormatsLikePrintfInTheCLocale)
{
    // -0.0000004 rounds to zero at six decimals but keeps its sign, as printf does.
    const struct {
        StringA text;
        const char* expected;
    } cases[] = {
        {IntToString(-5), "-5"},
        {IntToString(-2147483647 - 1), "-2147483648"},
        {UIntToString(4294967295u), "4294967295"},
        {UIntToString(0), "0"},
        {FloatToString(1.5f), "1.500000"},
        {FloatToString(0.1f), "0.100000"},
        {FloatToString(-0.0000004f), "-0.000000"},
        {DoubleToString(-1234.5678), "-1234.567800"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Bytes(c.text), c.expected);
}

TEST(NumberText, TextsLongerThanTheBufferAreKeptWhole)
{
    // 31 characters still fit the buffer; 32 and more take the long path.
    EXPECT_EQ(Bytes(DoubleToString(1e23)), "99999999999999991611392.000000");
    EXPECT_EQ(Bytes(DoubleToString(1e24)), "999999999999999983222784.000000");
    EXPECT_EQ(Bytes(DoubleToString(-1e24)), "-999999999999999983222784.000000");
    EXPECT_EQ(Bytes(FloatToString(1e30f)), "1000000015047466219876688855040.000000");
    // The length is the integer digits plus 7 for the point and six decimals: 39 + 7 = 46 here,
    // and 309 + 7 = 316 for 1e308.
    EXPECT_EQ(FloatToString(3.4e38f).Length(), 46u);
    EXPECT_EQ(DoubleToString(1e308).Length(), 316u);
}

} // namespace
} // namespace VELMORA
