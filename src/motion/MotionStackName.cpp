#include "motion/MotionStackName.h"

#include <string>

#include "config/GlobalSettings.h"
#include "foundation/Path.h"

namespace VELMORA {

StringW MotionStackName(const StringW& path, const GlobalSettings& settings)
{
    StringW name = RemoveExtension(GetFileName(path));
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
    StringW unique = name;
    // A suffixed name may itself be taken (a motion named "m_vmd_2").
    for (u32 suffix = 2; Taken(unique); ++suffix) {
        unique = name;
        unique.Append(u"_");
        for (const char digit : std::to_string(suffix)) {
            const char16_t unit = static_cast<char16_t>(digit);
            unique.Append(&unit, 1);
        }
    }
    taken_.push_back(unique);
    return unique;
}

} // namespace VELMORA
