#pragma once

#include <cstddef>
#include <memory>
#include <new>

#include "foundation/OutOfMemory.h"

namespace VELMORA {

// Every block of the program's containers is 16-byte aligned. Allocation
// failure is reported as null, never thrown: the containers turn it into
// their own failure state, and the run learns of it through the
// out-of-memory note.
inline void* AlignedAlloc(std::size_t bytes)
{
    if (bytes == 0)
        bytes = 1;
    void* block = ::operator new(bytes, std::align_val_t{16}, std::nothrow);
    if (!block)
        NoteOutOfMemory();
    return block;
}

inline void AlignedFree(void* block)
{
    if (block)
        ::operator delete(block, std::align_val_t{16});
}

// The object `slot` holds, made (value-initialised) on the first call: for
// parts of a record that most records never need.
template <typename T>
T& GetOrMake(std::unique_ptr<T>& slot)
{
    if (!slot)
        slot = std::make_unique<T>();
    return *slot;
}

} // namespace VELMORA
