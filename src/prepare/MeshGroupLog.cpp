/*
 * Writes a group's morph flags as console lines. JoinFlagged collects the indices its predicate
 * accepts into a comma-separated list and returns their count; the log methods supply the
 * predicates and print nothing when the count is zero.
 */
#include "foundation/Log.h"
#include "prepare/MeshGroup.h"

namespace VELMORA {
namespace {

// "[count][i,j,...]" pieces of the morph lines.
u32 JoinFlagged(const Array<u8>& flags, StringW& list, auto&& pick)
{
    u32 count = 0;
    for (u32 i = 0; i < flags.Count(); ++i) {
        if (!pick(i))
            continue;
        if (count++ > 0)
            list.PushBack(u',');
        AppendDecimal(list, i);
    }
    return count;
}

} // namespace

void AppendDecimal(StringW& text, u32 value)
{
    // Ten digits hold the largest u32, 4294967295.
    char16_t digits[10];
    u32 n = 0;
    do {
        digits[n++] = static_cast<char16_t>(u'0' + value % 10);
        value /= 10;
    } while (value != 0);
    // The digits were stored lowest first: 105 is kept as 5, 0, 1 and read back as 1, 0, 5. The do
    // loop above runs at least once, so 0 still gives a digit.
    while (n > 0)
        text.PushBack(digits[--n]);
}

void MeshGroup::LogUsingMorphs(const char16_t* label) const
{
    StringW list;
    const u32 count = JoinFlagged(morphs, list, [&](u32 i) { return morphs[i] != 0; });
    if (count > 0)
        LogPrintfW(kLogConsole, u" %s Using morph [%d][%s]", label, static_cast<int>(count), list.CStr());
}

void MeshGroup::LogMorphChanges(const char16_t* label, const Array<u8>& reference) const
{
    const u32 shorter = morphs.Count() < reference.Count() ? morphs.Count() : reference.Count();
    auto added = [&](u32 i) { return i < shorter && morphs[i] && !reference[i]; };
    // Flags that differ but were not added are those set in the reference and clear here. The
    // length test comes first, so neither array is read past its end.
    auto removed = [&](u32 i) { return i < shorter && morphs[i] != reference[i] && !added(i); };
    StringW addedList, removedList;
    const u32 addedCount = JoinFlagged(morphs, addedList, added);
    const u32 removedCount = JoinFlagged(morphs, removedList, removed);
    if (addedCount > 0)
        LogPrintfW(kLogConsole, u" %s Added morph [%d][%s]", label, static_cast<int>(addedCount), addedList.CStr());
    if (removedCount > 0)
        LogPrintfW(kLogConsole, u" [Warning] %s Removed morph [%d][%s]", label, static_cast<int>(removedCount),
                   removedList.CStr());
}

} // namespace VELMORA
