#pragma once

#include <string>

#include "foundation/String.h"
#include "foundation/Types.h"

namespace VELMORA {

// The first of `name` + "_2", "_3", ... that `isTaken` refuses: how an
// export keeps two things of one name apart where readers tell them apart
// by name only (animation stacks, blend shapes).
template <typename T, typename IsTaken>
String<T> SuffixedName(const String<T>& name, IsTaken&& isTaken)
{
    for (u32 suffix = 2;; ++suffix) {
        String<T> candidate = name;
        candidate.PushBack(static_cast<T>('_'));
        for (const char digit : std::to_string(suffix))
            candidate.PushBack(static_cast<T>(digit));
        if (!isTaken(candidate))
            return candidate;
    }
}

} // namespace VELMORA
