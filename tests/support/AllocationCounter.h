#pragma once

#include <cstdint>

// Counts heap allocations and mutex locks made by the calling thread while a
// ScopedAllocationCounter is alive, to show that audio-thread code does neither.
// Operator new, malloc, calloc, realloc and pthread_mutex_lock are counted.
namespace vantor::test
{
struct AllocationCounts
{
    std::int64_t allocations = 0;
    std::int64_t locks = 0;
};

class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter();
    ~ScopedAllocationCounter();

    AllocationCounts counts() const;

    ScopedAllocationCounter (const ScopedAllocationCounter&) = delete;
    ScopedAllocationCounter& operator= (const ScopedAllocationCounter&) = delete;
};

// True when malloc and pthread_mutex_lock are counted too (not under a sanitizer,
// which intercepts them itself).
bool countsCLevelCalls();
} // namespace vantor::test
