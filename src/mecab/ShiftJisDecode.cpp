#include "mecab/ShiftJisDecode.h"

#include <cerrno>
#include <cstring>

#include <iconv.h>

namespace VELMORA {

bool DecodeShiftJis(const char* text, std::u32string& out)
{
    out.clear();
    const std::size_t length = std::strlen(text);
    if (length == 0)
        return true;
    // "CP932", not "SHIFT_JIS": the latter maps 0x5C and 0x7E to the yen sign
    // and the overline, where the model files mean '\' and '~'.
    iconv_t cd = iconv_open("UTF-32LE", "CP932");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    // Every byte gives at most one code point of four bytes.
    std::string decoded(length * 4, '\0');
    char* in = const_cast<char*>(text);
    std::size_t inLeft = length;
    char* to = decoded.data();
    std::size_t toLeft = decoded.size();
    const std::size_t result = iconv(cd, &in, &inLeft, &to, &toLeft);
    iconv_close(cd);
    if (result == static_cast<std::size_t>(-1) || inLeft != 0)
        return false;
    const std::size_t bytes = decoded.size() - toLeft;
    out.reserve(bytes / 4);
    for (std::size_t i = 0; i + 4 <= bytes; i += 4) {
        const auto* b = reinterpret_cast<const unsigned char*>(decoded.data() + i);
        out.push_back(static_cast<char32_t>(b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<char32_t>(b[3]) << 24)));
    }
    return true;
}

} // namespace VELMORA
