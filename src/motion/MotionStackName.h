#pragma once

#include <vector>

#include "foundation/String.h"

namespace VELMORA {

struct GlobalSettings;

// The animation stack's name for a motion file: the file name without its
// extension, with "_vmd" (or ".vmd" with addMotionNameExtAsLegacyFlag)
// appended when addMotionNameExtFlag is set.
StringW MotionStackName(const StringW& path, const GlobalSettings& settings);

// The stack names of one export. Two motions of one file name from two
// folders would give two clips of one name, which readers and engines tell
// apart by name only: a name already taken gets the first free numeric
// suffix ("m_vmd_2", "m_vmd_3", ...).
class StackNames {
public:
    // `name`, or it with a suffix when it is taken; taken from then on.
    StringW Take(const StringW& name);
    void Clear() { taken_.clear(); }

private:
    bool Taken(const StringW& name) const;

    std::vector<StringW> taken_;
};

} // namespace VELMORA
