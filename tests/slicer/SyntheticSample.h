#pragma once

#include "slicer/SampleData.h"

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

// Samples built in place for the players' tests, without the loader: known audio,
// known transients and strengths.
namespace vantor::test
{
// Transients default to {0, n}: the whole sample is one segment.
inline std::unique_ptr<SampleData> makeSample (juce::AudioBuffer<float> audio, double sampleRate,
                                               std::vector<int> transients = {}, std::vector<float> strengths = {})
{
    auto sample = std::make_unique<SampleData>();
    const int n = audio.getNumSamples();
    sample->audio = std::move (audio);
    sample->sampleRate = sampleRate;
    sample->transients = transients.empty() ? std::vector<int> { 0, n } : std::move (transients);
    sample->strengths = std::move (strengths);
    return sample;
}

// Both channels get the same signal, the right one scaled.
template <typename Signal>
juce::AudioBuffer<float> stereo (int numFrames, Signal signal, float rightScale = 1.0f)
{
    juce::AudioBuffer<float> audio (2, numFrames);

    for (int i = 0; i < numFrames; ++i)
    {
        audio.setSample (0, i, signal (i));
        audio.setSample (1, i, rightScale * signal (i));
    }

    return audio;
}

inline juce::AudioBuffer<float> sine (int numFrames, double sampleRate, double hz, float amplitude)
{
    return stereo (numFrames, [=] (int i) { return amplitude * (float) std::sin (2.0 * M_PI * hz * i / sampleRate); });
}
} // namespace vantor::test
