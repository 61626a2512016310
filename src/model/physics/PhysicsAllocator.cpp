/*
 * Gives Bullet a plain and an aligned allocator that share one release function, which works
 * because POSIX lets free take blocks from posix_memalign as well as from malloc.
 */
#include "model/physics/PhysicsAllocator.h"

#include <cstdlib>

#include <LinearMath/btAlignedAllocator.h>

#include "foundation/OutOfMemory.h"

namespace VELMORA {
namespace {

void* AllocateAligned(std::size_t size, int alignment)
{
    // posix_memalign wants a power-of-two multiple of the pointer size.
    std::size_t align = sizeof(void*);
    // On a 64-bit target a request of 4 stays at 8, and one of 16 doubles once to 16.
    while (align < static_cast<std::size_t>(alignment))
        align *= 2;
    void* block = nullptr;
    if (posix_memalign(&block, align, size == 0 ? 1 : size) != 0 || !block)
        StopOutOfMemory();
    return block;
}

void* Allocate(std::size_t size)
{
    void* block = std::malloc(size == 0 ? 1 : size);
    if (!block)
        StopOutOfMemory();
    return block;
}

void Free(void* block)
{
    std::free(block);
}

} // namespace

void InstallPhysicsAllocator()
{
    btAlignedAllocSetCustom(Allocate, Free);
    btAlignedAllocSetCustomAligned(AllocateAligned, Free);
}

} // namespace VELMORA
