#pragma once

#include "foundation/String.h"
#include "foundation/StringView.h"
#include "foundation/Types.h"

namespace VELMORA {

// Markup that starts with '<': an element tag, or one of the constructs the
// reader passes over as if absent (comments, processing instructions and the
// XML declaration, CDATA sections outside a value, the document type).
enum class XMLMarkup : u32 { kTag, kComment, kInstruction, kCData, kDeclaration };

// A small forward-only pull reader for the configuration files. It walks a
// terminated UTF-8 buffer and hands out one token at a time: a start tag, the
// trimmed text right after a start tag, or an end tag. Comments, processing
// instructions and the document type are passed over wherever they stand; a
// CDATA section that opens an element's content is its text. Attributes and
// entities are not interpreted and nothing is ever reported. The reader owns
// nothing: the buffer must outlive it.
class XMLReader {
public:
    enum Token : u32 { kNone = 0, kStartTag = 1, kText = 2, kEndTag = 3 };
    static constexpr u32 kNoIndex = 0xffffffffu;

    // Skips a UTF-8 byte-order mark; the declaration is passed over by Next.
    void Open(StringView<char> buffer);

    // Advances to the next token; false once the document has ended.
    bool Next();

    // Consumes tokens up to and including the end tag that closes the element
    // whose start tag is current, nested elements included. False when the
    // document ends first. Iterative: nesting depth cannot exhaust the stack.
    bool SkipElement();

    // Value readers for the element whose start tag is current. True when the
    // whole element was consumed (empty element, or one whose content is a
    // child element: the value is unchanged); false when nothing was consumed
    // (another name, end of document) or when the value was stored from the
    // text, which the caller finishes with SkipElement. Numbers are read as
    // atoi and atof read them: the number the text starts with, 0 when it
    // starts with none; text that is more or other than one number is named
    // in a warning with the value it reads as. A real that no float can hold
    // (overflow, inf, nan) leaves the value unchanged, with a warning.
    // `stored`, when given, tells whether a value was stored.
    bool ReadInt(const char* key, i32& out, bool* stored = nullptr);
    bool ReadDouble(const char* key, f64& out, bool* stored = nullptr);
    bool ReadString(const char* key, StringW& out);
    bool ReadUtf8String(const char* key, StringA& out);

    Token token() const { return token_; }
    StringView<char> name() const { return name_; }
    StringView<char> text() const { return text_; }
    bool NameIs(const char* key) const;
    bool Finished() const { return position_ == kNoIndex; }

private:
    // Byte operations over the buffer; every index is a byte index and none
    // of them reads outside the buffer.
    StringView<char> SubView(u32 start, u32 count) const;
    u32 FindChar(char byte, u32 from) const;
    bool EqualsCString(const char* key) const;
    // The text token after a start tag, when there is one before the next
    // tag; comments and instructions before the value are passed over.
    bool ReadText();
    void Finish();

    // Consumes tokens until `depth` open elements have been closed.
    bool SkipOpenElements(u32 depth);
    // Steps into the element named `key`; on text, stores the text through
    // `store` and leaves the reader on it.
    template <typename Store>
    bool ReadValue(const char* key, Store store);

    StringView<char> buffer_;
    u32 position_ = 0;
    Token token_ = kNone;
    u32 attributesStart_ = kNoIndex;
    u32 tagEnd_ = kNoIndex;
    u32 nameStart_ = kNoIndex;
    u32 nameEnd_ = kNoIndex;
    StringView<char> name_;
    StringView<char> text_;
};

// The kind of the markup whose '<' is at `open`.
XMLMarkup XMLMarkupAt(StringView<char> buffer, u32 open);

// One past the last byte of the markup of `kind` whose '<' is at `open`;
// XMLReader::kNoIndex when the buffer ends before the markup is closed. A
// tag ends at the first '>' outside quotes.
u32 XMLMarkupEnd(StringView<char> buffer, u32 open, XMLMarkup kind);

} // namespace VELMORA
