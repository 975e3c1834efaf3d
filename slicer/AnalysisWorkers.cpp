#include "slicer/AnalysisWorkers.h"

#include <algorithm>
#include <system_error>

#if defined(__linux__)
 #include <sched.h>
#endif

namespace
{
constexpr int maxThreads = 8;
// Several ranges per thread, so that a thread slowed by other work on the
// machine does not hold the others up.
constexpr int rangesPerThread = 4;
} // namespace

AnalysisWorkers::AnalysisWorkers (int numThreads)
{
    for (int slot = 1; slot < numThreads; ++slot)
    {
        try
        {
            workers.emplace_back ([this, slot] { work (slot); });
        }
        catch (const std::system_error&)
        {
            break; // fewer workers give the same results, only later
        }
    }
}

AnalysisWorkers::~AnalysisWorkers()
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        stopping = true;
    }

    wake.notify_all();

    for (auto& worker : workers)
        worker.join();
}

void AnalysisWorkers::forEachRange (int count, int minLength, const Range& range)
{
    if (count <= 0)
        return;

    if (workers.empty())
    {
        range (0, count, 0);
        return;
    }

    {
        const std::lock_guard<std::mutex> lock (mutex);
        const int wanted = threads() * rangesPerThread;
        job = &range;
        jobCount = count;
        rangeLength = std::max ({ 1, minLength, (count + wanted - 1) / wanted });
        numRanges = (count + rangeLength - 1) / rangeLength;
        nextRange = 0;
        ++generation;
    }

    wake.notify_all();
    takeRanges (0);

    std::exception_ptr thrown;

    {
        // Every range has been taken; wait for those still running on workers.
        std::unique_lock<std::mutex> lock (mutex);
        finished.wait (lock, [this] { return active == 0; });
        job = nullptr;
        std::swap (thrown, failure);
    }

    if (thrown != nullptr)
        std::rethrow_exception (thrown);
}

void AnalysisWorkers::takeRanges (int slot)
{
    for (int r; (r = nextRange.fetch_add (1)) < numRanges;)
    {
        const int begin = r * rangeLength;

        try
        {
            (*job) (begin, std::min (jobCount, begin + rangeLength), slot);
        }
        catch (...)
        {
            const std::lock_guard<std::mutex> lock (mutex);

            if (failure == nullptr)
                failure = std::current_exception();
        }
    }
}

void AnalysisWorkers::work (int slot)
{
    std::int64_t seen = 0;

    for (;;)
    {
        {
            // A worker that wakes after its job has ended finds no job and waits
            // for the next, so it never takes a range of a job it did not see begin.
            std::unique_lock<std::mutex> lock (mutex);
            wake.wait (lock, [&] { return stopping || (job != nullptr && generation != seen); });

            if (stopping)
                return;

            seen = generation;
            ++active;
        }

        takeRanges (slot);

        {
            const std::lock_guard<std::mutex> lock (mutex);
            --active;
        }

        finished.notify_one();
    }
}

int AnalysisWorkers::threadsForThisMachine()
{
    int cores = (int) std::thread::hardware_concurrency();

   #if defined(__linux__)
    // The cores this process may use, which a container or taskset can limit.
    cpu_set_t allowed;

    if (sched_getaffinity (0, sizeof (allowed), &allowed) == 0)
        cores = CPU_COUNT (&allowed);
   #endif

    return std::clamp (cores, 1, maxThreads);
}

AnalysisWorkers& AnalysisWorkers::none()
{
    static AnalysisWorkers callingThreadOnly (1);
    return callingThreadOnly;
}
