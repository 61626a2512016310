/*
 * Replaces the aligned global operator new and delete so that requests of a chosen size or more
 * can be made to fail. The throwing and nothrow forms share one check against a limit that the
 * FailLargeAllocations constructor sets and its destructor lifts. The limit and the count of
 * refusals are global to the process and apply to all threads, so objects must not overlap in
 * time.
 */
#include "support/AllocationFailure.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace VELMORA {
namespace {

constexpr std::size_t kNoLimit = ~std::size_t{0};
// Constant-initialised, so allocations made while other globals are being constructed already see
// a valid limit.
std::atomic<std::size_t> gLimit{kNoLimit};
std::atomic<std::size_t> gRefused{0};

void* Allocate(std::size_t bytes, std::align_val_t alignment) noexcept
{
    if (bytes >= gLimit.load(std::memory_order_relaxed)) {
        gRefused.fetch_add(1, std::memory_order_relaxed);
        return nullptr;
    }
    // With alignment 16, 20 bytes become 32 and 0 bytes become 16, so an empty request still asks
    // for a real block.
    const std::size_t align = static_cast<std::size_t>(alignment);
    // aligned_alloc wants a multiple of the alignment.
    const std::size_t rounded = bytes == 0 ? align : (bytes + align - 1) / align * align;
    return std::aligned_alloc(align, rounded);
}

void* AllocateOrThrow(std::size_t bytes, std::align_val_t alignment)
{
    void* block = Allocate(bytes, alignment);
    if (!block)
        throw std::bad_alloc();
    return block;
}

} // namespace

FailLargeAllocations::FailLargeAllocations(std::size_t bytes)
{
    // Cleared before the limit is set, so a refusal under the new limit is not wiped from the
    // count.
    gRefused.store(0, std::memory_order_relaxed);
    gLimit.store(bytes, std::memory_order_relaxed);
}

FailLargeAllocations::~FailLargeAllocations()
{
    gLimit.store(kNoLimit, std::memory_order_relaxed);
}

std::size_t FailLargeAllocations::Refused() const
{
    return gRefused.load(std::memory_order_relaxed);
}

} // namespace VELMORA

// Every aligned form, so that each block is freed by the family that made it.
void* operator new(std::size_t bytes, std::align_val_t alignment)
{
    return VELMORA::AllocateOrThrow(bytes, alignment);
}
void* operator new[](std::size_t bytes, std::align_val_t alignment)
{
    return VELMORA::AllocateOrThrow(bytes, alignment);
}
void* operator new(std::size_t bytes, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return VELMORA::Allocate(bytes, alignment);
}
void* operator new[](std::size_t bytes, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return VELMORA::Allocate(bytes, alignment);
}
// Blocks come from aligned_alloc, which pairs with free; the size and alignment passed here are
// not needed.
void operator delete(void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept { std::free(block); }
