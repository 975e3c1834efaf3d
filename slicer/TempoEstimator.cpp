/*
 * Estimates a sample's tempo. A tempo in the file name wins outright. Otherwise nearby onset pairs
 * give weighted gaps, and equal gaps are merged. Each tempo from 60 to 200 BPM is then scored by
 * how near the gaps fall to beat multiples, with small bonuses for a power-of-two file length in
 * beats and for tempos near 120.
 */
#include "slicer/TempoEstimator.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

namespace
{
// After merging, weight holds the summed weight of every gap of that length.
struct Interval
{
    double seconds;
    double weight;
};

constexpr double intervalBeats[] = { 0.25, 1.0 / 3.0, 0.5, 2.0 / 3.0, 1.0, 4.0 / 3.0, 2.0, 3.0, 4.0 };
constexpr double fileBeats[] = { 4.0, 8.0, 16.0, 32.0, 64.0, 128.0, 256.0 };
// Checked only before each outer pass, so up to 7 intervals beyond it can be kept.
constexpr size_t intervalLimit = 4096;

TempoEstimator::Result unknownTempo() { return {}; }

// A tempo written in the file name: "..._120bpm" wins at once, otherwise a single
// distinct plain number between 40 and 240.
bool tempoFromName (const juce::String& path, TempoEstimator::Result& result)
{
    const auto tokens = juce::StringArray::fromTokens (juce::File (path).getFileNameWithoutExtension(), "_- .()[]", "");
    juce::Array<int> values;

    for (auto token : tokens)
    {
        const bool suffixed = token.endsWithIgnoreCase ("bpm");

        if (suffixed)
            token = token.dropLastCharacters (3);

        if (token.isEmpty() || ! token.containsOnly ("0123456789"))
            continue;

        // getIntValue wraps past 32 bits, so a long number could land in range.
        if (token.trimCharactersAtStart ("0").length() > 3)
            continue;

        const int value = token.getIntValue();

        if (value < 40 || value > 240)
            continue;

        if (suffixed)
        {
            result = { (double) value, 0.95f, "Nom du fichier" };
            return true;
        }

        // "loop_120_120" still gives 120, but "90_120" gives two values and no name tempo.
        values.addIfNotAlreadyThere (value);
    }

    if (values.size() != 1)
        return false;

    result = { (double) values.getFirst(), 0.8f, "Nom du fichier" };
    return true;
}

std::vector<Interval> collectIntervals (const SampleData& sample)
{
    const auto& t = sample.transients;
    const auto& s = sample.strengths;
    const int count = (int) t.size();
    std::vector<Interval> intervals;

    // Entries 0 and count-1 are the file start and end, so only detected onsets are paired, each
    // with up to 8 that follow it.
    for (int a = 1; a <= count - 2 && intervals.size() < intervalLimit; ++a)
    {
        for (int j = a + 1; j <= std::min (a + 8, count - 2); ++j)
        {
            const double d = (t[(size_t) j] - t[(size_t) a]) / sample.sampleRate;

            if (d < 0.07 || d > 2.5)
                continue;

            // The geometric mean of the two strengths, divided by how many onsets apart they are.
            // For example, strengths 0.8 and 0.2 give 0.4 when adjacent and 0.2 when two apart.
            const double weight = std::sqrt ((double) s[(size_t) a] * (double) s[(size_t) j]) / (j - a);

            if (weight > 0.01)
                intervals.push_back ({ d, weight });
        }
    }

    return intervals;
}

// Transient positions sit on the detector's frame grid, so many intervals share
// one length; scoring each length once with the summed weight is far cheaper.
std::vector<Interval> mergeEqualLengths (std::vector<Interval> intervals)
{
    std::sort (intervals.begin(), intervals.end(), [] (const Interval& a, const Interval& b) { return a.seconds < b.seconds; });
    std::vector<Interval> merged;

    for (const auto& interval : intervals)
    {
        if (! merged.empty() && merged.back().seconds == interval.seconds)
            merged.back().weight += interval.weight;
        else
            merged.push_back (interval);
    }

    return merged;
}

double nearestDistance (double value, const double* candidates, size_t numCandidates)
{
    // Caps the result at 10.
    double nearest = 10.0;

    for (size_t i = 0; i < numCandidates; ++i)
        nearest = std::min (nearest, std::abs (value - candidates[i]));

    return nearest;
}
} // namespace

TempoEstimator::Result TempoEstimator::analyse (const SampleData& sample)
{
    Result result;

    if (tempoFromName (sample.path, result))
        return result;

    const double duration = sample.getNumFrames() / sample.sampleRate;

    // At least three detected onsets are needed, and the strength check keeps s indexable in
    // collectIntervals.
    if (duration < 1.0 || sample.transients.size() <= 4 || sample.strengths.size() < sample.transients.size())
        return unknownTempo();

    const auto intervals = collectIntervals (sample);

    if (intervals.size() < 4)
        return unknownTempo();

    // Summed before merging, so it matches the merged total and keeps hit / totalWeight at most 1.
    double totalWeight = 0.0;

    for (const auto& interval : intervals)
        totalWeight += interval.weight;

    const auto lengths = mergeEqualLengths (intervals);

    double bestBpm = 120.0;
    double bestScore = -1.0;

    // Strict > keeps the lowest tempo on ties.
    for (int k = 600; k <= 2000; ++k)
    {
        const double bpm = k * 0.1;
        const double beat = 60.0 / bpm;
        double hit = 0.0;

        for (const auto& interval : lengths)
        {
            // This is a Gaussian with a width of 0.035 beats. At 120 BPM, a 0.52 s gap is 1.04
            // beats, so e = 0.04 and the gap counts about 0.52 of its weight.
            const double e = nearestDistance (interval.seconds / beat, intervalBeats, std::size (intervalBeats));
            hit += interval.weight * std::exp (-0.5 * e * e / 0.001225);
        }

        // For example, an 8 s file at 120 BPM lasts 16 beats, so fit = 1 and the score rises by 16
        // %.
        const double eb = nearestDistance (duration * bpm / 60.0, fileBeats, std::size (fileBeats));
        const double fit = std::exp (-0.5 * eb * eb / 0.0036);
        // octave is 0 at 120 BPM and -2 at 60 BPM, so prior falls to about 0.135 there; this bonus
        // never exceeds 1.5 %.
        const double octave = 2.0 * std::log2 (bpm / 120.0);
        const double prior = std::exp (-0.5 * octave * octave);
        const double score = (hit / totalWeight) * (1.0 + 0.16 * fit) * (1.0 + 0.015 * prior);

        if (score > bestScore)
        {
            bestScore = score;
            bestBpm = bpm;
        }
    }

    // The score is at most about 1.18, so 0.6 × score stays near 0.7, and the clamp keeps it in
    // 0.1..0.7.
    return { bestBpm, (float) std::min (0.7, std::max (0.1, 0.6 * bestScore)), "Analyse / a verifier" };
}
