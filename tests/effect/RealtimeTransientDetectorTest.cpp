/*
 * Drives the streaming transient detector one sample at a time and checks what it reports: frame
 * sizes per sample rate, which attacks become events, where each event's position lands against
 * the frame it was decided on, refractory gaps, sensitivity, strength scaling, the event queue's
 * limit and reset. Most tests go through run, which pushes every sample to both channels and
 * drains the queue after each push. The push position at which an event first appears, minus
 * decisionDelay, therefore gives the centre of the frame it was decided on. A detector is always
 * prepared at a rate before anything is pushed.
 */
#include "effect/RealtimeTransientDetector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace
{
using Event = RealtimeTransientDetector::Event;
using Signal = std::vector<float>;
// Largest int64, passed to pop as the time limit so that no queued event is held back by its
// position.
constexpr juce::int64 anyTime = std::numeric_limits<juce::int64>::max();

// One popped event plus when the test saw it. queuedAt is the push position after which the event
// first became poppable; frameCentre is that position minus decisionDelay.
struct Detection
{
    Event event;
    juce::int64 queuedAt = 0;     // position pushed when the event appeared
    juce::int64 frameCentre = 0;  // centre of the frame it was decided on
};

// Returns a detector already prepared at the given rate, since every test here reads sizes or
// pushes samples only after prepare.
std::unique_ptr<RealtimeTransientDetector> preparedDetector (double sampleRate)
{
    auto detector = std::make_unique<RealtimeTransientDetector>();
    detector->prepare (sampleRate);
    return detector;
}

// A frame is decided once the frame L hops later is complete.
juce::int64 decisionDelay (const RealtimeTransientDetector& d)
{
    // A frame centred on c covers c - N/2 to c + N/2 - 1, so the frame L hops later is complete
    // once sample c + L·hop + N/2 - 1 is pushed. At 48 kHz with 37 frames, N = 1024 and a hop of
    // 128: 37 · 128 + 512 - 1 = 5247 samples.
    return (juce::int64) d.getLookaheadFrames() * d.getHop() + d.getFftSize() / 2 - 1;
}

// Pushes the signal at positions 0, 1, 2 and so on, and drains the queue after every push, so each
// event's queuedAt is the earliest position at which it could be popped and events are kept in
// queue order.
std::vector<Detection> run (RealtimeTransientDetector& detector, const Signal& signal, float sensitivity = 50.0f)
{
    std::vector<Detection> found;

    for (juce::int64 p = 0; p < (juce::int64) signal.size(); ++p)
    {
        // The same sample goes to left and right; the position passed is the sample index.
        detector.push (signal[(size_t) p], signal[(size_t) p], p, sensitivity);

        Event event;
        // Drains until pop returns false, so nothing is left queued when the next sample is
        // pushed.
        while (detector.pop (anyTime, event))
            found.push_back ({ event, p, p - decisionDelay (detector) });
    }

    return found;
}

std::vector<Detection> detect (const Signal& signal, double sampleRate, float sensitivity = 50.0f)
{
    auto detector = preparedDetector (sampleRate);
    return run (*detector, signal, sensitivity);
}

// Milliseconds to whole samples, rounded to nearest: 400 ms at 44100 Hz is 17640 samples, 12 ms at
// 48 kHz is 576.
int samples (double ms, double sampleRate) { return (int) std::lround (ms * 0.001 * sampleRate); }

Signal silence (double ms, double sampleRate) { return Signal ((size_t) samples (ms, sampleRate), 0.0f); }

// Adds Gaussian noise of standard deviation amplitude on top of what is there; the fixed seed
// makes every run identical, and the range is cut at the end of s.
void addNoise (Signal& s, int start, int length, float amplitude, unsigned seed)
{
    std::mt19937 random (seed);
    std::normal_distribution<float> gaussian (0.0f, 1.0f);
    for (int i = start; i < std::min (start + length, (int) s.size()); ++i)
        s[(size_t) i] += amplitude * gaussian (random);
}

// A sine from start to the end, faded in over fadeIn samples and decaying with
// the time constant decayMs (0: steady).
void addTone (Signal& s, int start, float amplitude, double hz, double sampleRate, int fadeIn, double decayMs = 0.0)
{
    for (int i = start; i < (int) s.size(); ++i)
    {
        const double t = (i - start) / sampleRate;
        // Linear ramp from 0 at start to full level at start + fadeIn; a fadeIn of 0 starts at
        // full level.
        const double fade = fadeIn > 0 ? std::min (1.0, (i - start) / (double) fadeIn) : 1.0;
        // The envelope falls to 1/e after decayMs milliseconds.
        const double decay = decayMs > 0.0 ? std::exp (-t * 1000.0 / decayMs) : 1.0;
        s[(size_t) i] += (float) (amplitude * fade * decay * std::sin (2.0 * juce::MathConstants<double>::pi * hz * t));
    }
}

// Event positions in pop order, for set comparisons with std::includes.
std::vector<juce::int64> positionsOf (const std::vector<Detection>& detections)
{
    std::vector<juce::int64> positions;
    for (const auto& d : detections)
        positions.push_back (d.event.position);
    return positions;
}

//==============================================================================
struct FftSizeCase
{
    double sampleRate;
    int fftOrder;
};

class DetectorFftSize : public ::testing::TestWithParam<FftSizeCase> {};

// Each case pairs a rate with the expected order: 23 ms is about 1014 samples at 44100 Hz, nearest
// power of two 1024, order 10; at 22050 Hz it is about 507, giving 512, order 9. The hop is an
// eighth of the frame, 128 samples at order 10.
TEST_P (DetectorFftSize, IsThePowerOfTwoNearestTo23MillisecondsWithinLimits)
{
    const auto detector = preparedDetector (GetParam().sampleRate);
    EXPECT_EQ (detector->getFftOrder(), GetParam().fftOrder);
    EXPECT_EQ (detector->getFftSize(), 1 << GetParam().fftOrder);
    EXPECT_EQ (detector->getHop(), detector->getFftSize() / 8);
}

// 4 kHz and 2 MHz lie outside the listed rates and pin the order to 8 at the low end and 13 at the
// high end.
INSTANTIATE_TEST_SUITE_P (SampleRates, DetectorFftSize,
                          ::testing::Values (FftSizeCase { 22050.0, 9 }, FftSizeCase { 24000.0, 9 },
                                             FftSizeCase { 44100.0, 10 }, FftSizeCase { 48000.0, 10 },
                                             FftSizeCase { 88200.0, 11 }, FftSizeCase { 96000.0, 11 },
                                             FftSizeCase { 176400.0, 12 }, FftSizeCase { 192000.0, 12 },
                                             // Clamped to the fixed tables at both ends.
                                             FftSizeCase { 4000.0, 8 }, FftSizeCase { 2000000.0, 13 }));

TEST (RealtimeTransientDetector, WorkedSizesAt44100And48000)
{
    struct Case { double sampleRate; int lookaheadFrames, ringSize; };

    // Fixed figures for the two common rates; at 48 kHz these give a decision delay of 37 · 128 +
    // 511 = 5247 samples.
    for (const auto& c : { Case { 44100.0, 34, 24098 }, Case { 48000.0, 37, 26048 } })
    {
        SCOPED_TRACE (c.sampleRate);
        const auto detector = preparedDetector (c.sampleRate);
        EXPECT_EQ (detector->getLookaheadFrames(), c.lookaheadFrames);
        EXPECT_EQ (detector->getRingSize(), c.ringSize);
        EXPECT_EQ (detector->getSampleRate(), c.sampleRate);
    }
}

TEST (RealtimeTransientDetector, DigitalSilenceQueuesNothing)
{
    // Three seconds of exact zeros must give no event at any point.
    EXPECT_TRUE (detect (silence (3000.0, 48000.0), 48000.0).empty());
}

TEST (RealtimeTransientDetector, AttackInTheFirstTwoFramesIsNeverDecided)
{
    struct Case { int clickAt; size_t events; };

    // Clicks at samples 0 and 100 lie in the first two frames and must produce nothing; the same
    // click at 20000 produces one event.
    for (const auto& c : { Case { 0, 0 }, Case { 100, 0 }, Case { 20000, 1 } })
    {
        SCOPED_TRACE (c.clickAt);
        auto s = silence (1000.0, 48000.0);
        s[(size_t) c.clickAt] = 0.8f;
        EXPECT_EQ (detect (s, 48000.0).size(), c.events);
    }
}

class DetectorAtRate : public ::testing::TestWithParam<double> {};

TEST_P (DetectorAtRate, SingleClickGivesOneFullStrengthEventAtItsFrameCentre)
{
    const double sr = GetParam();
    auto s = silence (1000.0, sr);
    // The click at 400 ms leaves far more than the decision delay of signal after it (about 109 ms
    // at 48 kHz), so its frame is decided before the loop ends.
    const int click = samples (400.0, sr);
    s[(size_t) click] = 0.8f;

    const auto found = detect (s, sr);

    ASSERT_EQ (found.size(), 1u);
    const auto& e = found[0].event;
    // Compared exactly: a lone event must come out at strength 1.
    EXPECT_EQ (e.strength, 1.0f);
    EXPECT_GT (e.flux, 0.0f);
    // The steepest rise sits within 8 ms of the frame centre, which is kept.
    EXPECT_EQ (e.position, found[0].frameCentre);
    // 0.012 · sr allows for the 12 ms a position may move back from its frame centre: 576 samples
    // at 48 kHz.
    EXPECT_LT (std::abs (e.position - click), 0.012 * sr);
}

// A tone starting before a broadband burst: the burst makes the flux peak, the
// tone the steepest energy rise, gap ms earlier.
Signal toneThenNoise (double gapMs, double sr)
{
    // The tone starts at 500 ms with a 2 ms fade-in; the noise starts gapMs later and, given the
    // whole signal length, is cut by addNoise at the end of the buffer.
    auto s = silence (1000.0, sr);
    const int toneStart = samples (500.0, sr);
    addTone (s, toneStart, 0.5f, 2000.0, sr, samples (2.0, sr));
    addNoise (s, toneStart + samples (gapMs, sr), (int) s.size(), 0.05f, 7);
    return s;
}

TEST_P (DetectorAtRate, OnsetMovesToASteepRiseMoreThan8msAwayButNoFurtherBackThan12ms)
{
    const double sr = GetParam();
    // Positions moved into the 8 to 12 ms band land on multiples of half a millisecond: 24 samples
    // at 48 kHz, 22 at 44.1 kHz (22.05 truncated).
    const auto blockLength = (juce::int64) (sr * 0.0005);
    // The furthest a position may move back: 576 samples at 48 kHz, 529 at 44.1 kHz.
    const auto floor = (juce::int64) (0.012 * sr);

    {
        SCOPED_TRACE ("rise within 8 ms of the frame centre");
        // A 9 ms gap keeps the tone's rise within 8 ms of the burst's frame centre, so the centre
        // stands as the position.
        const auto found = detect (toneThenNoise (9.0, sr), sr);
        ASSERT_EQ (found.size(), 1u);
        EXPECT_EQ (found[0].event.position, found[0].frameCentre);
    }
    {
        SCOPED_TRACE ("rise between 8 and 12 ms before the frame centre");
        const auto found = detect (toneThenNoise (12.0, sr), sr);
        ASSERT_EQ (found.size(), 1u);
        const auto offset = found[0].event.position - found[0].frameCentre;
        EXPECT_LT (offset, -0.008 * sr);
        EXPECT_GT (offset, -floor);
        EXPECT_EQ (found[0].event.position % blockLength, 0);
    }
    {
        SCOPED_TRACE ("rise further back than 12 ms");
        const auto found = detect (toneThenNoise (20.0, sr), sr);
        ASSERT_EQ (found.size(), 1u);
        // At 20 ms the rise is out of reach, and the position stops exactly 12 ms before the frame
        // centre.
        EXPECT_EQ (found[0].event.position, found[0].frameCentre - floor);
    }
}

TEST_P (DetectorAtRate, EveryEventIsQueuedBeforeTheLookaheadDelayReachesIt)
{
    const double sr = GetParam();
    // The plug-in's look-ahead, 128 ms rounded up to whole samples: 6144 at 48 kHz, 5645 at 44.1
    // kHz.
    const auto lookahead = (juce::int64) std::ceil (0.128 * sr);
    const auto detector = preparedDetector (sr);
    // Worst case between an event's position and its queuing: the decision delay plus the full 12
    // ms move, 5247 + 576 = 5823 samples at 48 kHz, which must stay below 6144 so the delayed
    // audio has not yet reached the event.
    const auto longest = decisionDelay (*detector) + (juce::int64) (0.012 * sr);

    auto s = toneThenNoise (20.0, sr);
    const auto found = run (*detector, s);
    ASSERT_EQ (found.size(), 1u);
    // The 20 ms case moves the position back the full 12 ms, so this event meets the worst case
    // exactly.
    EXPECT_EQ (found[0].queuedAt - found[0].event.position, longest);
    EXPECT_LT (longest, lookahead);
}

TEST_P (DetectorAtRate, BusyInputKeepsRefractoryGapsOrderAndTimeliness)
{
    const double sr = GetParam();
    auto s = silence (8000.0, sr);
    std::mt19937 random (3);
    std::uniform_real_distribution<float> level (0.02f, 0.9f);
    std::uniform_real_distribution<double> gapMs (5.0, 90.0);

    // Short noise bursts at random levels, 5 to 90 ms apart, over nearly eight seconds; each burst
    // is seeded by its start time in whole milliseconds.
    for (double t = 50.0; t < 7800.0; t += gapMs (random))
        addNoise (s, samples (t, sr), samples (4.0, sr), level (random), (unsigned) t);
    // A 440 Hz tone decaying over 300 ms from 2 s adds tonal material underneath the bursts.
    addTone (s, samples (2000.0, sr), 0.3f, 440.0, sr, samples (1.0, sr), 300.0);

    const auto detector = preparedDetector (sr);
    const auto found = run (*detector, s);
    const auto longest = decisionDelay (*detector) + (juce::int64) (0.012 * sr);

    // Enough events are required for the gap checks below to mean something.
    ASSERT_GT (found.size(), 40u);
    for (size_t i = 0; i < found.size(); ++i)
    {
        SCOPED_TRACE (i);
        const auto& e = found[i].event;
        EXPECT_GE (e.strength, 0.0f);
        EXPECT_LE (e.strength, 1.0f);
        // No event is queued later, relative to its position, than the worst case from the
        // look-ahead test, and none has moved back more than 12 ms.
        EXPECT_LE (found[i].queuedAt - e.position, longest);
        EXPECT_GE (e.position, found[i].frameCentre - (juce::int64) (0.012 * sr));

        if (i > 0)
        {
            // Consecutive positions more than 25 ms apart and frame centres more than 35 ms apart;
            // the first check also makes positions strictly ascending.
            EXPECT_GT ((double) (e.position - found[i - 1].event.position), 0.025 * sr);
            EXPECT_GT ((double) (found[i].frameCentre - found[i - 1].frameCentre), 0.035 * sr);
        }
    }
}

INSTANTIATE_TEST_SUITE_P (SampleRates, DetectorAtRate, ::testing::Values (44100.0, 48000.0));

// Mean of the two channels' magnitudes over bins 0..N/2 for the frame centred
// on centre: Hann window and one plain DFT per channel, in double.
std::vector<double> referenceMagnitudes (const Signal& left, const Signal& right, juce::int64 centre, int n)
{
    const double twoPi = 2.0 * juce::MathConstants<double>::pi;
    std::vector<double> mean ((size_t) n / 2 + 1, 0.0);

    for (const auto* channel : { &left, &right })
    {
        std::vector<double> x ((size_t) n, 0.0);
        for (int i = 0; i < n; ++i)
        {
            // The frame spans centre - n/2 to centre + n/2 - 1; sample indices below 0 are left at
            // zero.
            const auto s = centre - n / 2 + i;
            if (s >= 0)
                x[(size_t) i] = (*channel)[(size_t) s] * (0.5 - 0.5 * std::cos (twoPi * i / (n - 1)));
        }

        for (int k = 0; k <= n / 2; ++k)
        {
            double re = 0.0, im = 0.0;
            for (int i = 0; i < n; ++i)
            {
                // k·i is reduced modulo n in int64 before scaling, so the angle stays within one
                // turn and cos and sin keep their accuracy in double for the high bins.
                const double angle = -twoPi * (double) ((juce::int64) k * i % n) / n;
                re += x[(size_t) i] * std::cos (angle);
                im += x[(size_t) i] * std::sin (angle);
            }
            // Half of each channel's magnitude, so after both channels this holds their mean.
            mean[(size_t) k] += 0.5 * std::hypot (re, im);
        }
    }

    return mean;
}

// Different material on the two channels, with onsets placed so that frames
// also straddle the end of the sample ring: each event's flux must match the
// flux of two separate transforms.
TEST (RealtimeTransientDetector, FluxOfDifferentChannelsMatchesSeparateTransforms)
{
    const double sr = 48000.0;
    const auto detector = preparedDetector (sr);
    const int n = detector->getFftSize();
    const int ring = detector->getRingSize();

    // Two ring lengths plus 400 ms, so the write position wraps around the ring twice.
    Signal left ((size_t) (2 * ring + samples (400.0, sr)), 0.0f);
    Signal right (left.size(), 0.0f);
    // Background noise at different levels and seeds on each channel keeps left and right from
    // ever being equal.
    addNoise (left, 0, (int) left.size(), 0.005f, 21);
    addNoise (right, 0, (int) right.size(), 0.01f, 22);
    // The second onset sits 40 samples before the ring's end and the third 100 samples past twice
    // its length, so frames around them read samples from both ends of the ring.
    const int onsets[] = { samples (300.0, sr), ring - 40, 2 * ring + 100 };
    for (const int onset : onsets)
    {
        // Left gets a 30 ms noise burst; right gets a 700 Hz tone decaying over 20 ms, built in
        // its own buffer and added from the onset to the end.
        addNoise (left, onset, samples (30.0, sr), 0.6f, (unsigned) onset);
        Signal tone (right.size() - (size_t) onset, 0.0f);
        addTone (tone, 0, 0.3f, 700.0, sr, 0, 20.0);
        for (size_t i = 0; i < tone.size(); ++i)
            right[(size_t) onset + i] += tone[i];
    }

    std::vector<Detection> found;
    for (juce::int64 p = 0; p < (juce::int64) left.size(); ++p)
    {
        detector->push (left[(size_t) p], right[(size_t) p], p, 50.0f);
        Event event;
        while (detector->pop (anyTime, event))
            found.push_back ({ event, p, p - decisionDelay (*detector) });
    }

    ASSERT_EQ (found.size(), std::size (onsets));
    for (size_t e = 0; e < found.size(); ++e)
    {
        SCOPED_TRACE (e);
        const auto centre = found[e].frameCentre;
        // Each event must be decided on a frame that contains its onset.
        EXPECT_LT (std::abs (centre - onsets[e]), n / 2);

        const auto current = referenceMagnitudes (left, right, centre, n);
        const auto previous = referenceMagnitudes (left, right, centre - detector->getHop(), n);
        // Reference flux: the square root of each bin's mean magnitude, only rises from the frame
        // one hop earlier counted, summed over bins 0 to N/2.
        double flux = 0.0;
        for (size_t k = 0; k < current.size(); ++k)
            flux += std::max (std::sqrt (current[k]) - std::sqrt (previous[k]), 0.0);

        // Relative tolerance of 1e-4 against the double-precision reference.
        EXPECT_NEAR (found[e].event.flux, flux, 1.0e-4 * flux);
    }
}

TEST (RealtimeTransientDetector, FrameRefractoryMergesAttacksUpTo35msApart)
{
    struct Case { double gapMs; size_t events; };

    // Clicks at 12000 (250 ms) and 1440 or 1920 samples later: 30 ms apart they merge into one
    // event, 40 ms apart they give two.
    for (const auto& c : { Case { 30.0, 1 }, Case { 40.0, 2 } })
    {
        SCOPED_TRACE (c.gapMs);
        auto s = silence (1000.0, 48000.0);
        s[12000] = 0.8f;
        s[(size_t) (12000 + samples (c.gapMs, 48000.0))] = 0.8f;
        EXPECT_EQ (detect (s, 48000.0).size(), c.events);
    }
}

TEST (RealtimeTransientDetector, PositionRefractoryRefusesAnOnsetWithin25msOfTheLastPosition)
{
    // Quiet noise over a steady tone gives a flux peak whose onset moves
    // forward to the tone's later step; a second burst 40 ms after the first
    // has its own frame well outside the frame refractory, but is pulled back
    // to within 25 ms of the first onset's moved position.
    const double sr = 48000.0;
    // The first burst starts at 500 ms; the tone steps up 12 ms later, at sample 24576.
    const int first = 24000;

    const auto signalWithSecondBurstAt = [&] (double ms)
    {
        auto s = silence (1000.0, sr);
        const int step = first + samples (12.0, sr);
        for (int i = 0; i < (int) s.size(); ++i)
        {
            // The level holds 0.3 until the step, then ramps linearly to 0.6 over 96 samples (2
            // ms) and stays there.
            const float level = i < step ? 0.3f : 0.3f + 0.3f * std::min (1.0f, (float) (i - step) / 96.0f);
            s[(size_t) i] = level * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * i / sr);
        }
        // Faint noise from the first burst on, then 50 ms of louder noise starting ms after it.
        addNoise (s, first, (int) s.size(), 0.02f, 5);
        addNoise (s, first + samples (ms, sr), samples (50.0, sr), 0.1f, 6);
        return s;
    };

    const auto near = detect (signalWithSecondBurstAt (40.0), sr);
    ASSERT_EQ (near.size(), 1u);
    // The single onset has moved more than 8 ms past its frame centre, towards the tone's step.
    EXPECT_GT ((double) (near[0].event.position - near[0].frameCentre), 0.008 * sr);

    const auto far = detect (signalWithSecondBurstAt (70.0), sr);
    ASSERT_EQ (far.size(), 2u);
    // With the second burst 70 ms away both stand, and the first onset lands where it did before.
    EXPECT_EQ (far[0].event.position, near[0].event.position);
}

TEST (RealtimeTransientDetector, HigherSensitivityAcceptsASupersetOfOnsets)
{
    // A tone whose amplitude swells and falls every 200 ms gives flux peaks
    // of moderate height over their local mean.
    const double sr = 48000.0;
    auto s = silence (3000.0, sr);
    // 9600 samples is 200 ms at 48 kHz.
    const int period = 9600;
    for (int i = 0; i < (int) s.size(); ++i)
    {
        const double phase = (i % period) / (double) period;
        // root rises linearly from 0.2 to 1.0 over the first half-period and falls back; squared
        // and halved, the amplitude swells from 0.02 to 0.5.
        const double root = phase < 0.5 ? 0.2 + 1.6 * phase : 1.0 - 1.6 * (phase - 0.5);
        s[(size_t) i] = (float) (0.5 * root * root * std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * i / sr));
    }

    // Sensitivity 0, 50 and 100 on the same signal.
    const auto strict = positionsOf (detect (s, sr, 0.0f));
    const auto normal = positionsOf (detect (s, sr, 50.0f));
    const auto loose = positionsOf (detect (s, sr, 100.0f));

    EXPECT_GT (strict.size(), 0u);
    EXPECT_GT (normal.size(), strict.size());
    EXPECT_GT (loose.size(), normal.size());
    // std::includes needs sorted ranges; positions come out ascending, as the busy-input test
    // checks.
    EXPECT_TRUE (std::includes (normal.begin(), normal.end(), strict.begin(), strict.end()));
    EXPECT_TRUE (std::includes (loose.begin(), loose.end(), normal.begin(), normal.end()));
}

TEST (RealtimeTransientDetector, WeakAttackAfterAStrongOneNeedsARiseInLevel)
{
    // A loud burst with a ringing tone, then a quieter burst. Its flux is below
    // 0.35 of the loud one's at 0.07 but not at 0.2.
    struct Case { const char* name; double ringMs; float weakLevel; double gapMs; size_t events; };
    const Case cases[] = {
        { "ring gone, weak burst rises above silence", 3.0, 0.07f, 60.0, 2 },
        { "weak burst inside the loud ring", 300.0, 0.07f, 60.0, 1 },
        { "still within 150 ms", 300.0, 0.07f, 140.0, 1 },
        { "beyond 150 ms", 300.0, 0.07f, 200.0, 2 },
        { "weak burst strong enough to ignore masking", 300.0, 0.2f, 60.0, 2 },
    };

    const double sr = 48000.0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto s = silence (1000.0, sr);
        // A loud 5 ms burst at 250 ms with a 2 kHz tone ringing for ringMs, then a weak 5 ms burst
        // gapMs later.
        addNoise (s, 12000, 240, 0.8f, 5);
        addTone (s, 12000, 0.5f, 2000.0, sr, 0, c.ringMs);
        addNoise (s, 12000 + samples (c.gapMs, sr), 240, c.weakLevel, 6);

        const auto found = detect (s, sr);
        ASSERT_EQ (found.size(), c.events);
        if (c.events == 2)
        {
            // When both come through, the second still carries less flux than the first.
            EXPECT_LT (found[1].event.flux, found[0].event.flux);
        }
    }
}

TEST (RealtimeTransientDetector, StrengthIsRelativeToAPeakDecayingOver4Seconds)
{
    // Same weak burst 0.5 s and 4.5 s after a strong one: the peak has decayed
    // by exp(-1) more in between.
    const double sr = 48000.0;
    auto s = silence (6000.0, sr);
    addNoise (s, 12000, 240, 0.8f, 5);
    // Identical bursts, same seed and level, at 0.75 s and 4.75 s: 192000 samples, 4 s apart.
    addNoise (s, 36000, 240, 0.2f, 6);
    addNoise (s, 36000 + 192000, 240, 0.2f, 6);

    const auto found = detect (s, sr);

    ASSERT_EQ (found.size(), 3u);
    EXPECT_EQ (found[0].event.strength, 1.0f);
    EXPECT_LT (found[1].event.strength, 0.5f);
    // Equal flux over a peak lower by a factor e gives a strength higher by e; the ratio is
    // checked to 0.01.
    EXPECT_NEAR (found[2].event.strength / found[1].event.strength, std::exp (1.0), 0.01);
}

TEST (RealtimeTransientDetector, ResetStartsOverAsIfFreshlyPrepared)
{
    const double sr = 44100.0;
    auto s = silence (1500.0, sr);
    addNoise (s, samples (200.0, sr), 200, 0.9f, 1);
    addNoise (s, samples (700.0, sr), 200, 0.3f, 2);
    addTone (s, samples (1100.0, sr), 0.4f, 300.0, sr, 50, 100.0);

    const auto detector = preparedDetector (sr);
    const auto fresh = run (*detector, s);
    // Extra silence leaves the detector mid-stream, with history and counters moved on, before the
    // reset.
    run (*detector, silence (300.0, sr));

    detector->reset();
    // reset also clears the count of events written.
    EXPECT_EQ (detector->getEventsWritten(), 0);
    const auto again = run (*detector, s);

    ASSERT_EQ (again.size(), fresh.size());
    ASSERT_GE (fresh.size(), 3u);
    for (size_t i = 0; i < fresh.size(); ++i)
    {
        // Exact equality: every piece of state that affects the events must be restored, not only
        // the queue emptied.
        EXPECT_EQ (again[i].event.position, fresh[i].event.position);
        EXPECT_EQ (again[i].event.strength, fresh[i].event.strength);
        EXPECT_EQ (again[i].event.flux, fresh[i].event.flux);
    }
}

TEST (RealtimeTransientDetector, PopHandsOutAnEventOnlyOnceItsPositionIsReached)
{
    const auto detector = preparedDetector (48000.0);
    auto s = silence (1000.0, 48000.0);
    s[20000] = 0.8f;
    for (juce::int64 p = 0; p < (juce::int64) s.size(); ++p)
        detector->push (s[(size_t) p], s[(size_t) p], p, 50.0f);
    // Everything is pushed before any pop, so the single event waits in the queue.
    ASSERT_EQ (detector->getEventsWritten(), 1);

    // The probe holds values a pop must overwrite, so a successful pop shows in its fields.
    Event probe { -5, 0.25f, 9.0f };
    Event event;
    // This first pass only learns the event's position; the detector is then reset and fed again.
    ASSERT_TRUE (detector->pop (anyTime, probe));
    const auto position = probe.position;

    detector->reset();
    for (juce::int64 p = 0; p < (juce::int64) s.size(); ++p)
        detector->push (s[(size_t) p], s[(size_t) p], p, 50.0f);

    event = { -5, 0.25f, 9.0f };
    // One sample before the position, pop must refuse, leave the event as it was and count no
    // read.
    EXPECT_FALSE (detector->pop (position - 1, event));
    EXPECT_EQ (event.position, -5);
    EXPECT_EQ (detector->getEventsRead(), 0);

    EXPECT_TRUE (detector->pop (position, event));
    EXPECT_EQ (event.position, position);
    EXPECT_EQ (event.strength, 1.0f);
    // Only one event was queued, so nothing remains.
    EXPECT_FALSE (detector->pop (anyTime, event));
}

TEST (RealtimeTransientDetector, FullQueueDropsNewEventsUntilEventsAreTaken)
{
    const double sr = 16000.0;
    // At 16 kHz, 60 ms is 960 samples; clicks at i · 960 for i from 1 to 599 fill 36 s.
    const int spacing = samples (60.0, sr);
    auto clicks = silence (600 * 60.0, sr);
    for (int i = 1; i < 600; ++i)
        clicks[(size_t) (i * spacing)] = 0.8f;

    const auto detector = preparedDetector (sr);
    juce::int64 p = 0;
    const auto pushAll = [&] (const Signal& s)
    {
        for (const float x : s)
            detector->push (x, x, p++, 50.0f);
    };

    pushAll (clicks);
    // The queue holds at most 512 unread events; later ones are dropped while nothing is popped.
    EXPECT_EQ (detector->getEventsWritten(), 512);

    Event event;
    juce::int64 previous = -1;
    for (int i = 0; i < 512; ++i)
    {
        ASSERT_TRUE (detector->pop (anyTime, event));
        EXPECT_GT (event.position, previous);
        previous = event.position;
    }
    EXPECT_FALSE (detector->pop (anyTime, event));
    // The 512 kept are the earliest clicks; the last sits near 512 · 960, below 514 · 960.
    EXPECT_LT (previous, 514 * spacing);

    // Room again: the clicks still being decided are queued, the ones in
    // between are lost.
    pushAll (silence (300.0, sr));
    EXPECT_GT (detector->getEventsWritten(), 512);
    ASSERT_TRUE (detector->pop (anyTime, event));
    // The next event lies more than 50 spacings (48000 samples) later: the clicks decided while
    // the queue was full were lost.
    EXPECT_GT (event.position, previous + 50 * spacing);
}
} // namespace
