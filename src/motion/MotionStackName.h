#pragma once

#include "foundation/String.h"

namespace VELMORA {

struct GlobalSettings;

// The animation stack's name for a motion file: the file name without its
// extension, with "_vmd" (or ".vmd" with addMotionNameExtAsLegacyFlag)
// appended when addMotionNameExtFlag is set.
StringW MotionStackName(const StringW& path, const GlobalSettings& settings);

} // namespace VELMORA
