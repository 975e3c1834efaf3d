#include "effect/SpectralFlux.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace
{
// |z| without std::abs, which goes through the slow overflow-safe hypot.
float length (std::complex<float> z)
{
    return std::sqrt (z.real() * z.real() + z.imag() * z.imag());
}
} // namespace

void SpectralFlux::prepare (int order)
{
    fftSize = 1 << order;

    for (int i = 0; i < fftSize; ++i)
        window[(size_t) i] = (float) (0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / (fftSize - 1)));

    fft.prepare (order);
    reset();
}

void SpectralFlux::reset()
{
    previousMagnitude.fill (0.0f);
}

float SpectralFlux::next (const std::vector<std::pair<float, float>>& ring, juce::int64 first)
{
    windowFrame (ring, first);
    fft.perform();
    return fluxAgainstPrevious();
}

void SpectralFlux::windowFrame (const std::vector<std::pair<float, float>>& ring, juce::int64 first)
{
    float* __restrict left = fft.getInput (0);
    float* __restrict right = fft.getInput (1);
    const float* __restrict w = window.data();
    const auto ringSize = (int) ring.size();

    int i = 0;
    for (; i < fftSize && first + i < 0; ++i)
        left[i] = right[i] = 0.0f;

    // The frame's samples are consecutive in the ring: copy them in at most two
    // runs, split where the ring wraps.
    auto index = (int) ((first + i) % ringSize);
    while (i < fftSize)
    {
        const int run = std::min (fftSize - i, ringSize - index);
        const auto* __restrict frames = ring.data() + index;

        for (int j = 0; j < run; ++j)
        {
            left[i + j] = frames[j].first * w[i + j];
            right[i + j] = frames[j].second * w[i + j];
        }

        i += run;
        index = 0;
    }
}

float SpectralFlux::fluxAgainstPrevious()
{
    const int bins = fftSize / 2 + 1;
    const auto* __restrict left = fft.getSpectrum (0);
    const auto* __restrict right = fft.getSpectrum (1);
    float* __restrict previous = previousMagnitude.data();

    // One loop, so that the square roots of later bins overlap the additions,
    // which must follow the bins in order.
    float sum = 0.0f;
    for (int k = 0; k < bins; ++k)
    {
        const float root = std::sqrt (0.5f * (length (left[k]) + length (right[k])));
        sum += std::max (root - previous[k], 0.0f);
        previous[k] = root;
    }

    return sum;
}
