/*
 * Compares the exact bytes that XmlWriter and the escaping functions produce with text written out
 * by hand. The writer is driven as a sequence: Begin writes the byte order mark and declaration,
 * BeginElement and EndElement nest, and the Write calls fill the innermost open element. Output
 * collects either the whole document or, after StreamTo, the part not yet handed to the sink,
 * which Flush empties. The escaping tests run each input through two routes that must give the
 * same UTF-8.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "export/XmlEscape.h"
#include "export/XmlWriter.h"
#include "foundation/TextConvert.h"

namespace VELMORA {
namespace {

// Copies by length, so a zero byte inside the text would show in a comparison instead of cutting
// it short.
std::string Text(const StringA& s)
{
    return std::string(s.CStr(), s.Length());
}

TEST(XmlWriter, DocumentFormWithTextChildrenAndEmptyElements)
{
    XmlWriter xml;
    xml.Begin();
    xml.BeginElement("MMDModel");
    xml.BeginElement("globalSettings");
    xml.WriteTextElement("fileType", StringA("PMX"));
    // An empty text element keeps its pair of tags, whereas an element that merely receives an
    // empty C string, as humanType does below, closes in the short form.
    xml.WriteTextElement("modelNameEn", StringA());
    xml.WriteIntElement("n", -3);
    // Too large for a signed 32-bit integer, whose maximum is 2147483647, so a signed conversion
    // on the way would print a negative number.
    xml.WriteUIntElement("u", 4000000000u);
    xml.BeginElement("b");
    xml.WriteByte(255);
    xml.EndElement();
    xml.WriteFloatElement("f", 0.5f);
    xml.BeginElement("d");
    xml.WriteDouble(0.01);
    xml.EndElement();
    xml.BeginElement("humanType");
    xml.WriteCString("");
    xml.EndElement();
    xml.EndElement();
    xml.BeginElement("textureList");
    xml.EndElement();
    const f32 v[3] = {1, -2, 0};
    xml.WriteVector3("origin", v);
    const f32 c[4] = {0.25f, 0.5f, 0.75f, 1};
    // The same four values serve both colour calls. This one leaves out the fourth, so no alpha
    // element appears.
    xml.WriteColor3("ambient", c);
    xml.WriteColor4("diffuse", c);
    xml.EndElement();
    // Closing with nothing open does nothing.
    xml.EndElement();

    const std::string expected =
        "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
        "<MMDModel>\r\n"
        "    <globalSettings>\r\n"
        "        <fileType>PMX</fileType>\r\n"
        "        <modelNameEn></modelNameEn>\r\n"
        "        <n>-3</n>\r\n"
        "        <u>4000000000</u>\r\n"
        "        <b>255</b>\r\n"
        "        <f>0.500000</f>\r\n"
        "        <d>0.010000</d>\r\n"
        "        <humanType />\r\n"
        "    </globalSettings>\r\n"
        "    <textureList />\r\n"
        "    <origin>\r\n"
        "        <x>1.000000</x>\r\n"
        "        <y>-2.000000</y>\r\n"
        "        <z>0.000000</z>\r\n"
        "    </origin>\r\n"
        "    <ambient>\r\n"
        "        <r>0.250000</r>\r\n"
        "        <g>0.500000</g>\r\n"
        "        <b>0.750000</b>\r\n"
        "    </ambient>\r\n"
        "    <diffuse>\r\n"
        "        <r>0.250000</r>\r\n"
        "        <g>0.500000</g>\r\n"
        "        <b>0.750000</b>\r\n"
        "        <a>1.000000</a>\r\n"
        "    </diffuse>\r\n"
        "</MMDModel>\r\n";
    EXPECT_EQ(Text(xml.Output()), expected);

    // Begin starts over.
    xml.Begin();
    EXPECT_EQ(Text(xml.Output()), "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n");
}

// A document with nested, empty and text elements whose names differ in
// length, so that an end tag copied from the wrong place shows.
void WriteNested(XmlWriter& xml)
{
    xml.Begin();
    xml.BeginElement("MMDModel");
    for (int i = 0; i < 40; ++i) {
        xml.BeginElement(i % 2 ? "Bone" : "displayFrame");
        xml.WriteIntElement("index", i);
        xml.BeginElement("empty");
        xml.EndElement();
        const f32 v[3] = {static_cast<f32>(i), 0, -1};
        xml.WriteVector3("origin", v);
        xml.EndElement();
    }
    xml.EndElement();
}

TEST(XmlWriter, StreamedDocumentEqualsTheWholeOneAndReportsASinkFailure)
{
    XmlWriter whole;
    WriteNested(whole);
    const std::string expected = Text(whole.Output());

    // The small thresholds force many handovers, also in the middle of nested elements. The last
    // one, 1048576 bytes, exceeds the document, so everything arrives in one piece from Flush.
    for (const u32 threshold : {0u, 1u, 100u, 1u << 20}) {
        SCOPED_TRACE(threshold);
        std::string streamed;
        int pieces = 0;
        XmlWriter xml;
        xml.StreamTo(
            [&](const char* data, std::size_t size) {
                streamed.append(data, size);
                ++pieces;
                return true;
            },
            threshold);
        // WriteNested calls Begin after the sink was set, so starting a document must not drop the
        // sink.
        WriteNested(xml);
        // Shows that text really leaves the buffer during writing. The 200 bytes leave room for
        // what may be pending at the tiny thresholds.
        EXPECT_LE(xml.Output().Length(), std::max<u32>(threshold, 200u));
        EXPECT_TRUE(xml.Flush());
        EXPECT_EQ(streamed, expected);
        EXPECT_TRUE(xml.Output().Empty());
        EXPECT_EQ(pieces > 1, threshold < expected.size());
    }

    // The first failure stops the handing over and shows in Flush.
    int calls = 0;
    XmlWriter failing;
    failing.StreamTo(
        [&](const char*, std::size_t) {
            ++calls;
            return false;
        },
        10);
    WriteNested(failing);
    EXPECT_FALSE(failing.Flush());
    EXPECT_EQ(calls, 1);
}

TEST(XmlEscape, EscapesMarkupAndWhitespaceAndReplacesWhatXmlForbids)
{
    struct Case {
        const char* label;
        std::u16string in;
        std::string out; // UTF-8
    };
    // One expected literal is split before its letter b, because b is a hex digit and would
    // otherwise be read as part of the escape in front of it.
    const Case cases[] = {
        {"plain", u"右腕", "右腕"},
        {"space", u"Left arm", "Left&#x20;arm"},
        {"markup", u"a&b<c>\"d'", "a&amp;b&lt;c&gt;&quot;d&apos;"},
        {"line breaks and tab", u"a\r\nb\tc", "a&#xD;&#xA;b&#x9;c"},
        {"other C0 controls", std::u16string(u"a") + char16_t(0x01) + u"b" + char16_t(0x1F) + char16_t(0),
         "a\xEF\xBF\xBD" "b\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"non-characters", std::u16string(1, char16_t(0xFFFE)) + char16_t(0xFFFF), "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"lone surrogates", std::u16string(1, char16_t(0xD800)) + u"x" + char16_t(0xDC00),
         "\xEF\xBF\xBDx\xEF\xBF\xBD"},
        {"surrogate pair kept", u"\U0001F600", "\xF0\x9F\x98\x80"},
        {"DEL and C1 are allowed", std::u16string(1, char16_t(0x7F)) + char16_t(0x85), "\x7F\xC2\x85"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The explicit length carries the zero character of the control case through, where a
        // terminated string would end early.
        const StringW in(c.in.data(), static_cast<i32>(c.in.size()));
        EXPECT_EQ(Text(ToUtf8(XmlEscape(in))), c.out);
        EXPECT_EQ(Text(XmlEscapedText(in)), c.out);
    }
    // Narrow export names: invalid UTF-8 becomes U+FFFD on the way.
    EXPECT_EQ(Text(XmlEscapedText(StringA("a b\xFF"))), "a&#x20;b\xEF\xBF\xBD");
}

} // namespace
} // namespace VELMORA
