#pragma once

#include <string>

namespace VELMORA {

// Full-width ASCII characters (letters, digits, punctuation) and the
// ideographic space become ASCII, so that the analysis keeps them as they
// are instead of reading them out (ＩＫ is "IK", not "aikei"; （ is "(");
// half-width katakana become full-width, their voicing marks merged, so that
// the analysis knows them as words.
std::u32string FoldWidth(const std::u32string& text);

} // namespace VELMORA
