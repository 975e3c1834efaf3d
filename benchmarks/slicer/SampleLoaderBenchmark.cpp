#include "benchmarks/RealtimeFactor.h"
#include "slicer/SampleLoader.h"
#include "slicer/SampleFiles.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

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

void loadDrumFile (benchmark::State& state)
{
    const auto file = drumFile ((int) state.range (0));
    SampleLoader loader;
    int transients = 0;

    for (auto _ : state)
    {
        loader.request (file.getFullPathName());
        SampleData* sample = nullptr;

        while ((sample = loader.exchangeOnAudioThread (nullptr)) == nullptr)
            std::this_thread::sleep_for (std::chrono::microseconds (200));

        transients = (int) sample->transients.size() - 2;
        delete sample;
    }

    state.counters["transients"] = transients;
    // The load runs on the loader's thread, so the rate is taken over real time.
    reportRealtimeFactor (state, (double) state.range (0));
}
} // namespace

BENCHMARK (loadDrumFile)->Arg (32)->Arg (180)->Unit (benchmark::kMillisecond)->UseRealTime()->MinTime (2.0);
