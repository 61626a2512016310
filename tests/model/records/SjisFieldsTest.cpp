/*
 * Checks how fixed-size Shift-JIS fields are measured and converted to UTF-16. Name and comment
 * fields are first measured so that a double-byte character cut by the end of the field is left
 * out, and only the measured bytes are converted. Another conversion simply takes the bytes before
 * the first zero within a given size.
 */
#include <gtest/gtest.h>

#include <string>

#include "model/records/SjisFields.h"

namespace VELMORA {
namespace {

std::u16string Units(const StringW& s) { return std::u16string(s.CStr(), s.Length()); }

// A field of `size` bytes: the text, then zeros.
std::string Field(const std::string& text, size_t size)
{
    // Text longer than the field is cut and shorter text is filled up with zeros, so the result
    // has exactly the given size and can be read to its end.
    std::string field = text.substr(0, size);
    field.resize(size, '\0');
    return field;
}

// The pointer is valid only while the string lives, which is why the tests keep each field in a
// named variable.
const u8* Bytes(const std::string& s) { return reinterpret_cast<const u8*>(s.data()); }

TEST(SjisFields, NameLengthNeverCutsADoubleByteCharacter)
{
    const std::string a18(18, 'a');
    const std::string a19(19, 'a');
    // The field is 20 bytes, so the 18 and 19 letters place the byte under test at its end. 0x82
    // starts a pair: with 0xA0 it fills bytes 19 and 20 and gives 20, but alone as byte 20 it is
    // dropped, giving 19. 0xB1 is a complete character by itself and stays. The literals split
    // after \xF0 and \0 keep the "a" from being read as part of the escape.
    const struct {
        const char* what;
        std::string text;
        u32 length;
    } cases[] = {
        {"empty", "", 0},
        {"two double-byte characters", "\x89\x45\x98\x72", 4},                 // 右腕
        {"double-byte character in the last two bytes", a18 + "\x82\xA0", 20},
        {"lead byte before a non-trail byte counts alone", a18 + "\x82\x20", 20},
        {"lead byte in the last position is dropped", a19 + "\x82", 19},
        {"other byte in the last position is dropped", a19 + "\xA0", 19},
        {"half-width katakana in the last position stays", a19 + "\xB1", 20},
        {"other byte before the end counts alone", "\xF0" "a", 2},
        {"stops at the first zero", std::string("ab\0cd", 5), 2},
        {"lead byte before a zero counts alone", std::string("\x82\0" "a", 3), 1},
        {"full field without a zero", std::string(20, 'x'), 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string field = Field(c.text, kSjisNameSize);
        EXPECT_EQ(GetSjisNameLength(Bytes(field)), c.length);
    }
}

TEST(SjisFields, CommentFieldIsMeasuredOver256Bytes)
{
    const std::string endsInCharacter = std::string(254, 'a') + "\x88\x9F";
    EXPECT_EQ(GetSjisCommentLength(Bytes(endsInCharacter)), 256u);
    // The lead byte is byte 256 and its partner would lie outside the field, so the length falls
    // back to 255.
    const std::string endsInLead = std::string(255, 'a') + "\x88";
    EXPECT_EQ(GetSjisCommentLength(Bytes(endsInLead)), 255u);
    // A name field would stop at 20 over the same bytes.
    EXPECT_EQ(GetSjisNameLength(Bytes(endsInCharacter)), 20u);
}

TEST(SjisFields, ConvertsTheMeasuredText)
{
    const std::string name = Field("\x89\x45\x98\x72", kSjisNameSize);
    EXPECT_EQ(Units(ConvertSjisName(Bytes(name))), u"\u53f3\u8155");

    const std::string lastCharacter = std::string(18, 'a') + "\x82\xA0";
    EXPECT_EQ(Units(ConvertSjisName(Bytes(lastCharacter))), std::u16string(18, u'a') + u"\u3042");

    // The dropped lead byte must leave no replacement character behind, just the 19 letters.
    const std::string cutCharacter = std::string(19, 'a') + "\x82";
    EXPECT_EQ(Units(ConvertSjisName(Bytes(cutCharacter))), std::u16string(19, u'a'));

    const std::string comment = Field("\x83\x52\x83\x81\x83\x93\x83\x67", kSjisCommentSize);
    EXPECT_EQ(Units(ConvertSjisComment(Bytes(comment))), u"\u30b3\u30e1\u30f3\u30c8");

    const std::string empty = Field("", kSjisNameSize);
    EXPECT_TRUE(ConvertSjisName(Bytes(empty)).Empty());
}

TEST(SjisFields, UntilZeroTakesTheBytesBeforeTheFirstZero)
{
    const std::string toon = Field(std::string("toon01.bmp\0junk", 15), 100);
    EXPECT_EQ(Units(ConvertSjisUntilZero(Bytes(toon), 100)), u"toon01.bmp");

    // No zero: the whole field.
    const std::string full = "ab\x89\x45";
    // The size ends the text here, since none of the four bytes is zero.
    EXPECT_EQ(Units(ConvertSjisUntilZero(Bytes(full), 4)), u"ab\u53f3");

    const std::string empty = Field("", 20);
    EXPECT_TRUE(ConvertSjisUntilZero(Bytes(empty), 20).Empty());
    EXPECT_TRUE(ConvertSjisUntilZero(nullptr, 20).Empty());
}

} // namespace
} // namespace VELMORA
