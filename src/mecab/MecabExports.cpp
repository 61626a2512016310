// The two entry points the converter looks up in "mecab.so": a Shift-JIS name
// in, its ASCII reading out. A NULL result (the dictionary cannot be loaded,
// the text is not code page 932) is what the converter takes as no reading:
// it warns once and keeps the name's UTF-8 form; errno ENOMEM with it says
// that the reading failed for lack of memory, which fails the conversion.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "mecab/KanaRomanize.h"
#include "mecab/ShiftJisDecode.h"
#include "mecab/WidthFold.h"
#include "mecab/WordReadings.h"

#define VELMORA_MECAB_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

char* CopyOut(const std::string& text)
{
    char* out = static_cast<char*>(std::malloc(text.size() + 1));
    if (out)
        std::memcpy(out, text.c_str(), text.size() + 1);
    return out;
}

} // namespace

VELMORA_MECAB_EXPORT char* mecab_sparse(const char* text)
{
    using namespace VELMORA;
    if (!text)
        return nullptr;
    try {
        std::u32string decoded;
        if (!DecodeShiftJis(text, decoded))
            return nullptr;
        if (decoded.empty())
            return CopyOut(std::string());
        std::u32string units;
        if (!ReadingUnits(FoldWidth(decoded), units))
            return nullptr;
        std::string reading = RomanizeUnits(units);
        // Every character gives at least one letter; kept as a guarantee.
        if (reading.empty())
            reading.push_back('_');
        return CopyOut(reading);
    } catch (const std::bad_alloc&) {
        // No exception may cross into the caller.
        errno = ENOMEM;
        return nullptr;
    } catch (...) {
        return nullptr;
    }
}

VELMORA_MECAB_EXPORT void mecab_free(char* text)
{
    std::free(text);
}
