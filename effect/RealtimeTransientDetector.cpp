/*
 * Finds onsets in the undelayed input and queues each with a refined sample position, a strength
 * and its flux. Samples fill a ring and a table of running energy sums. analyseFrame stores one
 * spectral-flux value and judges the frame lookaheadFrames earlier, whose later neighbours are
 * already known. decide applies a refractory time, a threshold against the local mean flux, a
 * local-maximum test and masking, then moves the onset to the steepest energy rise.
 */
#include "effect/RealtimeTransientDetector.h"

#include <algorithm>
#include <cmath>

namespace
{
// Block length and block counts of the energy analysis around a candidate:
// 0.5 ms blocks, and spans of 12, 25, 3 and 6 ms counted in blocks.
struct EnergyBlocks
{
    // At 48 kHz a block is 24 samples, and around, search, ahead and behind are 24, 50, 6 and 12
    // blocks; each is at least 1.
    explicit EnergyBlocks (double sr)
        : length (std::max ((juce::int64) (sr * 0.0005), (juce::int64) 1)),
          around (count (sr, 0.012)),
          search (count (sr, 0.025)),
          ahead (count (sr, 0.003)),
          behind (count (sr, 0.006))
    {
    }

    juce::int64 count (double sr, double seconds) const
    {
        return std::max ((juce::int64) (sr * seconds / (double) length), (juce::int64) 1);
    }

    juce::int64 length, around, search, ahead, behind;
};

juce::int64 wrap (juce::int64 value, int size)
{
    return value % size;
}
} // namespace

void RealtimeTransientDetector::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    // The FFT length is a power of two near 23.22 ms, clamped to 256..8192; 48 kHz gives
    // round(log2 1114.6) = 10, so 1024 samples with a hop of 128.
    fftOrder = juce::jlimit (8, 13, (int) std::round (std::log2 (sampleRate * 0.02322)));
    fftSize = 1 << fftOrder;
    hop = fftSize / 8;
    // This is about 100 ms of frames, 37 at 48 kHz; at least 2, so the neighbour test has frame +
    // 2.
    lookaheadFrames = std::max ((int) (sampleRate * 0.1 / hop), 2);
    ringSize = 2 * fftSize + (int) std::ceil (sampleRate * 0.5);

    sampleRing.assign ((size_t) ringSize, { 0.0f, 0.0f });
    cumulativeEnergy.assign ((size_t) ringSize + 1, 0.0);

    spectralFlux.prepare (fftOrder);
    reset();
}

void RealtimeTransientDetector::reset()
{
    std::fill (sampleRing.begin(), sampleRing.end(), std::pair<float, float> { 0.0f, 0.0f });
    std::fill (cumulativeEnergy.begin(), cumulativeEnergy.end(), 0.0);
    energyAccumulator = 0.0;
    ringIndex = 0;
    energyIndex = 1;
    spectralFlux.reset();
    fluxRing.fill (0.0f);
    nextFrameCentre = 0;
    fluxCount = 0;
    eventsWritten = 0;
    eventsRead = 0;
    // Starting one second in the past lets the first onset pass the refractory and spacing tests.
    lastOnsetFrameCentre = -(juce::int64) sampleRate;
    lastOnsetPosition = -(juce::int64) sampleRate;
    strengthPeak = 0.000001f;
    strengthPeakTime = 0;
}

double RealtimeTransientDetector::rms (juce::int64 begin, juce::int64 end, juce::int64 newest) const
{
    // The range is limited to samples that exist, none before 0 and none after newest, and an
    // empty range gives 0; the energy over [lo, hi) is the difference of two running sums taken
    // modulo ringSize + 1.
    const auto lo = std::max (begin, (juce::int64) 0);
    const auto hi = std::min (end, newest + 1);

    if (hi <= lo)
        return 0.0;

    const double sum = cumulativeEnergy[(size_t) wrap (hi, ringSize + 1)]
                     - cumulativeEnergy[(size_t) wrap (lo, ringSize + 1)];
    return std::sqrt (std::max (sum, 0.0) / (double) (hi - lo));
}

float RealtimeTransientDetector::flux (juce::int64 frame) const
{
    // Frames before 0 or not yet computed count as zero flux.
    if (frame < 0 || frame >= fluxCount)
        return 0.0f;

    return fluxRing[(size_t) wrap (frame, fluxRingSize)];
}

void RealtimeTransientDetector::analyseFrame (juce::int64 position, float sensitivity)
{
    fluxRing[(size_t) wrap (fluxCount, fluxRingSize)] = spectralFlux.next (sampleRing, nextFrameCentre - fftSize / 2);
    const auto candidate = fluxCount - lookaheadFrames;
    ++fluxCount;

    if (candidate > 1)
        decide (candidate, position, sensitivity);
}

void RealtimeTransientDetector::decide (juce::int64 frame, juce::int64 now, float sensitivity)
{
    const auto centre = frame * hop;
    const float frameFlux = flux (frame);
    const double sr = sampleRate;
    const EnergyBlocks blocks (sr);
    const auto o = blocks.length;

    // 35 ms refractory after the frame centre of the last accepted onset.
    if (! ((double) (centre - lastOnsetFrameCentre) > 0.035 * sr))
        return;

    double fluxSum = 0.0;
    const auto first = std::max (frame - lookaheadFrames, (juce::int64) 0);
    for (auto i = first; i <= frame + lookaheadFrames; ++i)
        fluxSum += flux (i);
    const double mean = fluxSum / (double) (frame + lookaheadFrames - first + 1);
    // Sensitivity 50 needs twice the mean flux, 100 needs the mean itself and 0 needs four times
    // it.
    const double factor = 2.0 * std::pow (2.0, (50.0 - sensitivity) / 50.0);

    if (frameFlux < 0.0001f || ! (frameFlux > factor * mean))
        return;

    for (const auto neighbour : { frame - 2, frame - 1, frame + 1, frame + 2 })
        if (flux (neighbour) > frameFlux)
            return;

    // Move the onset to just before the steepest rise of energy near the frame,
    // unless that lies within 8 ms of the frame centre.
    auto onset = centre;
    const auto v = centre / o;
    juce::int64 steepest = -1;
    double bestScore = 0.0;

    // A block's score is its level over the next 3 ms minus its level over the previous 6 ms,
    // tried within ±25 ms of the frame.
    for (auto b = std::max (v - blocks.search, (juce::int64) 0); b <= v + blocks.search; ++b)
    {
        const double score = rms (b * o, (b + blocks.ahead) * o, now) - rms ((b - blocks.behind) * o, b * o, now);
        if (score > bestScore)
        {
            bestScore = score;
            steepest = b;
        }
    }

    // The onset is moved 3 ms ahead of the steepest block only if the 12 ms after it is more than
    // 1.4 times the 12 ms before it.
    if (steepest >= 0
        && rms (steepest * o, (steepest + blocks.around) * o, now) > 1.4 * rms ((steepest - blocks.around) * o, steepest * o, now))
    {
        const auto refined = std::max ((steepest - blocks.ahead) * o, (juce::int64) 0);
        if ((double) std::abs (refined - centre) > 0.008 * sr)
            onset = refined;
    }

    // The onset is never placed more than 12 ms before the frame centre.
    onset = std::max (onset, centre - (juce::int64) (0.012 * sr));

    // Onsets must be more than 25 ms apart.
    if (! ((double) onset > (double) lastOnsetPosition + 0.025 * sr))
        return;

    if (isMasked (onset, frameFlux, now))
        return;

    const auto b = onset / o;
    const double after = rms (b * o, (b + blocks.around) * o, now);
    const double before = rms ((b - blocks.around) * o, b * o, now);
    const float raw = (float) (std::max (after - before, 0.0) + 0.15 * after);

    // The peak decays with a 4 s time constant since its last update; a raw value equal to the
    // decayed peak gives strength 1.
    const double decay = std::exp (-(double) (onset - strengthPeakTime) / (4.0 * sr));
    strengthPeak = std::max ((float) (strengthPeak * decay), raw);
    strengthPeakTime = onset;

    // With the event ring full the onset is dropped; the peak is already updated and the
    // last-onset times stay put.
    if (eventsWritten - eventsRead > eventRingSize - 1)
        return;

    const float strength = juce::jlimit (0.0f, 1.0f, raw / std::max (strengthPeak, 0.000001f));
    eventRing[(size_t) wrap (eventsWritten, eventRingSize)] = { onset, strength, frameFlux };
    ++eventsWritten;
    lastOnsetFrameCentre = centre;
    lastOnsetPosition = onset;
}

// A weak onset shortly after a strong one is kept only when it clearly raises
// the level, so that the strong attack's own ringing does not retrigger.
bool RealtimeTransientDetector::isMasked (juce::int64 onset, float frameFlux, juce::int64 now) const
{
    float strongest = 0.0f;
    // At most 32 recent events are checked, stopping at the first more than 150 ms before the
    // onset.
    const auto oldest = std::max (eventsWritten - 32, (juce::int64) 0);

    for (auto e = eventsWritten - 1; e >= oldest; --e)
    {
        const auto& event = eventRing[(size_t) wrap (e, eventRingSize)];
        if ((double) (onset - event.position) > 0.15 * sampleRate)
            break;
        if (event.position < onset)
            strongest = std::max (strongest, event.flux);
    }

    // A weak onset is one with under 35 % of the strongest earlier flux; it must also raise the
    // next 12 ms to at least 1.25 times the 12 ms before.
    if (! (strongest > 0.0f && frameFlux < 0.35f * strongest))
        return false;

    const EnergyBlocks blocks (sampleRate);
    const auto o = blocks.length;
    const auto b = onset / o;
    return rms (b * o, (b + blocks.around) * o, now) < 1.25 * rms ((b - blocks.around) * o, b * o, now);
}
