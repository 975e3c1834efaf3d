#include "slicer/SampleFiles.h"
#include "slicer/TransientDetector.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace vantor::test;

namespace
{
int ms (double milliseconds, double sampleRate = 44100.0) { return (int) std::round (milliseconds * 0.001 * sampleRate); }

std::vector<int> onsetsOf (const juce::AudioBuffer<float>& audio, double sampleRate = 44100.0)
{
    auto t = TransientDetector::analyse (audio, sampleRate);
    return std::vector<int> (t.begin() + 1, t.end() - 1);
}

// FFTW calls these around every plan it makes; juce::dsp::FFT plans only in its
// FFTW engine. Exported by libfftw3f but missing from its header.
extern "C" void fftwf_set_planner_hooks (void (*before)(), void (*after)());

int plannerCalls = 0;
void countPlannerCall() { ++plannerCalls; }
void ignorePlannerCall() {}
// A tone whose period is exactly one hop, so that it adds no flux once it sounds.
juce::AudioBuffer<float> withHopTone (juce::AudioBuffer<float> audio, int from, float level)
{
    for (int s = from; s < audio.getNumSamples(); ++s)
        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
            audio.addSample (ch, s, level * std::sin (2.0f * juce::MathConstants<float>::pi * (float) ((s - from) % 128) / 128.0f));
    return audio;
}

// A steady tone rising smoothly over 8 ms from riseAt, then a quiet noise burst
// at burstAt: the burst makes the flux peak, the tone the energy rise.
juce::AudioBuffer<float> toneRiseThenBurst (int riseAt, int burstAt)
{
    const int n = 44100;
    juce::AudioBuffer<float> audio (1, n);
    audio.clear();

    for (int s = riseAt; s < n; ++s)
    {
        const float x = juce::jmin (1.0f, (float) (s - riseAt) / (float) ms (8.0));
        const float envelope = 0.5f - 0.5f * std::cos (juce::MathConstants<float>::pi * x);
        audio.setSample (0, s, 0.9f * envelope * std::sin (2.0f * juce::MathConstants<float>::pi * (float) ((s - riseAt) % 128) / 128.0f));
    }

    audio.addFrom (0, 0, makeHits (1, n, 44100.0, { burstAt }, { 0.1f }), 0, 0, n);
    return audio;
}

// The tone runs to the end of the file, whose cut-off the detector sees too.
std::vector<int> onsetsBefore (const juce::AudioBuffer<float>& audio, int limit)
{
    auto onsets = onsetsOf (audio);
    onsets.erase (std::remove_if (onsets.begin(), onsets.end(), [limit] (int t) { return t >= limit; }), onsets.end());
    return onsets;
}
} // namespace

TEST (TransientDetector, SizesFollowTheSampleRate)
{
    const struct
    {
        double sampleRate;
        int order, size, hop, block, w25, w3, w6, w12, q, r35, r25;
    } cases[] = {
        { 8000.0, 8, 256, 32, 4, 50, 6, 12, 24, 25, 280, 200 },
        { 44100.0, 10, 1024, 128, 22, 50, 6, 12, 24, 34, 1543, 1102 },
        { 48000.0, 10, 1024, 128, 24, 50, 6, 12, 24, 37, 1680, 1200 },
        { 96000.0, 11, 2048, 256, 48, 50, 6, 12, 24, 37, 3360, 2400 },
        { 192000.0, 12, 4096, 512, 96, 50, 6, 12, 24, 37, 6720, 4800 },
    };

    for (const auto& c : cases)
    {
        const auto s = TransientDetector::sizesFor (c.sampleRate);
        const auto label = juce::String (c.sampleRate) + " Hz";

        EXPECT_EQ (s.fftOrder, c.order) << label;
        EXPECT_EQ (s.fftSize, c.size) << label;
        EXPECT_EQ (s.hop, c.hop) << label;
        EXPECT_EQ (s.energyBlock, c.block) << label;
        EXPECT_EQ (s.blocks25ms, c.w25) << label;
        EXPECT_EQ (s.blocks3ms, c.w3) << label;
        EXPECT_EQ (s.blocks6ms, c.w6) << label;
        EXPECT_EQ (s.blocks12ms, c.w12) << label;
        EXPECT_EQ (s.thresholdHalfWidth, c.q) << label;
        EXPECT_EQ (s.frameRefractory, c.r35) << label;
        EXPECT_EQ (s.onsetRefractory, c.r25) << label;
    }
}

TEST (TransientDetector, FftUsesTheFftwEngine)
{
    plannerCalls = 0;
    fftwf_set_planner_hooks (countPlannerCall, ignorePlannerCall);
    {
        juce::dsp::FFT fft (10);
    }
    fftwf_set_planner_hooks (nullptr, nullptr);

    EXPECT_GT (plannerCalls, 0);
}

TEST (TransientDetector, BuffersWithoutMaterialHaveNoOnsets)
{
    EXPECT_EQ (TransientDetector::analyse (silence (2, 0), 44100.0), (std::vector<int> { 0 }));
    EXPECT_TRUE (TransientDetector::strengths (silence (2, 0), 44100.0, {}).empty());

    // Up to three hops the peak pick does not run, whatever the signal.
    for (int n : { 1, 2, 300, 3 * 128 })
    {
        auto audio = makeHits (2, n, 44100.0, { 0 });
        EXPECT_EQ (TransientDetector::analyse (audio, 44100.0), (std::vector<int> { 0, n })) << n;
    }

    const auto quiet = silence (2, 44100);
    const auto transients = TransientDetector::analyse (quiet, 44100.0);
    EXPECT_EQ (transients, (std::vector<int> { 0, 44100 }));
    EXPECT_EQ (TransientDetector::strengths (quiet, 44100.0, transients), (std::vector<float> { 0.0f, 0.0f }));

    EXPECT_EQ (TransientDetector::analyse (juce::AudioBuffer<float> (0, 5000), 44100.0), (std::vector<int> { 0, 5000 }));
}

TEST (TransientDetector, FindsSeparatedHitsAtEveryRate)
{
    for (double sr : { 8000.0, 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        const std::vector<int> starts { ms (250, sr), ms (600, sr), ms (1000, sr), ms (1300, sr) };
        const auto onsets = onsetsOf (makeHits (2, ms (1600, sr), sr, starts), sr);
        ASSERT_EQ (onsets.size(), starts.size()) << sr;

        for (size_t i = 0; i < starts.size(); ++i)
            EXPECT_NEAR (onsets[i], starts[i], ms (10, sr)) << sr << " Hz, hit " << i;
    }
}

TEST (TransientDetector, NothingWithinTheFirst25Milliseconds)
{
    for (double at : { 0.0, 5.0, 15.0 })
        EXPECT_TRUE (onsetsOf (makeHits (2, 44100, 44100.0, { ms (at) })).empty()) << at << " ms";

    EXPECT_EQ (onsetsOf (makeHits (2, 44100, 44100.0, { ms (60) })).size(), 1u);
}

TEST (TransientDetector, SteadyNoiseHasNoOnsets)
{
    // Its flux wanders close to the local mean, never twice above it.
    juce::AudioBuffer<float> audio (2, 2 * 44100);
    juce::Random random (11);

    for (int ch = 0; ch < 2; ++ch)
        for (int s = 0; s < audio.getNumSamples(); ++s)
            audio.setSample (ch, s, 0.5f * (random.nextFloat() * 2.0f - 1.0f));

    EXPECT_TRUE (onsetsOf (audio).empty());
}

TEST (TransientDetector, FrameRefractoryDropsAHitTooSoonAfterAnother)
{
    EXPECT_EQ (onsetsOf (makeHits (2, 44100, 44100.0, { ms (200), ms (230) })).size(), 1u);
    EXPECT_EQ (onsetsOf (makeHits (2, 44100, 44100.0, { ms (200), ms (260) })).size(), 2u);
}

TEST (TransientDetector, DenseMaterialKeepsOnsetsApartAndInside)
{
    juce::Random random (3);
    std::vector<int> starts;

    for (int t = ms (10); t < 5 * 44100; t += ms (5 + 60 * random.nextDouble()))
        starts.push_back (t);

    std::vector<float> gains;

    for (size_t i = 0; i < starts.size(); ++i)
        gains.push_back (0.1f + 0.9f * random.nextFloat());

    const int n = 5 * 44100;
    const auto transients = TransientDetector::analyse (makeHits (2, n, 44100.0, starts, gains), 44100.0);
    ASSERT_GT (transients.size(), 20u);
    EXPECT_EQ (transients.front(), 0);
    EXPECT_EQ (transients.back(), n);

    for (size_t i = 1; i + 1 < transients.size(); ++i)
        EXPECT_GT (transients[i] - transients[i - 1], 1102) << i;

    EXPECT_LT (transients[transients.size() - 2], n);
}

TEST (TransientDetector, StrengthsFollowTheRiseAndEndWithZero)
{
    // Measured at the burst starts, identical bursts over silence score in
    // proportion to their level; the silent file start scores 0.
    const int n = 44100;
    const std::vector<int> starts { ms (200), ms (500), ms (800) };
    const auto audio = makeHits (2, n, 44100.0, starts, { 1.0f, 0.25f, 0.5f });
    const auto s = TransientDetector::strengths (audio, 44100.0, { 0, starts[0], starts[1], starts[2], n });

    ASSERT_EQ (s.size(), 5u);
    EXPECT_EQ (s[0], 0.0f);
    EXPECT_EQ (s[1], 1.0f);
    EXPECT_NEAR (s[2], 0.25f, 1.0e-5f);
    EXPECT_NEAR (s[3], 0.5f, 1.0e-5f);
    EXPECT_EQ (s[4], 0.0f);

    // On the detector's own positions: one per transient, the largest 1, the last 0.
    const auto transients = TransientDetector::analyse (audio, 44100.0);
    const auto detected = TransientDetector::strengths (audio, 44100.0, transients);
    ASSERT_EQ (detected.size(), transients.size());
    EXPECT_EQ (*std::max_element (detected.begin(), detected.end()), 1.0f);
    EXPECT_EQ (detected.back(), 0.0f);

    for (auto v : detected)
        EXPECT_TRUE (v >= 0.0f && v <= 1.0f);
}

TEST (TransientDetector, FileStartCountsItsLevelWithoutABeforeWindow)
{
    // A steady level from the first frame: the start scores 1.15 times its RMS,
    // an onset in the middle of the same level nothing but 0.15 times.
    juce::AudioBuffer<float> audio (1, 10000);
    audio.clear();

    for (int s = 0; s < 10000; ++s)
        audio.setSample (0, s, (s / 50) % 2 == 0 ? 0.5f : -0.5f);

    const auto s = TransientDetector::strengths (audio, 44100.0, { 0, 5000, 10000 });
    EXPECT_EQ (s[0], 1.0f);
    EXPECT_NEAR (s[1], 0.15f / 1.15f, 1.0e-4f);
    EXPECT_EQ (s[2], 0.0f);
}

TEST (TransientDetector, AnalysesTheFirstTwoChannelsButMeasuresAll)
{
    const auto stereo = makeHits (2, 44100, 44100.0, { ms (300), ms (700) });
    const auto mono = makeHits (1, 44100, 44100.0, { ms (300), ms (700) });
    auto quad = silence (4, 44100);
    quad.copyFrom (0, 0, stereo, 0, 0, 44100);
    quad.copyFrom (1, 0, stereo, 1, 0, 44100);

    // Channels 2 and 3 carry an attack of their own that the detector must not see.
    const auto extra = makeHits (1, 44100, 44100.0, { ms (500) }, { 1.0f });
    quad.copyFrom (2, 0, extra, 0, 0, 44100);
    quad.copyFrom (3, 0, extra, 0, 0, 44100);

    const auto expected = TransientDetector::analyse (stereo, 44100.0);
    EXPECT_EQ (TransientDetector::analyse (mono, 44100.0), expected);
    EXPECT_EQ (TransientDetector::analyse (quad, 44100.0), expected);

    // Strengths take all four channels: at 500 ms only the last two have any level.
    const auto s = TransientDetector::strengths (quad, 44100.0, { 0, ms (300), ms (500), 44100 });
    EXPECT_GT (s[2], 0.5f);
}

TEST (TransientDetector, OnsetMovesToTheEnergyRiseOnlyWhenItLiesMoreThan8msAway)
{
    const int rise = 20000;

    // Burst 14 ms after the rise: the rise lies within 8 ms of the flux peak, so
    // the onset stays at the frame position, after the rise.
    const auto near = onsetsBefore (toneRiseThenBurst (rise, rise + ms (14)), 40000);
    ASSERT_EQ (near.size(), 1u);
    EXPECT_EQ (near[0] % 128, 0);
    EXPECT_GT (near[0], rise + ms (5));

    // Burst 22 ms after: the onset moves back to 3 ms before the steepest rise,
    // on the 0.5 ms block grid.
    const auto far = onsetsBefore (toneRiseThenBurst (rise, rise + ms (22)), 40000);
    ASSERT_EQ (far.size(), 1u);
    EXPECT_EQ (far[0] % 22, 0);
    EXPECT_GE (far[0], rise);
    EXPECT_LT (far[0], rise + ms (5));
}

TEST (TransientDetector, WeakAttackSoonAfterAStrongOneNeedsAClearRise)
{
    const int strong = 20000;
    const struct
    {
        bool sustained;
        double laterMs;
        bool kept;
    } cases[] = {
        { true, 80.0, false }, // the strong hit's tone hides the weak one's energy
        { false, 80.0, true },  // the strong hit has died away: a clear rise
        { true, 200.0, true },  // more than 150 ms later: no masking
    };

    for (const auto& c : cases)
    {
        auto audio = makeHits (1, 44100, 44100.0, { strong });

        if (c.sustained)
            audio = withHopTone (audio, strong, 0.7f);

        const int weak = strong + ms (c.laterMs);
        audio.addFrom (0, 0, makeHits (1, 44100, 44100.0, { weak }, { 0.12f }), 0, 0, 44100);
        const auto onsets = onsetsBefore (audio, 40000);
        const auto label = juce::String (c.sustained ? "sustained, " : "decayed, ") + juce::String (c.laterMs) + " ms";

        ASSERT_FALSE (onsets.empty()) << label;
        EXPECT_NEAR (onsets[0], strong, ms (10)) << label;
        ASSERT_EQ (onsets.size(), c.kept ? 2u : 1u) << label;

        if (c.kept)
            EXPECT_NEAR (onsets[1], weak, ms (10)) << label;
    }
}

TEST (TransientDetector, WorkersGiveTheCallingThreadsResultsToTheBit)
{
    juce::AudioBuffer<float> noise (1, 2 * 48000 + 17);
    juce::Random random (21);

    for (int s = 0; s < noise.getNumSamples(); ++s)
        noise.setSample (0, s, random.nextFloat() * 2.0f - 1.0f);

    auto quad = silence (4, 96000 + 5);

    for (int ch = 0; ch < 4; ++ch)
        quad.copyFrom (ch, 0, makeHits (1, 96000 + 5, 96000.0, { 9000 * (ch + 1), 50000, 70000 }, { 0.3f * (float) (ch + 1) }), 0, 0, 96000 + 5);

    const struct
    {
        const char* name;
        juce::AudioBuffer<float> audio;
        double sampleRate;
    } cases[] = {
        { "drums", makeDrumPattern (10 * 44100 + 33, 44100.0), 44100.0 },
        { "mono noise", noise, 48000.0 },
        { "four channels", quad, 96000.0 },
        { "short", makeHits (2, 700, 8000.0, { 100 }), 8000.0 },
        { "silent", silence (2, 44100), 44100.0 },
    };

    AnalysisWorkers eight (8), three (3);
    const auto sameBits = [] (const auto& a, const auto& b)
    {
        return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (a[0])) == 0;
    };

    for (const auto& c : cases)
    {
        const auto sizes = TransientDetector::sizesFor (c.sampleRate);
        const auto flux = TransientDetector::spectralFlux (c.audio, sizes);
        const auto energy = TransientDetector::energyPrefix (c.audio, sizes.energyBlock);
        const auto transients = TransientDetector::analyse (c.audio, c.sampleRate);
        const auto strengths = TransientDetector::strengths (c.audio, c.sampleRate, transients);

        for (auto* workers : { &eight, &three })
        {
            const auto label = juce::String (c.name) + ", " + juce::String (workers->threads()) + " threads";

            EXPECT_TRUE (sameBits (TransientDetector::spectralFlux (c.audio, sizes, *workers), flux)) << label;
            EXPECT_TRUE (sameBits (TransientDetector::energyPrefix (c.audio, sizes.energyBlock, *workers), energy)) << label;
            EXPECT_EQ (TransientDetector::analyse (c.audio, c.sampleRate, *workers), transients) << label;
            EXPECT_TRUE (sameBits (TransientDetector::strengths (c.audio, c.sampleRate, transients, *workers), strengths)) << label;
        }
    }
}
