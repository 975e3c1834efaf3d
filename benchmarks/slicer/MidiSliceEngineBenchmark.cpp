#include "benchmarks/RealtimeFactor.h"
#include "benchmarks/slicer/DrumSamples.h"
#include "slicer/MidiSliceEngine.h"

#include <benchmark/benchmark.h>

// MidiSliceEngine::render alone at 48 kHz, the engine's share of the slicer's
// blocks in MIDI slicer mode.
namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 64;
// Each slice lasts 100 blocks, so a voice started with the pass plays to its end.
constexpr int sliceFrames = 100 * blockSize;
constexpr int blocksPerPass = sliceFrames / blockSize;

// A slice for each voice.
const SampleData& drumSlices()
{
    static const auto data = vantor::bench::makeDrumSlices (MidiSliceEngine::numVoices, sliceFrames, rate);
    return *data;
}

// range(0): voices; range(1): 0 one-shots only, 1 the newest loops in its slice,
// 2 it loops in the whole sample; range(2): 0 default settings, 1 a shaped
// envelope (the decay curve, the gate with its focus, and in the whole sample
// the resolution grid all at work).
void renderVoices (benchmark::State& state)
{
    const int voices = (int) state.range (0);
    const int loop = (int) state.range (1);
    const bool shaped = state.range (2) != 0;
    const auto& data = drumSlices();

    MidiSliceEngine engine;
    engine.prepare (rate);
    if (shaped)
    {
        engine.globalSettings = { 60.0f, 50.0f, 4.0f, 80.0f, 40.0f, 10.0f };
        engine.gridResolution = 0.9f;
    }

    const auto setLoop = [&] (bool endless)
    {
        engine.loopTargets (endless, 80.0f, 20.0f, false, loop == 2, 5.0f, 0.0f, 32.0f);
    };
    int block = 0;
    float sum = 0.0f;

    for (auto _ : state)
    {
        // One-shots: a new pass when the last has played its slices through.
        // With the loop, the pass is renewed every three blocks, inside the
        // 5 ms release of the 31 voices that the loop leaves sounding beside it.
        const bool newPass = loop == 0 ? block % blocksPerPass == 0 : block % 3 == 0;
        if (newPass)
        {
            setLoop (false);
            for (int v = 0; v < voices; ++v)
                engine.noteOn (data, 36 + v, 0.8f);
            if (loop != 0)
                setLoop (true);
        }

        for (int i = 0; i < blockSize; ++i)
        {
            const auto frame = engine.render (data);
            sum += frame[0] + frame[1];
        }

        ++block;
        benchmark::DoNotOptimize (sum);
    }

    reportRealtimeFactor (state, blockSize / rate);
}
} // namespace

BENCHMARK (renderVoices)
    ->ArgNames ({ "voices", "loop", "shaped" })
    ->ArgsProduct ({ { 1, 32 }, { 0 }, { 0, 1 } })
    ->ArgsProduct ({ { 32 }, { 1, 2 }, { 0, 1 } });
