/*
 * Builds an XML document by appending to one buffer, with a stack of open elements that decides
 * how each tag ends. A start tag stays without its ">" until a child or text arrives, so an
 * element closed before that can still become a single tag. Begin comes before the first element,
 * and each BeginElement needs its EndElement. When a sink is set, closing an element may pass the
 * buffer on, and Flush delivers what is left at the end.
 */
#include "export/XmlWriter.h"

#include "foundation/NumberText.h"

namespace VELMORA {

namespace {

const char kByteOrderMark[] = "\xEF\xBB\xBF";
const char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

} // namespace

void XmlWriter::Begin()
{
    // Only the document state is reset: the sink, the threshold and an earlier sink failure stay
    // until StreamTo is called again.
    output_ = String<char>();
    openElements_.Clear();
    openNames_ = String<char>();
    output_.Append(kByteOrderMark);
    output_.Append(kDeclaration);
    AppendLineEnd();
}

void XmlWriter::AppendIndent(u32 levels)
{
    for (u32 i = 0; i < levels; ++i)
        output_.Append("    ", 4);
}

void XmlWriter::AppendLineEnd()
{
    output_.Append("\r\n", 2);
}

void XmlWriter::BeginElement(StringView<char> name)
{
    if (!openElements_.Empty()) {
        OpenElement& parent = openElements_.Back();
        // State 0 means the parent still reads "<name", so its first child completes that tag and
        // ends the line. Later children find a state bit set and add nothing here.
        if (parent.state == 0) {
            output_.Append(">", 1);
            AppendLineEnd();
        }
        parent.state |= kHasChildren;
    }
    AppendIndent(openElements_.Count());
    output_.Append("<", 1);
    OpenElement entry;
    // Offsets rather than pointers, since openNames_ may move as it grows. With "Bone" open and
    // "Name" begun inside it, the entry covers 4 to 8 of "BoneName".
    entry.nameStart = openNames_.Length();
    entry.nameEnd = entry.nameStart + name.Count();
    openElements_.PushBack(entry);
    output_.Append(name.pointer, static_cast<i32>(name.Count()));
    openNames_.Append(name.pointer, static_cast<i32>(name.Count()));
}

void XmlWriter::EndElement()
{
    if (openElements_.Empty())
        return;
    const OpenElement entry = openElements_.Back();
    if (entry.state == 0) {
        output_.Append(" /", 2);
    } else {
        // An end tag after text stays on the text's line. Otherwise it is indented by the count
        // minus one, because the element itself is still on the stack.
        if ((entry.state & kHasText) == 0)
            AppendIndent(openElements_.Count() - 1);
        output_.Append("</", 2);
        output_.Append(openNames_.CStr() + entry.nameStart, static_cast<i32>(entry.nameEnd - entry.nameStart));
    }
    output_.Append(">", 1);
    openElements_.Resize(openElements_.Count() - 1);
    // Removes the closed name, so the next sibling's name starts at the same offset.
    openNames_.Erase(Range{entry.nameStart, -1});
    AppendLineEnd();
    if (sink_ && output_.Length() > threshold_)
        HandOver();
}

void XmlWriter::StreamTo(Sink sink, u32 threshold)
{
    sink_ = std::move(sink);
    threshold_ = threshold;
    sinkFailed_ = false;
}

void XmlWriter::HandOver()
{
    if (output_.Empty())
        return;
    // After a failure the sink is not called again, but the buffer is still emptied below. The
    // rest of the document is dropped and memory stays bounded.
    if (!sinkFailed_)
        sinkFailed_ = !sink_(output_.CStr(), output_.Length());
    // The block stays for the next piece.
    output_.Resize(0);
}

bool XmlWriter::Flush()
{
    // Without a sink the text stays in the buffer for Output or TakeOutput.
    if (sink_)
        HandOver();
    return !sinkFailed_;
}

void XmlWriter::BeginText()
{
    if (openElements_.Empty())
        return;
    OpenElement& entry = openElements_.Back();
    // Only the first piece of text completes the start tag; further pieces follow it directly.
    if (entry.state == 0)
        output_.Append(">", 1);
    entry.state |= kHasText;
}

void XmlWriter::WriteCString(const char* text)
{
    if (!text || !*text)
        return;
    BeginText();
    output_.Append(text);
}

void XmlWriter::WriteString(const String<char>& text)
{
    // Runs for empty text too, so an empty string gives "<name></name>", whereas WriteCString
    // leaves the element as "<name />".
    BeginText();
    output_.AppendRange(text);
}

void XmlWriter::WriteInt(i32 value)
{
    WriteString(IntToString(value));
}

void XmlWriter::WriteUInt(u32 value)
{
    WriteString(UIntToString(value));
}

void XmlWriter::WriteByte(u8 value)
{
    WriteString(UIntToString(value));
}

void XmlWriter::WriteFloat(f32 value)
{
    WriteString(FloatToString(value));
}

void XmlWriter::WriteDouble(f64 value)
{
    WriteString(DoubleToString(value));
}

void XmlWriter::WriteComponents(const char* name, const f32* values, const char* const* names, u32 count)
{
    // Both arrays must hold at least count entries, as neither is checked.
    BeginElement(name);
    for (u32 i = 0; i < count; ++i)
        WriteFloatElement(names[i], values[i]);
    EndElement();
}

void XmlWriter::WriteVector3(const char* name, const f32* v)
{
    static const char* const kNames[] = {"x", "y", "z"};
    WriteComponents(name, v, kNames, 3);
}

void XmlWriter::WriteColor4(const char* name, const f32* c)
{
    static const char* const kNames[] = {"r", "g", "b", "a"};
    WriteComponents(name, c, kNames, 4);
}

void XmlWriter::WriteColor3(const char* name, const f32* c)
{
    static const char* const kNames[] = {"r", "g", "b"};
    WriteComponents(name, c, kNames, 3);
}

void XmlWriter::WriteTextElement(const char* name, const String<char>& text)
{
    BeginElement(name);
    WriteString(text);
    EndElement();
}

void XmlWriter::WriteIntElement(const char* name, i32 value)
{
    BeginElement(name);
    WriteInt(value);
    EndElement();
}

void XmlWriter::WriteUIntElement(const char* name, u32 value)
{
    BeginElement(name);
    WriteUInt(value);
    EndElement();
}

void XmlWriter::WriteFloatElement(const char* name, f32 value)
{
    BeginElement(name);
    WriteFloat(value);
    EndElement();
}

} // namespace VELMORA
