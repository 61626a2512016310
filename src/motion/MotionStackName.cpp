#include "motion/MotionStackName.h"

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

} // namespace VELMORA
