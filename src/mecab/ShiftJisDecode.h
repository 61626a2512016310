#pragma once

#include <string>

namespace VELMORA {

// Code page 932 text up to its terminator as code points. False for a byte
// sequence the code page does not define: the caller reports that rather
// than guess at a reading.
bool DecodeShiftJis(const char* text, std::u32string& out);

} // namespace VELMORA
