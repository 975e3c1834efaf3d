#include "slicer/TransientDetector.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

namespace
{
int atLeastOne (double value) { return std::max (1, (int) value); }

// Running sum of the analysed channels' mean square over 0.5 ms blocks, so that
// the RMS of any block range costs two look-ups.
class EnergyEnvelope
{
public:
    EnergyEnvelope (const juce::AudioBuffer<float>& audio, int analysedChannels, int blockLength)
        : numFrames (audio.getNumSamples()),
          blockLength (blockLength),
          numBlocks ((numFrames + blockLength - 1) / blockLength),
          prefix ((size_t) numBlocks + 1, 0.0)
    {
        if (analysedChannels == 0)
            return;

        const auto* x0 = audio.getReadPointer (0);
        const auto* x1 = analysedChannels > 1 ? audio.getReadPointer (1) : nullptr;
        const double c = analysedChannels;

        for (int b = 0; b < numBlocks; ++b)
        {
            const int end = std::min ((b + 1) * blockLength, numFrames);
            double sum = 0.0;

            for (int s = b * blockLength; s < end; ++s)
            {
                sum += (double) x0[s] * x0[s] / c;

                if (x1 != nullptr)
                    sum += (double) x1[s] * x1[s] / c;
            }

            prefix[(size_t) b + 1] = prefix[(size_t) b] + sum;
        }
    }

    int blocks() const noexcept { return numBlocks; }
    int clampBlock (int b) const noexcept { return b < 0 ? 0 : std::min (numBlocks, b); }

    // RMS of blocks b0 (inclusive) to b1 (exclusive).
    double rms (int b0, int b1) const noexcept
    {
        const auto end = std::min ((juce::int64) b1 * blockLength, (juce::int64) numFrames);
        const auto start = std::min ((juce::int64) b0 * blockLength, (juce::int64) numFrames);
        const auto length = (double) std::max ((juce::int64) 1, end - start);
        return std::sqrt (std::max (0.0, prefix[(size_t) b1] - prefix[(size_t) b0]) / length);
    }

private:
    int numFrames, blockLength, numBlocks;
    std::vector<double> prefix;
};

// Eight running sums side by side, so that the additions do not wait on each other.
float sumOf (const std::vector<float>& values)
{
    float partial[8] = {};
    size_t i = 0;

    for (; i + 8 <= values.size(); i += 8)
        for (size_t j = 0; j < 8; ++j)
            partial[j] += values[i + j];

    float sum = 0.0f;

    for (; i < values.size(); ++i)
        sum += values[i];

    for (auto p : partial)
        sum += p;

    return sum;
}

// Half-wave rectified rise of the compressed magnitude spectrum, per frame.
std::vector<float> spectralFlux (const juce::AudioBuffer<float>& audio, int analysedChannels,
                                 const TransientDetector::Sizes& sizes, int numFrames)
{
    const int n = audio.getNumSamples();
    const int size = sizes.fftSize;
    const int bins = size / 2 + 1;
    std::vector<float> flux ((size_t) numFrames, 0.0f);

    if (analysedChannels == 0)
        return flux;

    juce::dsp::FFT fft (sizes.fftOrder);
    std::vector<float> window ((size_t) size);

    for (int i = 0; i < size; ++i)
        window[(size_t) i] = 0.5f - 0.5f * std::cos (2.0f * juce::MathConstants<float>::pi * (float) i / (float) (size - 1));

    std::vector<float> buffer (2 * (size_t) size);
    std::vector<float> averaged ((size_t) bins);
    std::vector<float> previous ((size_t) bins, 0.0f);
    std::vector<float> rise ((size_t) bins);
    const float channelScale = 1.0f / (float) analysedChannels;

    for (int f = 0; f < numFrames; ++f)
    {
        std::fill (averaged.begin(), averaged.end(), 0.0f);
        const int start = f * sizes.hop - size / 2;
        const int first = std::max (0, -start);
        const int last = std::min (size, n - start);

        for (int ch = 0; ch < analysedChannels; ++ch)
        {
            std::fill (buffer.begin(), buffer.end(), 0.0f);
            const auto* x = audio.getReadPointer (ch);

            for (int i = first; i < last; ++i)
                buffer[(size_t) i] = x[start + i] * window[(size_t) i];

            // Same magnitudes as the frequency-only transform, without its
            // negative-frequency half.
            fft.performRealOnlyForwardTransform (buffer.data(), true);

            for (int k = 0; k < bins; ++k)
            {
                const float re = buffer[2 * (size_t) k];
                const float im = buffer[2 * (size_t) k + 1];
                averaged[(size_t) k] += std::sqrt (re * re + im * im) * channelScale;
            }
        }

        for (int k = 0; k < bins; ++k)
        {
            const float compressed = std::sqrt (averaged[(size_t) k]);
            rise[(size_t) k] = std::max (0.0f, compressed - previous[(size_t) k]);
            previous[(size_t) k] = compressed;
        }

        flux[(size_t) f] = sumOf (rise);
    }

    return flux;
}

// Where the energy rises most within 25 ms of the frame position; the onset moves
// there only when that point is clearly an attack and more than 8 ms away.
int refine (const EnergyEnvelope& energy, const TransientDetector::Sizes& sizes, int position, double sampleRate)
{
    const int numBlocks = energy.blocks();
    const int b0 = position / sizes.energyBlock;
    int best = -1;
    double bestScore = 0.0;

    for (int b = std::max (0, b0 - sizes.blocks25ms); b <= std::min (b0 + sizes.blocks25ms, numBlocks - 1); ++b)
    {
        const double score = energy.rms (b, std::min (numBlocks, b + sizes.blocks3ms))
                           - energy.rms (energy.clampBlock (b - sizes.blocks6ms), b);

        if (score > bestScore)
        {
            bestScore = score;
            best = b;
        }
    }

    if (best < 0)
        return position;

    const double after = energy.rms (best, std::min (numBlocks, best + sizes.blocks12ms));
    const double before = energy.rms (energy.clampBlock (best - sizes.blocks12ms), std::min (numBlocks, best));

    if (after > 1.4 * before)
    {
        const int rise = std::max (0, (best - sizes.blocks3ms) * sizes.energyBlock);

        if (std::abs (rise - position) > 0.008 * sampleRate)
            return rise;
    }

    return position;
}

// A weak onset shortly after a much stronger one survives only on a clear energy rise.
bool isMasked (const EnergyEnvelope& energy, const TransientDetector::Sizes& sizes,
               const std::vector<int>& accepted, const std::vector<float>& acceptedFlux,
               int position, float flux, double sampleRate)
{
    float strongest = 0.0f;

    for (auto k = accepted.size(); k-- > 0;)
    {
        const int t = accepted[k];

        if (position - t > 0.15 * sampleRate)
            break;

        if (t < position)
            strongest = std::max (strongest, acceptedFlux[k]);
    }

    if (! (strongest > 0.0f && flux < 0.35f * strongest))
        return false;

    const int numBlocks = energy.blocks();
    const int v = position / sizes.energyBlock;
    const double after = energy.rms (energy.clampBlock (v), std::min (numBlocks, v + sizes.blocks12ms));
    const double before = energy.rms (energy.clampBlock (v - sizes.blocks12ms), std::min (numBlocks, v));
    return after < 1.25 * before;
}

double windowRms (const juce::AudioBuffer<float>& audio, int start, int end)
{
    const int numChannels = audio.getNumChannels();
    double sum = 0.0;

    for (int ch = 0; ch < numChannels; ++ch)
    {
        const auto* x = audio.getReadPointer (ch);

        for (int s = start; s < end; ++s)
            sum += (double) x[s] * x[s];
    }

    return std::sqrt (sum / std::max (1.0, (double) (end - start) * numChannels));
}
} // namespace

TransientDetector::Sizes TransientDetector::sizesFor (double sampleRate)
{
    Sizes s;
    s.fftOrder = juce::jlimit (8, 13, (int) std::round (std::log2 (sampleRate * 0.02322)));
    s.fftSize = 1 << s.fftOrder;
    s.hop = s.fftSize / 8;
    s.energyBlock = atLeastOne (sampleRate * 0.0005);
    s.blocks25ms = atLeastOne (sampleRate * 0.025 / s.energyBlock);
    s.blocks3ms = atLeastOne (sampleRate * 0.003 / s.energyBlock);
    s.blocks6ms = atLeastOne (sampleRate * 0.006 / s.energyBlock);
    s.blocks12ms = atLeastOne (sampleRate * 0.012 / s.energyBlock);
    s.thresholdHalfWidth = std::max (2, (int) (sampleRate * 0.1 / s.hop));
    s.frameRefractory = (int) (sampleRate * 0.035);
    s.onsetRefractory = (int) (sampleRate * 0.025);
    return s;
}

std::vector<int> TransientDetector::analyse (const juce::AudioBuffer<float>& audio, double sampleRate)
{
    const int n = audio.getNumSamples();

    if (n < 1)
        return { 0 };

    const auto sizes = sizesFor (sampleRate);
    const int lastFrame = (n + sizes.hop - 1) / sizes.hop;
    const int numFrames = lastFrame + 1;
    const int analysedChannels = std::min (audio.getNumChannels(), 2);

    const auto flux = spectralFlux (audio, analysedChannels, sizes, numFrames);
    const EnergyEnvelope energy (audio, analysedChannels, sizes.energyBlock);

    std::vector<int> accepted { 0 };
    std::vector<float> acceptedFlux { 0.0f };

    if (lastFrame >= 4)
    {
        int lastFramePosition = -(int) sampleRate;
        const int q = sizes.thresholdHalfWidth;

        for (int j = 2; j <= lastFrame - 2; ++j)
        {
            const float x = flux[(size_t) j];
            const int position = j * sizes.hop;

            if (x < 0.0001f)
                continue;

            const int from = std::max (0, j - q);
            const int to = std::min (numFrames, j + q + 1);
            double sum = 0.0;

            for (int k = from; k < to; ++k)
                sum += flux[(size_t) k];

            if (! (x > 2.0 * (sum / (to - from))))
                continue;

            if (! (position - lastFramePosition > sizes.frameRefractory))
                continue;

            if (flux[(size_t) j - 2] > x || flux[(size_t) j - 1] > x || flux[(size_t) j + 1] > x || flux[(size_t) j + 2] > x)
                continue;

            const int onset = refine (energy, sizes, position, sampleRate);

            if (isMasked (energy, sizes, accepted, acceptedFlux, onset, x, sampleRate))
                continue;

            if (onset < n && onset > accepted.back() + sizes.onsetRefractory)
            {
                accepted.push_back (onset);
                acceptedFlux.push_back (x);
                lastFramePosition = position;
            }
        }
    }

    if (accepted.back() != n)
        accepted.push_back (n);

    return accepted;
}

std::vector<float> TransientDetector::strengths (const juce::AudioBuffer<float>& audio, double sampleRate,
                                                 const std::vector<int>& transients)
{
    const int n = audio.getNumSamples();
    const int w = std::max (8, (int) (sampleRate * 0.012));
    std::vector<float> result (transients.size(), 0.0f);
    float largest = 0.0f;

    for (size_t k = 0; k + 1 < transients.size(); ++k)
    {
        const int m = transients[k];
        const int a = m < 0 ? 0 : std::min (n, m);
        const int p = m - w < 0 ? 0 : std::min (n, m - w);
        const auto after = (float) windowRms (audio, a, std::max (a, std::min (n, m + w)));
        const auto before = (float) windowRms (audio, p, std::max (p, std::min (n, m)));
        result[k] = std::max (after - before, 0.0f) + 0.15f * after;
        largest = std::max (largest, result[k]);
    }

    const float scale = std::max (0.000001f, largest);

    for (auto& s : result)
        s = juce::jlimit (0.0f, 1.0f, s / scale);

    return result;
}
