#include "benchmarks/RealtimeFactor.h"
#include "benchmarks/slicer/DrumSamples.h"
#include "slicer/PluginProcessor.h"
#include "slicer/SlicerProcessorProbe.h"

#include <benchmark/benchmark.h>

// Whole processor blocks at 48 kHz stereo: MIDI slicer mode with its voices and
// the endless loop, and transport mode on each sound path.
using namespace vantor::test;

namespace
{
constexpr double rate = 48000.0;
constexpr int sliceFrames = 6400;

// Prepares the processor and lets it take the sample over.
void start (DrovaneProcessor& processor, ScriptedPlayHead& host, std::unique_ptr<SampleData> sample, int blockSize)
{
    processor.setPlayHead (&host);
    processor.prepareToPlay (rate, blockSize);
    SampleLoaderTestAccess::pending (processor.loader).store (sample.release());
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
}

// range(0): voices; range(2): block size. range(1): 0 one-shots only, a pass of
// notes every slice length, each voice playing its slice through. 1: the
// endless loop switched on in the block after each pass of notes, so that the
// newest voice loops beside the 31 fading out; a pass every three blocks of 64
// (inside the 5 ms release) or every two of 512. 2: the loop on throughout, a
// pass every 192 samples, each note a new loop voice releasing the others.
void slicerBlocks (benchmark::State& state)
{
    const int voices = (int) state.range (0);
    const int loop = (int) state.range (1);
    const int blockSize = (int) state.range (2);
    const int passLength = loop == 0 ? sliceFrames : (loop == 1 ? (blockSize < 192 ? 192 : 2 * blockSize) : 192);

    DrovaneProcessor processor;
    ScriptedPlayHead host;
    host.playing = true;
    setParameter (processor, "midiMode", 1.0f);
    setParameter (processor, "endless", loop == 2 ? 1.0f : 0.0f);
    start (processor, host, vantor::bench::makeDrumSlices (32, sliceFrames, rate), blockSize);
    auto* endless = processor.apvts.getParameter ("endless");

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    midi.ensureSize (4096);
    juce::int64 blockStart = 0;

    for (auto _ : state)
    {
        const auto firstPass = (blockStart + passLength - 1) / passLength * passLength;
        const bool passHere = firstPass < blockStart + blockSize;

        for (auto pass = firstPass; pass < blockStart + blockSize; pass += passLength)
            for (int v = 0; v < voices; ++v)
                midi.addEvent (juce::MidiMessage::noteOn (1, 36 + v, (juce::uint8) 100), (int) (pass - blockStart));

        if (loop == 1)
            endless->setValueNotifyingHost (passHere ? 0.0f : 1.0f);

        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        blockStart += blockSize;
    }

    processor.setPlayHead (nullptr);
    reportRealtimeFactor (state, blockSize / rate);
}

// range(0): 0 re-pitched, 1 pitch-preserving, 2 granular; range(1): block size.
// The host plays the 120 BPM loop at 100 BPM, under the envelope and the decay.
void transportBlocks (benchmark::State& state)
{
    const int path = (int) state.range (0);
    const int blockSize = (int) state.range (1);

    DrovaneProcessor processor;
    ScriptedPlayHead host;
    host.playing = true;
    host.bpm = 100.0;
    setParameter (processor, "pitchLock", path == 1 ? 1.0f : 0.0f);
    setParameter (processor, "playback", path == 2 ? 1.0f : 0.0f);
    setParameter (processor, "envelope", 60.0f);
    setParameter (processor, "main", 50.0f);
    start (processor, host, vantor::bench::makeDrumLoop(), blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        host.advance (blockSize, rate);
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    processor.setPlayHead (nullptr);
    reportRealtimeFactor (state, blockSize / rate);
}
} // namespace

BENCHMARK (slicerBlocks)
    ->ArgNames ({ "voices", "loop", "block" })
    ->ArgsProduct ({ { 1, 32 }, { 0 }, { 64, 512 } })
    ->ArgsProduct ({ { 32 }, { 1, 2 }, { 64, 512 } });

BENCHMARK (transportBlocks)
    ->ArgNames ({ "path", "block" })
    ->ArgsProduct ({ { 0, 1, 2 }, { 64, 512 } });
