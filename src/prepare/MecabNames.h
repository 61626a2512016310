#pragma once

#include "foundation/String.h"
#include "foundation/Types.h"

namespace VELMORA {

// One kind of names read through the analysis library ("bone", "morph",
// "material"). An unusable reading is reported once per kind, not once per
// name: a library that fails tends to fail for every name.
struct NameReading {
    const char* kind = "name";
    bool reported = false;
};

// True when the analysis library is loaded with both entry points.
bool IsMecabLoaded();

// The export form of a name: the library's reading of its Shift-JIS form
// when the library is loaded, else its UTF-8 form. A reading that is empty,
// not valid UTF-8 or holds control characters would break the FBX and XML
// writers, so the UTF-8 form replaces it (reported through `reading`).
StringA ReadName(const StringW& name, NameReading& reading);

// Non-empty, well-formed UTF-8 without C0 or C1 control characters or DEL.
bool IsUsableReading(const StringA& bytes);

} // namespace VELMORA
