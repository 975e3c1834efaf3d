/*
 * Checks AnalysisWorkers only through what its forEachRange callback receives and what
 * threadsForThisMachine and none report. rangesOf gathers every (begin, end, slot) triple under a
 * mutex and sorts them by begin, so cover and order can be checked whatever thread ran each range.
 * The tests expect ranges that tile 0 to count exactly once, each at least minLength long except
 * the last, and slots within threads(). They also expect an exception to come back only after the
 * other ranges end, and the thread count to follow the process's CPU affinity, which withCores
 * narrows for one check and then restores.
 */
#include "slicer/AnalysisWorkers.h"
#include "support/CpuCores.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <stdexcept>
#include <string>

#include <sched.h>

namespace
{
// One callback call: the half-open items from begin to end and the slot that ran them.
struct Range
{
    int begin, end, slot;
};

std::vector<Range> rangesOf (AnalysisWorkers& workers, int count, int minLength)
{
    std::mutex mutex;
    std::vector<Range> ranges;

    // The callback may run on several threads at once, so each push is taken under the mutex.
    workers.forEachRange (count, minLength, [&] (int begin, int end, int slot)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        ranges.push_back ({ begin, end, slot });
    });

    // Ranges arrive in the order threads finish them; sorting by begin lets the first test walk
    // them as one chain.
    std::sort (ranges.begin(), ranges.end(), [] (const Range& a, const Range& b) { return a.begin < b.begin; });
    return ranges;
}

// Runs the check with the calling thread allowed on the first `cores` of the
// cores it may use now, then gives it all of them back.
template <typename Check>
void withCores (int cores, Check check)
{
    cpu_set_t all;
    // The current mask is saved first so the last step can hand every core back; an ASSERT failure
    // returns from this void function at once.
    ASSERT_EQ (sched_getaffinity (0, sizeof (all), &all), 0);
    const auto some = vantor::test::firstCores (all, cores);
    ASSERT_EQ (sched_setaffinity (0, sizeof (some), &some), 0);
    check();
    ASSERT_EQ (sched_setaffinity (0, sizeof (all), &all), 0);
}
} // namespace

// The cases cover no items, fewer items than minLength (5 at 32), and 4097 at 4096, which leaves a
// remainder of one item.
TEST (AnalysisWorkers, EveryItemRunsOnceInContiguousRangesOfTheLeastLength)
{
    const struct
    {
        int count, minLength;
    } cases[] = { { 0, 1 }, { 1, 1 }, { 5, 32 }, { 100, 1 }, { 1000, 7 }, { 100000, 4096 }, { 4097, 4096 } };

    for (int threads : { 1, 2, 8 })
    {
        AnalysisWorkers workers (threads);
        ASSERT_EQ (workers.threads(), threads);

        for (const auto& c : cases)
        {
            const auto label = std::to_string (threads) + " threads, " + std::to_string (c.count) + " items";
            const auto ranges = rangesOf (workers, c.count, c.minLength);
            int covered = 0;

            for (size_t i = 0; i < ranges.size(); ++i)
            {
                // A range must begin where the last ended, with covered starting at 0, so any gap
                // or overlap fails here.
                EXPECT_EQ (ranges[i].begin, covered) << label;
                EXPECT_GT (ranges[i].end, ranges[i].begin) << label;
                EXPECT_TRUE (ranges[i].slot >= 0 && ranges[i].slot < threads) << label;

                // Only the last range may be shorter than minLength; for 4097 at 4096 the test
                // takes either 4096 plus 1 or a single range of 4097.
                if (i + 1 < ranges.size())
                    EXPECT_GE (ranges[i].end - ranges[i].begin, c.minLength) << label;

                covered = ranges[i].end;
            }

            // With count 0 no range is reported, covered stays 0 and still matches.
            EXPECT_EQ (covered, c.count) << label;

            // Without workers the work is one plain loop on the calling thread.
            if (threads == 1 && c.count > 0)
            {
                ASSERT_EQ (ranges.size(), 1u) << label;
                EXPECT_EQ (ranges[0].slot, 0) << label;
            }
        }
    }
}

TEST (AnalysisWorkers, RangesRunOnTheWorkersTooButNeverTwoAtOnceInOneSlot)
{
    constexpr int threads = 4;
    AnalysisWorkers workers (threads);
    std::mutex mutex;
    std::condition_variable changed;
    std::set<int> slotsSeen;
    // running[slot] counts the callbacks inside each slot at this moment.
    std::atomic<int> running[threads] {};
    std::atomic<bool> overlapped { false };

    // Each range holds on until a second thread has taken one, which only a
    // worker can do while the calling thread is held in its own.
    workers.forEachRange (64, 1, [&] (int, int, int slot)
    {
        // A nonzero count before the increment means another range already holds this slot.
        if (running[slot]++ != 0)
            overlapped = true;

        std::unique_lock<std::mutex> lock (mutex);
        slotsSeen.insert (slot);
        changed.notify_all();
        // The wait ends once two slots have been seen; if only the calling thread ran ranges it
        // would sit out the 60 s and the check below fails.
        changed.wait_for (lock, std::chrono::seconds (60), [&] { return slotsSeen.size() >= 2; });
        --running[slot];
    });

    EXPECT_GE (slotsSeen.size(), 2u);
    EXPECT_FALSE (overlapped.load());
}

TEST (AnalysisWorkers, AnExceptionComesBackOnceEveryOtherRangeHasEnded)
{
    for (int threads : { 1, 4 })
    {
        AnalysisWorkers workers (threads);
        std::atomic<int> itemsDone { 0 };
        std::atomic<int> itemsFailed { 0 };

        EXPECT_THROW (workers.forEachRange (64, 1, [&] (int begin, int end, int)
        {
            // Item 5 lies in exactly one range, so exactly one callback records its length and
            // throws.
            if (begin <= 5 && 5 < end)
            {
                itemsFailed = end - begin;
                throw std::runtime_error ("range failed");
            }

            itemsDone += end - begin;
        }), std::runtime_error) << threads;

        // Every other range had run to its end before the call returned.
        EXPECT_EQ (itemsDone.load() + itemsFailed.load(), 64) << threads;

        // And the workers take the next job as usual.
        std::atomic<int> items { 0 };
        // A second job on the same object shows the pool still works after an exception.
        workers.forEachRange (1000, 1, [&] (int begin, int end, int) { items += end - begin; });
        EXPECT_EQ (items.load(), 1000) << threads;
    }
}

TEST (AnalysisWorkers, ThreadsFollowTheCoresThisProcessMayUse)
{
    const int now = AnalysisWorkers::threadsForThisMachine();
    EXPECT_GE (now, 1);
    EXPECT_LE (now, 8);

    // With one allowed core the count must be 1; the two-core check runs only where at least two
    // cores are usable now.
    withCores (1, [] { EXPECT_EQ (AnalysisWorkers::threadsForThisMachine(), 1); });

    if (now >= 2)
        withCores (2, [] { EXPECT_EQ (AnalysisWorkers::threadsForThisMachine(), 2); });
}

TEST (AnalysisWorkers, NoneRunsEverythingOnTheCallingThread)
{
    auto& none = AnalysisWorkers::none();
    EXPECT_EQ (none.threads(), 1);

    const auto caller = std::this_thread::get_id();
    bool elsewhere = false;
    // With 100000 items and minLength 1, elsewhere turns true if any range at all ran on another
    // thread.
    none.forEachRange (100000, 1, [&] (int, int, int) { elsewhere = elsewhere || std::this_thread::get_id() != caller; });
    EXPECT_FALSE (elsewhere);
}
