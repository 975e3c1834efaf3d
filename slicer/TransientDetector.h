#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

// Offline onset detection over a whole decoded sample: spectral-flux peak pick
// with an adaptive threshold, each onset refined on a 0.5 ms energy envelope and
// tested against stronger recent onsets. Stateless; safe on any thread.
class TransientDetector
{
public:
    // Frame-derived sizes at one sample rate.
    struct Sizes
    {
        int fftOrder = 0;
        int fftSize = 0;
        int hop = 0;
        int energyBlock = 0;
        int blocks25ms = 0;
        int blocks3ms = 0;
        int blocks6ms = 0;
        int blocks12ms = 0;
        int thresholdHalfWidth = 0;
        int frameRefractory = 0;
        int onsetRefractory = 0;
    };

    static Sizes sizesFor (double sampleRate);

    // Onset frame positions in ascending order, 0 first and the frame count last
    // (just {0} for an empty buffer).
    static std::vector<int> analyse (const juce::AudioBuffer<float>& audio, double sampleRate);

    // One strength 0..1 per entry of transients: the energy rise over the 12 ms
    // around each onset, normalised to the largest; the last entry is 0.
    static std::vector<float> strengths (const juce::AudioBuffer<float>& audio, double sampleRate,
                                         const std::vector<int>& transients);
};
