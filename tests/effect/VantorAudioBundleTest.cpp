// The built "Vantor Audio" bundle, loaded and driven through JUCE's VST3
// hosting as a DAW would: everything here is what a host sees.

#include "effect/RealtimeTransientDetector.h"
#include "support/AudioChecks.h"
#include "test_host/HostedPlugin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using vantor::host::HostedPlugin;
using vantor::test::allFinite;

namespace
{
// Bundle path, supplied by the build through a compile definition.
const juce::String bundle { VANTOR_AUDIO_BUNDLE };

// Names as the host sees them; tests set parameters from text through these.
const juce::String mainName { "1 MAIN (%)" };
const juce::String attackName { "2 Attaque (ms)" };
const juce::String decayName { "3 Decay (ms)" };
const juce::String focusName { "4 Focus (%)" };
const juce::String bedName { "5 Fond (%)" };
const juce::String detectionName { "6 Detection (%)" };
const juce::String mixName { "7 Mix (%)" };
const juce::String gainName { "8 Sortie (dB)" };
const juce::String resolutionName { "Resolution" };

// The nine stored values, indices 0 to 8; index 9 is the host's Bypass and is left out.
constexpr int numPluginParameters = 9;

int lookaheadAt (double sampleRate)
{
    // Latency per rate: 128 ms rounded up to whole samples, e.g. 0.128 · 44100 = 5644.8 → 5645. An
    // unlisted rate fails the calling test and yields 0.
    struct Entry { double rate; int samples; };
    static const Entry table[] = { { 22050, 2823 }, { 44100, 5645 }, { 48000, 6144 }, { 88200, 11290 },
                                   { 96000, 12288 }, { 176400, 22580 }, { 192000, 24576 } };

    for (const auto& entry : table)
        if (entry.rate == sampleRate)
            return entry.samples;

    ADD_FAILURE() << "no look-ahead known for " << sampleRate;
    return 0;
}

juce::AudioBuffer<float> noise (int channels, int length, float amplitude, juce::int64 seed)
{
    juce::AudioBuffer<float> buffer (channels, length);
    juce::Random random (seed);

    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < length; ++i)
            buffer.setSample (ch, i, amplitude * (2.0f * random.nextFloat() - 1.0f));

    return buffer;
}

juce::AudioBuffer<float> constant (int channels, int length, float value)
{
    juce::AudioBuffer<float> buffer (channels, length);

    for (int ch = 0; ch < channels; ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), value, length);

    return buffer;
}

// Noise with loud bursts every 300 ms, so that the detector has attacks to find.
juce::AudioBuffer<float> burstyNoise (int length, double sampleRate, juce::int64 seed)
{
    auto buffer = noise (2, length, 0.05f, seed);
    const int period = (int) (0.3 * sampleRate);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < length; ++i)
            if (i % period < period / 6)
                buffer.setSample (ch, i, buffer.getSample (ch, i) * 16.0f);

    return buffer;
}

// Expects out[n] == in[n - delay] for every n in [from, out length), exactly.
void expectDelayedCopy (const juce::AudioBuffer<float>& in, const juce::AudioBuffer<float>& out, int delay, int from = 0)
{
    ASSERT_EQ (in.getNumChannels(), out.getNumChannels());

    for (int ch = 0; ch < out.getNumChannels(); ++ch)
        for (int n = from; n < out.getNumSamples(); ++n)
        {
            // Before the delay the output must be exact zeros.
            const float expected = n >= delay ? in.getSample (ch, n - delay) : 0.0f;

            if (out.getSample (ch, n) != expected)
            {
                // FAIL returns from this helper at the first mismatch, so one wrong stretch gives
                // one message.
                FAIL() << "channel " << ch << " sample " << n << ": " << out.getSample (ch, n) << " instead of " << expected;
            }
        }
}

std::vector<float> pluginValues (HostedPlugin& plugin)
{
    std::vector<float> values;

    for (int i = 0; i < numPluginParameters; ++i)
        values.push_back (plugin.parameterValue (i));

    return values;
}

void setPluginValues (HostedPlugin& plugin, const std::vector<float>& values)
{
    for (int i = 0; i < (int) values.size(); ++i)
        plugin.setParameter (i, values[i]);

    // The plug-in receives parameter changes with the next block.
    juce::AudioBuffer<float> block (2, 64);
    block.clear();
    plugin.process (block);
}

void expectValues (const std::vector<float>& actual, const std::vector<float>& expected)
{
    ASSERT_EQ (actual.size(), expected.size());

    // Values are compared in normalised 0 to 1 form.
    for (size_t i = 0; i < actual.size(); ++i)
        EXPECT_NEAR (actual[i], expected[i], 1.0e-5f) << "parameter " << i;
}

// Normalised values; the last, 4/6, selects resolution item 4, "1/8", and 1/6 in the other set
// selects "1 mesure".
const std::vector<float> someValues { 0.37f, 0.61f, 0.23f, 0.6f, 0.15f, 0.8f, 0.45f, 0.7f, 4.0f / 6.0f };
const std::vector<float> otherValues { 0.12f, 0.05f, 0.9f, 0.3f, 0.55f, 0.2f, 0.75f, 0.4f, 1.0f / 6.0f };
} // namespace

TEST (VantorAudioBundle, IdentityAsAHostScansIt)
{
    HostedPlugin plugin (bundle, 44100.0, 512);
    const auto& id = plugin.identity();

    EXPECT_EQ (id.name, "Vantor Audio");
    EXPECT_EQ (id.manufacturer, "KORVO");
    EXPECT_EQ (id.version, "1.0.0");
    EXPECT_TRUE (id.category.contains ("Fx|Dynamics")) << id.category;
    EXPECT_FALSE (id.isInstrument);
    EXPECT_NE (id.uniqueId, 0);
    EXPECT_FALSE (plugin.acceptsMidi());
    EXPECT_EQ (plugin.instance().getName(), "Vantor Audio");

    // VST3 reports the tail in whole samples.
    EXPECT_NEAR (plugin.tailSeconds(), 0.128, 1.0 / 44100.0);

    const auto inputs = plugin.buses (true);
    const auto outputs = plugin.buses (false);
    // Exactly one bus each way, stereo and enabled.
    ASSERT_EQ (inputs.size(), 1u);
    ASSERT_EQ (outputs.size(), 1u);
    EXPECT_EQ (inputs[0].name, "Input");
    EXPECT_EQ (outputs[0].name, "Output");
    EXPECT_EQ (inputs[0].layout, juce::AudioChannelSet::stereo());
    EXPECT_EQ (outputs[0].layout, juce::AudioChannelSet::stereo());
    EXPECT_TRUE (inputs[0].enabled && outputs[0].enabled);
}

TEST (VantorAudioBundle, ParametersInHostOrderWithTheirDefaults)
{
    HostedPlugin plugin (bundle, 48000.0, 512);
    const auto parameters = plugin.parameters();

    struct Expected { juce::String name; double defaultValue; };
    const Expected expected[] = { { mainName, 100.0 }, { attackName, 2.0 }, { decayName, 80.0 }, { focusName, 0.0 },
                                  { bedName, 0.0 }, { detectionName, 50.0 }, { mixName, 100.0 }, { gainName, 0.0 } };

    // Ten in all: eight controls, Resolution and Bypass.
    ASSERT_EQ (parameters.size(), 10u);

    for (size_t i = 0; i < std::size (expected); ++i)
    {
        EXPECT_EQ (parameters[i].name, expected[i].name);
        // Each starts at its default, and its display text reads back as the expected number.
        EXPECT_FLOAT_EQ (parameters[i].value, parameters[i].defaultValue) << expected[i].name;
        EXPECT_NEAR (parameters[i].text.getDoubleValue(), expected[i].defaultValue, 1.0e-4) << expected[i].name;
    }

    EXPECT_EQ (parameters[8].name, resolutionName);
    EXPECT_EQ (parameters[8].text, "Transitoires");
    EXPECT_EQ (parameters[9].name, "Bypass");
    EXPECT_EQ (parameters[9].value, 0.0f);
    ASSERT_NE (plugin.instance().getBypassParameter(), nullptr);
    EXPECT_EQ (plugin.instance().getBypassParameter()->getParameterIndex(), 9);
}

TEST (VantorAudioBundle, ResolutionOffersTheSevenTriggerSources)
{
    HostedPlugin plugin (bundle, 48000.0, 512);
    const juce::StringArray items { "Transitoires", "1 mesure", "1/2", "1/4", "1/8", "1/16", "1/32" };
    auto& resolution = *plugin.instance().getParameters()[8];

    EXPECT_EQ (resolution.getNumSteps(), items.size());

    for (int i = 0; i < items.size(); ++i)
    {
        // Resolution items sit 1/6 apart in normalised value: item i at i/6, and each text maps
        // back to the same value.
        EXPECT_EQ (resolution.getText ((float) i / 6.0f, 64), items[i]);
        EXPECT_NEAR (resolution.getValueForText (items[i]), (float) i / 6.0f, 1.0e-6f) << items[i];
    }
}

TEST (VantorAudioBundle, ConstructedAndDestroyedTwentyTimesWithoutPreparing)
{
    for (int i = 0; i < 20; ++i)
    {
        // Built without a rate or block size and never prepared; identity and parameters must
        // still be readable.
        HostedPlugin plugin (bundle);
        EXPECT_EQ (plugin.identity().name, "Vantor Audio");
        EXPECT_EQ (plugin.parameters().size(), 10u);
    }

    HostedPlugin prepared (bundle, 48000.0, 256);
    EXPECT_EQ (prepared.latencySamples(), 6144);
}

//==============================================================================
enum class LayoutOutcome { accepted, refused, inputSilenced };

struct LayoutCase
{
    const char* label;
    juce::AudioChannelSet input;
    juce::AudioChannelSet output;
    LayoutOutcome outcome;
};

class VantorAudioBundleLayout : public testing::TestWithParam<LayoutCase> {};

TEST_P (VantorAudioBundleLayout, AcceptsOnlyMatchingMonoOrStereo)
{
    const auto& c = GetParam();
    HostedPlugin plugin (bundle, 48000.0, 512);

    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (c.input);
    layout.outputBuses.add (c.output);

    // Every case but the two mismatched ones is supported, including a disabled input.
    EXPECT_EQ (plugin.supportsLayout (layout), c.outcome != LayoutOutcome::refused);

    if (c.outcome == LayoutOutcome::refused)
    {
        EXPECT_FALSE (plugin.applyLayout (layout));
        return;
    }

    ASSERT_TRUE (plugin.applyLayout (layout));
    ASSERT_EQ (plugin.numInputChannels(), c.input.size());
    ASSERT_EQ (plugin.numOutputChannels(), c.output.size());

    // Sized by the output; with a disabled input the loop sets nothing, so the expected output is
    // all zeros.
    auto impulse = constant (c.output.size(), 8000, 0.0f);
    for (int ch = 0; ch < c.input.size(); ++ch)
        impulse.setSample (ch, 100, 0.75f);

    // A VST3 host switches an input off by deactivating the bus, which JUCE's
    // client always grants: it keeps the plug-in's own buses as they were and
    // feeds it silence.
    auto out = plugin.render (impulse);
    // 6144 is the latency at 48 kHz; main is at its default of 100 %, so the impulse must pass
    // unchanged.
    expectDelayedCopy (impulse, out, 6144);
}

INSTANTIATE_TEST_SUITE_P (Layouts, VantorAudioBundleLayout,
    testing::Values (LayoutCase { "MonoToMono", juce::AudioChannelSet::mono(), juce::AudioChannelSet::mono(), LayoutOutcome::accepted },
                     LayoutCase { "StereoToStereo", juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo(), LayoutOutcome::accepted },
                     LayoutCase { "StereoToMono", juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono(), LayoutOutcome::refused },
                     LayoutCase { "MonoToStereo", juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo(), LayoutOutcome::refused },
                     LayoutCase { "NoInput", juce::AudioChannelSet::disabled(), juce::AudioChannelSet::stereo(), LayoutOutcome::inputSilenced }),
    [] (const auto& info) { return std::string (info.param.label); });

//==============================================================================
class VantorAudioBundleLatency : public testing::TestWithParam<double> {};

TEST_P (VantorAudioBundleLatency, FollowsTheSampleRateTheHostSets)
{
    const double rate = GetParam();
    const int expected = lookaheadAt (rate);

    HostedPlugin fresh (bundle, rate, 512);
    EXPECT_EQ (fresh.latencySamples(), expected);

    // A host changing the rate deactivates, prepares again, and asks again.
    HostedPlugin changed (bundle, rate == 48000.0 ? 44100.0 : 48000.0, 512);
    changed.prepare (rate, 1024);
    EXPECT_EQ (changed.latencySamples(), expected);

    auto impulse = constant (2, expected + 2048, 0.0f);
    // Opposite signs on the two channels, so a swapped or mixed channel would show.
    impulse.setSample (0, 0, 1.0f);
    impulse.setSample (1, 0, -1.0f);
    expectDelayedCopy (impulse, changed.render (impulse), expected);
}

INSTANTIATE_TEST_SUITE_P (Rates, VantorAudioBundleLatency, testing::Values (44100.0, 48000.0, 96000.0),
    [] (const auto& info) { return std::to_string ((int) info.param); });

// JUCE 7.0.5's client runs a message thread of its own while no editor is open
// and reports a latency change from there: JUCE's hosting takes the restart
// request on that thread and applies it later on its own message thread. With
// an editor open the client runs on the host's loop, and the request arrives on
// the host's message thread.
TEST (VantorAudioBundle, ALatencyChangeReachesTheHostOffItsMessageThreadUnlessAnEditorIsOpen)
{
    HostedPlugin plugin (bundle);
    // The recorded calls are shared by every HostedPlugin, so only the growth from here counts.
    const auto before = HostedPlugin::callsOffMessageThread().size();

    plugin.prepare (44100.0, 512);
    ASSERT_EQ (plugin.latencySamples(), 5645);
    const auto calls = HostedPlugin::callsOffMessageThread();
    // Preparing at 44.1 kHz must add exactly one call, made from a thread other than this one.
    ASSERT_EQ (calls.size(), before + 1);
    EXPECT_NE (calls.back().thread, juce::Thread::getCurrentThreadId());
    EXPECT_TRUE (calls.back().assertion.startsWith ("JUCE Assertion failure in juce_VST3PluginFormat.cpp:")) << calls.back().assertion;

    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no display";

    ASSERT_NE (plugin.openEditor(), nullptr);
    plugin.prepare (96000.0, 512);
    EXPECT_EQ (plugin.latencySamples(), 12288);
    // With the editor open, a new latency adds no such call.
    EXPECT_EQ (HostedPlugin::callsOffMessageThread().size(), calls.size());
    plugin.closeEditor();
}

//==============================================================================
class VantorAudioBundleImpulse : public testing::TestWithParam<float> {};

TEST_P (VantorAudioBundleImpulse, ComesOutExactlyOneLookaheadLater)
{
    HostedPlugin plugin (bundle, 48000.0, 512);
    // Main set directly in normalised form: 1, 0.5 or 0.
    plugin.setParameter (0, GetParam());

    const int at = 30000;
    auto impulse = constant (2, at + 6144 + 4096, 0.0f);
    impulse.setSample (0, at, 1.0f);
    impulse.setSample (1, at, 1.0f);

    const auto out = plugin.render (impulse);

    for (int ch = 0; ch < 2; ++ch)
    {
        // Everything before the delayed impulse must be exactly zero on both channels.
        const auto range = juce::FloatVectorOperations::findMinAndMax (out.getReadPointer (ch), at + 6144);
        EXPECT_EQ (range.getStart(), 0.0f);
        EXPECT_EQ (range.getEnd(), 0.0f);
        // Something must come through at the delayed position for every main setting.
        EXPECT_GT (out.getSample (ch, at + 6144), 0.01f);

        if (GetParam() == 1.0f)
            EXPECT_EQ (out.getSample (ch, at + 6144), 1.0f);
    }
}

INSTANTIATE_TEST_SUITE_P (Main, VantorAudioBundleImpulse, testing::Values (1.0f, 0.5f, 0.0f),
    [] (const auto& info) { return "Main" + std::to_string ((int) (info.param * 100)); });

//==============================================================================
class VantorAudioBundleFullMain : public testing::TestWithParam<double> {};

TEST_P (VantorAudioBundleFullMain, PassesTheDelayedInputScaledByTheOutputGain)
{
    const double rate = 44100.0;
    const int lookahead = 5645;
    HostedPlugin plugin (bundle, rate, 512);

    // Everything but the output gain is set to act, and must not.
    plugin.setParameterFromText (mixName, "50");
    plugin.setParameterFromText (focusName, "80");
    plugin.setParameterFromText (bedName, "30");
    plugin.setParameterFromText (decayName, "5");
    plugin.setParameterFromText (gainName, juce::String (GetParam()));

    const auto in = burstyNoise (lookahead + 60000, rate, 11);
    const auto out = plugin.render (in);
    // dB to linear: -6 dB gives about 0.501, +6 about 1.995, -60 gives 0.001.
    const double factor = std::pow (10.0, GetParam() / 20.0);
    // Comparison starts after ceil(0.05 · 44100) + 1 = 2206 samples.
    const int rampDone = (int) std::ceil (0.05 * rate) + 1;

    for (int ch = 0; ch < 2; ++ch)
        for (int n = rampDone; n < out.getNumSamples(); ++n)
        {
            const double expected = n >= lookahead ? in.getSample (ch, n - lookahead) * factor : 0.0;
            // Relative tolerance of 1e-4, plus a tiny absolute one for the zeros before the delay.
            ASSERT_NEAR (out.getSample (ch, n), expected, 1.0e-4 * std::abs (expected) + 1.0e-9)
                << "channel " << ch << " sample " << n;
        }
}

INSTANTIATE_TEST_SUITE_P (GainDb, VantorAudioBundleFullMain, testing::Values (0.0, -6.0, 6.0, -60.0),
    [] (const auto& info) { return (info.param < 0 ? "Minus" : "Plus") + std::to_string ((int) std::abs (info.param)) + "dB"; });

//==============================================================================
TEST (VantorAudioBundle, FirstAttackAfterSilenceReopensTheGainAtItsDelayedPosition)
{
    const double rate = 48000.0;
    const int lookahead = 6144;
    HostedPlugin plugin (bundle, rate, 512);
    plugin.setParameter (0, 0.0f);                     // main 0 %
    plugin.setParameterFromText (attackName, "0.05");  // the fastest reopening
    ASSERT_EQ (plugin.parameterText (3).getDoubleValue(), 0.0);   // focus
    ASSERT_EQ (plugin.parameterText (4).getDoubleValue(), 0.0);   // bed

    // A faint constant level makes the closed gain visible; the attack is a
    // loud burst one second in. The input never crosses zero, so that the
    // gain can be read off every sample.
    const int attackAt = 48000;
    auto in = constant (2, attackAt + lookahead + 9600, 0.002f);
    const auto burst = noise (2, 4800, 0.3f, 3);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < burst.getNumSamples(); ++i)
            in.setSample (ch, attackAt + i, 0.5f + burst.getSample (ch, i));

    // Where the streaming detector places the attack, fed exactly as the
    // plug-in feeds it.
    RealtimeTransientDetector detector;
    detector.prepare (rate);

    // Pushed in full at the same positions and sensitivity 50, then drained.
    for (int n = 0; n < in.getNumSamples(); ++n)
        detector.push (in.getSample (0, n), in.getSample (1, n), n, 50.0f);

    juce::int64 onset = -1;
    RealtimeTransientDetector::Event event;

    while (detector.pop (std::numeric_limits<juce::int64>::max(), event))
        if (onset < 0 && event.position > attackAt / 2)
            onset = event.position;

    // The onset may lie up to 25 ms (1200 samples) before the burst, never after it.
    ASSERT_GE (onset, attackAt - (juce::int64) (0.025 * rate));
    ASSERT_LE (onset, attackAt);

    const auto out = plugin.render (in);
    // Output over the input one look-ahead earlier: the gain applied at output sample n.
    auto gainAt = [&] (juce::int64 n) { return out.getSample (0, (int) n) / in.getSample (0, (int) n - lookahead); };

    // From 0.5 s on, and until the delayed onset, the gain must stay closed.
    for (juce::int64 n = lookahead + attackAt / 2; n < onset + lookahead; ++n)
        ASSERT_LT (std::abs (gainAt (n)), 1.0e-4f) << "gain open at " << n << " before the attack at " << onset + lookahead;

    EXPECT_GT (gainAt (onset + lookahead), 0.1f);
    // 48 samples is 1 ms at 48 kHz.
    EXPECT_GT (gainAt (onset + lookahead + 48), 0.5f);
}

//==============================================================================
struct GridCase
{
    const char* label;
    vantor::host::Transport transport;
    std::vector<int> triggers;   // delayed positions of the first grid triggers
};

vantor::host::Transport stoppedTransport()
{
    return {};
}

vantor::host::Transport noPosition()
{
    // No position reported; the other fields keep their defaults.
    vantor::host::Transport t;
    t.hasPosition = false;
    return t;
}

vantor::host::Transport playing (double bpm, double ppq)
{
    vantor::host::Transport t;
    t.playing = true;
    t.bpm = bpm;
    t.ppq = ppq;
    return t;
}

class VantorAudioBundleGrid : public testing::TestWithParam<GridCase> {};

TEST_P (VantorAudioBundleGrid, QuarterGridTriggersOnTheBeats)
{
    // At 60 bpm a beat is 48000 samples; from ppq 0.5 the next beat is half a beat away, so
    // triggers fall at 0, 24000, 72000, 120000. At 120 bpm a beat is 24000 samples; from ppq 3.25
    // the next is 18000 away: 0, 18000, 42000, 66000. Every case triggers at 0.
    const auto& c = GetParam();
    const int lookahead = 6144;
    HostedPlugin plugin (bundle, 48000.0, 512);
    plugin.setParameter (0, 0.0f);
    // Main 0 leaves only the envelope; a 1 ms decay and the fastest attack make each trigger a
    // sharp edge.
    plugin.setParameterFromText (decayName, "1");
    plugin.setParameterFromText (attackName, "0.05");
    plugin.setParameterFromText (resolutionName, "1/4");
    plugin.transport() = c.transport;

    // Long enough for the last expected trigger, its look-ahead and 2000 samples more.
    const int length = lookahead + c.triggers.back() + 2000;
    const auto out = plugin.render (constant (2, length, 0.5f));

    // Between beats the envelope closes; each trigger opens it at once.
    std::vector<int> rises;

    for (int n = 1; n < length; ++n)
        if (out.getSample (0, n) > 0.05f && out.getSample (0, n - 1) < 0.01f)
            rises.push_back (n - lookahead);

    EXPECT_EQ (rises, c.triggers);
}

// Positions sit half a sample past a beat's fraction, so that no beat falls on
// a sample boundary.
INSTANTIATE_TEST_SUITE_P (Transports, VantorAudioBundleGrid,
    testing::Values (GridCase { "FreeClockWhenStopped", stoppedTransport(), { 0, 24000, 48000, 72000 } },
                     GridCase { "FreeClockWithoutPosition", noPosition(), { 0, 24000, 48000, 72000 } },
                     GridCase { "FreeClockAtAnInvalidTempo", playing (1000.0, 0.3), { 0, 24000, 48000, 72000 } },
                     GridCase { "HostAt60Bpm", playing (60.0, 0.5 + 0.5 / 48000.0), { 0, 24000, 72000, 120000 } },
                     GridCase { "HostAt120Bpm", playing (120.0, 3.25 + 0.5 / 24000.0), { 0, 18000, 42000, 66000 } }),
    [] (const auto& info) { return std::string (info.param.label); });

//==============================================================================
TEST (VantorAudioBundle, BypassCrossfadesToTheDelayedDrySignalAndBack)
{
    const int block = 512;
    const int lookahead = 6144;
    const int fade = 480;   // 10 ms at 48 kHz
    const int bypassOn = 40 * block;
    const int bypassOff = 100 * block;
    const int length = 140 * block;

    HostedPlugin reference (bundle, 48000.0, block);
    HostedPlugin bypassed (bundle, 48000.0, block);

    // Both at main 0, so the processed output differs from the dry signal.
    for (auto* plugin : { &reference, &bypassed })
        plugin->setParameter (0, 0.0f);

    const auto in = burstyNoise (length, 48000.0, 5);
    // Rendered by the instance that is never bypassed.
    const auto expected = reference.render (in);
    juce::AudioBuffer<float> out (2, length), work (2, block);

    for (int start = 0; start < length; start += block)
    {
        if (start == bypassOn || start == bypassOff)
            bypassed.setBypass (start == bypassOn);

        for (int ch = 0; ch < 2; ++ch)
            work.copyFrom (ch, 0, in, ch, start, block);

        bypassed.process (work);

        for (int ch = 0; ch < 2; ++ch)
            out.copyFrom (ch, start, work, ch, 0, block);

        if (start == bypassOn)
            EXPECT_EQ (bypassed.latencySamples(), lookahead);
    }

    EXPECT_EQ (bypassed.latencySamples(), lookahead);

    for (int ch = 0; ch < 2; ++ch)
        for (int n = 0; n < length; ++n)
        {
            const float processed = expected.getSample (ch, n);
            const float dry = n >= lookahead ? in.getSample (ch, n - lookahead) : 0.0f;
            const float actual = out.getSample (ch, n);

            // Before bypass identical to the reference; from one fade after it, exactly the
            // delayed dry signal; one fade after bypass ends, within 1e-6 of the reference; inside
            // either fade no farther from dry than the reference is.
            if (n < bypassOn)
                ASSERT_EQ (actual, processed) << n;
            else if (n >= bypassOn + fade && n < bypassOff)
                ASSERT_EQ (actual, dry) << n;
            else if (n >= bypassOff + fade)
                ASSERT_NEAR (actual, processed, 1.0e-6f) << n;
            else   // inside a crossfade: between the two, no jump beyond either
                ASSERT_LE (std::abs (actual - dry), std::abs (processed - dry) + 1.0e-6f) << n;
        }

    // Halfway through each fade the output lies halfway between the two.
    for (const int fadeStart : { bypassOn, bypassOff })
        for (int n = fadeStart + fade / 3; n < fadeStart + 2 * fade / 3; ++n)
        {
            const float processed = expected.getSample (0, n);
            const float dry = in.getSample (0, n - lookahead);

            // Only where the two differ by more than 0.05, so the share is not a ratio of tiny
            // numbers.
            if (std::abs (processed - dry) > 0.05f)
            {
                const float share = (out.getSample (0, n) - dry) / (processed - dry);
                EXPECT_GT (share, 0.2f) << n;
                EXPECT_LT (share, 0.8f) << n;
            }
        }

    // The bypassed stretch must differ from the processed signal to show anything.
    EXPECT_GT (std::abs (expected.getSample (0, bypassOn + 2 * fade) - out.getSample (0, bypassOn + 2 * fade))
                   + std::abs (expected.getSample (0, bypassOn + 3 * fade) - out.getSample (0, bypassOn + 3 * fade)),
               1.0e-3f);
}

//==============================================================================
TEST (VantorAudioBundle, StateSavedThroughTheHostRestoresTheNineValues)
{
    HostedPlugin source (bundle, 48000.0, 512);
    setPluginValues (source, someValues);
    const auto chunk = source.saveState();

    HostedPlugin restored (bundle, 48000.0, 512);
    restored.restoreState (chunk);

    expectValues (pluginValues (restored), someValues);
    // 4/6 reads back as "1/8", and Bypass stays off.
    EXPECT_EQ (restored.parameterText (8), "1/8");
    EXPECT_EQ (restored.parameterValue (9), 0.0f);

    // A second round trip gives the same values again.
    HostedPlugin again (bundle, 48000.0, 512);
    again.restoreState (restored.saveState());
    expectValues (pluginValues (again), someValues);
}

struct BadChunk
{
    const char* label;
    juce::MemoryBlock bytes;
};

// A well-formed JUCE XML binary chunk with another root tag and other parameter ids, every value
// 1.
juce::MemoryBlock foreignChunk()
{
    juce::XmlElement root ("DrovaneState");
    root.setAttribute ("version", 1);

    for (auto id : { "main", "attack", "decay", "focus", "bed", "gain", "resolution" })
    {
        auto* param = root.createNewChildElement ("PARAM");
        param->setAttribute ("id", id);
        param->setAttribute ("value", 1.0);
    }

    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (root, block);
    return block;
}

juce::MemoryBlock randomBytes (size_t size, juce::int64 seed, bool withXmlMagic)
{
    juce::MemoryBlock block (size);
    juce::Random random (seed);
    random.fillBitsRandomly (block.getData(), size);

    if (withXmlMagic && size >= 8)
    {
        // The magic number of JUCE's XML chunks, then a length beyond the chunk.
        block[0] = 0x56; block[1] = 0x43; block[2] = 0x32; block[3] = 0x21;
        block[4] = 0x00; block[5] = 0x00; block[6] = 0x10; block[7] = 0x00;
    }

    return block;
}

class VantorAudioBundleBadChunk : public testing::TestWithParam<BadChunk> {};

TEST_P (VantorAudioBundleBadChunk, ChangesNothing)
{
    HostedPlugin plugin (bundle, 48000.0, 512);
    setPluginValues (plugin, someValues);

    // Handed over as raw component state, at its full size.
    plugin.setComponentState (GetParam().bytes.getData(), GetParam().bytes.getSize());

    // No value may move, and processing afterwards must still give finite samples.
    expectValues (pluginValues (plugin), someValues);
    const auto out = plugin.render (burstyNoise (20000, 48000.0, 2));
    EXPECT_TRUE (allFinite (out));
}

INSTANTIATE_TEST_SUITE_P (Chunks, VantorAudioBundleBadChunk,
    testing::Values (BadChunk { "Empty", {} },
                     BadChunk { "AnotherPlugin", foreignChunk() },
                     BadChunk { "OneRandomByte", randomBytes (1, 1, false) },
                     BadChunk { "RandomBytes", randomBytes (100, 2, false) },
                     BadChunk { "ManyRandomBytes", randomBytes (5000, 3, false) },
                     BadChunk { "XmlMagicThenGarbage", randomBytes (300, 4, true) }),
    [] (const auto& info) { return std::string (info.param.label); });

TEST (VantorAudioBundle, TruncatedChunksRestoreAllOrNothing)
{
    HostedPlugin source (bundle, 48000.0, 512);
    setPluginValues (source, someValues);
    const auto chunk = source.componentState();
    ASSERT_GT (chunk.getSize(), 8u);

    // The chunk starts with JUCE's XML block: magic, text length, text.
    const auto xmlEnd = 8 + (size_t) juce::ByteOrder::littleEndianInt (static_cast<const char*> (chunk.getData()) + 4);
    ASSERT_LE (xmlEnd, chunk.getSize());

    HostedPlugin target (bundle, 48000.0, 512);
    const juce::String xml = juce::String::fromUTF8 (static_cast<const char*> (chunk.getData()) + 8, (int) xmlEnd - 8);
    // Chunk offset of the root's closing tag, the last "</" in the text.
    const auto closingTag = 8 + (size_t) xml.lastIndexOf ("</");

    // Cuts inside the header, around the closing tag, at the end of the XML and into whatever
    // follows it.
    std::vector<size_t> lengths { 1, 4, 8, 9, 16, closingTag, closingTag + 1, xmlEnd - 1, xmlEnd, chunk.getSize() - 16, chunk.getSize() - 1 };

    // Plus a cut every 37 bytes from 20 on.
    for (size_t length = 20; length < chunk.getSize(); length += 37)
        lengths.push_back (length);

    // Cut right after each parameter's element: one stored value short.
    for (int end = xml.indexOf ("/>"); end >= 0; end = xml.indexOf (end + 1, "/>"))
        lengths.push_back (8 + (size_t) end + 2);

    for (const auto length : lengths)
    {
        // The target goes back to otherValues before every cut, so each cut is judged alone.
        setPluginValues (target, otherValues);
        target.setComponentState (chunk.getData(), length);
        const auto values = pluginValues (target);

        // Parameter 0 differs between the two sets (0.12 against 0.37), so it tells which set is
        // loaded; all values must then match that one set.
        const bool unchanged = std::abs (values[0] - otherValues[0]) < 1.0e-5f;
        expectValues (values, unchanged ? otherValues : someValues);

        // JUCE's XML reader forgives a cut inside the root's closing tag, where
        // every value is still complete; any earlier cut must change nothing.
        if (length <= closingTag)
            EXPECT_TRUE (unchanged) << "cut at " << length;
    }
}

//==============================================================================
class VantorAudioBundleNonFinite : public testing::TestWithParam<float> {};

TEST_P (VantorAudioBundleNonFinite, NeverReachesTheOutput)
{
    const float main = GetParam();
    const int lookahead = 6144;
    HostedPlugin plugin (bundle, 48000.0, 512);
    plugin.setParameter (0, main);

    auto in = burstyNoise (lookahead + 48000, 48000.0, 9);
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity() };

    // Every 997th sample becomes NaN, +inf or -inf in turn; 997 is odd, so the channel alternates
    // with each one.
    for (int n = 0; n < in.getNumSamples(); n += 997)
        in.setSample (n % 2, n, bad[(n / 997) % 3]);

    const auto out = plugin.render (in);
    EXPECT_TRUE (allFinite (out));

    if (main == 1.0f)
    {
        auto sanitised = in;

        for (int ch = 0; ch < 2; ++ch)
            for (int n = 0; n < in.getNumSamples(); ++n)
                if (! std::isfinite (in.getSample (ch, n)))
                    sanitised.setSample (ch, n, 0.0f);

        // At full main the output is the input with every non-finite sample set to zero, delayed.
        expectDelayedCopy (sanitised, out, lookahead);
    }
}

INSTANTIATE_TEST_SUITE_P (Main, VantorAudioBundleNonFinite, testing::Values (1.0f, 0.3f, 0.0f),
    [] (const auto& info) { return "Main" + std::to_string ((int) (info.param * 100)); });

//==============================================================================
class VantorAudioBundleRateAndBlock : public testing::TestWithParam<std::tuple<double, int>> {};

// Every rate with blocks of 1, 7, 512 and 4096 samples, so block edges fall at uneven places.
TEST_P (VantorAudioBundleRateAndBlock, DelaysExactlyAndProcessesCleanly)
{
    const auto [rate, block] = GetParam();
    const int lookahead = lookaheadAt (rate);
    HostedPlugin plugin (bundle, rate, block);

    ASSERT_EQ (plugin.latencySamples(), lookahead);

    // An uneven length, three of the largest blocks and 123 samples past the look-ahead.
    const auto in = burstyNoise (lookahead + 3 * 4096 + 123, rate, 17);
    expectDelayedCopy (in, plugin.render (in), lookahead);

    plugin.setParameter (0, 0.2f);
    const auto shaped = plugin.render (burstyNoise ((int) (0.4 * rate), rate, 18));

    EXPECT_TRUE (allFinite (shaped));
    // burstyNoise peaks at 0.8; at main 0.2 the output may not exceed that, with 0.01 % slack.
    EXPECT_LE (shaped.getMagnitude (0, shaped.getNumSamples()), 0.8f * 1.0001f);
}

INSTANTIATE_TEST_SUITE_P (Rates, VantorAudioBundleRateAndBlock,
    testing::Combine (testing::Values (22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0),
                      testing::Values (1, 7, 512, 4096)),
    [] (const auto& info)
    {
        return std::to_string ((int) std::get<0> (info.param)) + "Hz_" + std::to_string (std::get<1> (info.param));
    });

//==============================================================================
TEST (VantorAudioBundle, EditorOpensAndClosesWhileTheHostProcesses)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no display";

    HostedPlugin plugin (bundle, 48000.0, 512);
    const auto in = burstyNoise (512, 48000.0, 4);

    for (int round = 0; round < 2; ++round)
    {
        auto* editor = plugin.openEditor();
        ASSERT_NE (editor, nullptr);
        EXPECT_GT (editor->getWidth(), 0);
        EXPECT_GT (editor->getHeight(), 0);

        // Its display follows the audio the host processes.
        for (int i = 0; i < 10; ++i)
        {
            // Snapshot taken before the block, so a redraw caused by processing it can be
            // detected.
            const auto before = plugin.editorPicture();
            auto work = in;
            plugin.process (work);
            EXPECT_TRUE (plugin.waitUntilEditorRedrawn (before)) << "round " << round << ", block " << i;
        }

        plugin.closeEditor();
    }

    // After closing, the instance has no active editor.
    EXPECT_EQ (plugin.instance().getActiveEditor(), nullptr);
}
