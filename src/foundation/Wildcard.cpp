#include "foundation/Wildcard.h"

namespace VELMORA {
namespace {

// Two-pointer matcher: on a mismatch it returns to the last '*' and lets it
// take one more name unit. Constant space and no recursion, so hostile
// patterns cost at most O(name * pattern) time.
bool MatchUnits(const char16_t* name, u32 nameCount, const char16_t* pattern, u32 patternCount)
{
    if (patternCount == 0 || nameCount == 0)
        return patternCount == 0 && nameCount == 0;

    u32 n = 0;
    u32 p = 0;
    bool haveStar = false;
    u32 starPattern = 0; // pattern index just after the last '*'
    u32 starName = 0;    // first name unit that '*' has not yet taken

    while (n < nameCount) {
        if (p < patternCount && pattern[p] == u'*') {
            while (p < patternCount && pattern[p] == u'*')
                ++p;
            if (p == patternCount)
                return true; // a trailing '*' takes the rest of the name
            haveStar = true;
            starPattern = p;
            starName = n;
        } else if (p < patternCount && (pattern[p] == u'?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (haveStar) {
            p = starPattern;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (p < patternCount && pattern[p] == u'*')
        ++p;
    return p == patternCount;
}

u32 NameCount(const StringW& name) { return name.HasBlock() ? name.Length() : 0; }

} // namespace

bool MatchWildcard(const StringW& name, StringView<char16_t> pattern, Range range)
{
    u32 start, count;
    ResolveRange(pattern.pointer != nullptr, pattern.Count(), range, start, count);
    return MatchUnits(name.CStr(), NameCount(name), count ? pattern.pointer + start : nullptr, count);
}

bool MatchWildcardList(const StringW& name, const char16_t* list, i32 count)
{
    if (!list || count == 0)
        return false;
    const u32 total = count < 0 ? StringW::Measure(list) : static_cast<u32>(count);
    const char16_t* units = name.CStr();
    const u32 nameCount = NameCount(name);

    u32 segmentStart = 0;
    for (u32 i = 0; i <= total; ++i) {
        if (i < total && list[i] != u';')
            continue;
        if (MatchUnits(units, nameCount, list + segmentStart, i - segmentStart))
            return true;
        segmentStart = i + 1;
    }
    return false;
}

} // namespace VELMORA
