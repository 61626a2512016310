/*
 * Checks the owning string types StringA and StringW, and the non-owning StringView, by what a
 * caller can observe: content, length, capacity and search results. The narrow-string tests build
 * a string, change it and compare it through Str, while the search and comparison tests call
 * StringW directly. Two conventions run through the cases: a Range count of -1 means everything
 * from the start index on, and a failed search returns -1.
 */
#include <gtest/gtest.h>

#include <string>

#include "foundation/String.h"

namespace VELMORA {
namespace {

// Copies by Length instead of stopping at the first NUL, so a wrong length shows up in the
// comparison.
std::string Str(const StringA& s) { return std::string(s.CStr(), s.Length()); }

TEST(String, NewEmptyStringOwnsATerminatorButNoCapacity)
{
    StringA s;
    ASSERT_TRUE(s.HasBlock());
    EXPECT_EQ(s.Capacity(), 0u);
    EXPECT_EQ(s.Length(), 0u);
    EXPECT_EQ(s.CStr()[0], '\0');

    // Even length 0 needs room for the terminator, so the first Resize(0) raises the capacity from
    // 0 to 1.
    const char* first = s.Resize(0);
    EXPECT_EQ(s.Capacity(), 1u);
    EXPECT_EQ(s.Resize(0), first); // second Resize(0) allocates nothing
    EXPECT_EQ(s.Capacity(), 1u);
}

// The capacity is the smallest power of two greater than the length, which leaves room for the
// terminator: 3 gives 4, but 4 gives 8. In {16, 3} it stays at 32, because a shorter length keeps
// the larger block.
TEST(String, ResizeGrowsToThePowerOfTwoAboveTheLength)
{
    struct Case { std::vector<u32> sizes; u32 capacity; };
    const Case cases[] = {
        {{4}, 8}, {{3}, 4}, {{7}, 8}, {{7, 8}, 16}, {{1}, 2}, {{16, 3}, 32},
    };
    for (const Case& c : cases) {
        StringA s;
        for (u32 n : c.sizes) {
            char* data = s.Resize(n);
            ASSERT_NE(data, nullptr);
            EXPECT_EQ(data[n], '\0');
            EXPECT_EQ(s.Length(), n);
        }
        EXPECT_EQ(s.Capacity(), c.capacity) << "last size " << c.sizes.back();
    }
}

TEST(String, ReserveKeepsContentAndLength)
{
    StringA s("abc");
    s.Reserve(2);
    EXPECT_EQ(s.Capacity(), 4u);
    s.Reserve(20);
    EXPECT_EQ(s.Capacity(), 32u);
    EXPECT_EQ(Str(s), "abc");
}

TEST(String, CopiesAreDeepAndSizedByLength)
{
    StringA a("hello");
    StringA b(a);
    EXPECT_EQ(b.Capacity(), 8u);
    b[0] = 'j';
    EXPECT_EQ(Str(a), "hello");
    EXPECT_EQ(Str(b), "jello");

    StringA c("a much longer text than hello");
    c = a;
    EXPECT_EQ(Str(c), "hello");
    StringA d(StringView<char>("xyz", 2));
    EXPECT_EQ(Str(d), "xy");
    EXPECT_EQ(Str(StringA(nullptr)), "");
    EXPECT_EQ(Str(StringA("abcdef", 3)), "abc");
}

TEST(String, SubstringResolvesRanges)
{
    const StringA s("abcdef");
    struct Case { Range range; const char* expected; };
    // An oversized count gives an empty result and is not clamped: {2, 10} yields "" although {2,
    // 4} yields "cdef".
    const Case cases[] = {
        {{2, -1}, "cdef"}, {{2, 10}, ""}, {{7, -1}, ""}, {{6, -1}, ""},
        {{0, 3}, "abc"}, {{2, 4}, "cdef"}, {{0, 0}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Str(s.Substring(c.range)), c.expected) << c.range.start << "," << c.range.count;
}

TEST(String, Erase)
{
    struct Case { Range range; const char* expected; };
    // Unlike Substring, Erase clamps an oversized count: {4, 10} removes just "ef".
    const Case cases[] = {
        {{1, 2}, "adef"}, {{4, 10}, "abcd"}, {{6, 1}, "abcdef"}, {{0, -1}, ""},
        {{0, 0}, "abcdef"}, {{3, 3}, "abc"}, {{0, 5}, "f"},
    };
    for (const Case& c : cases) {
        StringA s("abcdef");
        s.Erase(c.range);
        EXPECT_EQ(Str(s), c.expected) << c.range.start << "," << c.range.count;
        EXPECT_EQ(s.CStr()[s.Length()], '\0');
    }
}

TEST(String, AppendsAndInserts)
{
    StringA s("cd");
    s.Append("efgh", 2);
    s.PushBack('!');
    s.InsertFront(StringA("xab"), {1, -1});
    EXPECT_EQ(Str(s), "abcdef!");
    s.AppendRange(StringA("0123"), {1, 2});
    EXPECT_EQ(Str(s), "abcdef!12");
    s.AppendRange(StringA("0123"), {1, 9}); // oversized range appends nothing
    s.AppendView(StringView<char>::FromCString("xyz"), {2, -1});
    EXPECT_EQ(Str(s), "abcdef!12z");
    // Source and destination are the same string, so its 10 characters must stay readable while it
    // grows to 20.
    s.AppendRange(s); // appending itself
    EXPECT_EQ(Str(s), "abcdef!12zabcdef!12z");

    StringA bone("bone");
    bone.PrependExclamationMark();
    EXPECT_EQ(Str(bone), "!bone");
}

TEST(String, FindFindsEveryOccurrence)
{
    // The match begun at index 0 fails on the second unit, so the search has to resume at index 1.
    const StringW s(u"aab");
    EXPECT_EQ(s.Find(StringW(u"ab")), 1);
    EXPECT_EQ(StringW(u"abc").Find(StringW(u"b")), 1);
    EXPECT_EQ(StringW(u"abc").Find(StringW(u"")), -1);
    EXPECT_EQ(StringW(u"").Find(StringW(u"a")), -1);
    // Starting at 2 skips the match at 1, and the result still counts from the beginning of the
    // string.
    EXPECT_EQ(StringW(u"abcabc").FindFrom(u"bc", 2), 4);
    EXPECT_EQ(StringW(u"abc").FindFrom(u"a", 3), -1);
    EXPECT_EQ(StringW(u"abc").FindN(u"bcz", 2), 1);
    EXPECT_EQ(StringW(u"abc").Find(StringW(u"xbc"), {1, -1}), 1);
    EXPECT_EQ(StringW(u"abc").FindFrom(u"abcd"), -1);
    EXPECT_EQ(StringW(u"右腕捩").FindFrom(u"腕"), 1);
}

TEST(String, ReverseFindChar)
{
    const StringW s(u"a/b/c");
    EXPECT_EQ(s.ReverseFindChar(u'/', 4), 3);
    EXPECT_EQ(s.ReverseFindChar(u'/', 2), 1);
    EXPECT_EQ(s.ReverseFindChar(u'x', 4), -1);
    // Index 5 equals the length, so it is rejected and not moved back to the last character.
    EXPECT_EQ(s.ReverseFindChar(u'/', 5), -1);
    EXPECT_EQ(StringW().ReverseFindChar(u'/', 0), -1);
}

TEST(String, Comparisons)
{
    EXPECT_TRUE(StringW().EqualsRange(StringW()));
    EXPECT_FALSE(StringW(u"a").EqualsRange(StringW()));
    EXPECT_FALSE(StringW().EqualsRange(StringW(u"a")));
    EXPECT_TRUE(StringW(u"bc").EqualsRange(StringW(u"abc"), {1, -1}));
    EXPECT_FALSE(StringW(u"ab").EqualsRange(StringW(u"abc")));
    EXPECT_FALSE(StringW(u"Abc") == StringW(u"abc"));

    EXPECT_TRUE(StringW(u"abc").StartsWith(u"ab"));
    EXPECT_TRUE(StringW(u"abc").StartsWith(u"c", 2));
    EXPECT_FALSE(StringW(u"abc").StartsWith(u""));
    EXPECT_FALSE(StringW().StartsWith(u"a"));
    EXPECT_FALSE(StringW(u"ab").StartsWith(u"abc"));

    // The second name is matched as a prefix of the first, and an empty name on either side
    // matches nothing.
    EXPECT_TRUE(EqualsNameView(StringW(u"左足IK"), StringW(u"左足")));
    EXPECT_FALSE(EqualsNameView(StringW(u"左"), StringW(u"左足")));
    EXPECT_FALSE(EqualsNameView(StringW(u"左"), StringW()));
    EXPECT_FALSE(EqualsNameView(StringW(), StringW(u"左")));
}

TEST(StringView, FromCStringMarksTheTerminator)
{
    const auto v = StringView<char>::FromCString("abc");
    // The top bit of length marks a view that ends at its terminator; Count() leaves it out and
    // gives 3.
    EXPECT_EQ(v.length, 3u | 0x80000000u);
    EXPECT_EQ(v.Count(), 3u);
    EXPECT_FALSE(StringView<char>("abc", 2).EndsAtTerminator());
}

} // namespace
} // namespace VELMORA
