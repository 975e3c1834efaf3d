#include "benchmarks/RealtimeFactor.h"
#include "benchmarks/slicer/DrumSamples.h"
#include "slicer/GranularEngine.h"

#include <benchmark/benchmark.h>

// The transport player over a 10 s drum loop at 120 BPM, played by a 48 kHz host at
// 100 BPM, on each of its sound paths, with the envelope and the main decay at work.
namespace
{
constexpr double hostRate = 48000.0;
constexpr double hostBpm = 100.0;
constexpr int blockSize = 512;

const SampleData& drumLoop()
{
    static const auto sample = vantor::bench::makeDrumLoop();
    return *sample;
}

void renderPath (benchmark::State& state, bool pitchLock, bool granular)
{
    const auto& sample = drumLoop();
    GranularEngine::Controls controls;
    controls.length = 20.0f; // 10 s at 120 BPM
    controls.envelope = 60.0f;
    controls.main = 50.0f;
    controls.pitchLock = pitchLock ? 1.0f : 0.0f;
    controls.playback = granular ? 1.0f : 0.0f;

    GranularEngine engine;
    engine.prepare (hostRate);
    const double step = hostBpm / (60.0 * hostRate);
    double ppq = 0.0;

    for (auto _ : state)
    {
        engine.targets (controls);

        for (int i = 0; i < blockSize; ++i, ppq += step)
            benchmark::DoNotOptimize (engine.render (sample, ppq, 4.0, hostBpm));
    }

    state.counters["transients"] = (double) sample.transients.size() - 2;
    reportRealtimeFactor (state, blockSize / hostRate);
}

void granularEngineRepitched (benchmark::State& state) { renderPath (state, false, false); }
void granularEnginePitchPreserving (benchmark::State& state) { renderPath (state, true, false); }
void granularEngineGranular (benchmark::State& state) { renderPath (state, false, true); }
} // namespace

BENCHMARK (granularEngineRepitched);
BENCHMARK (granularEnginePitchPreserving);
BENCHMARK (granularEngineGranular);
