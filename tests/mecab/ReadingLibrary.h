#pragma once

#include <string>
#include <string_view>

#include "app/Mecab.h"
#include "foundation/TextConvert.h"

namespace VELMORA {

inline std::string Sjis(const char16_t* text)
{
    const StringA bytes = ToShiftJis(StringW(text));
    return std::string(bytes.CStr(), bytes.Length());
}

// The punctuation of code page 932 that parts the words of a name and reads
// '_': brackets and quotation marks, commas, full stops, middle dots and
// ellipses, full and half width.
inline bool IsSeparatorMark(char32_t c)
{
    return std::u32string_view(U"、。・…‥‘’“”〔〕〈〉《》「」『』【】〝〟｡｢｣､･").find(c) != std::u32string_view::npos;
}

// The library loaded through the converter's own loader for one test.
class ReadingLibrary {
public:
    explicit ReadingLibrary(const char* path) : loaded(MecabLoadFirst({path})) {}
    ~ReadingLibrary() { MecabRelease(); }
    ReadingLibrary(const ReadingLibrary&) = delete;
    ReadingLibrary& operator=(const ReadingLibrary&) = delete;

    // The reading of Shift-JIS bytes; "<null>" for no result.
    std::string Read(const std::string& sjis) const
    {
        char* text = GetMecab().mecab_sparse(sjis.c_str());
        if (!text)
            return "<null>";
        std::string out(text);
        GetMecab().mecab_free(text);
        return out;
    }

    std::string Read(const char16_t* name) const { return Read(Sjis(name)); }

    const bool loaded;
};

} // namespace VELMORA
