#include "foundation/NumberText.h"

#include <cstdio>

namespace VELMORA {
namespace {

// Texts up to 31 characters are formatted on the stack. A longer one ("%f"
// of a magnitude from about 1e24 up) is formatted again into a string of the
// size snprintf asked for: the full text is kept rather than a silently
// truncated number.
template <typename Value>
StringA Format(const char* format, Value value)
{
    char buffer[32];
    const int needed = std::snprintf(buffer, sizeof buffer, format, value);
    if (needed < 0)
        return StringA();
    if (static_cast<unsigned>(needed) < sizeof buffer)
        return StringA(buffer, needed);
    StringA result;
    char* data = result.Resize(static_cast<u32>(needed));
    if (!data)
        return StringA();
    std::snprintf(data, static_cast<std::size_t>(needed) + 1, format, value);
    return result;
}

} // namespace

StringA IntToString(i32 value) { return Format("%d", static_cast<int>(value)); }
StringA UIntToString(u32 value) { return Format("%u", static_cast<unsigned>(value)); }
StringA FloatToString(f32 value) { return Format("%f", static_cast<double>(value)); }
StringA DoubleToString(f64 value) { return Format("%f", value); }

} // namespace VELMORA
