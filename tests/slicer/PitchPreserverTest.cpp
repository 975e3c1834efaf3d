#include "slicer/PitchPreserver.h"
#include "slicer/SyntheticSample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

// Reaches into the stretcher's grain slots.
struct PitchPreserverTestAccess
{
    // All grain slots, every one of them counted as in use.
    static std::array<PitchPreserver::Grain, PitchPreserver::maxGrains>& allSlots (PitchPreserver& x)
    {
        x.slotsInUse = PitchPreserver::maxGrains;
        return x.grains;
    }
};

namespace
{
using vantor::test::makeSample;
using vantor::test::sine;
using vantor::test::stereo;

// Frequency from the upward zero crossings of a stretch of signal, located to a
// fraction of a sample.
double frequencyOf (const std::vector<float>& x, size_t from, size_t to, double sampleRate)
{
    double first = -1.0, last = -1.0;
    int crossings = 0;

    for (size_t i = from + 1; i < to; ++i)
    {
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            const double t = (double) (i - 1) + x[i - 1] / (x[i - 1] - x[i]);
            first = first < 0.0 ? t : first;
            last = t;
            ++crossings;
        }
    }

    return crossings < 2 ? 0.0 : (crossings - 1) * sampleRate / (last - first);
}

// Smallest and largest peak over consecutive windows of the given width.
std::pair<float, float> peakRange (const std::vector<float>& x, size_t from, size_t to, size_t width)
{
    float low = std::numeric_limits<float>::max(), high = 0.0f;

    for (size_t start = from; start + width <= to; start += width)
    {
        float peak = 0.0f;
        for (size_t i = start; i < start + width; ++i)
            peak = std::max (peak, std::abs (x[i]));
        low = std::min (low, peak);
        high = std::max (high, peak);
    }

    return { low, high };
}

float largestStep (const std::vector<float>& x, size_t from, size_t to)
{
    float step = 0.0f;
    for (size_t i = std::max (from, (size_t) 1); i < to; ++i)
        step = std::max (step, std::abs (x[i] - x[i - 1]));
    return step;
}

std::unique_ptr<PitchPreserver> preparedPreserver (double hostRate)
{
    auto preserver = std::make_unique<PitchPreserver>();
    preserver->prepare (hostRate);
    return preserver;
}

// A sawtooth of the given period: every phase has its own shape.
juce::AudioBuffer<float> sawtooth (int numFrames, int period)
{
    return stereo (numFrames, [=] (int i) { return (float) (i % period) / (float) period - 0.5f; }, 0.7f);
}

juce::AudioBuffer<float> noise (int numFrames)
{
    juce::Random random (7);
    juce::AudioBuffer<float> audio (2, numFrames);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < numFrames; ++i)
            audio.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);
    return audio;
}

// Grains started by the last render: they have been mixed once.
std::vector<PitchPreserver::Grain> justStarted (const PitchPreserver& preserver)
{
    std::vector<PitchPreserver::Grain> started;
    for (const auto& g : preserver.getGrains())
        if (g.active && g.age == 1)
            started.push_back (g);
    return started;
}
} // namespace

TEST (PitchPreserver, WindowAndCrossfadeFollowTheHostRate)
{
    const struct { double rate; int half, window, fade; } cases[] = {
        { 48000.0, 1920, 3840, 48 }, { 44100.0, 1764, 3528, 44 }, { 2000.0, 128, 256, 2 },
        { 192000.0, 7680, 15360, 192 }, { 500.0, 128, 256, 1 }, { 400000.0, 8192, 16384, 400 },
    };

    for (const auto& c : cases)
    {
        const auto preserver = preparedPreserver (c.rate);
        EXPECT_EQ (preserver->getHalf(), c.half) << c.rate;
        EXPECT_EQ (preserver->getWindowLength(), c.window) << c.rate;
        EXPECT_EQ (preserver->getFadeLength(), c.fade) << c.rate;
    }
}

TEST (PitchPreserver, GrainsTakeTheirSizeAndSpacingFromGrainAndOverlap)
{
    // 48 kHz: 80 ms is 3840 samples. Sizes are held to 10..200 ms, overlap to 1..8.
    const struct { float grainMs, overlap; int length, spacing; } cases[] = {
        { 80.0f, 2.0f, 3840, 1920 }, { 5.0f, 2.0f, 480, 240 }, { 300.0f, 2.0f, 9600, 4800 },
        { 80.0f, 0.5f, 3840, 3840 }, { 80.0f, 20.0f, 3840, 480 }, { 60.0f, 3.0f, 2880, 960 },
    };
    const auto sample = makeSample (sine (96000, 48000.0, 440.0, 0.5f), 48000.0);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.grainMs << " ms, overlap " << c.overlap);
        const auto preserver = preparedPreserver (48000.0);
        std::vector<int> starts;

        for (int i = 0; i < 20000; ++i)
        {
            preserver->render (*sample, 1000.0 + 0.8 * i, 0.8, 0.0, 96000.0, 1, false, c.grainMs, c.overlap);

            for (const auto& g : justStarted (*preserver))
            {
                EXPECT_EQ (g.length, c.length);
                starts.push_back (i);
            }
        }

        ASSERT_GE (starts.size(), 3u);
        for (size_t k = 1; k < starts.size(); ++k)
            EXPECT_EQ (starts[k] - starts[k - 1], c.spacing);
    }
}

TEST (PitchPreserver, KeepsThePitchWhileTheDurationFollowsTheTempo)
{
    // One second of 440 Hz at 44.1 kHz, then half a second of silence, on a 48 kHz host.
    const double fileRate = 44100.0, hostRate = 48000.0;
    auto audio = sine (66150, fileRate, 440.0, 0.5f);
    audio.clear (44100, 22050);
    const auto sample = makeSample (std::move (audio), fileRate);

    for (double ratio : { 0.5, 0.8, 1.25, 2.0 })
    {
        SCOPED_TRACE (testing::Message() << "tempo ratio " << ratio);
        const auto preserver = preparedPreserver (hostRate);
        const double speed = ratio * fileRate / hostRate;
        std::vector<float> left, right;

        for (int i = 0; i * speed < sample->getNumFrames(); ++i)
        {
            const auto [l, r] = preserver->render (*sample, i * speed, fileRate / hostRate, 0.0, 66150.0, 0, false, 80.0f, 2.0f);
            left.push_back (l);
            right.push_back (r);
        }

        const double soundEnd = hostRate / ratio; // where the asked position leaves the sine
        const auto middle = std::make_pair ((size_t) (0.1 * soundEnd), (size_t) (0.9 * soundEnd));
        EXPECT_NEAR (frequencyOf (left, middle.first, middle.second, hostRate), 440.0, 4.4);
        EXPECT_NEAR (frequencyOf (right, middle.first, middle.second, hostRate), 440.0, 4.4);

        // Aligned grains add up in phase: no dips where they cross.
        const auto [low, high] = peakRange (left, middle.first, middle.second, 120);
        EXPECT_GT (low, 0.495f);
        EXPECT_LT (high, 0.505f);

        size_t lastLoud = 0;
        for (size_t i = 0; i < left.size(); ++i)
            if (std::abs (left[i]) > 0.25f)
                lastLoud = i;

        // Grains read up to one 80 ms grain ahead of or behind the asked position.
        EXPECT_NEAR ((double) lastLoud, soundEnd, 0.08 * hostRate);
    }
}

TEST (PitchPreserver, NewGrainsContinueTheWaveformOfThePreviousOne)
{
    const int period = 100;
    const auto sample = makeSample (sawtooth (48000, period), 48000.0);

    for (double ratio : { 0.6, 1.5 })
    {
        SCOPED_TRACE (ratio);
        const auto preserver = preparedPreserver (48000.0);
        int checked = 0;

        for (int i = 0; i < 30000; ++i)
        {
            const auto before = preserver->getGrains();
            const double asked = 2000.0 + ratio * i;
            preserver->render (*sample, asked, 1.0, 0.0, 48000.0, 1, false, 80.0f, 2.0f);

            // The youngest grain that was sounding is the one a new grain continues.
            const auto youngest = std::min_element (before.begin(), before.end(), [] (const auto& a, const auto& b)
                                                    { return a.active && (! b.active || a.age < b.age); });

            if (! youngest->active)
                continue;

            for (const auto& g : justStarted (*preserver))
            {
                const double continuation = youngest->start + youngest->age * youngest->rate;
                const double offset = std::fmod (std::abs (g.start - continuation), (double) period);
                EXPECT_LE (std::min (offset, period - offset), 1.0) << "grain at " << g.start;
                EXPECT_LE (std::abs (g.start - asked), 0.012 * 48000.0 + 8.0);
                ++checked;
            }
        }

        EXPECT_GE (checked, 10);
    }
}

TEST (PitchPreserver, AlignmentNeverLeavesItsSegment)
{
    const double rate = 44100.0;
    const auto sample = makeSample (noise (44100), rate);
    const struct { double start, end; } segments[] = { { 10000.0, 12000.0 }, { 20000.0, 20800.0 }, { 0.0, 44100.0 } };

    for (const auto& segment : segments)
        for (double grainRate : { 1.0, -1.0, 0.25 })
        {
            SCOPED_TRACE (testing::Message() << "[" << segment.start << ", " << segment.end << ") rate " << grainRate);

            for (double position = segment.start; position < segment.end; position += (segment.end - segment.start) / 60.0)
            {
                const auto preserver = preparedPreserver (48000.0);
                // A grain elsewhere to continue, started without alignment.
                preserver->render (*sample, 30000.0, grainRate, 0.0, 44100.0, 1, false, 80.0f, 2.0f);
                const double start = preserver->alignedStart (*sample, position, grainRate, segment.start, segment.end, 1);
                EXPECT_GE (start, segment.start) << position;
                EXPECT_LT (start, segment.end) << position;
            }
        }
}

TEST (PitchPreserver, AlignmentKeepsTheAskedPositionWhereItMustNotSearch)
{
    const double rate = 48000.0;
    auto audio = noise (48000);
    audio.clear (24000, 24000);
    const auto sample = makeSample (std::move (audio), rate);
    const auto preserver = preparedPreserver (rate);

    // No grain yet.
    EXPECT_EQ (preserver->alignedStart (*sample, 5000.0, 1.0, 0.0, 48000.0, 1), 5000.0);

    preserver->render (*sample, 2000.0, 1.0, 0.0, 48000.0, 1, false, 80.0f, 2.0f);
    // Within 12 ms of the segment start, or 4 ms of its end.
    EXPECT_EQ (preserver->alignedStart (*sample, 3000.0 + 575.0, 1.0, 3000.0, 48000.0, 1), 3575.0);
    EXPECT_EQ (preserver->alignedStart (*sample, 20000.0 - 191.0, 1.0, 0.0, 20000.0, 1), 19809.0);

    // The last grain's continuation is silent: nothing to align to.
    const auto silentTail = preparedPreserver (rate);
    silentTail->render (*sample, 30000.0, 1.0, 0.0, 48000.0, 1, false, 80.0f, 2.0f);
    EXPECT_EQ (silentTail->alignedStart (*sample, 10000.0, 1.0, 0.0, 48000.0, 1), 10000.0);

    // With room and a sounding continuation, the search moves the start.
    bool moved = false;
    for (double position = 5000.0; position < 6000.0 && ! moved; position += 13.0)
        moved = preserver->alignedStart (*sample, position, 1.0, 0.0, 48000.0, 1) != position;
    EXPECT_TRUE (moved);
}

TEST (PitchPreserver, SegmentChangeOrJumpRestartsBehindA1msCrossfade)
{
    const double rate = 48000.0;
    const auto sample = makeSample (sine (96000, rate, 440.0, 0.8f), rate);
    const int fade = 48;

    // Before: segment [0, n) from frame 1000. A restart asks for a frame around 50000
    // whose phase is far from the last output, in the segment [start, n).
    const struct { const char* what; double newSegmentStart; bool jump; bool restarts; } cases[] = {
        { "segment start moves by more than half a frame", 40000.0, false, true },
        { "segment start moves by 0.6 frames", 0.6, false, true },
        { "segment start moves by 0.4 frames", 0.4, false, false },
        { "host jump in the same segment", 0.0, true, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto preserver = preparedPreserver (rate);
        std::vector<float> out;

        for (int i = 0; i < 3000; ++i)
            out.push_back (preserver->render (*sample, 1000.0 + 0.75 * i, 1.0, 0.0, 96000.0, 1, false, 80.0f, 2.0f).first);

        const float before = out.back();
        // A fresh stretcher asked the same from here on: what the restart fades to.
        const auto fresh = preparedPreserver (rate);
        double target = 1000.0 + 0.75 * 3000;

        if (c.restarts)
        {
            target = 50000.0;
            for (int j = 1; j < 110; ++j)
                if (std::abs (sample->audio.getSample (0, 50000 + j) - before) > std::abs (sample->audio.getSample (0, (int) target) - before))
                    target = 50000.0 + j;
        }

        std::vector<float> after, reference;

        for (int i = 0; i < 400; ++i)
        {
            const double position = target + 0.75 * i;
            const bool jump = c.jump && i == 0;
            after.push_back (preserver->render (*sample, position, 1.0, c.newSegmentStart, 96000.0, 1, jump, 80.0f, 2.0f).first);
            reference.push_back (fresh->render (*sample, position, 1.0, c.newSegmentStart, 96000.0, 1, false, 80.0f, 2.0f).first);
        }

        if (! c.restarts)
        {
            // No restart: the grains play on without a break.
            EXPECT_LT (std::abs (after[0] - before), 0.06f);
            continue;
        }

        EXPECT_EQ (after[0], before);

        for (int k = 0; k < fade; ++k)
        {
            const float a = (float) k / fade;
            EXPECT_NEAR (after[(size_t) k], before * (1.0f - a) + a * reference[(size_t) k], 1.0e-5f) << k;
        }

        for (size_t k = fade; k < after.size(); ++k)
            EXPECT_FLOAT_EQ (after[k], reference[k]) << k;

        // No step larger than the fade's share of the gap plus the sine's own slope.
        const float gap = std::abs (reference[0] - before);
        const float slope = 0.8f * 2.0f * juce::MathConstants<float>::pi * 440.0f / 48000.0f;
        after.insert (after.begin(), before);
        EXPECT_GT (gap, 0.8f);
        EXPECT_LE (largestStep (after, 0, (size_t) fade + 2), gap / fade + 2.2f * slope);
    }
}

TEST (PitchPreserver, NegativeRateReadsEachGrainBackwards)
{
    const auto sample = makeSample (stereo (48000, [] (int i) { return (float) i / 48000.0f; }), 48000.0);

    for (double rate : { 1.0, -1.0 })
    {
        const auto preserver = preparedPreserver (48000.0);
        std::vector<float> out;

        // One grain at a time (overlap 1), the asked position going the grain's way at half speed.
        for (int i = 0; i < 20000; ++i)
            out.push_back (preserver->render (*sample, 24000.0 + 0.5 * rate * i, rate, 0.0, 48000.0, 2, false, 80.0f, 1.0f).first);

        int along = 0;
        for (size_t i = 1; i < out.size(); ++i)
            along += (out[i] - out[i - 1]) * rate > 0.0 ? 1 : 0;

        EXPECT_GT (along, 19500) << "rate " << rate;
    }
}

TEST (PitchPreserver, ReadStaysInItsSegmentAndFoldsOnlyTheWholeSample)
{
    // Frame k holds k / 100 on the left and -k / 100 on the right.
    const auto sample = makeSample (stereo (100, [] (int i) { return (float) i / 100.0f; }, -1.0f), 44100.0);
    const auto one = makeSample (stereo (1, [] (int) { return 0.3f; }), 44100.0);
    const auto none = makeSample (juce::AudioBuffer<float> (2, 0), 44100.0, { 0 });

    const struct { const SampleData* sample; double position, start, end; int mode; float expected; } cases[] = {
        { sample.get(), 10.5, 0, 100, 0, 0.105f },
        { sample.get(), 60.0, 20, 50, 1, 0.0f },    // outside a partial segment: silent
        { sample.get(), 105.0, 0, 100, 0, 0.0f },   // "Off" does not fold
        { sample.get(), 105.0, 0, 100, 1, 0.05f },  // "Forward" wraps
        { sample.get(), -3.0, 0, 100, 1, 0.97f },
        { sample.get(), 105.0, 0, 100, 2, 0.95f },  // "Back-and-Forth" mirrors at the end
        { sample.get(), -3.0, 0, 100, 2, 0.03f },   // and at the start
        { sample.get(), 250.0, 0, 100, 2, 0.5f },
        { sample.get(), 105.0, 0, 99.4, 1, 0.0f },  // not the whole sample
        { sample.get(), 105.0, 0.6, 100, 1, 0.0f },
        { sample.get(), 99.5, 0, 100, 0, 0.99f },   // the last frame has no successor
        { sample.get(), 99.5, 0, 100, 1, 0.99f },   // nor in a loop
        { sample.get(), 48.5, 20, 50, 1, 0.485f },
        { sample.get(), 49.5, 20, 50, 1, 0.49f },   // a segment's last frame: the next
        { sample.get(), 49.9, 20, 50, 1, 0.49f },   // segment's first is not blended in
        { sample.get(), 48.7, 20, 49.5, 1, 0.487f },
        { sample.get(), 49.2, 20, 49.5, 1, 0.49f },
        { one.get(), 0.5, 0, 1, 1, 0.3f },
        { one.get(), 7.25, 0, 1, 2, 0.3f },
        { none.get(), 0.0, 0, 0, 1, 0.0f },
        { none.get(), 3.0, 0, 1, 2, 0.0f },
    };

    for (const auto& c : cases)
    {
        const auto [l, r] = PitchPreserver::read (*c.sample, c.position, c.start, c.end, c.mode);
        EXPECT_NEAR (l, c.expected, 1.0e-5f) << c.position << " in [" << c.start << ", " << c.end << ") mode " << c.mode;
        EXPECT_NEAR (r, c.sample == sample.get() ? -c.expected : c.expected, 1.0e-5f) << c.position;
    }
}

TEST (PitchPreserver, FullGrainSlotsStartNoGrainAndStayInBounds)
{
    const auto sample = makeSample (sine (48000, 48000.0, 440.0, 0.5f), 48000.0);
    const auto preserver = preparedPreserver (48000.0);
    auto& grains = PitchPreserverTestAccess::allSlots (*preserver);

    for (int s = 0; s < PitchPreserver::maxGrains; ++s)
        grains[(size_t) s] = { 100.0 * s, 1.0, 0.0, 48000.0, 5, 10005 + s, true };

    for (int i = 0; i < 12000; ++i)
    {
        const auto [l, r] = preserver->render (*sample, 2000.0 + i, 1.0, 0.0, 48000.0, 1, false, 10.0f, 8.0f);
        ASSERT_TRUE (std::abs (l) <= 0.5f + 1.0e-6f && std::abs (r) <= 0.5f + 1.0e-6f) << i;

        int sounding = 0;
        for (const auto& g : preserver->getGrains())
            sounding += g.active ? 1 : 0;

        // Until the first preset grain ends, every slot stays taken and none restarts.
        if (i + 1 < 10000)
        {
            ASSERT_EQ (sounding, PitchPreserver::maxGrains) << i;
            ASSERT_TRUE (justStarted (*preserver).empty()) << i;
        }
        else
        {
            ASSERT_LE (sounding, PitchPreserver::maxGrains);
        }
    }

    // Once slots free up, grains start again, at the asked size.
    bool restarted = false;
    for (const auto& g : preserver->getGrains())
        restarted |= g.active && g.length == 480;
    EXPECT_TRUE (restarted);
}

TEST (PitchPreserver, ResetSilencesAndForgetsTheSegment)
{
    const auto sample = makeSample (sine (48000, 48000.0, 440.0, 0.5f), 48000.0);
    const auto preserver = preparedPreserver (48000.0);

    for (int i = 0; i < 5000; ++i)
        preserver->render (*sample, 1000.0 + 0.7 * i, 1.0, 0.0, 48000.0, 1, false, 80.0f, 2.0f);

    preserver->reset();
    for (const auto& g : preserver->getGrains())
        EXPECT_FALSE (g.active);

    // After a reset a new segment is no restart: the first sample is the sample itself, not a fade.
    const auto first = preserver->render (*sample, 20000.5, 1.0, 20000.0, 48000.0, 1, false, 80.0f, 2.0f);
    EXPECT_NEAR (first.first, PitchPreserver::read (*sample, 20000.5, 20000.0, 48000.0, 1).first, 1.0e-6f);
}
