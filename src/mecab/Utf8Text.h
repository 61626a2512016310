#pragma once

#include <string>
#include <string_view>

namespace VELMORA {

void AppendUtf8(char32_t codePoint, std::string& out);

// The code points of UTF-8 text; a malformed sequence becomes U+FFFD, so
// that it is never taken for kana.
std::u32string DecodeUtf8(std::string_view text);

} // namespace VELMORA
