#pragma once

#include "foundation/Types.h"

namespace VELMORA {

// The number of processors the calling thread may run on: its CPU affinity
// mask, as taskset or a container's CPU set leave it. The system's
// processor count when the mask cannot be read, and 0 when neither is known.
u32 AvailableProcessorCount();

} // namespace VELMORA
