/*
 * Times the effect processor's processBlock on a looping one-second drum pattern for each sample
 * rate and block size, with `main` set before prepareToPlay, and reports seconds of audio per
 * second of CPU.
 */
#include "benchmarks/RealtimeFactor.h"
#include "effect/AudioEffectProcessor.h"
#include "slicer/SampleFiles.h"

#include <benchmark/benchmark.h>

namespace
{
void runBlocks (benchmark::State& state, float mainPercent)
{
    const double sampleRate = (double) state.range (0);
    const int blockSize = (int) state.range (1);

    VantorAudioProcessor processor;
    auto* main = processor.apvts.getParameter ("main");
    main->setValueNotifyingHost (main->convertTo0to1 (mainPercent));
    processor.prepareToPlay (sampleRate, blockSize);

    // One second of source: sampleRate frames at sampleRate.
    const auto source = vantor::test::makeDrumPattern ((int) sampleRate, sampleRate);
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    int offset = 0;

    for (auto _ : state)
    {
        // Wraps before a block would overrun: at 44100 Hz with 512-sample blocks, offsets run 0 to
        // 44032 and then restart, leaving the last 68 frames unplayed.
        if (offset + blockSize > source.getNumSamples())
            offset = 0;
        // Fresh input each iteration, so the processor never reprocesses its own output.
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, source, ch, offset, blockSize);
        processor.processBlock (block, midi);
        benchmark::DoNotOptimize (block.getReadPointer (0));
        offset += blockSize;
    }

    // One block's duration, e.g. 512 / 48000 ≈ 10.7 ms per iteration.
    reportRealtimeFactor (state, blockSize / sampleRate);
}

// The default settings: main at 100 % leaves the signal intact.
void processorBlocks (benchmark::State& state)
{
    runBlocks (state, 100.0f);
}

// Main at 50 %: the envelope follows its decay curve on every sample.
void processorBlocksShaping (benchmark::State& state)
{
    runBlocks (state, 50.0f);
}
} // namespace

BENCHMARK (processorBlocks)
    ->ArgNames ({ "rate", "block" })
    ->ArgsProduct ({ { 44100, 48000, 96000 }, { 64, 512 } });

BENCHMARK (processorBlocksShaping)
    ->ArgNames ({ "rate", "block" })
    ->ArgsProduct ({ { 44100, 48000, 96000 }, { 64, 512 } });
