#pragma once

#include "support/AllocationCounter.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>
#include <utility>

namespace vantor::test
{
// A host's audio thread beside the test's message thread: runs the block over
// and over until stopped, counting what it allocates and locks, and after each
// block calls afterBlock, uncounted, with the number of blocks run so far (what
// the host or the block code does between blocks).
class CountingAudioThread
{
public:
    explicit CountingAudioThread (std::function<void()> block, std::function<void (std::int64_t)> afterBlock = {})
        : runBlock (std::move (block)), betweenBlocks (std::move (afterBlock)), thread ([this] { run(); })
    {
    }

    ~CountingAudioThread() { stop(); }

    std::int64_t blocks() const { return blocksRun.load(); }

    // Ends the thread after its current block; the counts are final from then on.
    void stop()
    {
        stopping = true;
        if (thread.joinable())
            thread.join();
    }

    std::int64_t allocations() const { return allocationsMade.load(); }
    std::int64_t locks() const { return locksTaken.load(); }

    CountingAudioThread (const CountingAudioThread&) = delete;
    CountingAudioThread& operator= (const CountingAudioThread&) = delete;

private:
    void run()
    {
        while (! stopping.load())
        {
            {
                ScopedAllocationCounter counter;
                runBlock();
                const auto counts = counter.counts();
                allocationsMade += counts.allocations;
                locksTaken += counts.locks;
            }
            const auto blocksSoFar = ++blocksRun;
            if (betweenBlocks)
                betweenBlocks (blocksSoFar);
        }
    }

    std::function<void()> runBlock;
    std::function<void (std::int64_t)> betweenBlocks;
    std::atomic<bool> stopping { false };
    std::atomic<std::int64_t> blocksRun { 0 }, allocationsMade { 0 }, locksTaken { 0 };
    std::thread thread;
};
} // namespace vantor::test
