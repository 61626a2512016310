#pragma once

namespace VELMORA {

// Routes every allocation of the physics library through our own functions.
// The library does not check what it is given: it would write through a
// null block. A block it cannot have stops the run cleanly instead
// (StopOutOfMemory). Must run before the library allocates anything: a
// block made by its default allocator cannot be freed by ours.
void InstallPhysicsAllocator();

} // namespace VELMORA
