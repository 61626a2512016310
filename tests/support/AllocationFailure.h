#pragma once

#include <cstddef>

namespace VELMORA {

// While one lives, every aligned allocation (the block of each Array) of at
// least `bytes` fails as it would on a machine out of memory: the nothrow
// forms give null, the others throw std::bad_alloc. Smaller ones go on as
// usual, so a test can make one large buffer fail and nothing else.
//
// It replaces the aligned forms of the global operator new and delete, so
// only the test executables built with AllocationFailure.cpp have it.
class FailLargeAllocations {
public:
    explicit FailLargeAllocations(std::size_t bytes);
    ~FailLargeAllocations();
    FailLargeAllocations(const FailLargeAllocations&) = delete;
    FailLargeAllocations& operator=(const FailLargeAllocations&) = delete;

    // The allocations refused since it was made.
    std::size_t Refused() const;
};

} // namespace VELMORA
