/*
 * Checks XMLReader on documents written in the tests: which tokens Next yields, how the typed Read
 * calls treat an element's content, and where SkipElement stops. Tokens flattens a token stream
 * into one string, so that a table row can state a whole parse. The XMLValueTest fixture keeps the
 * document and puts the reader on a start tag before a Read call. Read returns true once the
 * element is consumed, and false when text is left current, the name differs or the document ends.
 * Walk follows the same protocol over truncated and random buffers without a terminator.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "config/XMLReader.h"
#include "support/LogCapture.h"

namespace VELMORA {
namespace {

// The last argument states that a 0 byte follows the viewed bytes, which c_str() guarantees.
// Buffers from ExactCopy have no such byte and are passed with false instead.
StringView<char> ViewOf(const std::string& text)
{
    return StringView<char>(text.c_str(), static_cast<u32>(text.size()), true);
}

std::string Str(StringView<char> view) { return std::string(view.pointer, view.Count()); }

// Reads every remaining token as "S:name", "T:text" or "E:name", blank-separated.
std::string Tokens(XMLReader& reader)
{
    std::string out;
    while (reader.Next()) {
        if (!out.empty())
            out += ' ';
        switch (reader.token()) {
        case XMLReader::kStartTag: out += "S:" + Str(reader.name()); break;
        case XMLReader::kText: out += "T:" + Str(reader.text()); break;
        case XMLReader::kEndTag: out += "E:" + Str(reader.name()); break;
        default: out += "?"; break;
        }
    }
    return out;
}

// Parses a whole document from its first byte. The overload above starts wherever its reader
// stands, so it can also show what is left after a skip.
std::string Tokens(const std::string& document)
{
    XMLReader reader;
    reader.Open(ViewOf(document));
    return Tokens(reader);
}

TEST(XMLReader, TokenSequences)
{
    struct Case {
        const char* what;
        // A std::string rather than a char pointer, because the last row holds a 0 byte in the
        // middle: its explicit length 9 counts 4 bytes, the 0 and 4 more. Built from a plain
        // literal it would end at the 0.
        std::string document;
        const char* tokens;
    };
    // A name runs up to a blank or the end of the tag, so "<a/>" is named "a/" while "<a />" is
    // named "a"; both yield a start and an end token. A '?' outside quotes also makes the tag an
    // empty element. In "<a x?>v</a>" the start tag therefore brings its own E:a, the "v" behind
    // that end is not seen, and "</a>" gives a second E:a.
    const Case cases[] = {
        {"declaration at the first byte is consumed", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<root>8.0</root>",
         "S:root T:8.0 E:root"},
        {"behind a BOM the declaration is passed over too",
         "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<root>8.0</root>", "S:root T:8.0 E:root"},
        {"BOM alone", "\xEF\xBB\xBF<root>1</root>", "S:root T:1 E:root"},
        {"slash right after the name", "<r><a/></r>", "S:r S:a/ E:a/ E:r"},
        {"blank before the slash", "<r><a /></r>", "S:r S:a E:a E:r"},
        {"attributes end the name", "<r><a x=\"1\" y='2'>v</a ></r>", "S:r S:a T:v E:a E:r"},
        {"processing instruction is passed over", "<r><?pi data?><b>2</b></r>", "S:r S:b T:2 E:b E:r"},
        {"instruction holding '>' and a quote", "<?pi it's a > b?><r>1</r>", "S:r T:1 E:r"},
        {"instruction before a value", "<a><?pi x?> 8.0</a>", "S:a T:8.0 E:a"},
        {"question mark outside quotes", "<r><a x?>v</a></r>", "S:r S:a E:a E:a E:r"},
        {"question mark inside quotes", "<r><a x='?' y=\"?\">v</a></r>", "S:r S:a T:v E:a E:r"},
        {"'>' inside quotes", "<r><a x='>' y=\">\">v</a></r>", "S:r S:a T:v E:a E:r"},
        {"single quote inside double quotes", "<a x=\"it's\">v</a>", "S:a T:v E:a"},
        {"double quote inside single quotes", "<a x='say \"hi'>v</a>", "S:a T:v E:a"},
        {"text is trimmed", "<a>  8.0 \r\n</a>", "S:a T:8.0 E:a"},
        {"interior blanks and entities stay", "<a>\t x  y &amp; z\n</a>", "S:a T:x  y &amp; z E:a"},
        {"blank-only text is no token", "<a> \r\n\t </a>", "S:a E:a"},
        {"start tag directly after start tag", "<a><b>1</b></a>", "S:a S:b T:1 E:b E:a"},
        {"text after an end tag is not seen", "<r><a/>junk<b/>more</r>", "S:r S:a/ E:a/ S:b/ E:b/ E:r"},
        {"comment is passed over", "<r><!-- x --><a>1</a></r>", "S:r S:a T:1 E:a E:r"},
        {"comment before the root", "<!-- x -->\r\n<r>1</r><!-- y -->", "S:r T:1 E:r"},
        {"comment holding markup and quotes", "<r><!-- it's <a> \"b -- > --><a>1</a></r>", "S:r S:a T:1 E:a E:r"},
        {"comments around a value", "<a> <!-- x --> 8.0 <!-- y --> </a>", "S:a T:8.0 E:a"},
        {"text after a comment inside a value is not seen", "<a>8<!-- x -->5</a>", "S:a T:8 E:a"},
        {"unclosed comment ends the document", "<r><a>1</a><!-- <b>2</b></r>", "S:r S:a T:1 E:a"},
        {"unclosed comment before a value", "<r><a><!-- 1</a></r>", "S:r S:a"},
        {"document type with an internal subset", "<!DOCTYPE r [ <!ENTITY e \"a>b\"> <!-- ] > --> ]><r>1</r>",
         "S:r T:1 E:r"},
        {"CDATA section is the value", "<a><![CDATA[ x<y>'z ]]></a>", "S:a T:x<y>'z E:a"},
        {"CDATA section among elements is passed over", "<r><b>2</b><![CDATA[<a>]]><c/></r>", "S:r S:b T:2 E:b S:c/ E:c/ E:r"},
        {"only a blank ends a name", "<a\tb>v</a\tb>", "S:a\tb T:v E:a\tb"},
        {"end tags are not matched by name", "<a><b></c></d>", "S:a S:b E:c E:d"},
        {"last tag without '>'", "<r><a>1</a", "S:r S:a T:1"},
        {"lone '<' at the end", "<r>x<", "S:r T:x"},
        {"unterminated quote swallows the rest", "<r a='>x</r>", ""},
        {"empty tags", "<></>", "S: E:"},
        {"empty document", "", ""},
        {"no tags at all", "just text", ""},
        {"a 0 byte ends the tag search", std::string("<r/>\0<b/>", 9), "S:r/ E:r/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Tokens(c.document), c.tokens);
    }
}

// The last tag lacks its '>', so it yields no token and the reader finishes after the text. Once
// finished, further Next and SkipElement calls must keep returning false instead of searching
// again.
TEST(XMLReader, StaysFinished)
{
    const std::string document = "<a>1</a";
    XMLReader reader;
    reader.Open(ViewOf(document));
    EXPECT_EQ(Tokens(reader), "S:a T:1");
    EXPECT_TRUE(reader.Finished());
    EXPECT_FALSE(reader.Next());
    EXPECT_FALSE(reader.SkipElement());
}

TEST(XMLReader, NameViewKeepsTerminatorFlagOnlyAtTheEnd)
{
    const std::string document = "<a>1";
    XMLReader reader;
    reader.Open(ViewOf(document));
    ASSERT_TRUE(reader.Next());
    // The name "a" lies in the middle of the document, with '>' behind it, so its view must not
    // claim a terminator. The text "1" reaches the last byte, and there the document's own
    // terminator does follow.
    EXPECT_FALSE(reader.name().EndsAtTerminator());
    ASSERT_TRUE(reader.Next());
    EXPECT_TRUE(reader.text().EndsAtTerminator());
    EXPECT_TRUE(reader.NameIs("a")); // kept while the text is current
    // The whole name has to match: a longer name that starts with the current one fails, and an
    // empty name is no wildcard.
    EXPECT_FALSE(reader.NameIs("ab"));
    EXPECT_FALSE(reader.NameIs(""));
}

// Positions a reader on the start tag of the n-th token of a document.
class XMLValueTest : public ::testing::Test {
protected:
    // Counts tokens, not elements: with "<r><v>" a count of 2 stops on v. The last token read has
    // to be a start tag, because the Read calls under test begin there.
    void OpenAt(const std::string& document, int tokens)
    {
        // Callers pass temporaries, so the text is kept in the fixture and the reader is opened on
        // that copy. It then stays valid for the Next and Read calls made after this function
        // returns.
        document_ = document;
        reader_.Open(ViewOf(document_));
        for (int i = 0; i < tokens; ++i)
            ASSERT_TRUE(reader_.Next());
        ASSERT_EQ(reader_.token(), XMLReader::kStartTag);
    }
    std::string NextToken()
    {
        if (!reader_.Next())
            return "none";
        // Indexed by the token value, so the strings have to keep the order start tag, text, end
        // tag, beginning at 1. Index 0 is left for a value that is none of these.
        const char* kinds[] = {"?", "S:", "T:", "E:"};
        return kinds[reader_.token()] + Str(reader_.token() == XMLReader::kText ? reader_.text() : reader_.name());
    }

    std::string document_;
    XMLReader reader_;
};

TEST_F(XMLValueTest, EmptyElementKeepsValue)
{
    // Three spellings of an element without content: a separate end tag, a slash and a question
    // mark. In each case ReadInt goes past the end of v, so the next token is already the start of
    // n, and the value keeps its 7.
    for (const char* document : {"<r><v></v><n/></r>", "<r><v /><n/></r>", "<r><v?><n/></r>"}) {
        SCOPED_TRACE(document);
        OpenAt(document, 2);
        i32 value = 7;
        EXPECT_TRUE(reader_.ReadInt("v", value));
        EXPECT_EQ(value, 7);
        EXPECT_EQ(NextToken(), "S:n/");
    }
}

TEST_F(XMLValueTest, TextIsStoredAndLeftForSkipElement)
{
    // ReadInt takes the trimmed "42" and stops on the text, returning false although the value was
    // stored. SkipElement then has to pass over the child x, whose end tag must not be taken for
    // the end of v, and halts on the end tag of v itself.
    OpenAt("<r><v> 42 <x>1</x></v><n/></r>", 2);
    i32 value = 7;
    EXPECT_FALSE(reader_.ReadInt("v", value));
    EXPECT_EQ(value, 42);
    EXPECT_EQ(reader_.token(), XMLReader::kText);
    EXPECT_TRUE(reader_.SkipElement());
    EXPECT_EQ(reader_.token(), XMLReader::kEndTag);
    EXPECT_EQ(Str(reader_.name()), "v");
    EXPECT_EQ(NextToken(), "S:n/");
}

TEST_F(XMLValueTest, ChildElementIsConsumedWhole)
{
    // The first thing inside v is a child, so there is no value to read. The element is consumed
    // to its end, including the later "2" and the nested w, and neither of those may replace 1.5.
    OpenAt("<r><v><x><y>1</y><z/></x>2<w>3</w></v><n/></r>", 2);
    f64 value = 1.5;
    EXPECT_TRUE(reader_.ReadDouble("v", value));
    EXPECT_EQ(value, 1.5);
    EXPECT_EQ(NextToken(), "S:n/");
}

TEST_F(XMLValueTest, OtherNameConsumesNothing)
{
    // The reader stands on w. Neither another name, an empty one nor "ww", which merely begins
    // with the right letter, may match. A refused call leaves the position alone, so several
    // readers can be tried in turn on one element, and the following Next still delivers the "5".
    OpenAt("<r><w>5</w></r>", 2);
    i32 value = 7;
    StringA text("old");
    EXPECT_FALSE(reader_.ReadInt("v", value));
    EXPECT_FALSE(reader_.ReadUtf8String("", text));
    EXPECT_FALSE(reader_.ReadUtf8String("ww", text));
    EXPECT_EQ(value, 7);
    EXPECT_STREQ(text.CStr(), "old");
    EXPECT_EQ(reader_.token(), XMLReader::kStartTag);
    EXPECT_EQ(NextToken(), "T:5");
}

TEST_F(XMLValueTest, DocumentEndingInsideElement)
{
    // False here does not mean that text was stored. The document ran out before any content, so
    // the value stays and Finished tells the two cases apart.
    OpenAt("<r><v>", 2);
    i32 value = 7;
    EXPECT_FALSE(reader_.ReadInt("v", value));
    EXPECT_EQ(value, 7);
    EXPECT_TRUE(reader_.Finished());
}

// Numbers read as atoi and atof read them; text that is more or other than
// one number is named in a warning with the value it reads as.
TEST_F(XMLValueTest, IntegerText)
{
    // When text is both too large and followed by other characters, as in the last row, the "not
    // an integer" wording is used, yet the value still saturates.
    const struct {
        const char* text;
        i32 expected;
        const char* warning; // null: none
    } cases[] = {
        {"42", 42, nullptr},
        {"-17", -17, nullptr},
        {"+8", 8, nullptr},
        {"2147483647", INT32_MAX, nullptr},
        {"-2147483648", INT32_MIN, nullptr},
        {"12abc", 12, "[Warning] v \"12abc\" is not an integer; it reads as 12."},
        {"3.7", 3, "[Warning] v \"3.7\" is not an integer; it reads as 3."},
        {"-3.7", -3, "[Warning] v \"-3.7\" is not an integer; it reads as -3."},
        {"abc", 0, "[Warning] v \"abc\" is not an integer; it reads as 0."},
        {"- 5", 0, "[Warning] v \"- 5\" is not an integer; it reads as 0."},
        {"nan", 0, "[Warning] v \"nan\" is not an integer; it reads as 0."},
        {"-inf", 0, "[Warning] v \"-inf\" is not an integer; it reads as 0."},
        {".5", 0, "[Warning] v \".5\" is not an integer; it reads as 0."},
        {"0x10", 0, "[Warning] v \"0x10\" is not an integer; it reads as 0."},
        // The digits before an exponent are the integer, as atoi has it.
        {"1e9", 1, "[Warning] v \"1e9\" is not an integer; it reads as 1."},
        {"2.5e3", 2, "[Warning] v \"2.5e3\" is not an integer; it reads as 2."},
        // Past the i32 range atoi is undefined: the value saturates.
        {"2147483648", INT32_MAX, "[Warning] v \"2147483648\" is out of range; it reads as 2147483647."},
        {"-2147483649", INT32_MIN, "[Warning] v \"-2147483649\" is out of range; it reads as -2147483648."},
        {"99999999999999999999999999", INT32_MAX,
         "[Warning] v \"99999999999999999999999999\" is out of range; it reads as 2147483647."},
        {"-99999999999999999999999999x", INT32_MIN,
         "[Warning] v \"-99999999999999999999999999x\" is not an integer; it reads as -2147483648."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        LogCapture log;
        OpenAt(std::string("<v>") + c.text + "</v>", 1);
        // No row expects 7, so a call that fails to store shows up in the value as well as in the
        // flag.
        i32 value = 7;
        bool stored = false;
        EXPECT_FALSE(reader_.ReadInt("v", value, &stored));
        EXPECT_TRUE(stored);
        EXPECT_EQ(value, c.expected);
        EXPECT_EQ(log.lines, c.warning ? std::vector<std::string>{c.warning} : std::vector<std::string>{});
    }
}

TEST_F(XMLValueTest, RealText)
{
    // An expected 7.0 marks a row whose text is refused, since 7.0 is also the starting value. A
    // row that really reads as 7.0 would break the check of the stored flag below. The limit is
    // that of a 32-bit float: 1e39 fits an f64 but exceeds the float maximum of about 3.4e38, so
    // it is refused like 1e400.
    const struct {
        const char* text;
        f64 expected;
        const char* warning; // null: none
    } cases[] = {
        {"8.0", 8.0, nullptr},
        {"-0.25", -0.25, nullptr},
        {"1e3", 1000.0, nullptr},
        {"2.5x", 2.5, "[Warning] v \"2.5x\" is not a number; it reads as 2.500000."},
        {"1,5", 1.0, "[Warning] v \"1,5\" is not a number; it reads as 1.000000."},
        {"abc", 0.0, "[Warning] v \"abc\" is not a number; it reads as 0.000000."},
        // What no float can hold is not used: the value stays.
        {"1e400", 7.0, "[Warning] v \"1e400\" is not a finite number; the value is not used."},
        {"-1e400", 7.0, "[Warning] v \"-1e400\" is not a finite number; the value is not used."},
        {"nan", 7.0, "[Warning] v \"nan\" is not a finite number; the value is not used."},
        {"inf", 7.0, "[Warning] v \"inf\" is not a finite number; the value is not used."},
        {"1e39", 7.0, "[Warning] v \"1e39\" is not a finite number; the value is not used."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        LogCapture log;
        OpenAt(std::string("<v>") + c.text + "</v>", 1);
        f64 value = 7.0;
        bool stored = false;
        EXPECT_FALSE(reader_.ReadDouble("v", value, &stored));
        EXPECT_EQ(stored, c.expected != 7.0);
        EXPECT_EQ(value, c.expected);
        EXPECT_EQ(log.lines, c.warning ? std::vector<std::string>{c.warning} : std::vector<std::string>{});
    }
}

TEST_F(XMLValueTest, StringText)
{
    // The wide string is decoded from UTF-8: E5 8F B3 becomes U+53F3, and the stray byte FF, which
    // is not valid UTF-8, becomes U+FFFD. The narrow string keeps its bytes as they are, FF
    // included. Entities are not resolved in the wide result, and the leading blank is trimmed.
    OpenAt("<r><from> \xE5\x8F\xB3\xE8\x85\x95 &amp; \xFF</from><to>\xE5\x8F\xB3 x\xFF</to></r>", 2);
    StringW wide(u"old");
    EXPECT_FALSE(reader_.ReadString("from", wide));
    EXPECT_EQ(wide, StringW(u"\u53F3\u8155 &amp; \uFFFD"));
    // Moves from the text to the end tag of from. Without it the next token would be that end tag
    // and not the start of to.
    EXPECT_TRUE(reader_.SkipElement());

    ASSERT_EQ(NextToken(), "S:to");
    StringA narrow("old");
    EXPECT_FALSE(reader_.ReadUtf8String("to", narrow));
    EXPECT_STREQ(narrow.CStr(), "\xE5\x8F\xB3 x\xFF");
}

TEST(XMLReaderSkip, SkipsNestedElementsWhole)
{
    // Each skip starts on the first start tag, and the after field holds the tokens that remain.
    // In the third row a is never closed, so the skip runs through n to the end of the document
    // and returns false. An "</a>" inside a comment or an instruction must not count as the end.
    const struct {
        const char* document;
        bool result;
        const char* after;
    } cases[] = {
        {"<a><b><c/>t</b><d>x</d></a><n/>", true, "S:n/ E:n/"},
        {"<a/><n/>", true, "S:n/ E:n/"},
        {"<a><b></b><n/>", false, ""},
        {"<a><!-- c </a> --><b/></a><n/>", true, "S:n/ E:n/"},
        {"<a><?pi </a>?><b/></a><n/>", true, "S:n/ E:n/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.document);
        const std::string document = c.document;
        XMLReader reader;
        reader.Open(ViewOf(document));
        ASSERT_TRUE(reader.Next());
        EXPECT_EQ(reader.SkipElement(), c.result);
        EXPECT_EQ(Tokens(reader), c.after);
    }
}

TEST(XMLReaderSkip, MillionNestedElementsDoNotExhaustTheStack)
{
    // A skip that called itself for each level would need a million stack frames here. Keep the
    // depth large, or the test no longer tells such a skip from one that counts levels.
    const u32 depth = 1000000;
    std::string document;
    // One level takes 7 bytes, 3 for the start tag and 4 for the end tag; the extra 8 leave room
    // for the 4 bytes of "<n/>".
    document.reserve(depth * 7 + 8);
    for (u32 i = 0; i < depth; ++i)
        document += "<a>";
    for (u32 i = 0; i < depth; ++i)
        document += "</a>";
    document += "<n/>";

    XMLReader reader;
    reader.Open(ViewOf(document));
    ASSERT_TRUE(reader.Next());
    EXPECT_TRUE(reader.SkipElement());
    EXPECT_EQ(Tokens(reader), "S:n/ E:n/");

    // The same through a value reader whose element holds a child.
    reader.Open(ViewOf(document));
    ASSERT_TRUE(reader.Next());
    i32 value = 3;
    EXPECT_TRUE(reader.ReadInt("a", value));
    EXPECT_EQ(value, 3);
    EXPECT_EQ(Tokens(reader), "S:n/ E:n/");
}

// Walks a document the way the configuration parsers do, reading every
// element as a value; returns the number of Next calls that succeeded.
u32 Walk(StringView<char> buffer)
{
    XMLReader reader;
    reader.Open(buffer);
    u32 steps = 0;
    while (reader.Next()) {
        ++steps;
        if (reader.token() != XMLReader::kStartTag)
            continue;
        // Copied because the Read calls take a C string, while the buffer behind the name may have
        // no terminator.
        const std::string key = Str(reader.name());
        i32 i = 0;
        f64 d = 0;
        StringW w;
        StringA a;
        bool done = false;
        // Rotates through the four readers by step count, so that one document exercises different
        // conversions at different elements.
        switch (steps % 4) {
        case 0: done = reader.ReadInt(key.c_str(), i); break;
        case 1: done = reader.ReadDouble(key.c_str(), d); break;
        case 2: done = reader.ReadString(key.c_str(), w); break;
        default: done = reader.ReadUtf8String(key.c_str(), a); break;
        }
        // A reader that stored text stops on it, and the caller has to close the element. The text
        // check keeps the skip from running after other failures that left a start tag current.
        if (!done && reader.token() == XMLReader::kText)
            reader.SkipElement();
    }
    return steps;
}

// Exactly `size` bytes on the heap, no terminator: any read past the end is
// caught by the address sanitizer.
std::unique_ptr<char[]> ExactCopy(const char* bytes, u32 size)
{
    std::unique_ptr<char[]> copy(new char[size ? size : 1]);
    std::memcpy(copy.get(), bytes, size);
    return copy;
}

TEST(XMLReaderRobustness, EveryTruncationOfAConfigDocument)
{
    const std::string document =
        "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
        "<VELMORAConfig>\r\n"
        "  <!-- scale for the model -->\r\n"
        "  <globalSettings>\r\n"
        "    <vertexScale>8.0</vertexScale>\r\n"
        "    <enableFaceLinkage   >1</enableFaceLinkage>\r\n"
        "    <prefix a='x>y' b=\"it's\"/>\r\n"
        "    <empty />\r\n"
        "  </globalSettings>\r\n"
        "  <renameList>\r\n"
        "    <Rename><from>\xE5\x8F\xB3\xE8\x85\x95</from><to>RightArm</to></Rename>\r\n"
        "  </renameList>\r\n"
        "</VELMORAConfig>\r\n";
    // Runs from the empty buffer to the complete document, so cuts fall inside the BOM, the
    // declaration, the comment, quoted attributes and multi-byte characters.
    for (u32 size = 0; size <= document.size(); ++size) {
        SCOPED_TRACE(size);
        const std::unique_ptr<char[]> copy = ExactCopy(document.data(), size);
        const u32 steps = Walk(StringView<char>(copy.get(), size, false));
        // A token has to cost at least one byte: "<a/>" yields two from four bytes, and a single
        // character of text yields one. More steps than bytes would mean that Next repeats itself
        // without moving on.
        EXPECT_LE(steps, size);
    }
}

TEST(XMLReaderRobustness, GarbageOfMarkupBytes)
{
    // Mostly characters that steer the reader, so that short random strings often form partial
    // tags, quotes and BOMs. An array of single characters has no hidden terminator, so sizeof
    // gives the number of choices.
    const char alphabet[] = {'<', '>', '/', '?', '\'', '"', ' ', '\r', 'a', '1', '.', '\0', '\xEF', '\xBB', '\xBF', '!'};
    // A fixed seed gives the same inputs in each run, so the round number printed on failure is
    // enough to find the bytes again. The unsigned arithmetic wraps by definition.
    u32 state = 12345;
    for (int round = 0; round < 3000; ++round) {
        state = state * 1664525u + 1013904223u;
        // Takes higher bits because the low bits of such a generator repeat quickly. Sizes are 0
        // to 39: the first state is 87628868, shifted right by 8 it is 342300, and modulo 40 that
        // gives 20 bytes.
        const u32 size = (state >> 8) % 40;
        std::string bytes(size, ' ');
        for (u32 i = 0; i < size; ++i) {
            state = state * 1664525u + 1013904223u;
            bytes[i] = alphabet[(state >> 16) % sizeof(alphabet)];
        }
        const std::unique_ptr<char[]> copy = ExactCopy(bytes.data(), size);
        const u32 steps = Walk(StringView<char>(copy.get(), size, false));
        EXPECT_LE(steps, size) << round;
    }
}

} // namespace
} // namespace VELMORA
