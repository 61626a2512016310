#pragma once

#include "foundation/String.h"
#include "foundation/Types.h"

namespace VELMORA {

// The decimal text of a number, as the export numbering writes it.
StringA DecimalText(i32 value);

// `number` + "." + `name`, or the number alone when the name is empty.
StringA NumberedName(i32 number, const StringA& name);

} // namespace VELMORA
