#include "benchmarks/RealtimeFactor.h"
#include "slicer/SampleLoader.h"
#include "slicer/SampleFiles.h"
#include "support/CpuCores.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include <sched.h>

// The whole import of one file as the loader thread runs it: decode, detection,
// strengths, slices, tempo and overview, from request to publication.
namespace
{
const vantor::test::TempDirectory& benchmarkFiles()
{
    static const vantor::test::TempDirectory dir;
    return dir;
}

juce::File drumFile (int seconds)
{
    const auto file = benchmarkFiles().file ("drums_" + juce::String (seconds) + "s.wav");

    if (! file.existsAsFile())
        vantor::test::writeAudioFile (file, vantor::test::makeDrumPattern (seconds * 44100, 44100.0), 44100.0, 24);

    return file;
}

// A loader whose thread, and with it the workers it starts, may use only the
// first `cores` of the cores this process may use (0: all of them). A thread
// takes the cores of the thread that starts it.
std::unique_ptr<SampleLoader> loaderOnCores (int cores)
{
    cpu_set_t all;

    if (cores == 0 || sched_getaffinity (0, sizeof (all), &all) != 0)
        return std::make_unique<SampleLoader>();

    const auto some = vantor::test::firstCores (all, cores);
    sched_setaffinity (0, sizeof (some), &some);
    auto loader = std::make_unique<SampleLoader>();
    sched_setaffinity (0, sizeof (all), &all);
    return loader;
}

void loadDrumFile (benchmark::State& state)
{
    const auto file = drumFile ((int) state.range (0));
    const auto loader = loaderOnCores ((int) state.range (1));
    int transients = 0;

    for (auto _ : state)
    {
        loader->request (file.getFullPathName());
        SampleData* sample = nullptr;

        while ((sample = loader->exchangeOnAudioThread (nullptr)) == nullptr)
            std::this_thread::sleep_for (std::chrono::microseconds (200));

        transients = (int) sample->transients.size() - 2;
        delete sample;
    }

    state.counters["transients"] = transients;
    // The load runs on the loader's thread, so the rate is taken over real time.
    reportRealtimeFactor (state, (double) state.range (0));
}
} // namespace

// On all cores, and on one, where the loader thread works alone.
BENCHMARK (loadDrumFile)->ArgNames ({ "seconds", "cores" })->Args ({ 32, 0 })->Args ({ 180, 0 })->Args ({ 180, 1 })
    ->Unit (benchmark::kMillisecond)->UseRealTime()->MinTime (2.0);
