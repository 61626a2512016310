/*
 * Reads the text form of FBX into an FbxDocument tree, in one forward pass. Parse checks the
 * version in the first line; then ParseBlock and ParseNode call each other once per nesting level,
 * and what follows a node's colon becomes its values. The methods share one cursor (position,
 * start of the current line, line number), which Advance moves, so indentation checks and error
 * messages agree. A parsing step that returns false has left its message in error_, and its
 * callers pass the false up. An empty result means success; after a failure the document may be
 * partly filled.
 */
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>

#include "support/FbxReader.h"

namespace VELMORA {

namespace {

// Bounds the recursion of ParseBlock and ParseNode, so that deep input ends in an error and not in
// an exhausted stack. Nodes may sit at depths 0 to 63; the first one met at depth 64 is refused.
constexpr int kMaxDepth = 64;

// Printable ASCII except the characters that have a meaning in the syntax. The '\0' that Peek
// gives at the end of the text is not among them, so a loop over a name stops there.
bool IsNameChar(char c)
{
    return c > ' ' && c <= '~' && !std::strchr(":{},\";*", c);
}

// Decides only how far a token reaches; ParseNumber judges its form. "1-2" is therefore taken as
// one token and then refused as a whole.
bool IsNumberChar(char c)
{
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// Gives 0 to 63, or -1 for a character outside the base64 alphabet. '=' gives -1 too, which is how
// DecodeBase64 refuses padding in a place where it does not expect it.
int Base64Digit(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// Turns each group of four characters into 24 bits and then into up to three bytes. "TWE=" has the
// digits 19, 22 and 4 and one padding character, which counts as 0: the bits are 0x4D6100, and the
// two bytes 0x4D and 0x61 are kept. Empty text is valid and gives no bytes.
bool DecodeBase64(std::string_view text, std::vector<u8>& out)
{
    if (text.size() % 4 != 0)
        return false;
    for (size_t i = 0; i < text.size(); i += 4) {
        // Padding is counted in the last group alone; an '=' in an earlier group reaches
        // Base64Digit and fails.
        bool last = i + 4 == text.size();
        int padding = last ? (text[i + 3] == '=') + (text[i + 2] == '=') : 0;
        if (text[i + 2] == '=' && text[i + 3] != '=')
            return false;
        u32 bits = 0;
        for (int k = 0; k < 4; ++k) {
            int digit = k >= 4 - padding ? 0 : Base64Digit(text[i + k]);
            if (digit < 0)
                return false;
            bits = (bits << 6) | static_cast<u32>(digit);
        }
        out.push_back(static_cast<u8>(bits >> 16));
        if (padding < 2)
            out.push_back(static_cast<u8>(bits >> 8));
        if (padding < 1)
            out.push_back(static_cast<u8>(bits));
    }
    return true;
}

// A number token: integer when it has no '.' or exponent. NaN and infinities
// never parse (they start with a letter, and overflow is refused).
bool ParseNumber(std::string_view token, bool& isFloat, i64& integer, f64& real)
{
    isFloat = token.find_first_of(".eE") != std::string_view::npos;
    const char* end = token.data() + token.size();
    if (isFloat) {
        // Comparing ptr with end refuses a token that is read only in part, such as "1.5.2".
        // from_chars takes no leading '+', so "+5" fails although "1e+5" parses.
        auto [ptr, ec] = std::from_chars(token.data(), end, real);
        return ec == std::errc{} && ptr == end && std::isfinite(real);
    }
    // An integer that does not fit in i64 is an error here; it does not fall back to a real.
    auto [ptr, ec] = std::from_chars(token.data(), end, integer);
    return ec == std::errc{} && ptr == end;
}

class AsciiParser {
public:
    explicit AsciiParser(std::string_view text) : t_(text) {}

    std::string Parse(FbxDocument& out)
    {
        if (!ParseVersionLine(out.version) || !ParseBlock(out.root, 0, 0))
            return error_;
        out.binary = false;
        return "";
    }

private:
    // Returns false so that a caller can write "return Fail(...)". The message names the line the
    // cursor is on at that moment.
    bool Fail(const std::string& message)
    {
        error_ = "line " + std::to_string(line_) + ": " + message;
        return false;
    }

    bool AtEnd() const { return pos_ >= t_.size(); }
    // The '\0' at the end lets loops that look for certain characters stop without an end test of
    // their own. A zero byte inside the text looks the same, so AtEnd has to decide where the
    // difference matters.
    char Peek() const { return AtEnd() ? '\0' : t_[pos_]; }
    // The end of the text counts as a line end, so the last line needs no newline. A '\r' counts
    // only when '\n' follows it.
    bool AtLineEnd() const
    {
        return AtEnd() || t_[pos_] == '\n' || (t_[pos_] == '\r' && pos_ + 1 < t_.size() && t_[pos_ + 1] == '\n');
    }
    // Must not be called at the end of the text, since it reads t_[pos_] unchecked. Moving pos_
    // forward in any other way over a newline would leave line_ and lineStart_ behind.
    void Advance()
    {
        if (t_[pos_] == '\n') {
            ++line_;
            lineStart_ = pos_ + 1;
        }
        ++pos_;
    }
    void SkipSpaces()
    {
        while (Peek() == ' ' || Peek() == '\t')
            Advance();
    }
    void SkipWhitespace()
    {
        while (Peek() == ' ' || Peek() == '\t' || Peek() == '\n' || (Peek() == '\r' && AtLineEnd()))
            Advance();
    }
    // Whitespace and ';' comments.
    void SkipBlank()
    {
        for (;;) {
            SkipWhitespace();
            if (Peek() != ';')
                return;
            while (!AtLineEnd())
                Advance();
        }
    }
    // Consumes the line end, where ExpectLineEnd only checks for it. The end of the text is
    // refused, because the array layout needs a further line.
    bool SkipLineEnd()
    {
        if (!AtLineEnd() || AtEnd())
            return Fail("expected the end of the line");
        if (Peek() == '\r')
            Advance();
        Advance();
        return true;
    }
    bool ExpectLineEnd(const char* after)
    {
        SkipSpaces();
        if (!AtLineEnd())
            return Fail(std::string("unexpected text after ") + after);
        return true;
    }
    // The SDK layout: one tab per nesting level and nothing else before a node or a '}'.
    bool CheckIndent(int depth)
    {
        // The lead is everything between the line start and the cursor, so the check belongs right
        // after whitespace has been skipped. Spaces, or other text earlier on the line, make it
        // fail.
        std::string_view lead = t_.substr(lineStart_, pos_ - lineStart_);
        if (lead.size() != static_cast<size_t>(depth) || lead.find_first_not_of('\t') != std::string_view::npos)
            return Fail("indentation must be " + std::to_string(depth) + " tab(s)");
        return true;
    }

    // Looks at the first line without moving the cursor. The line is also a ';' comment, so the
    // first SkipBlank in ParseBlock steps over it.
    bool ParseVersionLine(u32& version)
    {
        static constexpr std::string_view kPrefix = "; FBX ";
        static constexpr std::string_view kSuffix = " project file";
        size_t eol = t_.find('\n');
        std::string_view first = t_.substr(0, eol);
        if (!first.empty() && first.back() == '\r')
            first.remove_suffix(1);
        bool ok = first.size() == kPrefix.size() + 5 + kSuffix.size() && first.starts_with(kPrefix) &&
                  first.ends_with(kSuffix);
        // When ok is false the view is empty; the && chain below then stops before it indexes into
        // it.
        std::string_view number = ok ? first.substr(kPrefix.size(), 5) : std::string_view{};
        ok = ok && std::isdigit(static_cast<unsigned char>(number[0])) && number[1] == '.' &&
             std::isdigit(static_cast<unsigned char>(number[2])) && number[3] == '.' &&
             std::isdigit(static_cast<unsigned char>(number[4]));
        if (!ok)
            return Fail("the file must start with \"; FBX x.y.z project file\"");
        // "7.4.0" becomes 7 * 1000 + 4 * 100 + 0 * 10 = 7400, the same scale as the version number
        // in a binary file.
        version = (number[0] - '0') * 1000 + (number[2] - '0') * 100 + (number[4] - '0') * 10;
        if (version < 7100 || version > 7700)
            return Fail("unsupported version " + std::to_string(version));
        return true;
    }

    // Reads nodes into parent until the block's '}' or, at depth 0, the end of the text. depth is
    // the nesting level of the nodes inside the block, and openLine serves only the error message.
    bool ParseBlock(FbxDocNode& parent, int depth, u64 openLine)
    {
        for (;;) {
            SkipBlank();
            if (AtEnd()) {
                if (depth > 0)
                    return Fail("end of file inside the block opened on line " + std::to_string(openLine));
                return true;
            }
            if (Peek() == '}') {
                if (depth == 0)
                    return Fail("'}' without a matching '{'");
                // The '}' stands at the indentation of the node that opened the block, one tab
                // less than the block's nodes.
                if (!CheckIndent(depth - 1))
                    return false;
                Advance();
                return ExpectLineEnd("'}'");
            }
            if (!CheckIndent(depth))
                return false;
            if (depth >= kMaxDepth)
                return Fail("nesting deeper than " + std::to_string(kMaxDepth));
            // The node is built in place. The reference from back() stays valid during the call,
            // because parsing the node adds only to its own children and not to parent.children.
            parent.children.emplace_back();
            if (!ParseNode(parent.children.back(), depth))
                return false;
        }
    }

    // Reads one node and, through ParseBlock, everything nested in it. On success the cursor is at
    // a line end, which the next SkipBlank passes over. "Name:" alone is a node with no values and
    // no block.
    bool ParseNode(FbxDocNode& node, int depth)
    {
        node.position = line_;
        size_t nameStart = pos_;
        while (IsNameChar(Peek()))
            Advance();
        node.name = std::string(t_.substr(nameStart, pos_ - nameStart));
        if (node.name.empty())
            return Fail("expected a node name");
        if (Peek() != ':')
            return Fail("expected ':' after '" + node.name + "'");
        Advance();
        SkipSpaces();
        // A comma straight after the colon can't follow a value, so it marks raw content.
        if (Peek() == ',')
            return ParseRawContent(node);
        if (AtLineEnd())
            return true;
        // Each round handles one value or the opening '{'. For "Name: 1, 2 {" the first round
        // reads 1 and its comma, the second reads 2 and falls through at '{', and the third opens
        // the block.
        for (;;) {
            if (Peek() == '{') {
                u64 openLine = line_;
                Advance();
                node.hasBlock = true;
                return ExpectLineEnd("'{'") && ParseBlock(node, depth + 1, openLine);
            }
            if (Peek() == '*') {
                if (!node.values.empty())
                    return Fail("an array must be the only value of '" + node.name + "'");
                return ParseArray(node, depth) && ExpectLineEnd("an array");
            }
            if (!ParseScalar(node))
                return false;
            SkipSpaces();
            if (Peek() == ',') {
                Advance();
                // Line ends are skipped as well, so a value list may go on after a comma on the
                // next line.
                SkipWhitespace();
                if (AtEnd() || Peek() == '{' || Peek() == '}')
                    return Fail("a value must follow ','");
                continue;
            }
            if (AtLineEnd())
                return true;
            if (Peek() != '{')
                return Fail("expected ',', '{' or the end of the line after a value of '" + node.name + "'");
        }
    }

    bool ParseString(std::string& out)
    {
        Advance(); // opening quote
        size_t start = pos_;
        // Stopping at '\n' keeps a missing quote from swallowing the following lines and gives the
        // error the line where the string began.
        while (!AtEnd() && Peek() != '"' && Peek() != '\n')
            Advance();
        if (Peek() != '"')
            return Fail("string not closed on its line");
        std::string_view raw = t_.substr(start, pos_ - start);
        Advance();
        out.clear();
        for (size_t i = 0; i < raw.size(); ++i) {
            if (raw.substr(i).starts_with("&quot;")) {
                out += '"';
                // Skips five of the six characters of "&quot;"; the loop's own ++i takes the
                // sixth.
                i += 5;
            } else {
                out += raw[i];
            }
        }
        if (!IsValidUtf8(out))
            return Fail("string is not valid UTF-8");
        return true;
    }

    bool ParseScalar(FbxDocNode& node)
    {
        char c = Peek();
        if (c == '"') {
            std::string text;
            if (!ParseString(text))
                return false;
            node.values.emplace_back(std::move(text));
            return true;
        }
        if (std::isalpha(static_cast<unsigned char>(c))) {
            size_t start = pos_;
            while (std::isalnum(static_cast<unsigned char>(Peek())) || Peek() == '_')
                Advance();
            std::string_view word = t_.substr(start, pos_ - start);
            // The only words are single letters: T and Y give true, F and N give false. Spellings
            // such as "nan" or "inf" are refused here as well.
            if (word.size() != 1 || !std::strchr("TYFN", word[0]))
                return Fail("unexpected word '" + std::string(word) + "'");
            node.values.emplace_back(word[0] == 'T' || word[0] == 'Y');
            return true;
        }
        if (!IsNumberChar(c))
            return Fail("unexpected character in the values of '" + node.name + "'");
        size_t start = pos_;
        while (IsNumberChar(Peek()))
            Advance();
        std::string_view token = t_.substr(start, pos_ - start);
        bool isFloat;
        i64 integer = 0;
        f64 real = 0;
        if (!ParseNumber(token, isFloat, integer, real))
            return Fail("bad number '" + std::string(token) + "'");
        if (isFloat)
            node.values.emplace_back(real);
        else
            node.values.emplace_back(integer);
        return true;
    }

    // `Name: *N {` / one tab deeper `a: v,v,...` (continuation lines allowed
    // after a comma) / `}` at the node's own indentation.
    bool ParseArray(FbxDocNode& node, int depth)
    {
        Advance(); // '*'
        size_t start = pos_;
        while (std::isdigit(static_cast<unsigned char>(Peek())))
            Advance();
        u64 declared = 0;
        // The count is only compared with the number of elements found; no memory is reserved from
        // it, so a huge count costs nothing.
        auto [ptr, ec] = std::from_chars(t_.data() + start, t_.data() + pos_, declared);
        if (pos_ == start || ec != std::errc{} || ptr != t_.data() + pos_)
            return Fail("bad array count");
        SkipSpaces();
        if (Peek() != '{')
            return Fail("expected '{' after the array count");
        Advance();
        if (!ExpectLineEnd("'{' of an array") || !SkipLineEnd())
            return false;
        SkipSpaces();
        if (!CheckIndent(depth + 1))
            return false;
        if (!t_.substr(pos_).starts_with("a:"))
            return Fail("expected 'a:' in the array of '" + node.name + "'");
        Advance();
        Advance();
        SkipSpaces();
        std::vector<std::string_view> tokens;
        // One real makes the whole array real: "1,2.5,3" is stored as 1.0, 2.5, 3.0. That is known
        // only after the last token, so the tokens are gathered first and converted in a second
        // pass.
        bool anyFloat = false;
        while (!AtLineEnd()) {
            size_t tokenStart = pos_;
            while (IsNumberChar(Peek()))
                Advance();
            // Also catches a comma with no element after it, since the character found there
            // starts no number.
            if (pos_ == tokenStart)
                return Fail("unexpected character in the array of '" + node.name + "'");
            tokens.push_back(t_.substr(tokenStart, pos_ - tokenStart));
            anyFloat = anyFloat || tokens.back().find_first_of(".eE") != std::string_view::npos;
            SkipSpaces();
            if (Peek() != ',')
                break;
            Advance();
            SkipWhitespace();
        }
        if (!ExpectLineEnd("the array elements") || !SkipLineEnd())
            return false;
        SkipSpaces();
        if (Peek() != '}')
            return Fail("expected '}' closing the array of '" + node.name + "'");
        if (!CheckIndent(depth))
            return false;
        Advance();
        if (tokens.size() != declared)
            return Fail("array of '" + node.name + "' declares " + std::to_string(declared) + " elements but lists " +
                        std::to_string(tokens.size()));
        std::vector<i64> integers;
        std::vector<f64> reals;
        for (std::string_view token : tokens) {
            bool isFloat;
            i64 integer = 0;
            f64 real = 0;
            if (!ParseNumber(token, isFloat, integer, real))
                return Fail("bad number '" + std::string(token) + "' in the array of '" + node.name + "'");
            if (anyFloat)
                reals.push_back(isFloat ? real : static_cast<f64>(integer));
            else
                integers.push_back(integer);
        }
        if (anyFloat)
            node.values.emplace_back(std::move(reals));
        else
            node.values.emplace_back(std::move(integers));
        return true;
    }

    // The SDK writes raw bytes as `Name: ,` followed by the base64 text in
    // quotes on the next line, or by nothing at all when they are empty.
    bool ParseRawContent(FbxDocNode& node)
    {
        Advance(); // ','
        if (!ExpectLineEnd("',' of raw content"))
            return false;
        // Finding the quote means looking past the line end. If there is none, the three cursor
        // fields go back together, so the node ends on its own line like any other.
        size_t savedPos = pos_, savedLineStart = lineStart_;
        u64 savedLine = line_;
        SkipWhitespace();
        if (Peek() != '"') {
            pos_ = savedPos, lineStart_ = savedLineStart, line_ = savedLine;
            node.values.emplace_back(FbxRaw{});
            return true;
        }
        // The quoted parts are joined before decoding, so a group of four characters may be split
        // between two parts.
        std::string base64;
        for (;;) {
            std::string part;
            if (!ParseString(part))
                return false;
            base64 += part;
            SkipSpaces();
            if (Peek() != ',')
                break;
            Advance();
            SkipWhitespace();
            if (Peek() != '"')
                return Fail("a quoted string must follow ',' in raw content");
        }
        FbxRaw raw;
        if (!DecodeBase64(base64, raw.bytes))
            return Fail("raw content of '" + node.name + "' is not valid base64");
        node.values.emplace_back(std::move(raw));
        return ExpectLineEnd("raw content");
    }

    std::string_view t_;
    std::string error_;
    size_t pos_ = 0;
    size_t lineStart_ = 0;
    u64 line_ = 1;
};

} // namespace

std::string ParseFbxAscii(std::string_view text, FbxDocument& out)
{
    return AsciiParser(text).Parse(out);
}

} // namespace VELMORA
