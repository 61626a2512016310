/*
 * Derives a stack name from a motion's path and keeps the names of an export distinct by
 * remembering each one given out.
 */
#include "motion/MotionStackName.h"

#include "config/GlobalSettings.h"
#include "foundation/Path.h"
#include "foundation/SuffixedName.h"

namespace VELMORA {

StringW MotionStackName(const StringW& path, const GlobalSettings& settings)
{
    StringW name = RemoveExtension(GetFileName(path));
    // The legacy flag matters only when this one is set.
    if (settings.addMotionNameExtFlag)
        name.Append(settings.addMotionNameExtAsLegacyFlag ? u".vmd" : u"_vmd");
    return name;
}

bool StackNames::Taken(const StringW& name) const
{
    for (const StringW& taken : taken_)
        if (taken == name)
            return true;
    return false;
}

StringW StackNames::Take(const StringW& name)
{
    // A suffixed name may itself be taken (a motion named "m_vmd_2").
    StringW unique =
        Taken(name) ? SuffixedName(name, [this](const StringW& candidate) { return Taken(candidate); }) : name;
    // The name stored is the one handed out, not the one asked for, so a third "m_vmd" finds
    // "m_vmd_2" taken and moves on.
    taken_.push_back(unique);
    return unique;
}

} // namespace VELMORA
