#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Threads that share the independent parts of one sample's import with the
// thread that owns them (the loader thread). Work is given as a count of items
// cut into contiguous ranges; every range runs exactly once, on the owner or on
// a worker, and the call returns once all have ended. Without workers the whole
// count is one range, run on the owner, so the single-threaded path is a plain loop.
class AnalysisWorkers
{
public:
    // Counts the owner: 1 starts no thread.
    explicit AnalysisWorkers (int numThreads);
    // Joins the workers; none is ever inside a range by then.
    ~AnalysisWorkers();

    int threads() const noexcept { return (int) workers.size() + 1; }

    // Runs range (begin, end, slot) over 0..count-1 in ranges of at least
    // minLength items; slot is 0 on the owner and 1..threads()-1 on the workers,
    // so that a range can use things of its own thread. An exception from a
    // range is rethrown here once every range has ended.
    using Range = std::function<void (int begin, int end, int slot)>;
    void forEachRange (int count, int minLength, const Range& range);

    // The cores this process may run on, at most 8.
    static int threadsForThisMachine();

    // No workers: every range runs on the calling thread. Shared, as it holds no state.
    static AnalysisWorkers& none();

private:
    void work (int slot);
    void takeRanges (int slot);

    std::vector<std::thread> workers;
    std::mutex mutex;
    std::condition_variable wake, finished;
    bool stopping = false;

    // The job under way, written under the mutex before the workers are woken.
    const Range* job = nullptr;
    std::int64_t generation = 0;
    int jobCount = 0, rangeLength = 0, numRanges = 0;
    std::atomic<int> nextRange { 0 };
    int active = 0;
    std::exception_ptr failure;

    AnalysisWorkers (const AnalysisWorkers&) = delete;
    AnalysisWorkers& operator= (const AnalysisWorkers&) = delete;
};
