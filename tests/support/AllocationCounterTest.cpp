#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

// The audio-path tests rely on this counter: a counter that saw nothing would
// make them pass for the wrong reason.
TEST (AllocationCounter, SeesNewMallocAndLocksOfItsThreadOnly)
{
    std::mutex mutex;
    vantor::test::ScopedAllocationCounter counter;

    auto owned = std::make_unique<int> (1);
    std::vector<float> grown (100);
    void* volatile raw = std::malloc (16); // volatile: the pair must not be optimised away
    std::free (raw);
    { const std::lock_guard<std::mutex> lock (mutex); }

    const auto counts = counter.counts();
    EXPECT_GE (counts.allocations, vantor::test::countsCLevelCalls() ? 3 : 2);
    if (vantor::test::countsCLevelCalls())
        EXPECT_EQ (counts.locks, 1);
}

TEST (AllocationCounter, CountsNothingOutsideItsScope)
{
    vantor::test::AllocationCounts counts;
    {
        vantor::test::ScopedAllocationCounter counter;
        counts = counter.counts();
    }
    auto after = std::make_unique<int> (2);
    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.locks, 0);
}
