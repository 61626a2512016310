#pragma once

#include "foundation/Range.h"
#include "foundation/String.h"
#include "foundation/StringView.h"
#include "foundation/Types.h"

namespace VELMORA {

// Name patterns of the configuration lists: '*' takes any run of units, '?'
// exactly one; everything else is compared unit by unit, case-sensitively.
// An empty pattern matches only the empty name, and a non-empty one (even a
// lone '*') never matches the empty name.

// True when `name` matches the resolved range of `pattern` as a whole.
bool MatchWildcard(const StringW& name, StringView<char16_t> pattern, Range range = kWholeRange);

// True when `name` matches any ';'-separated segment of `list`; count -1 means
// the list is terminated. An empty segment matches only the empty name.
bool MatchWildcardList(const StringW& name, const char16_t* list, i32 count);

} // namespace VELMORA
