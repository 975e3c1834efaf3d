#include "slicer/TransientDetector.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

namespace
{
int atLeastOne (double value) { return std::max (1, (int) value); }
int analysedChannelsOf (const juce::AudioBuffer<float>& audio) { return std::min (audio.getNumChannels(), 2); }

// The least work worth handing to a worker.
constexpr int minFramesPerRange = 32;
constexpr int minBlocksPerRange = 1024;
constexpr int minTransientsPerRange = 16;

// Block ranges measured on the energy prefix: the RMS of any range costs two look-ups.
class EnergyEnvelope
{
public:
    EnergyEnvelope (std::vector<double> prefixToUse, int numFrames, int blockLength)
        : numFrames (numFrames),
          blockLength (blockLength),
          numBlocks ((int) prefixToUse.size() - 1),
          prefix (std::move (prefixToUse))
    {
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

// The windowed magnitude spectrum of one analysis frame, averaged over the
// analysed channels. Every frame is computed alone, so that any thread gives any
// frame the same values. One per thread: it holds the transform buffer; the
// transform itself is shared, as executing a plan is safe on several threads at once.
class FrameSpectrum
{
public:
    FrameSpectrum (const juce::AudioBuffer<float>& audio, const juce::dsp::FFT& fft,
                   const std::vector<float>& window, int hop)
        : audio (audio),
          fft (fft),
          window (window),
          hop (hop),
          size ((int) window.size()),
          analysedChannels (analysedChannelsOf (audio)),
          buffer (2 * (size_t) size),
          averaged ((size_t) size / 2 + 1)
    {
    }

    const std::vector<float>& compute (int frame)
    {
        const int n = audio.getNumSamples();
        const int bins = (int) averaged.size();
        const int start = frame * hop - size / 2;
        const int first = std::max (0, -start);
        const int last = std::min (size, n - start);
        const float channelScale = 1.0f / (float) analysedChannels;
        std::fill (averaged.begin(), averaged.end(), 0.0f);

        for (int ch = 0; ch < analysedChannels; ++ch)
        {
            // The transform reads the first `size` values only; the rest of the
            // buffer is room for its output.
            const auto* x = audio.getReadPointer (ch);
            std::fill (buffer.begin(), buffer.begin() + first, 0.0f);

            for (int i = first; i < last; ++i)
                buffer[(size_t) i] = x[start + i] * window[(size_t) i];

            std::fill (buffer.begin() + std::max (first, last), buffer.begin() + size, 0.0f);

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

        return averaged;
    }

private:
    const juce::AudioBuffer<float>& audio;
    const juce::dsp::FFT& fft;
    const std::vector<float>& window;
    const int hop, size, analysedChannels;
    std::vector<float> buffer, averaged;
};

// One energy block's sum of the squares of channel 0 and, when given, channel 1,
// each divided by the number of channels analysed. That number is 1 or 2, whose
// inverse is exact, so multiplying by the inverse rounds as dividing would.
double blockEnergy (const float* x0, const float* x1, double inverseChannels, int start, int end)
{
    double sum = 0.0;

    for (int s = start; s < end; ++s)
    {
        sum += (double) x0[s] * x0[s] * inverseChannels;

        if (x1 != nullptr)
            sum += (double) x1[s] * x1[s] * inverseChannels;
    }

    return sum;
}

std::vector<float> hannWindow (int size)
{
    std::vector<float> window ((size_t) size);

    for (int i = 0; i < size; ++i)
        window[(size_t) i] = 0.5f - 0.5f * std::cos (2.0f * juce::MathConstants<float>::pi * (float) i / (float) (size - 1));

    return window;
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

std::vector<float> TransientDetector::spectralFlux (const juce::AudioBuffer<float>& audio, const Sizes& sizes,
                                                    AnalysisWorkers& workers)
{
    const int n = audio.getNumSamples();
    const int numFrames = (n + sizes.hop - 1) / sizes.hop + 1;
    const int bins = sizes.fftSize / 2 + 1;
    std::vector<float> flux ((size_t) numFrames, 0.0f);

    if (analysedChannelsOf (audio) == 0)
        return flux;

    // Planned here, on the calling thread: FFTW's planner is not thread-safe.
    const juce::dsp::FFT fft (sizes.fftOrder);
    const auto window = hannWindow (sizes.fftSize);

    // A frame's flux needs the frame before it, so a range starts by computing
    // the spectrum of the frame before its first (0 before frame 0).
    workers.forEachRange (numFrames, minFramesPerRange, [&] (int first, int last, int)
    {
        FrameSpectrum spectrum (audio, fft, window, sizes.hop);
        std::vector<float> previous ((size_t) bins, 0.0f);
        std::vector<float> rise ((size_t) bins);

        if (first > 0)
        {
            const auto& averaged = spectrum.compute (first - 1);

            for (int k = 0; k < bins; ++k)
                previous[(size_t) k] = std::sqrt (averaged[(size_t) k]);
        }

        for (int f = first; f < last; ++f)
        {
            const auto& averaged = spectrum.compute (f);

            // Compressed by a square root, then rectified against the frame before.
            for (int k = 0; k < bins; ++k)
            {
                const float compressed = std::sqrt (averaged[(size_t) k]);
                rise[(size_t) k] = std::max (0.0f, compressed - previous[(size_t) k]);
                previous[(size_t) k] = compressed;
            }

            flux[(size_t) f] = sumOf (rise);
        }
    });

    return flux;
}

std::vector<double> TransientDetector::energyPrefix (const juce::AudioBuffer<float>& audio, int blockLength,
                                                     AnalysisWorkers& workers)
{
    const int n = audio.getNumSamples();
    const int numBlocks = (n + blockLength - 1) / blockLength;
    const int analysedChannels = analysedChannelsOf (audio);
    std::vector<double> prefix ((size_t) numBlocks + 1, 0.0);

    if (analysedChannels == 0)
        return prefix;

    const auto* x0 = audio.getReadPointer (0);
    const auto* x1 = analysedChannels > 1 ? audio.getReadPointer (1) : nullptr;
    const double inverseChannels = 1.0 / analysedChannels;

    // Each block's own sum first, blocks in any order; then the running sum, in
    // block order, which is the same sequence of additions as a single pass.
    workers.forEachRange (numBlocks, minBlocksPerRange, [&] (int firstBlock, int lastBlock, int)
    {
        for (int b = firstBlock; b < lastBlock; ++b)
            prefix[(size_t) b + 1] = blockEnergy (x0, x1, inverseChannels, b * blockLength, std::min ((b + 1) * blockLength, n));
    });

    for (int b = 0; b < numBlocks; ++b)
        prefix[(size_t) b + 1] += prefix[(size_t) b];

    return prefix;
}

std::vector<int> TransientDetector::analyse (const juce::AudioBuffer<float>& audio, double sampleRate,
                                             AnalysisWorkers& workers)
{
    const int n = audio.getNumSamples();

    if (n < 1)
        return { 0 };

    const auto sizes = sizesFor (sampleRate);
    const int lastFrame = (n + sizes.hop - 1) / sizes.hop;
    const int numFrames = lastFrame + 1;
    const auto flux = spectralFlux (audio, sizes, workers);
    const EnergyEnvelope energy (energyPrefix (audio, sizes.energyBlock, workers), n, sizes.energyBlock);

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
                                                 const std::vector<int>& transients, AnalysisWorkers& workers)
{
    const int n = audio.getNumSamples();
    const int w = std::max (8, (int) (sampleRate * 0.012));
    std::vector<float> result (transients.size(), 0.0f);
    const int measured = std::max (0, (int) transients.size() - 1);

    workers.forEachRange (measured, minTransientsPerRange, [&] (int first, int last, int)
    {
        for (int k = first; k < last; ++k)
        {
            const int m = transients[(size_t) k];
            const int a = m < 0 ? 0 : std::min (n, m);
            const int p = m - w < 0 ? 0 : std::min (n, m - w);
            const auto after = (float) windowRms (audio, a, std::max (a, std::min (n, m + w)));
            const auto before = (float) windowRms (audio, p, std::max (p, std::min (n, m)));
            result[(size_t) k] = std::max (after - before, 0.0f) + 0.15f * after;
        }
    });

    float largest = 0.0f;

    for (auto s : result)
        largest = std::max (largest, s);

    const float scale = std::max (0.000001f, largest);

    for (auto& s : result)
        s = juce::jlimit (0.0f, 1.0f, s / scale);

    return result;
}
