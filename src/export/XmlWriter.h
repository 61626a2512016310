#pragma once

#include <cstddef>
#include <functional>
#include <utility>

#include "foundation/Array.h"
#include "foundation/String.h"
#include "foundation/StringView.h"
#include "foundation/Types.h"

namespace VELMORA {

// A small writer of element-only XML documents, built in memory (whole, or
// handed to a sink in pieces as it grows): UTF-8
// with a byte-order mark, CR LF line ends, four spaces of indentation per
// level, no attributes. An element with text stands on one line, an element
// with children has its start and end tags on lines of their own, and an
// element with neither is one tag ("<name />").
//
// The text writers do not escape: callers pass names through XmlEscape.
class XmlWriter {
public:
    // Empties the document and starts it with the byte-order mark and the
    // declaration line.
    void Begin();
    // Opens an element inside the innermost open one (or at the top).
    void BeginElement(StringView<char> name);
    void BeginElement(const char* name) { BeginElement(StringView<char>::FromCString(name)); }
    // Closes the innermost open element; nothing happens when none is open.
    void EndElement();

    // Text of the innermost element.
    void WriteCString(const char* text); // null or empty adds nothing
    void WriteString(const String<char>& text);
    void WriteInt(i32 value);   // "%d"
    void WriteUInt(u32 value);  // "%u"
    void WriteByte(u8 value);   // "%u"
    void WriteFloat(f32 value); // "%f" of the value widened to double
    void WriteDouble(f64 value);

    // An element with the children x, y, z ("%f").
    void WriteVector3(const char* name, const f32* v);
    // Children r, g, b, a / r, g, b ("%f").
    void WriteColor4(const char* name, const f32* c);
    void WriteColor3(const char* name, const f32* c);

    // One element holding one text or number, in a single call.
    void WriteTextElement(const char* name, const String<char>& text);
    void WriteIntElement(const char* name, i32 value);
    void WriteUIntElement(const char* name, u32 value);
    void WriteFloatElement(const char* name, f32 value);

    // From now on, whenever more than `threshold` bytes wait after an element
    // closes, they go to `sink` and leave the writer, so a document of any
    // size takes a bounded buffer. After a sink failure nothing more is
    // handed over and Flush returns false.
    using Sink = std::function<bool(const char* data, std::size_t size)>;
    void StreamTo(Sink sink, u32 threshold);
    // Hands what waits to the sink; false when the sink failed at any point.
    bool Flush();

    // What was written and not handed to a sink.
    const String<char>& Output() const { return output_; }
    // Hands the document over without a copy; the writer is empty after.
    String<char> TakeOutput() { return std::move(output_); }

private:
    struct OpenElement {
        u32 nameStart = 0; // in openNames_
        u32 nameEnd = 0;
        // kHasChildren once an element was begun inside it, kHasText once
        // text was written into it.
        u32 state = 0;
    };
    static constexpr u32 kHasChildren = 1;
    static constexpr u32 kHasText = 2;

    void AppendIndent(u32 levels);
    void AppendLineEnd();
    void BeginText();
    void WriteComponents(const char* name, const f32* values, const char* const* names, u32 count);
    void HandOver();

    String<char> output_;
    Array<OpenElement> openElements_;
    // The open elements' names, one after another: the end tags copy them
    // from here, since a start tag may have been handed over already.
    String<char> openNames_;
    Sink sink_;
    u32 threshold_ = 0;
    bool sinkFailed_ = false;
};

} // namespace VELMORA
