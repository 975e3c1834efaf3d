#include "benchmarks/RealtimeFactor.h"
#include "effect/AudioEffectProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
// A drum-like test signal: a decaying noise burst every 250 ms over low noise.
void fillDrumLike (juce::AudioBuffer<float>& buffer, double sampleRate)
{
    juce::Random random (11);
    const int period = (int) (sampleRate * 0.25);
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        const float envelope = std::exp (-(float) (i % period) / (float) (sampleRate * 0.03));
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            buffer.setSample (ch, i, (0.8f * envelope + 0.01f) * (random.nextFloat() * 2.0f - 1.0f));
    }
}

void processorBlocks (benchmark::State& state)
{
    const double sampleRate = (double) state.range (0);
    const int blockSize = (int) state.range (1);

    VantorAudioProcessor processor;
    processor.prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> source (2, (int) sampleRate);
    fillDrumLike (source, sampleRate);
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    int offset = 0;

    for (auto _ : state)
    {
        if (offset + blockSize > source.getNumSamples())
            offset = 0;
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, source, ch, offset, blockSize);
        processor.processBlock (block, midi);
        benchmark::DoNotOptimize (block.getReadPointer (0));
        offset += blockSize;
    }

    reportRealtimeFactor (state, blockSize / sampleRate);
}
} // namespace

BENCHMARK (processorBlocks)
    ->ArgNames ({ "rate", "block" })
    ->ArgsProduct ({ { 44100, 48000, 96000 }, { 64, 512 } });
