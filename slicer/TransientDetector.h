#pragma once

#include "slicer/AnalysisWorkers.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

// Offline onset detection over a whole decoded sample: spectral-flux peak pick
// with an adaptive threshold, each onset refined on a 0.5 ms energy envelope and
// tested against stronger recent onsets. Stateless; safe on any thread. Given
// workers, the frames of the spectral analysis, the energy blocks and the
// strengths are shared out among them, with results identical to those of the
// calling thread alone.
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
    static std::vector<int> analyse (const juce::AudioBuffer<float>& audio, double sampleRate,
                                     AnalysisWorkers& workers = AnalysisWorkers::none());

    // One strength 0..1 per entry of transients: the energy rise over the 12 ms
    // around each onset, normalised to the largest; the last entry is 0.
    static std::vector<float> strengths (const juce::AudioBuffer<float>& audio, double sampleRate,
                                         const std::vector<int>& transients,
                                         AnalysisWorkers& workers = AnalysisWorkers::none());

    // The onset detection function that analyse() picks its peaks from: the
    // half-wave rectified rise of the compressed spectrum, one value per frame.
    static std::vector<float> spectralFlux (const juce::AudioBuffer<float>& audio, const Sizes& sizes,
                                            AnalysisWorkers& workers = AnalysisWorkers::none());

    // The energy envelope that analyse() refines onsets on: the running sum of
    // the analysed channels' mean square over energy blocks, one entry more than
    // there are blocks, the first 0.
    static std::vector<double> energyPrefix (const juce::AudioBuffer<float>& audio, int blockLength,
                                             AnalysisWorkers& workers = AnalysisWorkers::none());
};
