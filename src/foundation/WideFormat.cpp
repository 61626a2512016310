/*
 * Expands a printf-style UTF-16 format into a caller's buffer. FormatWide copies plain units, and
 * at a '%' has ParseDirective fill a Directive, from which PutConversion picks the argument's type
 * and the routine that writes it. Strings and characters are padded here, while numbers go through
 * snprintf and are widened. The helpers share one Output, whose refusal travels back as false,
 * ends the loop and becomes -1. They also share one argument list, so a '*' width, a '*' precision
 * and the value must be read in exactly that order.
 */
#include "foundation/WideFormat.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <type_traits>
#include <vector>

#include "foundation/TextConvert.h"

namespace VELMORA {
namespace {

// va_list may be an array type; wrapping it lets helpers take it by reference
// and consume arguments in order.
struct Arguments {
    va_list list;
};

class Output {
public:
    Output(char16_t* buffer, u32 capacity) : buffer_(buffer), capacity_(capacity) {}

    // False once the result (with room for the terminator) no longer fits.
    bool Put(char16_t unit)
    {
        // One unit stays reserved for the terminator: with capacity 4, the fourth Put finds 3 + 1
        // >= 4 and is refused. So count_ stays at or below capacity_ - 1, which keeps Terminate
        // inside the buffer and Room from wrapping, provided the capacity is not 0.
        if (count_ + 1 >= capacity_)
            return false;
        buffer_[count_++] = unit;
        return true;
    }

    bool Put(const char16_t* units, u32 n)
    {
        for (u32 i = 0; i < n; ++i)
            if (!Put(units[i]))
                return false;
        return true;
    }

    // Stops at the first unit that does not fit, so a huge width costs no more steps than the
    // buffer has room for.
    bool Repeat(char16_t unit, u32 n)
    {
        for (u32 i = 0; i < n; ++i)
            if (!Put(unit))
                return false;
        return true;
    }

    // Room left for units before the terminator.
    u32 Room() const { return capacity_ - 1 - count_; }
    u32 Count() const { return count_; }
    void Terminate() { buffer_[count_] = u'\0'; }

private:
    char16_t* buffer_;
    u32 capacity_;
    u32 count_ = 0;
};

struct Directive {
    // Holds at most seven flags, since the last element stays zero to end the string for snprintf.
    // Further flags are dropped.
    char flags[8] = {};
    u32 flagCount = 0;
    bool leftAlign = false;
    // -1 means not given, here and for the precision, where 0 is a meaningful value of its own.
    i32 width = -1;
    i32 precision = -1;
    char length[3] = {};
    char conversion = 0;
};

bool IsDigit(char16_t unit) { return unit >= u'0' && unit <= u'9'; }

// Reads digits or '*' at `p`; -1 when neither is there. Values are capped so
// that a huge width cannot overflow: such a result never fits anyway.
i32 ReadNumber(const char16_t*& p, Arguments& args, bool& fromArgument)
{
    fromArgument = false;
    if (*p == u'*') {
        ++p;
        fromArgument = true;
        // May be negative; the caller needs fromArgument to tell that from the -1 for an absent
        // number.
        return va_arg(args.list, int);
    }
    if (!IsDigit(*p))
        return -1;
    i64 value = 0;
    while (IsDigit(*p)) {
        // Once past the limit the value stops growing but digits are still consumed. For
        // 99999999999 the tenth digit gives 9999999999, the eleventh is skipped, and 0x7fffffff is
        // returned.
        if (value < 0x7fffffff)
            value = value * 10 + (*p - u'0');
        ++p;
    }
    return value > 0x7fffffff ? 0x7fffffff : static_cast<i32>(value);
}

// Parses the part after '%'; p is left after the conversion character.
bool ParseDirective(const char16_t*& p, Arguments& args, Directive& directive)
{
    // A leading '0' is taken here as a flag, so "-08" gives the flags "-0" and the width 8.
    for (;; ++p) {
        const char16_t c = *p;
        if (c != u'-' && c != u'+' && c != u' ' && c != u'#' && c != u'0')
            break;
        if (c == u'-')
            directive.leftAlign = true;
        if (directive.flagCount < sizeof directive.flags - 1)
            directive.flags[directive.flagCount++] = static_cast<char>(c);
    }
    bool fromArgument;
    directive.width = ReadNumber(p, args, fromArgument);
    if (fromArgument && directive.width < 0) {
        // A negative '*' width means left alignment.
        directive.leftAlign = true;
        if (directive.flagCount < sizeof directive.flags - 1)
            directive.flags[directive.flagCount++] = '-';
        // INT32_MIN has no positive counterpart in 32 bits, so it gets the same cap as an overlong
        // number.
        directive.width = directive.width == INT32_MIN ? 0x7fffffff : -directive.width;
    }
    if (*p == u'.') {
        ++p;
        directive.precision = ReadNumber(p, args, fromArgument);
        if (directive.precision < 0)
            directive.precision = fromArgument ? -1 : 0; // negative '*' means none, "." alone means 0
    }
    u32 n = 0;
    // The doubled letters are tested first; otherwise "lld" would give the length "l" and the
    // conversion 'l'.
    if ((p[0] == u'h' && p[1] == u'h') || (p[0] == u'l' && p[1] == u'l')) {
        directive.length[n++] = static_cast<char>(p[0]);
        directive.length[n++] = static_cast<char>(p[1]);
        p += 2;
    } else if (*p == u'h' || *p == u'l' || *p == u'j' || *p == u'z' || *p == u't' || *p == u'L') {
        directive.length[n++] = static_cast<char>(*p++);
    }
    // Without the range test the cast could turn a non-ASCII unit into a valid conversion: U+0164
    // would become 'd'.
    if (*p == u'\0' || *p > 0x7f)
        return false;
    directive.conversion = static_cast<char>(*p++);
    return true;
}

// Matches the whole modifier, so "ll" is not taken for "l".
bool LengthIs(const Directive& directive, const char* length)
{
    const char* a = directive.length;
    while (*a && *a == *length) {
        ++a;
        ++length;
    }
    return *a == *length;
}

// Pads `units` to the width and writes them.
bool PutPadded(Output& out, const Directive& directive, const char16_t* units, u32 n)
{
    // Width counts UTF-16 units, so a surrogate pair uses two. Padding is spaces even with the '0'
    // flag.
    const u32 width = directive.width > 0 ? static_cast<u32>(directive.width) : 0;
    const u32 pad = width > n ? width - n : 0;
    if (!directive.leftAlign && !out.Repeat(u' ', pad))
        return false;
    if (!out.Put(units, n))
        return false;
    return !directive.leftAlign || out.Repeat(u' ', pad);
}

u32 MeasureWide(const char16_t* text, i32 precision)
{
    u32 n = 0;
    // The precision is tested before the unit is read, so text without a terminator works if it
    // has at least that many units.
    while ((precision < 0 || n < static_cast<u32>(precision)) && text[n] != u'\0')
        ++n;
    return n;
}

bool PutWideString(Output& out, const Directive& directive, const char16_t* text)
{
    if (!text)
        text = u"(null)";
    return PutPadded(out, directive, text, MeasureWide(text, directive.precision));
}

bool PutNarrowString(Output& out, const Directive& directive, const char* text)
{
    if (!text)
        text = "(null)";
    // The bytes are measured to their terminator whatever the precision is, because the precision
    // applies to UTF-16 units after conversion.
    u32 n = 0;
    while (text[n] != '\0')
        ++n;
    const StringW wide = FromUtf8(text, n);
    return PutPadded(out, directive, wide.CStr(), MeasureWide(wide.CStr(), directive.precision));
}

// Formats one argument with snprintf and widens its (ASCII) text.
template <typename Value>
bool PutNumber(Output& out, const Directive& directive, Value value)
{
    // Width, and precision outside %g, bound the text from below: refuse
    // before snprintf spends time on a text that cannot fit.
    const bool precisionBounds = directive.conversion != 'g' && directive.conversion != 'G';
    // With %g the precision only limits significant digits: "%.300g" of 0.5 gives just "0.5".
    if ((directive.width > 0 && static_cast<u32>(directive.width) > out.Room())
        || (precisionBounds && directive.precision > 0 && static_cast<u32>(directive.precision) > out.Room()))
        return false;
    // The longest rebuilt format takes 33 bytes: '%', 7 flags, 10 width digits, '.', 10 precision
    // digits, 2 length letters, the conversion and the terminator.
    char format[48];
    int used = std::snprintf(format, sizeof format, "%%%s", directive.flags);
    if (directive.width >= 0)
        used += std::snprintf(format + used, sizeof format - used, "%d", static_cast<int>(directive.width));
    if (directive.precision >= 0)
        used += std::snprintf(format + used, sizeof format - used, ".%d", static_cast<int>(directive.precision));
    std::snprintf(format + used, sizeof format - used, "%s%c", directive.length, directive.conversion);

    char small[128];
    const int needed = std::snprintf(small, sizeof small, format, value);
    // Checked before any allocation, and it also means the Put calls below cannot fail, so their
    // results are ignored.
    if (needed < 0 || static_cast<u32>(needed) > out.Room())
        return false;
    const char* text = small;
    std::vector<char> large;
    // snprintf's count leaves out the terminator, so a text of exactly 128 characters was already
    // cut short in `small`.
    if (static_cast<std::size_t>(needed) >= sizeof small) {
        large.resize(static_cast<std::size_t>(needed) + 1);
        std::snprintf(large.data(), large.size(), format, value);
        text = large.data();
    }
    for (int i = 0; i < needed; ++i)
        out.Put(static_cast<char16_t>(static_cast<u8>(text[i])));
    return true;
}

using SignedSize = std::make_signed_t<std::size_t>;
using UnsignedPtrdiff = std::make_unsigned_t<std::ptrdiff_t>;

bool PutSigned(Output& out, const Directive& directive, Arguments& args)
{
    // va_arg must name the type the caller passed, and the same modifier goes on to snprintf, so
    // the two agree on the value's size.
    if (LengthIs(directive, "l"))
        return PutNumber(out, directive, va_arg(args.list, long));
    if (LengthIs(directive, "ll"))
        return PutNumber(out, directive, va_arg(args.list, long long));
    if (LengthIs(directive, "j"))
        return PutNumber(out, directive, va_arg(args.list, std::intmax_t));
    if (LengthIs(directive, "z"))
        return PutNumber(out, directive, va_arg(args.list, SignedSize));
    if (LengthIs(directive, "t"))
        return PutNumber(out, directive, va_arg(args.list, std::ptrdiff_t));
    if (LengthIs(directive, "L"))
        return false;
    return PutNumber(out, directive, va_arg(args.list, int)); // none, h, hh: promoted
}

bool PutUnsigned(Output& out, const Directive& directive, Arguments& args)
{
    if (LengthIs(directive, "l"))
        return PutNumber(out, directive, va_arg(args.list, unsigned long));
    if (LengthIs(directive, "ll"))
        return PutNumber(out, directive, va_arg(args.list, unsigned long long));
    if (LengthIs(directive, "j"))
        return PutNumber(out, directive, va_arg(args.list, std::uintmax_t));
    if (LengthIs(directive, "z"))
        return PutNumber(out, directive, va_arg(args.list, std::size_t));
    if (LengthIs(directive, "t"))
        return PutNumber(out, directive, va_arg(args.list, UnsignedPtrdiff));
    if (LengthIs(directive, "L"))
        return false;
    // With h and hh snprintf does the narrowing: "%hhx" of 0x1ff prints "ff".
    return PutNumber(out, directive, va_arg(args.list, unsigned int));
}

bool PutFloating(Output& out, const Directive& directive, Arguments& args)
{
    if (LengthIs(directive, "L"))
        return PutNumber(out, directive, va_arg(args.list, long double));
    // 'l' changes nothing for a double; other modifiers are refused before an argument is read.
    if (directive.length[0] != '\0' && !LengthIs(directive, "l"))
        return false;
    return PutNumber(out, directive, va_arg(args.list, double));
}

bool PutConversion(Output& out, Directive& directive, Arguments& args)
{
    // Exactly "h": "hh" does not count, so %hhs reads a UTF-16 string.
    const bool narrow = LengthIs(directive, "h");
    switch (directive.conversion) {
    case '%':
        return out.Put(u'%');
    case 'c':
    case 'C': {
        const int value = va_arg(args.list, int);
        const char16_t unit = (narrow || directive.conversion == 'C')
            ? static_cast<char16_t>(static_cast<u8>(value))
            : static_cast<char16_t>(value);
        // A zero character is written and counted like any other, so the result can contain a
        // terminator before its end.
        return PutPadded(out, directive, &unit, 1);
    }
    case 's':
        if (narrow)
            return PutNarrowString(out, directive, va_arg(args.list, const char*));
        return PutWideString(out, directive, va_arg(args.list, const char16_t*));
    case 'S':
        return PutNarrowString(out, directive, va_arg(args.list, const char*));
    case 'd':
    case 'i':
        return PutSigned(out, directive, args);
    case 'u':
    case 'o':
    case 'x':
    case 'X':
        return PutUnsigned(out, directive, args);
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
        return PutFloating(out, directive, args);
    case 'p':
        // Drops any modifier, since C defines none for %p.
        directive.length[0] = '\0';
        return PutNumber(out, directive, va_arg(args.list, void*));
    default:
        return false; // %n and unknown conversions
    }
}

} // namespace

i32 FormatWide(char16_t* buffer, u32 capacity, const char16_t* format, va_list list)
{
    if (!buffer || capacity == 0)
        return -1;
    Output out(buffer, capacity);
    if (!format) {
        out.Terminate();
        return -1;
    }
    Arguments args;
    // Reading from a copy leaves the caller's list where it was. The copy needs its va_end, so the
    // loop ends through `ok` rather than by returning.
    va_copy(args.list, list);
    bool ok = true;
    for (const char16_t* p = format; ok && *p != u'\0';) {
        if (*p != u'%') {
            ok = out.Put(*p++);
            continue;
        }
        ++p;
        Directive directive;
        ok = ParseDirective(p, args, directive) && PutConversion(out, directive, args);
    }
    va_end(args.list);
    // A failed call still leaves the units written so far: "%d!" with 123 and capacity 4 leaves
    // "123" and returns -1.
    out.Terminate();
    return ok ? static_cast<i32>(out.Count()) : -1;
}

} // namespace VELMORA
