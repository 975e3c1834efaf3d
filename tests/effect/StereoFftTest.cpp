/*
 * Checks the two-channel FFT wrapper: that each channel's input gives its own spectrum, and that
 * instances on separate threads never run FFTW's planner at the same time. PlannerWatch installs
 * counting hooks for one test and removes them when it leaves scope.
 */
#include "effect/StereoFft.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

// FFTW calls these around every plan it makes and destroys. Exported by
// libfftw3f but missing from its header.
extern "C" void fftwf_set_planner_hooks (void (*before)(), void (*after)());

namespace
{
// Planner entries currently open, the highest such count seen, and the total number of entries;
// shared by every thread through the hooks.
std::atomic<int> planning { 0 };
std::atomic<int> mostAtOnce { 0 };
std::atomic<int> plannerCalls { 0 };

void enterPlanner()
{
    const int now = ++planning;
    ++plannerCalls;
    int most = mostAtOnce.load();
    // Raises mostAtOnce to now unless another thread has stored more; a failed exchange reloads
    // most, so the loop ends once most is at least now.
    while (now > most && ! mostAtOnce.compare_exchange_weak (most, now)) {}
}

void leavePlanner() { --planning; }

struct PlannerWatch
{
    PlannerWatch()
    {
        // Counters are zeroed before the hooks go in, so each test starts from nothing.
        planning = 0;
        mostAtOnce = 0;
        plannerCalls = 0;
        fftwf_set_planner_hooks (enterPlanner, leavePlanner);
    }

    ~PlannerWatch() { fftwf_set_planner_hooks (nullptr, nullptr); }
};
} // namespace

TEST (StereoFft, TransformsEachChannelOnItsOwn)
{
    for (const int order : { 8, 10, 13 })
    {
        SCOPED_TRACE (order);
        auto fft = std::make_unique<StereoFft>();
        fft->prepare (order);
        const int n = fft->getSize();
        ASSERT_EQ (n, 1 << order);

        // A cosine on bin 5 on the left, a unit impulse on the right.
        float* left = fft->getInput (0);
        float* right = fft->getInput (1);
        for (int i = 0; i < n; ++i)
        {
            left[i] = (float) std::cos (2.0 * juce::MathConstants<double>::pi * 5.0 * i / n);
            right[i] = i == 0 ? 1.0f : 0.0f;
        }
        fft->perform();

        const auto* l = fft->getSpectrum (0);
        const auto* r = fft->getSpectrum (1);
        for (int k = 0; k <= n / 2; ++k)
        {
            // Unscaled forward transform: a unit cosine on bin 5 puts n/2 into bin 5 and nothing
            // elsewhere, and the unit impulse gives 1 + 0i in every bin.
            ASSERT_NEAR (std::abs (l[k]), k == 5 ? n / 2.0 : 0.0, 1.0e-4 * n) << k;
            ASSERT_NEAR (r[k].real(), 1.0, 1.0e-6) << k;
            ASSERT_NEAR (r[k].imag(), 0.0, 1.0e-6) << k;
        }
    }
}

TEST (StereoFft, InstancesOnSeveralThreadsPlanOneAtATime)
{
    PlannerWatch watch;
    std::atomic<int> ready { 0 };
    std::vector<std::thread> threads;
    const int count = 8;

    for (int t = 0; t < count; ++t)
    {
        threads.emplace_back ([&ready, t]
        {
            // Spin until all eight threads run, so their planning overlaps as much as possible.
            ++ready;
            while (ready.load() < count)
                std::this_thread::yield();

            // Each new size plans again, and drops the plan before.
            for (int round = 0; round < 20; ++round)
            {
                StereoFft fft;
                // (t + round) % 6 and (t + round + 3) % 6 always differ by 3, so the second
                // prepare always asks for another size between orders 8 and 13.
                fft.prepare (8 + (t + round) % 6);
                fft.prepare (8 + (t + round + 3) % 6);
            }
        });
    }

    for (auto& thread : threads)
        thread.join();

    // 8 threads × 20 rounds × 2 prepares gives at least 320 plans; at most one may be in the
    // planner at a time.
    EXPECT_GE (plannerCalls.load(), count * 20 * 2);
    EXPECT_EQ (mostAtOnce.load(), 1);
}
