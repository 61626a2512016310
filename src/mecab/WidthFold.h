#pragma once

#include <string>

namespace VELMORA {

// Full-width Latin letters and digits become ASCII, so that the analysis
// keeps them as they are instead of reading them out (ＩＫ is "IK", not
// "aikei"); half-width katakana become full-width, their voicing marks
// merged, so that the analysis knows them as words.
std::u32string FoldWidth(const std::u32string& text);

} // namespace VELMORA
