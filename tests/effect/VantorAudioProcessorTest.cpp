/*
 * Exercises the processor through its public host-facing surface: preparation and latency,
 * real-time behaviour of process and bypass blocks, transport sync, gain accuracy, channel
 * handling, NaN automation, state save and restore, bus layouts and identity. The helpers in the
 * anonymous namespace build a play head whose position the test controls, set and read parameters
 * in plain units, and run one constant-valued block through either processing path. Several tests
 * use fixed `juce::Random` seeds so the input, and therefore any compared output, is the same on
 * every run.
 */
#include "effect/AudioEffectProcessor.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
// Play head that hands back whatever position the test stored; an empty `position` reports no
// transport information at all.
struct FixedPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> position;

    juce::Optional<PositionInfo> getPosition() const override { return position; }

    // Builds a playing position with the given tempo and quarter-note position; callers can still
    // flip `setIsPlaying` afterwards.
    static PositionInfo playing (double bpm, double ppq)
    {
        PositionInfo info;
        info.setIsPlaying (true);
        info.setBpm (bpm);
        info.setPpqPosition (ppq);
        return info;
    }
};

// Takes a value in the parameter's own units, such as -6 dB, and maps it to the 0..1 range the
// host API expects before setting it.
void setParameter (VantorAudioProcessor& p, const char* id, float value)
{
    auto* parameter = p.apvts.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// Reads the plain, unnormalised value from the atomic the audio thread uses, so NaN written by a
// host shows up here unchanged.
float parameterValue (VantorAudioProcessor& p, const char* id)
{
    return p.apvts.getRawParameterValue (id)->load();
}

juce::MemoryBlock stateOf (VantorAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

// Runs a block of constant input through the processor and returns it.
juce::AudioBuffer<float> runBlock (VantorAudioProcessor& p, int channels, int samples, float value, bool bypass = false)
{
    // Every channel gets the same constant, so any difference between output channels comes from
    // the processor.
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int ch = 0; ch < channels; ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), value, samples);
    juce::MidiBuffer midi;
    if (bypass)
        p.processBlockBypassed (buffer, midi);
    else
        p.processBlock (buffer, midi);
    return buffer;
}
} // namespace

// Each finite positive rate maps to rate × 0.128 s, rounded: 44100 × 0.128 = 5644.8 gives 5645 and
// 48000 × 0.128 gives 6144. Zero, negative, infinite and NaN rates all give the 48 kHz figure.
TEST (VantorAudioProcessor, LatencyFollowsSampleRateAndFallsBackTo48kHzForUnusableRates)
{
    const struct { double rate; int latency; } cases[] = {
        { 44100.0, 5645 }, { 48000.0, 6144 }, { 96000.0, 12288 }, { 0.0, 6144 }, { -1.0, 6144 },
        { std::numeric_limits<double>::infinity(), 6144 }, { std::numeric_limits<double>::quiet_NaN(), 6144 },
    };

    VantorAudioProcessor processor;
    for (const auto& c : cases)
    {
        // The same instance is re-prepared for each rate, so latency must be recomputed on every
        // call and not only the first.
        processor.prepareToPlay (c.rate, 512);
        EXPECT_EQ (processor.getLatencySamples(), c.latency) << "at " << c.rate;
    }
}

// Without `prepareToPlay` both paths must write silence rather than pass the 0.5 input through.
TEST (VantorAudioProcessor, ProcessingBeforePrepareOnlyClearsTheOutput)
{
    VantorAudioProcessor processor;
    const auto out = runBlock (processor, 2, 256, 0.5f);
    const auto bypassed = runBlock (processor, 2, 256, 0.5f, true);

    EXPECT_EQ (out.getMagnitude (0, 256), 0.0f);
    EXPECT_EQ (bypassed.getMagnitude (0, 256), 0.0f);
}

TEST (VantorAudioProcessor, BlocksAllocateNothingAndTakeNoLock)
{
    VantorAudioProcessor processor;
    FixedPlayHead head;
    head.position = FixedPlayHead::playing (128.0, 3.0);
    processor.setPlayHead (&head);
    // The play head is attached before preparing so transport reads run inside the counted blocks.
    processor.prepareToPlay (48000.0, 512);
    setParameter (processor, "main", 20.0f);
    setParameter (processor, "resolution", 3.0f);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    // Reserves MIDI storage before counting starts, so that storage is already in place when the
    // counted loop adds events.
    midi.ensureSize (64);
    juce::Random random (7);

    vantor::test::AllocationCounts counts;
    {
        vantor::test::ScopedAllocationCounter counter;
        // Alternates real and bypassed blocks so both paths run under the counter; the input is
        // quiet noise with a 0.9-scaled spike every 97 samples.
        for (int block = 0; block < 400; ++block)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                    buffer.setSample (ch, i, (i % 97 == 0 ? 0.9f : 0.02f) * (random.nextFloat() - 0.5f));
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 3);
            if (block % 2 == 0)
                processor.processBlock (buffer, midi);
            else
                processor.processBlockBypassed (buffer, midi);
        }
        counts = counter.counts();
    }

    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.locks, 0);
    // Proves the blocks did real work, so zero allocations is not simply the result of skipping
    // processing.
    EXPECT_GT (processor.engine.historyWritten.load(), 0);
    // Detaches the stack-allocated play head before it goes out of scope.
    processor.setPlayHead (nullptr);
}

TEST (VantorAudioProcessor, TransportCountsOnlyWhenPlayingWithAValidTempo)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // 999 BPM is still accepted while 1000, 0 and NaN are rejected; a rejected or stopped
    // transport reports unsynced and shows 120 BPM.
    const struct { bool playing; double bpm; bool synced; float shownBpm; } cases[] = {
        { true, 128.0, true, 128.0f },
        { true, 999.0, true, 999.0f },
        { true, 0.0, false, 120.0f },
        { true, 1000.0, false, 120.0f },
        { true, nan, false, 120.0f },
        { false, 128.0, false, 120.0f },
    };

    for (const auto& c : cases)
    {
        // A fresh processor per case keeps one case's sync state from leaking into the next.
        VantorAudioProcessor processor;
        FixedPlayHead head;
        head.position = FixedPlayHead::playing (c.bpm, 8.0);
        head.position->setIsPlaying (c.playing);
        processor.setPlayHead (&head);
        processor.prepareToPlay (48000.0, 64);
        runBlock (processor, 2, 64, 0.0f);

        EXPECT_EQ (processor.hostSynced.load(), c.synced) << c.bpm;
        EXPECT_EQ (processor.displayBpm.load(), c.shownBpm) << c.bpm;
        processor.setPlayHead (nullptr);
    }

    // Having no play head at all must behave like a stopped transport.
    VantorAudioProcessor withoutHead;
    withoutHead.prepareToPlay (48000.0, 64);
    runBlock (withoutHead, 2, 64, 0.0f);
    EXPECT_FALSE (withoutHead.hostSynced.load());
    EXPECT_EQ (withoutHead.displayBpm.load(), 120.0f);
}

TEST (VantorAudioProcessor, NearZeroGainPassesTheSignalBitExact)
{
    VantorAudioProcessor processor;
    // -0.000005 dB rounds to a linear factor that should leave samples untouched; the test demands
    // exact equality, not a tolerance.
    setParameter (processor, "gain", -0.000005f);
    processor.prepareToPlay (44100.0, 512);
    const int latency = processor.getLatencySamples();

    // Let the ramps settle, then compare the delayed constant with the input.
    for (int block = 0; block < 40; ++block)
        runBlock (processor, 2, 512, 1.0f);
    const auto out = runBlock (processor, 2, 512, 1.0f);

    // 40 × 512 = 20480 warm-up samples exceed the 5645-sample latency at 44.1 kHz, so the checked
    // block holds delayed input rather than the initial silence.
    ASSERT_GT (40 * 512, latency);
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ (out.getSample (0, i), 1.0f) << i;
}

TEST (VantorAudioProcessor, MonoBufferCarriesTheLeftResultAndExtraChannelsAreCleared)
{
    VantorAudioProcessor processor;
    setParameter (processor, "gain", -6.0f);
    processor.prepareToPlay (48000.0, 512);
    for (int block = 0; block < 40; ++block)
        runBlock (processor, 1, 512, 0.5f);

    const auto mono = runBlock (processor, 1, 512, 0.5f);
    // -6 dB is 10^(-6/20) ≈ 0.5012, so 0.5 input should come out near 0.2506 once the gain ramp
    // has settled.
    EXPECT_NEAR (mono.getSample (0, 100), 0.5f * std::pow (10.0f, -6.0f / 20.0f), 1.0e-5f);

    // A four-channel buffer is handed to the processor; channels 2 and 3 must be zeroed rather
    // than left holding the 0.5 input.
    const auto wide = runBlock (processor, 4, 512, 0.5f);
    EXPECT_EQ (wide.getMagnitude (2, 0, 512), 0.0f);
    EXPECT_EQ (wide.getMagnitude (3, 0, 512), 0.0f);
}

// JUCE passes a host's NaN automation value of a float parameter straight to
// its raw value; the processor must hold the previous controls rather than
// poison the envelope.
TEST (VantorAudioProcessor, NaNParameterValuesFromTheHostKeepThePreviousControls)
{
    const char* ids[] = { "main", "attack", "decay", "focus", "bed", "sensitivity", "mix", "gain" };
    // `hit` receives the NaN automation while `steady` never does, so identical output proves the
    // NaN values were ignored.
    VantorAudioProcessor hit, steady;
    for (auto* p : { &hit, &steady })
    {
        setParameter (*p, "main", 20.0f);
        setParameter (*p, "focus", 40.0f);
        setParameter (*p, "gain", -6.0f);
        setParameter (*p, "resolution", 4.0f);
        p->prepareToPlay (48000.0, 512);
    }

    juce::Random random (5);
    juce::AudioBuffer<float> input (2, 512);
    // Both processors process identical copies of each random block, and every sample must match
    // bit for bit.
    const auto compareBlocks = [&] (int count)
    {
        for (int block = 0; block < count; ++block)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                    input.setSample (ch, i, (i % 211 == 0 ? 0.9f : 0.05f) * (random.nextFloat() - 0.5f));
            juce::AudioBuffer<float> a (input), b (input);
            juce::MidiBuffer midi;
            hit.processBlock (a, midi);
            steady.processBlock (b, midi);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                    ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i)) << "block " << block << ", sample " << i;
        }
    };

    compareBlocks (20);
    for (const auto* id : ids)
    {
        hit.apvts.getParameter (id)->setValueNotifyingHost (std::numeric_limits<float>::quiet_NaN());
        // Confirms NaN really reached the raw value, so the next comparison tests the processor
        // and not the parameter's clamping.
        ASSERT_TRUE (std::isnan (parameterValue (hit, id))) << id;
    }
    compareBlocks (40);

    // Setting `main` back to the value it already had on `hit` and changing gain on both keeps the
    // pair comparable after recovery.
    setParameter (hit, "main", 20.0f);
    setParameter (hit, "gain", 0.0f);
    setParameter (steady, "gain", 0.0f);
    compareBlocks (40);
    // A non-zero history count shows `hit` kept analysing input after the NaN phase.
    EXPECT_GT (hit.engine.historyWritten.load(), 0);
}

TEST (VantorAudioProcessor, StateRoundTripsTheNineValuesWithVersionOne)
{
    VantorAudioProcessor source;
    const struct { const char* id; float value; } values[] = {
        { "main", 37.0f }, { "attack", 12.5f }, { "decay", 240.0f }, { "focus", 60.0f }, { "bed", 15.0f },
        { "sensitivity", 80.0f }, { "mix", 45.0f }, { "gain", -12.0f }, { "resolution", 4.0f },
    };
    for (const auto& v : values)
        setParameter (source, v.id, v.value);

    const auto block = stateOf (source);
    // The chunk is decoded with JUCE's own XML-in-binary reader, so the saved format must be
    // exactly that wrapper around a `VantorAudioState` root.
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("VantorAudioState"));
    EXPECT_EQ (xml->getIntAttribute ("version"), 1);

    VantorAudioProcessor restored;
    restored.setStateInformation (block.getData(), (int) block.getSize());
    // The 1e-3 tolerance allows for the round trip through the 0..1 normalisation on restore.
    for (const auto& v : values)
        EXPECT_NEAR (parameterValue (restored, v.id), v.value, 1.0e-3f) << v.id;
}

TEST (VantorAudioProcessor, ForeignOrBrokenStateChangesNothing)
{
    VantorAudioProcessor processor;
    setParameter (processor, "main", 42.0f);
    setParameter (processor, "resolution", 2.0f);
    const auto before = stateOf (processor);

    juce::MemoryBlock foreign;
    // A well-formed chunk whose root tag is not this processor's must be rejected like garbage.
    juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("DrovaneState"), foreign);
    juce::MemoryBlock random (200);
    juce::Random rng (3);
    for (size_t i = 0; i < random.getSize(); ++i)
        random[i] = (char) rng.nextInt (256);

    std::vector<juce::MemoryBlock> chunks { juce::MemoryBlock(), foreign, random };
    // Truncating a valid chunk at 1, 8, half and all-but-one bytes checks that partial data never
    // applies any value.
    for (size_t cut : { size_t (1), size_t (8), before.getSize() / 2, before.getSize() - 1 })
        chunks.emplace_back (before.getData(), cut);

    for (const auto& chunk : chunks)
    {
        processor.setStateInformation (chunk.getData(), (int) chunk.getSize());
        EXPECT_EQ (parameterValue (processor, "main"), 42.0f);
        EXPECT_EQ (parameterValue (processor, "resolution"), 2.0f);
    }
    // A null pointer with zero size must also be ignored, and the state must then serialise
    // byte-identical to before.
    processor.setStateInformation (nullptr, 0);
    EXPECT_EQ (stateOf (processor), before);
}

TEST (VantorAudioProcessor, NonFiniteStoredValueCountsAsMissing)
{
    VantorAudioProcessor processor;
    // Decay is first set to 300 so that reading back 80 proves the non-finite entry replaced it
    // rather than leaving it alone.
    setParameter (processor, "decay", 300.0f);

    juce::XmlElement root ("VantorAudioState");
    for (const auto* text : { "nan", "inf" })
    {
        root.deleteAllChildElements();
        auto* decay = root.createNewChildElement ("PARAM");
        decay->setAttribute ("id", "decay");
        decay->setAttribute ("value", text);
        auto* focus = root.createNewChildElement ("PARAM");
        focus->setAttribute ("id", "focus");
        // The valid focus entry in the same chunk must still be applied, so one bad value does not
        // reject the whole state.
        focus->setAttribute ("value", 25.0);

        juce::MemoryBlock chunk;
        juce::AudioProcessor::copyXmlToBinary (root, chunk);
        processor.setStateInformation (chunk.getData(), (int) chunk.getSize());

        EXPECT_NEAR (parameterValue (processor, "decay"), 80.0f, 1.0e-3f) << text;
        EXPECT_EQ (parameterValue (processor, "focus"), 25.0f) << text;
    }
}

TEST (VantorAudioProcessor, LayoutsAcceptMatchingMonoOrStereoOnly)
{
    using Set = juce::AudioChannelSet;
    // Only a matching mono pair or a matching stereo pair is accepted; mismatched widths, a
    // disabled input and 5.1 are all refused.
    const struct { Set in; Set out; bool accepted; } cases[] = {
        { Set::mono(), Set::mono(), true },
        { Set::stereo(), Set::stereo(), true },
        { Set::stereo(), Set::mono(), false },
        { Set::mono(), Set::stereo(), false },
        { Set::disabled(), Set::stereo(), false },
        { Set::create5point1(), Set::create5point1(), false },
    };

    VantorAudioProcessor processor;
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

TEST (VantorAudioProcessor, IdentityAsHostsSeeIt)
{
    VantorAudioProcessor processor;
    EXPECT_EQ (processor.getName(), "Vantor Audio");
    EXPECT_EQ (processor.getProgramName (0), "Vantor Audio");
    EXPECT_EQ (processor.getNumPrograms(), 1);
    // 0.128 s is the same span as the latency table: 6144 samples at 48 kHz.
    EXPECT_DOUBLE_EQ (processor.getTailLengthSeconds(), 0.128);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_TRUE (processor.hasEditor());
}
