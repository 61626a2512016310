#pragma once

#include "foundation/String.h"
#include "foundation/Types.h"

namespace VELMORA {

// printf texts of numbers in the "C" locale: "%d", "%u" and "%f" (six
// decimals, '.' as the decimal point).
StringA IntToString(i32 value);
StringA UIntToString(u32 value);
StringA FloatToString(f32 value);
StringA DoubleToString(f64 value);

} // namespace VELMORA
