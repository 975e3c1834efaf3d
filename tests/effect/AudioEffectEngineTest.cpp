/*
 * Tests AudioEffectEngine sample by sample: a fixed lookahead delay, an envelope scaling the
 * delayed stereo signal, retriggering by detected onsets or by a tempo grid, bypass, control
 * ramps, non-finite input, a decimated history of peaks, reset, and realtime behaviour. The
 * helpers prepare an engine, feed it frames whose right channel is -0.5 times the left, and record
 * both outputs and the envelope after every frame. Results are compared with a separate
 * RealtimeTransientDetector fed the same frames, or with the envelope formulas written out
 * independently. A parameterised suite fixes the expected step counts at 44.1 and 48 kHz.
 */
#include "effect/AudioEffectEngine.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace
{
using Controls = AudioEffectEngine::Controls;
using Signal = std::vector<float>;

// prepare comes before targets, so the controls are applied at the prepared rate. Default Controls
// leave the delayed input unchanged, as the delay test checks.
std::unique_ptr<AudioEffectEngine> preparedEngine (double sampleRate, const Controls& controls = {}, bool bypass = false)
{
    auto engine = std::make_unique<AudioEffectEngine>();
    engine->prepare (sampleRate);
    engine->targets (controls, bypass);
    return engine;
}

struct Output
{
    Signal left, right, envelope;
};

// Feeds left and right (right = -0.5 * left) one frame at a time on the free
// clock, or on host positions starting at startPpq when given.
Output run (AudioEffectEngine& engine, const Signal& input, double bpm = 120.0, double startPpq = -1.0)
{
    Output out;
    // Quarter notes per sample: at 48 kHz and 120 BPM this is 120 / 2880000 = 1/24000, so 12000
    // samples cover half a quarter note.
    const double step = bpm / (engine.getSampleRate() * 60.0);

    for (size_t i = 0; i < input.size(); ++i)
    {
        // A negative startPpq selects the engine's free clock: ppq 0 is passed and the position is
        // flagged as absent.
        const bool hasPpq = startPpq >= 0.0;
        const auto [l, r] = engine.process (input[i], -0.5f * input[i], hasPpq ? startPpq + (double) i * step : 0.0, bpm, hasPpq);
        out.left.push_back (l);
        out.right.push_back (r);
        out.envelope.push_back (engine.getEnvelope());
    }

    return out;
}

// Rounds half away from zero: 5 ms at 44.1 kHz is 220.5, which becomes 221.
int samples (double ms, double sampleRate) { return (int) std::lround (ms * 0.001 * sampleRate); }

// Gaussian samples with standard deviation amplitude. The same seed always gives the same signal.
Signal noise (int length, float amplitude, unsigned seed)
{
    std::mt19937 random (seed);
    std::normal_distribution<float> gaussian (0.0f, amplitude);
    Signal s ((size_t) length);
    for (auto& x : s)
        x = gaussian (random);
    return s;
}

// Quiet noise with loud bursts every 250 ms: plenty for the detector to find.
Signal bursts (int length, double sampleRate)
{
    // At 48 kHz the period is 12000 and a burst lasts 240 samples. The first burst covers 12001 to
    // 12239, then 24000 to 24239, and so on. The first period is kept quiet by the i > period
    // test.
    auto s = noise (length, 0.01f, 1);
    const auto loud = noise (length, 0.6f, 2);
    const int period = samples (250.0, sampleRate);
    for (int i = 0; i < length; ++i)
        if (i % period < samples (5.0, sampleRate) && i > period)
            s[(size_t) i] += loud[(size_t) i];
    return s;
}

// Delayed positions at which the envelope starts to rise, i.e. where a trigger
// reopened it.
std::vector<juce::int64> reopenings (const Output& out, int lookahead)
{
    // Marks each output index where the envelope rises after not rising, and subtracts the
    // lookahead to give the delayed (input-side) position. Starting at lookahead + 2 keeps i − 2
    // valid and skips the silent first stretch.
    std::vector<juce::int64> found;
    for (size_t i = (size_t) lookahead + 2; i < out.envelope.size(); ++i)
        if (out.envelope[i] > out.envelope[i - 1] && out.envelope[i - 1] <= out.envelope[i - 2])
            found.push_back ((juce::int64) i - lookahead);
    return found;
}

// Main 0 gives the fastest fall: at decay 80 ms the target is exp(−64 t), a 15.6 ms time constant.
// The envelope therefore closes between triggers.
Controls closedBetweenHits()
{
    Controls c;
    c.main = 0.0f;
    return c;
}

//==============================================================================
TEST (AudioEffectEngine, LookaheadAndHistoryRateFollowTheSampleRate)
{
    struct Case { double sampleRate; int lookahead, decimation; };

    // The lookahead is 128 ms (5644.8 at 44.1 kHz, expected as 5645). One history point covers 4
    // ms (176.4 at 44.1 kHz, expected as 176).
    for (const auto& c : { Case { 44100.0, 5645, 176 }, Case { 48000.0, 6144, 192 }, Case { 96000.0, 12288, 384 } })
    {
        SCOPED_TRACE (c.sampleRate);
        auto engine = preparedEngine (c.sampleRate);
        EXPECT_EQ (engine->getLookahead(), c.lookahead);
        EXPECT_EQ (engine->getHistoryDecimation(), c.decimation);

        // 3 · decimation − 1 frames complete only two points. One more frame completes the third,
        // so a point is written only once its whole window has passed.
        run (*engine, Signal ((size_t) (3 * c.decimation - 1), 0.1f));
        EXPECT_EQ (engine->historyWritten.load(), 2);
        run (*engine, Signal (1, 0.1f));
        EXPECT_EQ (engine->historyWritten.load(), 3);
    }

    // An unprepared engine reports the 48 kHz values.
    AudioEffectEngine unprepared;
    EXPECT_EQ (unprepared.getLookahead(), 6144);
    EXPECT_EQ (unprepared.getHistoryDecimation(), 192);
}

TEST (AudioEffectEngine, OutputIsSilentForTheLookaheadThenTheDelayedInput)
{
    const double sr = 44100.0;
    auto engine = preparedEngine (sr);
    const auto input = bursts (samples (1500.0, sr), sr);
    const auto out = run (*engine, input);
    const int lookahead = engine->getLookahead();

    // Exact equality: for the first lookahead frames the output is zero, then it is the input
    // shifted by the lookahead with default controls.
    for (int i = 0; i < (int) input.size(); ++i)
    {
        const float expected = i < lookahead ? 0.0f : input[(size_t) (i - lookahead)];
        ASSERT_EQ (out.left[(size_t) i], expected) << i;
        ASSERT_EQ (out.right[(size_t) i], -0.5f * expected) << i;
    }
}

TEST (AudioEffectEngine, SettingsWithoutEnvelopeActionGiveTheDelayedInputTimesTheGain)
{
    struct Case { const char* name; Controls controls; };
    Controls intact;
    // Each case makes the envelope unable to change the output. Main 100 removes the depth, bed
    // 100 holds the floor at 1, and mix 0 is fully dry; the grid case checks that retriggers
    // change nothing either.
    intact.main = 100.0f; intact.focus = 60.0f; intact.bed = 30.0f; intact.mix = 50.0f; intact.decay = 5.0f; intact.gain = -6.0f;
    Controls fullBed;
    fullBed.main = 0.0f; fullBed.bed = 100.0f; fullBed.gain = 6.0f;
    Controls dry;
    dry.main = 30.0f; dry.mix = 0.0f; dry.gain = -12.0f;
    Controls gridIntact = intact;
    gridIntact.resolution = 5;

    const double sr = 48000.0;
    const auto input = bursts (samples (2000.0, sr), sr);

    for (const auto& c : { Case { "main 100 %", intact }, Case { "bed 100 %", fullBed },
                           Case { "mix 0", dry }, Case { "main 100 % on a grid", gridIntact } })
    {
        SCOPED_TRACE (c.name);
        auto engine = preparedEngine (sr, c.controls);
        const auto out = run (*engine, input);
        const int lookahead = engine->getLookahead();
        // Converts dB to a linear factor: −6 dB is about 0.501.
        const float gain = std::pow (10.0f, c.controls.gain / 20.0f);

        // The detector must have found onsets, so the exact match is not just the absence of
        // triggers.
        EXPECT_GT (engine->getDetector().getEventsWritten(), 4);
        for (size_t i = (size_t) lookahead; i < input.size(); ++i)
        {
            const float expected = input[i - (size_t) lookahead] * gain;
            ASSERT_NEAR (out.left[i], expected, 1.0e-6f + 1.0e-5f * std::abs (expected)) << i;
        }
    }
}

// Beyond 20000 frames the delayed 0.5 input is present. Plain conversion would give 0.5 · 10⁻⁵ at
// −100 dB, but the test requires an exact zero.
TEST (AudioEffectEngine, GainOfMinus100dBOrLessIsSilence)
{
    for (const float gain : { -100.0f, -150.0f })
    {
        Controls controls;
        controls.gain = gain;
        auto engine = preparedEngine (48000.0, controls);
        const auto out = run (*engine, Signal (20000, 0.5f));
        EXPECT_EQ (out.left.back(), 0.0f) << gain;
        EXPECT_EQ (out.right.back(), 0.0f) << gain;
    }
}

TEST (AudioEffectEngine, ClosedEnvelopeFallsFromFullLevelUntilTheFirstDetectedAttack)
{
    const double sr = 48000.0;
    const int length = samples (1000.0, sr);
    const int attack = samples (600.0, sr);
    Signal input ((size_t) length, 0.5f);
    const auto burst = noise (samples (20.0, sr), 0.5f, 3);
    for (size_t i = 0; i < burst.size(); ++i)
        input[(size_t) attack + i] += burst[i];

    // The engine's own detector sees the same input; find where it puts the onset.
    auto reference = std::make_unique<RealtimeTransientDetector>();
    reference->prepare (sr);
    for (int i = 0; i < length; ++i)
        reference->push (input[(size_t) i], -0.5f * input[(size_t) i], i, 50.0f);
    RealtimeTransientDetector::Event onset;
    // Popping up to the largest position returns the detector's first event, whatever its
    // position.
    ASSERT_TRUE (reference->pop (std::numeric_limits<juce::int64>::max(), onset));
    // The detected onset must lie later than 15 ms before the burst, i.e. after 585 ms.
    ASSERT_GT (onset.position, attack - samples (15.0, sr));

    auto engine = preparedEngine (sr, closedBetweenHits());
    const auto out = run (*engine, input);
    const int lookahead = engine->getLookahead();

    for (int i = 0; i < lookahead; ++i)
        ASSERT_EQ (out.left[(size_t) i], 0.0f) << i;
    // The envelope starts fully open, so the first delayed sample passes at 0.5.
    EXPECT_EQ (out.left[(size_t) lookahead], 0.5f);

    // Without a trigger it falls with the 15.6 ms time constant of decay 80 ms.
    const auto envelopeAt = [&] (double ms) { return out.envelope[(size_t) (lookahead + samples (ms, sr))]; };
    // The ratio of the envelope at 60 ms to its value at 30 ms is exp(−64 · 0.030) ≈ 0.147.
    EXPECT_NEAR (envelopeAt (60.0) / envelopeAt (30.0), std::exp (-64.0 * 0.030), 0.002);
    // Following a falling target through the 2 ms release lag leaves it above
    // the target by a fixed ratio.
    const double release = std::exp (-1.0 / (sr * 0.002));
    const double targetStep = std::exp (-64.0 / sr);
    EXPECT_NEAR (envelopeAt (60.0) / std::exp (-64.0 * samples (60.0, sr) / sr),
                 (1.0 - release) / (1.0 - release / targetStep), 0.002);

    const auto d = [&] (juce::int64 delayed) { return (size_t) (delayed + lookahead); };
    // Between the first delayed sample and the detected onset nothing may retrigger. d maps a
    // delayed position to its output index.
    for (juce::int64 p = 1; p < onset.position; ++p)
        ASSERT_LE (out.envelope[d (p)], out.envelope[d (p - 1)]) << p;
    EXPECT_LT (out.envelope[d (onset.position - 1)], 1.0e-4f);
    // Reopening towards 1 with the 2 ms attack.
    EXPECT_NEAR (out.envelope[d (onset.position)], 1.0 - std::exp (-1.0 / (sr * 0.002)), 1.0e-4);
    const auto reopened = std::max_element (out.envelope.begin() + (long) d (onset.position),
                                            out.envelope.begin() + (long) d (onset.position + samples (20.0, sr)));
    EXPECT_GT (*reopened, 0.7f);
}

TEST (AudioEffectEngine, FocusKeepsWeakDetectedTriggersShut)
{
    const double sr = 48000.0;
    // A silent background with a strong burst at 300 ms and a weak one at 800 ms, each 240 samples
    // (5 ms) long.
    auto input = noise (samples (1200.0, sr), 0.0f, 0);
    const auto strong = noise (240, 0.8f, 5);
    const auto weak = noise (240, 0.2f, 6);
    for (size_t i = 0; i < 240; ++i)
    {
        input[(size_t) samples (300.0, sr) + i] += strong[i];
        input[(size_t) samples (800.0, sr) + i] += weak[i];
    }

    auto reference = std::make_unique<RealtimeTransientDetector>();
    reference->prepare (sr);
    for (int i = 0; i < (int) input.size(); ++i)
        reference->push (input[(size_t) i], -0.5f * input[(size_t) i], i, 50.0f);
    std::vector<RealtimeTransientDetector::Event> events (2);
    ASSERT_TRUE (reference->pop (std::numeric_limits<juce::int64>::max(), events[0]));
    ASSERT_TRUE (reference->pop (std::numeric_limits<juce::int64>::max(), events[1]));
    // The reference detector gives the strong burst a strength of exactly 1 and the weak one less
    // than 0.5, which the focus cases rely on.
    ASSERT_EQ (events[0].strength, 1.0f);
    ASSERT_LT (events[1].strength, 0.5f);

    struct Case { float focus; bool weakReopens; };
    // With focus 0 both onsets reopen the envelope; with focus 100 only the strong one does. The
    // comparison is exact, so no other reopening may occur.
    for (const auto& c : { Case { 0.0f, true }, Case { 100.0f, false } })
    {
        SCOPED_TRACE (c.focus);
        auto controls = closedBetweenHits();
        controls.focus = c.focus;
        auto engine = preparedEngine (sr, controls);
        const auto out = run (*engine, input);
        const int lookahead = engine->getLookahead();

        std::vector<juce::int64> expected { events[0].position };
        if (c.weakReopens)
            expected.push_back (events[1].position);
        EXPECT_EQ (reopenings (out, lookahead), expected);
    }
}

TEST (AudioEffectEngine, EnvelopeTargetAtWorkedPoints)
{
    struct Case { const char* name; double main, decay, focus, bed, strength, seconds, expected; };
    const double e1 = std::exp (-1.0);
    // Worked examples: main 50 % gives a rate of 64 · 40^−0.5 ≈ 10.1 per second, a 98.8 ms time
    // constant. Focus 100 with strength 0.5 gives a weight of 0, leaving only the 0.4 bed. Main
    // 99.5 % gives depth smooth(0.5) = 0.5, and after 10 s the shape is near 0, so the target is
    // 0.5.
    const Case cases[] = {
        { "focus 100 %, weak trigger stays shut", 0, 80, 100, 0, 0.5, 0, 0.0 },
        { "focus 100 %, full trigger opens", 0, 80, 100, 0, 1.0, 0, 1.0 },
        { "no focus, weak trigger opens", 0, 80, 0, 0, 0.5, 0, 1.0 },
        { "focus 100 %, weak trigger keeps the bed", 0, 80, 100, 40, 0.5, 0, 0.4 },
        { "main 0: 15.6 ms time constant", 0, 80, 0, 0, 1.0, 1.0 / 64.0, e1 },
        { "decay 160 ms doubles it", 0, 160, 0, 0, 1.0, 2.0 / 64.0, e1 },
        { "main 50 %: 98.8 ms", 50, 80, 0, 0, 1.0, 0.0988, e1 },
        { "main 90 %: 432 ms", 90, 80, 0, 0, 1.0, 0.432, e1 },
        { "bed 25 % under the curve", 0, 80, 0, 25, 1.0, 1.0 / 64.0, 0.25 + 0.75 * e1 },
        { "main 99.5 %: half depth", 99.5, 80, 0, 0, 1.0, 10.0, 0.5 },
        { "main 100 %: no depth", 100, 80, 0, 0, 1.0, 10.0, 1.0 },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (AudioEffectEngine::envelopeTarget (c.main, c.decay, c.focus, c.bed, c.strength, c.seconds),
                     c.expected, 0.001)
            << c.name;
}

namespace
{
// The envelope target written out from its definition, apart from the engine:
// the main decay curve, its rate scaled by 80 ms / decay, weighted for weak
// triggers by the focus, over the bed, with a depth that vanishes as main nears 100 %.
double formulaTarget (double mainPercent, double decayMs, double focusPercent, double bedPercent, double strength, double seconds)
{
    // Smoothstep: 0 below 0, 1 above 1, and 3x² − 2x³ between.
    const auto smooth = [] (double x)
    {
        x = std::clamp (x, 0.0, 1.0);
        return x * x * (3.0 - 2.0 * x);
    };
    const double a = std::clamp (mainPercent / 100.0, 0.0, 1.0);
    // At main 0 and decay 80 ms the rate is 64 per second. Each step of main toward 100 % slows it
    // by up to a factor of 40, and the decay scales it by 80 / decay, with the decay floored at 1
    // ms.
    const double shape = std::exp (-64.0 * std::pow (40.0, -a) * (80.0 / std::max (decayMs, 1.0)) * seconds);
    const double focus = std::clamp (focusPercent / 100.0, 0.0, 1.0);
    // At full focus, the weight rises from 0 at strength 0.77 to 1 at strength 0.93. At zero focus
    // it is always 1.
    const double weight = focus * smooth ((strength - 0.85 * focus + 0.08) / 0.16) + (1.0 - focus);
    const double bed = bedPercent / 100.0;
    // Full depth up to main 99 %, falling to zero at 100 %, where the target is 1.
    const double depth = smooth ((1.0 - a) / 0.01);
    return 1.0 + depth * (bed + (1.0 - bed) * shape * weight - 1.0);
}
} // namespace

// Controls moving one after another, and some together, while the grid
// retriggers: envelope and output must follow the formulas evaluated afresh on
// every sample from the ramped values.
TEST (AudioEffectEngine, MovingControlsFollowTheFormulasSampleBySample)
{
    const double sr = 48000.0;
    using Ramp = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;
    struct Step { int block; float main, attack, decay, gain; };
    const Step steps[] = {
        { 0, 20.0f, 2.0f, 80.0f, 0.0f },   { 20, 20.0f, 2.0f, 300.0f, 0.0f },
        { 40, 20.0f, 30.0f, 300.0f, 0.0f }, { 60, 20.0f, 30.0f, 300.0f, -9.0f },
        { 80, 60.0f, 30.0f, 300.0f, -9.0f }, { 100, 5.0f, 0.2f, 10.0f, 4.0f },
    };

    Controls controls = closedBetweenHits();
    // A resolution of 5 on the free clock at 120 BPM gives 6000-sample cells.
    controls.resolution = 5;  // a trigger every 6000 delayed samples
    controls.focus = 30.0f;
    controls.bed = 10.0f;
    controls.mix = 80.0f;
    AudioEffectEngine engine;
    engine.prepare (sr);
    const int lookahead = engine.getLookahead();

    // The model's ramps start at main 100 %, attack 2 ms, decay 80 ms and 0 dB. They take 35 ms
    // for main and 50 ms for the others; matching the engine to 1e-6 requires these values.
    Ramp main { 100.0f }, attack { 2.0f }, decay { 80.0f }, gain { 0.0f };
    for (auto* ramp : { &attack, &decay, &gain })
        ramp->reset (sr, 0.05);
    main.reset (sr, 0.035);

    float envelope = 1.0f;
    // Starting at the lowest cell makes delayed position 0 count as a new cell, so the first
    // trigger is at d = 0.
    juce::int64 lastTrigger = 0, lastCell = std::numeric_limits<juce::int64>::min();
    juce::int64 position = 0;
    size_t next = 0;

    for (int block = 0; block < 130; ++block)
    {
        // Control steps take effect at the start of their block, before targets hands them to the
        // engine.
        if (next < std::size (steps) && steps[next].block == block)
        {
            const auto& s = steps[next++];
            controls.main = s.main; controls.attack = s.attack; controls.decay = s.decay; controls.gain = s.gain;
            main.setTargetValue (s.main); attack.setTargetValue (s.attack);
            decay.setTargetValue (s.decay); gain.setTargetValue (s.gain);
        }
        engine.targets (controls, false);

        for (int i = 0; i < 256; ++i, ++position)
        {
            const float m = main.getNextValue(), at = attack.getNextValue();
            const float de = decay.getNextValue(), g = gain.getNextValue();
            const auto [outLeft, outRight] = engine.process (0.5f, -0.25f, 0.0, 120.0, false);

            const auto d = position - lookahead;
            // Model of the free-clock grid: a trigger fires each time the delayed position enters
            // a new 6000-sample cell.
            if (d >= 0 && d / 6000 != lastCell)
            {
                lastCell = d / 6000;
                lastTrigger = d;
            }
            const double seconds = (double) std::max (d - lastTrigger, (juce::int64) 0) / sr;
            const auto target = (float) formulaTarget (m, de, controls.focus, controls.bed, 1.0, seconds);
            // While rising, the envelope follows the attack time, floored at 0.05 ms; while
            // falling, it uses a fixed 2 ms release. Both use the one-pole coefficient 1 −
            // exp(−1/(sr · tau)).
            const double tau = envelope < target ? std::max ((double) at, 0.05) / 1000.0 : 0.002;
            envelope += (float) (1.0 - std::exp (-1.0 / (sr * tau))) * (target - envelope);
            if (m >= 100.0f)
                envelope = 1.0f;
            // Mix blends unity with the envelope, then the gain applies. For example, mix 80 and
            // envelope 0.25 give 1 + 0.8 · (−0.75) = 0.4.
            const float total = (1.0f + controls.mix / 100.0f * (envelope - 1.0f)) * std::pow (10.0f, g / 20.0f);
            const float expected = d >= 0 ? 0.5f * total : 0.0f;

            ASSERT_NEAR (engine.getEnvelope(), envelope, 1.0e-6f) << position;
            ASSERT_NEAR (outLeft, expected, 2.0e-6f) << position;
            ASSERT_NEAR (outRight, -0.5f * expected, 1.0e-6f) << position;
        }
    }
}

TEST (AudioEffectEngine, FreeClockGridTriggersEveryCellCountedFromPrepare)
{
    struct Case { int resolution; double bpm; juce::int64 spacing; };
    const double sr = 48000.0;

    // At 120 BPM, resolution r spaces triggers by 96000 / 2^(r−1) samples: 24000 for r = 3 and
    // 3000 for r = 6. At 90 BPM the spacing grows to 32000.
    for (const auto& c : { Case { 3, 120.0, 24000 }, Case { 3, 90.0, 32000 }, Case { 1, 120.0, 96000 }, Case { 6, 120.0, 3000 } })
    {
        SCOPED_TRACE (c.resolution);
        SCOPED_TRACE (c.bpm);
        auto controls = closedBetweenHits();
        controls.resolution = c.resolution;
        auto engine = preparedEngine (sr, controls);
        // Detected onsets in the input are counted but do not trigger.
        const auto out = run (*engine, bursts (250000, sr), c.bpm);
        EXPECT_GT (engine->getDetector().getEventsWritten(), 10);

        const auto found = reopenings (out, engine->getLookahead());
        ASSERT_FALSE (found.empty());
        for (size_t i = 0; i < found.size(); ++i)
            EXPECT_EQ (found[i], (juce::int64) (i + 1) * c.spacing);
        // The trigger at d = 0 meets an already open envelope and is not counted. For example, at
        // lookahead 6144: (250000 − 6145) / 24000 = 10 reopenings.
        EXPECT_EQ ((juce::int64) found.size(), (250000 - engine->getLookahead() - 1) / c.spacing);
    }
}

TEST (AudioEffectEngine, HostGridTriggersOnEveryNewCellForwardsOrBackwards)
{
    const double sr = 48000.0;
    auto controls = closedBetweenHits();
    controls.resolution = 3;
    auto engine = preparedEngine (sr, controls);
    const int lookahead = engine->getLookahead();

    // Host at 0.5 quarter notes, reaching beat 1 after 12000 samples, then
    // looping back to 0.5.
    auto out = run (*engine, Signal ((size_t) lookahead + 20000, 0.0f), 120.0, 0.5);
    auto loop = run (*engine, Signal (20000, 0.0f), 120.0, 0.5);
    out.envelope.insert (out.envelope.end(), loop.envelope.begin(), loop.envelope.end());

    const std::vector<juce::int64> expected { 12000, 20000 + lookahead, 32000 + lookahead };
    EXPECT_EQ (reopenings (out, lookahead), expected);
}

TEST (AudioEffectEngine, ChangingResolutionTriggersAtOnceButACellOnlyOnce)
{
    const double sr = 48000.0;
    auto controls = closedBetweenHits();
    auto engine = preparedEngine (sr, controls);

    // The host stands still at 0.25 quarter notes; returns how often the
    // envelope started to rise again.
    bool rising = false;
    const auto risingStarts = [&] (int length)
    {
        float previous = engine->getEnvelope();
        int starts = 0;
        for (int i = 0; i < length; ++i)
        {
            engine->process (0.0f, 0.0f, 0.25, 120.0, true);
            const float x = engine->getEnvelope();
            // rising lives outside the lambda, so a rise that continues from one call into the
            // next is not counted twice.
            starts += x > previous && ! rising ? 1 : 0;
            rising = x > previous;
            previous = x;
        }
        return starts;
    };

    // With no resolution set, nothing retriggers and the envelope closes.
    EXPECT_EQ (risingStarts (engine->getLookahead() + 24000), 0);
    ASSERT_LT (engine->getEnvelope(), 1.0e-6f);

    controls.resolution = 3;
    engine->targets (controls, false);
    const float closed = engine->getEnvelope();
    // Switching to resolution 3 triggers within one frame, though the host stands still in cell 0.
    // The same cell then stays quiet.
    EXPECT_EQ (risingStarts (1), 1);
    EXPECT_GT (engine->getEnvelope(), closed);
    EXPECT_EQ (risingStarts (24000), 0);
    EXPECT_LT (engine->getEnvelope(), 1.0e-6f);

    // The same cell index under another resolution still counts as new.
    controls.resolution = 4;
    engine->targets (controls, false);
    EXPECT_EQ (risingStarts (1), 1);
    // Handing over unchanged controls does not retrigger.
    engine->targets (controls, false);
    EXPECT_EQ (risingStarts (24000), 0);

    controls.resolution = 0;
    engine->targets (controls, false);
    EXPECT_EQ (risingStarts (24000), 0);
}

struct RateCase
{
    double sampleRate;
    // These are 35 ms, 50 ms and 10 ms in samples at each rate. At 44.1 kHz, 35 ms is 1543.5,
    // expected as 1543.
    int mainSteps, controlSteps, bypassSteps;
};

class EngineAtRate : public ::testing::TestWithParam<RateCase> {};

TEST_P (EngineAtRate, BypassReachesTheDelayedInputWithinTenMillisecondsAndKeepsDetecting)
{
    const auto rate = GetParam();
    const double sr = rate.sampleRate;
    auto controls = closedBetweenHits();
    controls.gain = -6.0f;
    auto engine = preparedEngine (sr, controls);
    const int lookahead = engine->getLookahead();
    const auto input = bursts (samples (4000.0, sr), sr);
    const auto first = samples (1000.0, sr);

    run (*engine, Signal (input.begin(), input.begin() + first));
    const auto detectedBefore = engine->getDetector().getEventsWritten();
    const auto historyBefore = engine->historyWritten.load();

    engine->targets (controls, true);
    const auto out = run (*engine, Signal (input.begin() + first, input.end()));

    const auto delayed = [&] (size_t i) { return input[(size_t) first + i - (size_t) lookahead]; };
    // One frame before the end of the crossfade the output still differs. From index bypassSteps −
    // 1 it is exactly the delayed input.
    EXPECT_NE (out.left[(size_t) rate.bypassSteps - 2], delayed ((size_t) rate.bypassSteps - 2));
    for (size_t i = (size_t) rate.bypassSteps - 1; i < out.left.size(); ++i)
    {
        ASSERT_EQ (out.left[i], delayed (i)) << i;
        ASSERT_EQ (out.right[i], -0.5f * delayed (i)) << i;
    }

    // Detection, the envelope and the history carry on underneath.
    EXPECT_GT (engine->getDetector().getEventsWritten(), detectedBefore + 5);
    const auto written = engine->historyWritten.load();
    EXPECT_GT (historyBefore, 0);
    // History is still written during bypass: one point per full window over all frames fed.
    EXPECT_EQ (written, (juce::int64) input.size() / engine->getHistoryDecimation());
    EXPECT_EQ (engine->detectedCount.load(), engine->getDetector().getEventsWritten());

    int triggers = 0;
    float lowest = 1.0f;
    // During bypass, input and output peaks are equal, while triggers and a closing envelope are
    // still recorded.
    for (auto h = written - 400; h < written; ++h)
    {
        const auto& point = engine->history[(size_t) (h % AudioEffectEngine::historySize)];
        EXPECT_EQ (point.inPeak.load(), point.outPeak.load());
        triggers += point.trigger.load() > 0.0f ? 1 : 0;
        lowest = std::min (lowest, point.envelope.load());
    }
    EXPECT_GT (triggers, 3);
    EXPECT_LT (lowest, 0.1f);

    // And back, just as fast: -6 dB and the envelope again.
    engine->targets (controls, false);
    const auto back = run (*engine, Signal ((size_t) rate.bypassSteps + 200, 0.0f));
    for (size_t j = (size_t) rate.bypassSteps - 1; j < back.left.size(); ++j)
    {
        // The frames fed here are zeros, so the delayed output is the tail of the earlier input.
        // −6 dB is 0.501, and an envelope of at most 1 bounds the output by 0.502 · |x|.
        const float x = input[input.size() - (size_t) lookahead + j];
        ASSERT_LE (std::abs (back.left[j]), 0.502f * std::abs (x) + 1.0e-7f) << j;
    }
}

TEST_P (EngineAtRate, ControlRampsTakeTheirFullLength)
{
    const auto rate = GetParam();
    const double sr = rate.sampleRate;
    auto controls = closedBetweenHits();
    auto engine = preparedEngine (sr, controls);
    run (*engine, Signal ((size_t) engine->getLookahead() + samples (500.0, sr), 0.5f));
    ASSERT_LT (engine->getEnvelope(), 0.01f);

    // Main back to 100 %: the envelope is forced to exactly 1 when the ramp ends.
    controls.main = 100.0f;
    engine->targets (controls, false);
    // One frame before the end of the main ramp the envelope is still below 1; on the last frame
    // it becomes exactly 1.
    run (*engine, Signal ((size_t) rate.mainSteps - 1, 0.5f));
    EXPECT_LT (engine->getEnvelope(), 1.0f);
    run (*engine, Signal (1, 0.5f));
    EXPECT_EQ (engine->getEnvelope(), 1.0f);

    // Output gain to -20 dB on a steady input; halfway, the next block hands a
    // value within float tolerance of it, which must not restart the ramp.
    controls.gain = -20.0f;
    engine->targets (controls, false);
    const int half = rate.controlSteps / 2;
    auto out = run (*engine, Signal ((size_t) half, 0.5f));
    // A gain one float step from −20 dB must not restart the 50 ms ramp. 0.5 at −20 dB is 0.05.
    controls.gain = std::nextafter (-20.0f, 0.0f);
    engine->targets (controls, false);
    const auto rest = run (*engine, Signal ((size_t) (rate.controlSteps - half + 100), 0.5f));
    out.left.insert (out.left.end(), rest.left.begin(), rest.left.end());

    EXPECT_GT (out.left[(size_t) rate.controlSteps - 2], 0.05f * 1.0005f);
    for (size_t i = (size_t) rate.controlSteps - 1; i < out.left.size(); ++i)
        ASSERT_NEAR (out.left[i], 0.05f, 1.0e-6f) << i;
}

TEST_P (EngineAtRate, NonFiniteInputBecomesSilenceAndNeverSpreads)
{
    const double sr = GetParam().sampleRate;
    auto input = bursts (samples (1500.0, sr), sr);
    auto cleaned = input;
    // Three fixed indices plus one at 600 ms.
    const size_t bad[] = { 1000, 2000, 3000, (size_t) samples (600.0, sr) };
    input[bad[0]] = std::numeric_limits<float>::quiet_NaN();
    input[bad[1]] = std::numeric_limits<float>::infinity();
    input[bad[2]] = -std::numeric_limits<float>::infinity();
    input[bad[3]] = std::numeric_limits<float>::quiet_NaN();
    for (const auto i : bad)
        cleaned[i] = 0.0f;

    auto controls = closedBetweenHits();
    controls.focus = 50.0f;
    auto engine = preparedEngine (sr, controls);
    auto reference = preparedEngine (sr, controls);
    const auto out = run (*engine, input);
    // The reference engine gets zeros where the input is non-finite. Equal results mean non-finite
    // samples act exactly like silence in the output, the envelope, the detector and the history.
    const auto expected = run (*reference, cleaned);

    const int lookahead = engine->getLookahead();
    for (const auto i : bad)
        EXPECT_EQ (out.left[i + (size_t) lookahead], 0.0f);
    for (size_t i = 0; i < out.left.size(); ++i)
    {
        ASSERT_EQ (out.left[i], expected.left[i]) << i;
        ASSERT_EQ (out.right[i], expected.right[i]) << i;
        ASSERT_TRUE (std::isfinite (out.envelope[i])) << i;
    }

    EXPECT_EQ (engine->getDetector().getEventsWritten(), reference->getDetector().getEventsWritten());
    for (const auto& point : engine->history)
    {
        EXPECT_TRUE (std::isfinite (point.inPeak.load()));
        EXPECT_TRUE (std::isfinite (point.outPeak.load()));
        EXPECT_TRUE (std::isfinite (point.envelope.load()));
    }
}

INSTANTIATE_TEST_SUITE_P (SampleRates, EngineAtRate,
                          ::testing::Values (RateCase { 44100.0, 1543, 2205, 441 }, RateCase { 48000.0, 1680, 2400, 480 }));

TEST (AudioEffectEngine, HistoryPointsCarryPeaksEnvelopeAndTriggers)
{
    const double sr = 48000.0;
    auto controls = closedBetweenHits();
    // A resolution of 2 on the free clock at 120 BPM gives 48000 samples per trigger.
    controls.resolution = 2;  // a trigger every 48000 samples
    auto engine = preparedEngine (sr, controls);
    const int lookahead = engine->getLookahead();
    const int step = engine->getHistoryDecimation();
    const auto input = noise (lookahead + 3 * 48000, 0.3f, 4);
    const auto out = run (*engine, input);

    const auto written = engine->historyWritten.load (std::memory_order_acquire);
    ASSERT_EQ (written, (juce::int64) input.size() / step);
    // Fewer points than historySize means no wrap-around, so history[h] is point h.
    ASSERT_LT (written, AudioEffectEngine::historySize);

    for (juce::int64 h = 0; h < written; ++h)
    {
        SCOPED_TRACE (h);
        const auto& point = engine->history[(size_t) h];
        float inPeak = 0.0f, outPeak = 0.0f;
        bool trigger = false;
        // Window h covers frames h · step up to (h + 1) · step − 1. The input peak counts both
        // delayed channels, or 0 before delayed input exists. The trigger flag is set if any
        // delayed position in the window is a multiple of 48000, including 0.
        for (int i = (int) h * step; i < (int) (h + 1) * step; ++i)
        {
            const int d = i - lookahead;
            if (d >= 0)
                inPeak = std::max ({ inPeak, std::abs (input[(size_t) d]), std::abs (-0.5f * input[(size_t) d]) });
            outPeak = std::max ({ outPeak, std::abs (out.left[(size_t) i]), std::abs (out.right[(size_t) i]) });
            trigger = trigger || (d >= 0 && d % 48000 == 0);
        }
        EXPECT_EQ (point.inPeak.load(), inPeak);
        EXPECT_EQ (point.outPeak.load(), outPeak);
        EXPECT_EQ (point.envelope.load(), out.envelope[(size_t) ((h + 1) * step - 1)]);
        EXPECT_EQ (point.trigger.load(), trigger ? 1.0f : 0.0f);
    }
}

TEST (AudioEffectEngine, ResetStartsOverLikeAFreshEngine)
{
    const double sr = 44100.0;
    auto controls = closedBetweenHits();
    controls.resolution = 4;
    const auto input = bursts (samples (1500.0, sr), sr);

    auto used = preparedEngine (sr, controls);
    run (*used, noise (samples (700.0, sr), 0.4f, 9));
    // The targets set before reset stay in effect afterwards. The fresh engine is prepared with
    // the same resolution 0, so both run identical settings.
    controls.resolution = 0;
    used->targets (controls, false);
    run (*used, bursts (samples (900.0, sr), sr));
    used->reset();
    EXPECT_EQ (used->historyWritten.load(), 0);
    EXPECT_EQ (used->detectedCount.load(), 0);

    auto fresh = preparedEngine (sr, controls);
    const auto a = run (*used, input);
    const auto b = run (*fresh, input);

    EXPECT_EQ (a.left, b.left);
    EXPECT_EQ (a.right, b.right);
    EXPECT_EQ (a.envelope, b.envelope);
    EXPECT_EQ (used->detectedCount.load(), fresh->detectedCount.load());
    EXPECT_GT (fresh->detectedCount.load(), 2);
}

TEST (AudioEffectEngine, ProcessingAllocatesNothingAndTakesNoLock)
{
    const double sr = 48000.0;
    auto engine = preparedEngine (sr);
    const auto input = bursts (samples (3000.0, sr), sr);

    vantor::test::ScopedAllocationCounter counter;
    Controls controls;
    size_t i = 0;
    // In each 512-frame block, main, resolution, gain, bypass (blocks 31–36 of every 37) and host
    // versus free clock all vary, so every path runs while allocations and locks are counted.
    for (int block = 0; i + 512 <= input.size(); ++block)
    {
        controls.main = (float) (block % 5) * 25.0f;
        controls.resolution = (block / 20) % 7;
        controls.gain = -3.0f * (float) (block % 3);
        engine->targets (controls, block % 37 > 30);
        for (const auto end = i + 512; i < end; ++i)
            engine->process (input[i], input[i], 0.01 * (double) i, 120.0, block % 2 == 0);
    }
    const auto counts = counter.counts();

    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.locks, 0);
    EXPECT_GT (engine->detectedCount.load(), 0);
}
} // namespace
