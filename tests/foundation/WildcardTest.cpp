#include <gtest/gtest.h>

#include "foundation/Wildcard.h"

namespace VELMORA {
namespace {

StringView<char16_t> View(const char16_t* text) { return StringView<char16_t>::FromCString(text); }

TEST(Wildcard, MatchesWholeNames)
{
    struct Case { const char16_t* name; const char16_t* pattern; bool expected; };
    const Case cases[] = {
        // empty sides
        {u"", u"", true}, {u"a", u"", false}, {u"", u"*", false}, {u"", u"?", false},
        {u"a", u"*", true}, {u"abc", u"*", true},
        // '?' takes exactly one unit
        {u"abc", u"a?c", true}, {u"a-c", u"a?c", true}, {u"ac", u"a?c", false},
        {u"abcd", u"a?c", false}, {u"ab", u"?", false},
        // the whole name must be covered; runs of '*' act as one
        {u"abc", u"ab", false}, {u"ab", u"abc", false}, {u"abc", u"ab*", true},
        {u"abc", u"ab**", true}, {u"abc", u"**c", true}, {u"ab", u"ab*", true},
        {u"ab", u"ab*c", false}, {u"abc", u"abc", true},
        {u"abc", u"*c*", true}, {u"abcd", u"*c*", true}, {u"abd", u"*c*", false},
        // case-sensitive
        {u"abc", u"A*", false}, {u"Abc", u"A*", true},
        // '*' must give back units it took too eagerly
        {u"aXa", u"*a", true}, {u"aab", u"*ab", true}, {u"xab", u"*?b", true},
        {u"ab", u"*?b", true}, {u"b", u"*?b", false}, {u"abcabd", u"*ab?", true},
        {u"mississippi", u"m*issip*", true}, {u"aaa", u"a*a*a*a", false},
        {u"abXbc", u"a*bc", true}, {u"abXbd", u"a*bc", false},
        // Japanese bone and material names
        {u"前スカート1", u"*スカート*", true}, {u"スカート", u"*スカート*", true},
        {u"後ろ髪", u"*スカート*", false}, {u"左足", u"左?", true}, {u"左足ＩＫ", u"左?", false},
        {u"右腕捩", u"右*捩", true}, {u"右腕捩1", u"右*捩", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "case #" << (&c - cases));
        EXPECT_EQ(MatchWildcard(StringW(c.name), View(c.pattern)), c.expected);
    }
}

TEST(Wildcard, MatchesTheResolvedRangeOfThePattern)
{
    struct Case { const char16_t* name; Range range; bool expected; };
    const char16_t* pattern = u"xxab*";
    const Case cases[] = {
        {u"abc", {2, -1}, true}, {u"ab", {2, -1}, true}, {u"xxa", {0, 3}, true},
        {u"xxab", {0, 3}, false},
        // an oversized or out-of-bounds range is the empty pattern
        {u"abc", {2, 10}, false}, {u"", {2, 10}, true},
        {u"abc", {7, -1}, false}, {u"", {7, -1}, true},
        {u"", {5, -1}, true}, {u"a", {5, -1}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "case #" << (&c - cases));
        EXPECT_EQ(MatchWildcard(StringW(c.name), View(pattern), c.range), c.expected);
    }
}

TEST(Wildcard, CountedAndMissingPatterns)
{
    // A counted view stops at its count even though more text follows.
    const StringView<char16_t> counted(u"ab*zz", 3);
    EXPECT_TRUE(MatchWildcard(StringW(u"abc"), counted));
    EXPECT_FALSE(MatchWildcard(StringW(u"abczz"), counted, {0, 5}));

    EXPECT_TRUE(MatchWildcard(StringW(u""), StringView<char16_t>()));
    EXPECT_FALSE(MatchWildcard(StringW(u"a"), StringView<char16_t>()));
}

TEST(WildcardList, MatchesAnySegment)
{
    struct Case { const char16_t* name; const char16_t* list; i32 count; bool expected; };
    const Case cases[] = {
        {u"abc", u"x;*c", -1, true}, {u"x", u"x;*c", -1, true}, {u"abd", u"x;*c", -1, false},
        // a trailing ';' adds an empty segment
        {u"x", u"x;", -1, true}, {u"", u"x;", -1, true}, {u"y", u"x;", -1, false},
        {u"", u";x", -1, true}, {u"", u"x;;y", -1, true}, {u"", u"x", -1, false},
        {u"", u";;", -1, true}, {u"a", u";;", -1, false},
        {u"a", u"*;*;*", -1, true}, {u"前髪", u"*;**", -1, true}, {u"", u"*;*;*", -1, false},
        // segments never reach across ';'
        {u"ab;c", u"ab;c", -1, false}, {u"c", u"ab;c", -1, true},
        // a counted list ends at its count
        {u"abc", u"x;*c", 1, false}, {u"abc", u"x;*c", 4, true}, {u"", u"x;*c", 2, true},
        {u"", u"", -1, true},
        // a count of 0 is no list at all, not an empty pattern
        {u"", u"x", 0, false},
        {u"前スカート1", u"*髪*;*スカート*", -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "case #" << (&c - cases));
        EXPECT_EQ(MatchWildcardList(StringW(c.name), c.list, c.count), c.expected);
    }
    EXPECT_FALSE(MatchWildcardList(StringW(u""), nullptr, -1));
    EXPECT_FALSE(MatchWildcardList(StringW(u"a"), nullptr, 3));
}

} // namespace
} // namespace VELMORA
