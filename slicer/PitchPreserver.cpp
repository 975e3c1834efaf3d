/*
 * Plays a sample through overlapping windowed grains so that pitch holds while the position
 * follows the host. render() runs once per output sample: it starts a grain whenever its hop
 * countdown runs out, then mixes every active grain, weighted by a periodic Hann table and divided
 * by the sum of the weights. alignedStart picks each new grain's start by correlating what the
 * most recent grain will still play against candidates near the asked position. read() does linear
 * interpolation that never blends across a segment's end, and it folds out-of-segment positions
 * only for a whole-sample loop. A host jump or a new segment stops all grains and crossfades from
 * the last output over fadeLength samples.
 */
#include "slicer/PitchPreserver.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

namespace
{
// Wraps x into [0, period) even for negative x, where fmod keeps the sign: x = -3 with period 10
// gives -3 from fmod, then 7.
double positiveModulo (double x, double period) noexcept
{
    const double r = std::fmod (x, period);
    return r < 0.0 ? r + period : r;
}

// The frame that a read at frame i blends in: the next one, unless that lies past
// the segment's end or the sample's. A read in a segment's last frame must not
// blend in the next segment's first: that is the coming hit, heard early.
inline int partnerFrame (int i, double segmentEnd, int n) noexcept
{
    // Example: with segmentEnd 100, frame 98 blends in 99, but frame 99 blends in itself because
    // 100 is not below the end; the min with n - 1 keeps the partner inside the sample.
    return i + 1 < segmentEnd ? std::min (i + 1, n - 1) : i;
}

// read's interpolation for a position already known to lie in the segment and in
// [0, n - 1.000001], without its checks.
inline PitchPreserver::Stereo interpolate (const float* l, const float* r, double position, double segmentEnd,
                                           int n) noexcept
{
    const int i = (int) position;
    const int next = partnerFrame (i, segmentEnd, n);
    const auto f = (float) (position - i);
    // Linear blend: at f = 0.25 the result is three quarters frame i and one quarter its partner.
    return { l[i] * (1.0f - f) + l[next] * f, r[i] * (1.0f - f) + r[next] * f };
}

// The alignment's points, read as PitchPreserver::read reads them. When the first
// and the last point lie inside the segment and the sample, so do all between them
// (positions move one way with j), and the checks of each read can be skipped.
template <typename PositionOf>
void readPoints (const SampleData& sample, PositionOf positionOf, double segmentStart, double segmentEnd, int mode,
                 float* left, float* right)
{
    constexpr int count = PitchPreserver::referencePoints;
    const double first = positionOf (0), last = positionOf (count - 1);
    const double low = std::min (first, last), high = std::max (first, last);
    const int n = sample.getNumFrames();

    // The bound n - 1.000001 keeps (int) position at most n - 2, so the partner read stays inside
    // the channel arrays.
    if (low >= segmentStart && high < segmentEnd && low >= 0.0 && high <= n - 1.000001)
    {
        const float* l = sample.audio.getReadPointer (0);
        const float* r = sample.audio.getReadPointer (1);

        for (int j = 0; j < count; ++j)
            std::tie (left[j], right[j]) = interpolate (l, r, positionOf (j), segmentEnd, n);

        return;
    }

    // Otherwise each point takes the checked path, which silences or folds positions outside the
    // segment.
    for (int j = 0; j < count; ++j)
        std::tie (left[j], right[j]) = PitchPreserver::read (sample, positionOf (j), segmentStart, segmentEnd, mode);
}
} // namespace

void PitchPreserver::prepare (double newHostSampleRate)
{
    hostSampleRate = newHostSampleRate;
    // Half of a 40 ms window, kept between 128 and half the table: 48 kHz gives half 1920 and a
    // 3840-sample window, and above 204.8 kHz half stops at 8192.
    half = std::clamp ((int) (0.04 * hostSampleRate), 128, windowCapacity / 2);
    windowLength = 2 * half;
    // The restart crossfade lasts 1 ms, 48 samples at 48 kHz, and never less than one sample.
    fadeLength = std::max ((int) (0.001 * hostSampleRate), 1);

    // Periodic Hann: overlapping grains at half their length sum to a constant.
    for (int i = 0; i < windowLength; ++i)
        window[(size_t) i] = (float) (0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * i / windowLength));

    reset();
}

void PitchPreserver::reset()
{
    stopGrains();
    // A countdown of 0 makes the next render start a grain at once; lastGrain -1 makes that grain
    // start exactly at the asked position; a negative lastSegmentStart keeps the first segment
    // from counting as a change.
    hopCountdown = 0;
    lastGrain = -1;
    lastSegmentStart = -1.0;
    fadeCounter = 0;
    lastOutput = {};
    fadeFrom = {};
}

void PitchPreserver::stopGrains() noexcept
{
    // Only slots below slotsInUse can be active, so the rest need no clearing.
    for (int slot = 0; slot < slotsInUse; ++slot)
        grains[(size_t) slot].active = false;

    slotsInUse = 0;
}

PitchPreserver::Stereo PitchPreserver::read (const SampleData& sample, double position, double segmentStart,
                                             double segmentEnd, int mode)
{
    const int n = sample.getNumFrames();

    if (n <= 0)
        return {};

    const double frames = n;

    if (! (position >= segmentStart && position < segmentEnd))
    {
        // Folding happens only when the segment covers the whole sample (starting within half a
        // frame of 0, ending within half a frame of n) and the mode is not Off; every other
        // out-of-segment read is silent.
        if (segmentStart > 0.5 || mode == 0 || segmentEnd < frames - 0.5)
            return {};

        if (mode == 1)
        {
            // Forward wraps: with n = 1000, 1250 reads 250 and -10 reads 990.
            position = positiveModulo (position, frames);
        }
        else
        {
            // Back-and-forth mirrors over a period of 2n: with n = 1000, 1250 stays 1250, which is
            // past n, so it reads 2000 - 1250 = 750.
            position = positiveModulo (position, 2.0 * frames);

            if (position >= frames)
                position = 2.0 * frames - position;
        }
    }

    // A one-frame sample would leave no room below n - 1.000001.
    position = std::clamp (position, 0.0, std::max (frames - 1.000001, 0.0));
    const int i = (int) position;
    const int next = partnerFrame (i, segmentEnd, n);
    const auto f = (float) (position - i);
    const float* left = sample.audio.getReadPointer (0);
    const float* right = sample.audio.getReadPointer (1);
    return { left[i] * (1.0f - f) + left[next] * f, right[i] * (1.0f - f) + right[next] * f };
}

PitchPreserver::Stereo PitchPreserver::render (const SampleData& sample, double position, double rate,
                                               double segmentStart, double segmentEnd, int mode, bool jump,
                                               float grainMs, float overlap)
{
    // A restart happens on a host jump, or when the segment start moved by more than half a frame
    // since the last call; before any segment is known nothing counts as moved.
    if (jump || (lastSegmentStart >= 0.0 && std::abs (lastSegmentStart - segmentStart) > 0.5))
    {
        fadeFrom = lastOutput;
        fadeCounter = fadeLength;
        stopGrains();
        lastSegmentStart = segmentStart;
        // With lastGrain at -1, alignedStart returns the position unchanged, so the fresh grain
        // starts where the host is; startGrain then sets the real countdown.
        hopCountdown = -1;
        lastGrain = -1;
        startGrain (sample, position, rate, segmentStart, segmentEnd, mode, grainMs, overlap);
    }
    else
    {
        lastSegmentStart = segmentStart;
        // A grain starts when the countdown had reached 0 before this decrement; startGrain then
        // overwrites it.
        const int countdown = hopCountdown;
        hopCountdown = countdown - 1;

        if (countdown <= 0)
            startGrain (sample, position, rate, segmentStart, segmentEnd, mode, grainMs, overlap);
    }

    auto output = mixGrains (sample, position, segmentStart, segmentEnd, mode);

    if (fadeCounter > 0)
    {
        // k runs from fadeLength down to 1, so at fadeLength 48 the weight a goes 0, 1/48, ...,
        // 47/48: the first sample is the old output alone, and afterwards the new output plays
        // unblended.
        const int k = fadeCounter--;
        const float a = 1.0f - (float) k / (float) fadeLength;
        output = { fadeFrom.first * (1.0f - a) + a * output.first, fadeFrom.second * (1.0f - a) + a * output.second };
    }

    // The starting point of any later restart crossfade.
    lastOutput = output;
    return output;
}

void PitchPreserver::startGrain (const SampleData& sample, double position, double rate, double segmentStart,
                                 double segmentEnd, int mode, float grainMs, float overlap)
{
    const double start = alignedStart (sample, position, rate, segmentStart, segmentEnd, mode);
    // grainMs is clamped to 10..200 ms and a grain lasts at least 32 samples: 50 ms at 48 kHz
    // gives 2400.
    const int length = std::max (32, (int) (hostSampleRate * std::clamp (grainMs, 10.0f, 200.0f) * 0.001));

    int slot = 0;

    // The first free slot below slotsInUse, or slotsInUse itself when all below are busy.
    while (slot < slotsInUse && grains[(size_t) slot].active)
        ++slot;

    // With all 64 slots busy no grain starts, but the countdown is still set, so the next attempt
    // waits a full hop.
    if (slot < maxGrains)
    {
        grains[(size_t) slot] = { start, rate, segmentStart, segmentEnd, 0, length, true };
        lastGrain = slot;
        slotsInUse = std::max (slotsInUse, slot + 1);
    }

    // One grain every length / overlap samples, overlap clamped to 1..8; the minus 1 matches
    // render firing on the sample where the countdown reaches 0. Length 2400 at overlap 2 sets
    // 1199, so the next grain starts 1200 samples later.
    hopCountdown = std::max ((int) ((float) length / std::clamp (overlap, 1.0f, 8.0f)), 1) - 1;
}

// Example: length 2400 with a 3840-entry window puts age 1200 at index 1920, the window's peak;
// since age stays below length, the test bounds age * windowLength within int.
int PitchPreserver::windowIndex (const Grain& grain) const noexcept
{
    // The window table stretched over the grain; in 64 bits only where 32 could overflow.
    if (grain.length <= std::numeric_limits<int>::max() / windowLength)
        return std::min (grain.age * windowLength / grain.length, windowLength - 1);

    return (int) std::min ((juce::int64) grain.age * windowLength / grain.length, (juce::int64) windowLength - 1);
}

PitchPreserver::Stereo PitchPreserver::mixGrains (const SampleData& sample, double position, double segmentStart,
                                                  double segmentEnd, int mode)
{
    float left = 0.0f, right = 0.0f, windowSum = 0.0f;
    const int n = sample.getNumFrames();
    const double lastPosition = n - 1.000001;
    // With no frames lastPosition is negative, so no grain passes the inside test and these null
    // pointers are never read.
    const float* channelLeft = n > 0 ? sample.audio.getReadPointer (0) : nullptr;
    const float* channelRight = n > 0 ? sample.audio.getReadPointer (1) : nullptr;

    for (int slot = 0; slot < slotsInUse; ++slot)
    {
        auto& grain = grains[(size_t) slot];

        if (! grain.active)
            continue;

        // A grain reads on from its own start at its own rate, whatever the host position has done
        // since.
        const double p = grain.start + grain.age * grain.rate;
        const bool inside = p >= grain.segmentStart && p < grain.segmentEnd && p >= 0.0 && p <= lastPosition;
        const auto [l, r] = inside ? interpolate (channelLeft, channelRight, p, grain.segmentEnd, n)
                                   : read (sample, p, grain.segmentStart, grain.segmentEnd, mode);
        const float w = window[(size_t) windowIndex (grain)];
        left += w * l;
        right += w * r;
        windowSum += w;

        // A grain ends after length samples and frees its slot.
        if (++grain.age >= grain.length)
            grain.active = false;
    }

    while (slotsInUse > 0 && ! grains[(size_t) slotsInUse - 1].active)
        --slotsInUse;

    // Dividing by the weight sum keeps the level steady however many grains overlap; a lone grain
    // at age 0 has weight 0, so the first sample after a restart falls back to a direct read at
    // the host position.
    if (windowSum > 1.0e-9f)
        return { left / windowSum, right / windowSum };

    return read (sample, position, segmentStart, segmentEnd, mode);
}

double PitchPreserver::alignedStart (const SampleData& sample, double position, double rate, double segmentStart,
                                     double segmentEnd, int mode)
{
    const double fileRate = sample.sampleRate;

    // The first 12 ms of a segment keep their attack, the last 4 ms have no room to search.
    if (lastGrain < 0 || position - segmentStart < 0.012 * fileRate || segmentEnd - position < 0.004 * fileRate)
        return position;

    // What the last grain would read over the rest of its life.
    const Grain& last = grains[(size_t) lastGrain];
    // The reference spans the last grain's remaining life, at least 16 samples: 960 samples left
    // give one point every 10 output samples.
    const double step = std::max (last.length - last.age, 16) / (double) referencePoints;
    // Read with the last grain's start, rate and segment, so it is what that grain will still
    // play.
    readPoints (sample, [&] (int i) { return last.start + (last.age + i * step) * last.rate; }, last.segmentStart,
                last.segmentEnd, mode, referenceLeft.data(), referenceRight.data());
    double energy = 0.0;

    for (int i = 0; i < referencePoints; ++i)
        energy += (double) referenceLeft[(size_t) i] * referenceLeft[(size_t) i]
                  + (double) referenceRight[(size_t) i] * referenceRight[(size_t) i];

    // A near-silent reference has nothing to match, so the grain starts at the position.
    if (energy < 1.0e-10)
        return position;

    // At 44.1 kHz the search reaches 529 frames each way in coarse steps of 7.
    const int radius = std::max ((int) (0.012 * fileRate), 8);
    const int coarse = std::max ((int) (fileRate / 6000.0), 2);
    double bestScore = -2.0;
    double best = position;

    const auto score = [&] (double x)
    {
        if (! (x >= segmentStart && x < segmentEnd))
            return;

        std::array<float, referencePoints> left, right;
        // Candidate points lie step output samples apart at the new rate, matching the reference's
        // spacing in time.
        readPoints (sample, [&] (int j) { return x + j * step * rate; }, segmentStart, segmentEnd, mode, left.data(),
                    right.data());
        double dot = 0.0, candidateEnergy = 0.0;

        for (int j = 0; j < referencePoints; ++j)
        {
            const float l = left[(size_t) j], r = right[(size_t) j];
            dot += (double) l * referenceLeft[(size_t) j] + (double) r * referenceRight[(size_t) j];
            candidateEnergy += (double) l * l + (double) r * r;
        }

        // A small penalty for distance lets the nearer of two equal matches win.
        const double distance = (x - position) / radius;
        // A normalised correlation in -1..1; bestScore starts at -2 so the first candidate inside
        // the segment always wins, and at the edge of the radius the penalty is only 0.0001.
        const double s = dot / std::sqrt (energy * candidateEnergy + 1.0e-20) - 0.0001 * distance * distance;

        if (s > bestScore)
        {
            bestScore = s;
            best = x;
        }
    };

    // Scored first, so the position itself wins exact ties; when no candidate lies in the segment,
    // best stays the position.
    score (position);

    for (int d = -radius; d <= radius; d += coarse)
        score (position + d);

    const double coarseBest = best;

    // Refines to single frames around the best coarse candidate.
    for (int k = -coarse; k <= coarse; ++k)
        score (coarseBest + k);

    return best;
}
