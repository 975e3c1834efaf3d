#pragma once

#include "effect/StereoFft.h"

#include <juce_core/juce_core.h>

#include <array>
#include <utility>
#include <vector>

// The spectral flux of a stereo stream, frame after frame: the summed rise,
// since the previous frame, of the square roots of the two channels' mean
// magnitude spectrum under a symmetric Hann window. prepare() sizes and plans;
// next() allocates nothing and takes no lock.
class SpectralFlux
{
public:
    static constexpr int maxFftSize = 8192;

    // Frames of 2^order samples, 8..13. Never on the audio thread.
    void prepare (int order);

    // The next frame is compared with silence.
    void reset();

    // The flux of the frame whose first sample is at position first, read from
    // a ring that holds position p at index p mod its size; positions before 0
    // are silence. The ring must hold the whole frame.
    float next (const std::vector<std::pair<float, float>>& ring, juce::int64 first);

private:
    void windowFrame (const std::vector<std::pair<float, float>>& ring, juce::int64 first);
    float fluxAgainstPrevious();

    int fftSize = 0;
    std::array<float, maxFftSize> window {};
    std::array<float, maxFftSize / 2 + 1> previousMagnitude {};
    StereoFft fft;
};
