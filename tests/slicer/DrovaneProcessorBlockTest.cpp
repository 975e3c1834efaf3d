/*
 * Drives DrovaneProcessor block by block through BlockDriver and a scripted play head, and checks
 * its output sample by sample against closed-form expectations. These cover the 480-sample output
 * gate ramp, the smoothstep voice fades and the level each slice carries. The helpers build
 * samples whose values identify their frame or slice, and set up MidiSlicer or TransportSlicer
 * before handing the sample over. expectTheTransportPlayerFromItsStart replays the same controls
 * and host positions through a standalone GranularEngine as the reference. Other tests cover
 * sample swaps, mode switches, host display values, bypass, allocation-free blocks and hostile
 * input.
 */
#include "shared/Smoothstep.h"
#include "slicer/PluginProcessor.h"
#include "slicer/SampleFiles.h"
#include "slicer/SlicerProcessorProbe.h"
#include "slicer/SyntheticSample.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

using namespace vantor::test;

namespace
{
// 48 kHz, so 1 ms is 48 samples; every sample count below is derived from this rate.
constexpr double rate = 48000.0;
// 10 ms of output gate, 5 ms of voice release, 1 ms and 2 ms of voice fades at 48 kHz.
constexpr int gateSamples = 480;
// 5 ms × 48 samples per ms; the all-notes-off release ends after 240 samples.
constexpr int releaseSamples = 240;
// 10^(-6/20), the linear factor for -6 dB. Transport tests that leave gain at its default scale
// their expected output by it, while setups that set gain to 0 do not.
constexpr double minus6dB = 0.50118723;
// The gate's ramp adds its step up in single precision, 480 times.
constexpr double gateTolerance = 2.0e-5;

// A 48 kHz sample whose left channel holds value (frame) and right channel half
// of it, cut into slices at the given starts (the last entry ends the region).
std::unique_ptr<SampleData> slicedSample (int frames, const std::vector<int>& starts,
                                          const std::function<float (int)>& value)
{
    // The 0.5f gives the right channel half the left's value, which lets tests check the right
    // channel as 0.5 × left.
    auto sample = makeSample (stereo (frames, value, 0.5f), rate);
    sample->bpm = 120.0;
    // The last start only closes the region, so { 0, 1000, 8000 } yields 2 slices.
    sample->sliceCount = (int) starts.size() - 1;
    // Copies every entry, the closing one included, so sliceStarts[sliceCount] marks the region's
    // end.
    std::copy (starts.begin(), starts.end(), sample->sliceStarts.begin());
    for (int i = 0; i < sample->sliceCount; ++i)
        sample->sliceStrengths[(size_t) i] = 1.0f;
    return sample;
}

// Slice k of `slices` slices of 1000 frames holds 0.001 × (k + 1) throughout.
std::unique_ptr<SampleData> levels (int slices)
{
    // One start per slice plus the closing one, e.g. { 0, 1000, 2000, 3000, 4000 } for 4 slices.
    std::vector<int> starts;
    for (int k = 0; k <= slices; ++k)
        starts.push_back (k * 1000);
    // Integer division picks the slice: frame 2500 gives 2500 / 1000 + 1 = 3, so the value is
    // 0.003.
    return slicedSample (slices * 1000, starts, [] (int frame) { return 0.001f * (float) (frame / 1000 + 1); });
}

std::unique_ptr<SampleData> constant (int frames, float level)
{
    // A single slice spanning the whole sample at one level.
    return slicedSample (frames, { 0, frames }, [level] (int) { return level; });
}

// Channel 1; the default velocity of 127 is full velocity, which the audition and level
// expectations assume.
juce::MidiMessage note (int number, juce::uint8 velocity = 127) { return juce::MidiMessage::noteOn (1, number, velocity); }

// A processor in MIDI slicer mode at 0 dB with its sample taken over and its
// gate open.
struct MidiSlicer
{
    // Order matters: parameters are set before the driver is built, and the sample is handed over
    // after. The 512-sample block then covers the 480-sample gate ramp, so a test's first output
    // already has the gate fully open.
    explicit MidiSlicer (std::unique_ptr<SampleData> sample, std::function<void (DrovaneProcessor&)> setUp = {})
    {
        // Gain 0 keeps expectations free of the minus6dB factor used in the transport tests.
        setParameter (processor, "midiMode", 1.0f);
        setParameter (processor, "gain", 0.0f);
        if (setUp)
            setUp (processor);
        driver = std::make_unique<BlockDriver> (processor);
        handOver (processor, std::move (sample));
        driver->process (512);
    }

    DrovaneProcessor processor;
    std::unique_ptr<BlockDriver> driver;
};

// A processor in transport mode, playing its sample with the host from ppq 0.
struct TransportSlicer
{
    // Nothing is processed here, so the gate opens at the first sample a test reads; the transport
    // expectations therefore include the ramp (i + 1) / 480 from index 0.
    explicit TransportSlicer (std::unique_ptr<SampleData> sample, std::function<void (DrovaneProcessor&)> setUp = {})
    {
        if (setUp)
            setUp (processor);
        driver = std::make_unique<BlockDriver> (processor);
        // The host is set playing before the sample arrives, so the first driven block already has
        // a valid, running transport.
        driver->head.playing = true;
        handOver (processor, std::move (sample));
    }

    DrovaneProcessor processor;
    std::unique_ptr<BlockDriver> driver;
};

// Checks exact zeros over [from, min (to, size)); a default `to` means through the end.
bool allZero (const std::vector<float>& samples, size_t from = 0, size_t to = std::numeric_limits<size_t>::max())
{
    for (size_t i = from; i < std::min (to, samples.size()); ++i)
        if (samples[i] != 0.0f)
            return false;
    return true;
}

// Two seconds of drums at 120 BPM: 4 quarter notes, the length's default.
std::unique_ptr<SampleData> transportSource()
{
    // 96000 frames is 2 s at 48 kHz, which is 4 quarter notes at 120 BPM. The starts and strengths
    // passed here define the slices, with a strength of 0 at the closing start.
    auto source = makeSample (makeDrumPattern (96000, rate, 120.0), rate, { 0, 12000, 24000, 48000, 96000 },
                              { 1.0f, 0.5f, 0.8f, 0.6f, 0.0f });
    source->bpm = 120.0;
    return source;
}

// The next blocks of a processor playing in transport mode, whose gate opens at
// their first sample, against the player alone, starting afresh from the
// controls of now: given them, then reset, then handed the host's position at
// every sample. A player just prepared glides from the controls' defaults; one
// that has played long enough has its controls at rest.
enum class ControlRamps { gliding, atRest };

// The processor must have just been given a fresh gate, because every sample i is compared with
// gate × the reference player's left output.
void expectTheTransportPlayerFromItsStart (TransportSlicer& slicer, const SampleData& source, int blocks,
                                           ControlRamps ramps = ControlRamps::gliding)
{
    const auto& head = slicer.driver->head;
    // Quarter notes per bar: 3/4 gives 3 × 4 / 4 = 3, and 6/8 gives 3.
    const double bpm = head.bpm, bar = head.numerator * 4.0 / head.denominator;
    // The raw values: a skewed default comes back from its normalised form a
    // little off (grain 59.9999962 ms, decay 79.9999924 ms).
    const auto raw = [&] (const char* id) { return parameterValue (slicer.processor, id); };
    const GranularEngine::Controls controls { 4.0f, raw ("resolution"), raw ("envelope"), raw ("grain"),
                                              raw ("overlap"), raw ("mode"), raw ("gain"), raw ("playback"),
                                              raw ("attack"), raw ("decay"), raw ("focus"), raw ("bed"),
                                              raw ("main"), raw ("pitchLock") };
    // The reference engine receives the same controls as the processor, at the same rate.
    GranularEngine player;
    player.prepare (rate);
    player.targets (controls);
    // 0.15 s is 7200 renders at 48 kHz, enough for the control glides to settle before reset
    // clears the playing state.
    if (ramps == ControlRamps::atRest)
        for (int i = 0; i < (int) (0.15 * rate); ++i)
            player.render (source, 0.0, 4.0, 120.0);
    player.reset();

    // Read before driving, since the driver moves the head on as it processes blocks.
    double blockStart = head.ppq;
    // Left channel only, 512 samples per block, concatenated.
    const auto output = slicer.driver->left (blocks, 512);
    // Quarter notes per sample: at 100 BPM, 100 / (60 × 48000) ≈ 3.47e-5.
    const double step = bpm / (60.0 * rate);

    for (size_t i = 0; i < output.size(); ++i)
    {
        // Controls once per block, the position of each sample from the block's
        // start as the host gives it.
        if (i > 0 && i % 512 == 0)
            blockStart += 512 * step;
        // Controls go in once per block, as the processor takes them.
        if (i % 512 == 0)
            player.targets (controls);
        // The reference reads the position, bar length and tempo the processor was given; .first
        // is the left channel.
        const auto frame = player.render (source, blockStart + (double) (i % 512) * step, bar, bpm);
        // Gate ramp: sample 0 gets 1/480 and sample 479 reaches 1, capped from then on.
        const double gate = std::min ((double) (i + 1) / gateSamples, 1.0);
        ASSERT_NEAR (output[i], gate * frame.first, gateTolerance) << i;
    }
    // Guards against the comparison passing trivially on silence.
    EXPECT_GT (*std::max_element (output.begin(), output.end()), 0.05f);
}
} // namespace

// Before any prepare call a block must output silence and leave every request pending. This covers
// the waiting sample, the release request and the audition.
TEST (DrovaneProcessorBlocks, UntilPreparedBlocksAreSilentAndTakeNothing)
{
    DrovaneProcessor processor;
    setParameter (processor, "midiMode", 1.0f);
    handOver (processor, levels (4));
    processor.releaseRequest = true;
    processor.auditionSlice = 2;

    juce::AudioBuffer<float> buffer (2, 128);
    // The buffer is pre-filled with 0.5, so a zero magnitude shows the block wrote silence rather
    // than leaving the input through.
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 0.5f, 128);
    auto midi = midiAt ({ { 0, note (36) } });
    processor.processBlock (buffer, midi);

    EXPECT_EQ (buffer.getMagnitude (0, 128), 0.0f);
    EXPECT_TRUE (processor.loader.hasPendingSample());
    EXPECT_TRUE (processor.releaseRequest.load());
    EXPECT_EQ (processor.auditionSlice.load(), 2);
    // No sample has been taken yet, so the slice count is still 0.
    EXPECT_EQ (processor.currentSliceCount.load(), 0);

    // Once driven through BlockDriver, the pending sample is taken, its 4 slices are published and
    // the release request is consumed.
    BlockDriver driver (processor);
    driver.process (128, midi);
    EXPECT_FALSE (processor.loader.hasPendingSample());
    EXPECT_EQ (processor.currentSliceCount.load(), 4);
    EXPECT_FALSE (processor.releaseRequest.load());
}

TEST (DrovaneProcessorBlocks, ANoteStartsItsSliceAtItsOwnSampleOfTheBlock)
{
    // A rising ramp makes each frame's value unique, so the test can tell which frame plays at
    // each output sample.
    const auto ramp = [] (int frame) { return 0.2f + 1.0e-5f * (float) frame; };
    // Two slices, starting at frames 0 and 1000.
    MidiSlicer slicer (slicedSample (8000, { 0, 1000, 8000 }, ramp));

    // Note 37 is slice 1, started at sample 10 of the block.
    const auto block = slicer.driver->process (64, midiAt ({ { 10, note (37) } }));

    for (int i = 0; i < 64; ++i)
    {
        // Frame 1000 + age; the 1 ms start fade and the 2 ms crossfade from silence.
        const int age = i - 10;
        // At age 0 both smoothsteps are 0. At age 96 both are 1, giving ramp (1096) = 0.21096.
        // Samples before 10 stay silent.
        const double expected = age < 0 ? 0.0 : smoothstep (age / 48.0) * smoothstep (age / 96.0) * ramp (1000 + age);
        ASSERT_NEAR (block.getSample (0, i), expected, 1.0e-6) << i;
        // The right channel reads the same frame at half the level.
        ASSERT_NEAR (block.getSample (1, i), 0.5 * expected, 1.0e-6) << i;
    }
    EXPECT_EQ (slicer.processor.engine.lastSlice.load(), 1);
}

TEST (DrovaneProcessorBlocks, OnlyNoteOnsOfTheSamplesSlicesPlay)
{
    // A 4-byte payload; createSysExMessage adds the start and end bytes, giving the 6-byte case.
    const juce::uint8 sysex[] = { 0x7e, 0x7f, 0x09, 0x01 };
    // 300 payload bytes plus the two framing bytes make the 302-byte case.
    std::vector<juce::uint8> longSysex (300, 0x24);

    // With 4 slices, notes 36 to 39 play. 35 and 40 fall outside that range, and each other case
    // is not a note-on with nonzero velocity.
    const struct { const char* what; juce::MidiMessage message; } cases[] = {
        { "note below the slices", note (35) },
        { "note past the slice count", note (40) },
        { "velocity 0", juce::MidiMessage::noteOn (1, 36, (juce::uint8) 0) },
        { "note-off", juce::MidiMessage::noteOff (1, 36, (juce::uint8) 100) },
        { "controller", juce::MidiMessage::controllerEvent (1, 7, 100) },
        { "pitch bend", juce::MidiMessage::pitchWheel (1, 9000) },
        { "program change", juce::MidiMessage::programChange (1, 36) },
        { "6-byte SysEx", juce::MidiMessage::createSysExMessage (sysex, (int) std::size (sysex)) },
        { "302-byte SysEx", juce::MidiMessage::createSysExMessage (longSysex.data(), (int) longSysex.size()) },
    };

    for (const auto& c : cases)
    {
        // A fresh processor per case, so a slice played by one case cannot leak into the next.
        MidiSlicer slicer (levels (4));
        const auto output = slicer.driver->left (4, 256, midiAt ({ { 3, c.message } }));
        EXPECT_TRUE (allZero (output)) << c.what;
        // -1 means no slice has played.
        EXPECT_EQ (slicer.processor.engine.lastSlice.load(), -1) << c.what;
    }

    MidiSlicer slicer (levels (4));
    // Note 39 is slice 3, the last of 4, so the upper bound is inclusive.
    EXPECT_FALSE (allZero (slicer.driver->left (4, 256, midiAt ({ { 3, note (39) } })))) << "the last slice plays";
}

TEST (DrovaneProcessorBlocks, FortyNotesAtOnceKeepThirtyTwoVoices)
{
    // 40 slices, so notes 36 to 75 all address real slices.
    MidiSlicer slicer (levels (40));
    juce::MidiBuffer notes;
    for (int n = 36; n < 76; ++n)
        notes.addEvent (note (n), 0);

    const auto output = slicer.driver->left (1, 512, notes);

    // Voices 0 to 31 take slices 0 to 31; every later note finds all ages at 0
    // and takes voice 0 again, which ends on slice 39.
    double expected = 0.001 * 40;
    // 0.040 for voice 0 plus 0.001 × (2 + … + 32) = 0.001 × 527, a total of 0.567.
    for (int slice = 1; slice < 32; ++slice)
        expected += 0.001 * (slice + 1);
    // By sample 200 the 48- and 96-sample start fades are complete, so the sum is steady.
    EXPECT_NEAR (output[200], expected, 1.0e-5);
    EXPECT_NEAR (output[500], expected, 1.0e-5);
    EXPECT_EQ (slicer.processor.engine.lastSlice.load(), 39);
}

TEST (DrovaneProcessorBlocks, AllNotesOffAndAllSoundOffReleaseEveryVoice)
{
    // Sent on channels 3 and 1, so either controller acts whatever its channel.
    for (const auto& message : { juce::MidiMessage::allNotesOff (3), juce::MidiMessage::allSoundOff (1) })
    {
        MidiSlicer slicer (levels (8));
        juce::MidiBuffer notes;
        for (int n = 36; n < 44; ++n)
            notes.addEvent (note (n), 0);
        // 200 samples let the start fades of all 8 voices finish.
        slicer.driver->process (200, notes);

        // A note-off leaves the voices sounding; the controller fades them over 5 ms.
        const auto output = slicer.driver->left (2, 512, midiAt ({ { 50, juce::MidiMessage::noteOff (1, 36) },
                                                                   { 300, message } }));
        // 0.001 × (1 + … + 8) = 0.036, unchanged by the note-off at sample 50.
        const double sum = 0.036;
        EXPECT_NEAR (output[299], sum, 1.0e-6);
        // Release factor 1 - smoothstep ((c + 1) / 240): at c = 119 it is 0.5, so the output is
        // 0.018.
        for (int c = 0; c < releaseSamples - 1; ++c)
            ASSERT_NEAR (output[(size_t) (300 + c)], sum * (1.0 - smoothstep ((c + 1) / 240.0)), 1.0e-6) << c;
        // From sample 539 onward, every sample is exactly zero.
        EXPECT_TRUE (allZero (output, 300 + releaseSamples - 1)) << message.getDescription();
    }
}

TEST (DrovaneProcessorBlocks, TheEndlessLoopHoldsTheNewestVoiceUntilTheTransportStops)
{
    // The endless parameter is set before the driver exists, so it is in place from the first
    // block.
    MidiSlicer slicer (levels (4), [] (DrovaneProcessor& p) { setParameter (p, "endless", 1.0f); });
    auto& driver = *slicer.driver;
    auto& engine = slicer.processor.engine;
    // The loop is held only while the host plays; this test stops it later to release the loop.
    driver.head.playing = true;

    // Starts slice 0, the first loop.
    driver.process (512, midiAt ({ { 0, note (36) } }));
    // A new note releases the loop before it and loops on past its slice end.
    const auto held = driver.left (20, 512, midiAt ({ { 0, note (37) } }));
    // After 20 blocks the output is only slice 1's level, 0.002, so slice 0's voice has gone.
    EXPECT_NEAR (held.back(), 0.002, 1.0e-6);
    // Positions are fractions of the 4000-frame sample: slice 1 spans 1000/4000 to 2000/4000.
    EXPECT_NEAR (engine.loopStartPosition.load(), 0.25f, 1.0e-6f);
    EXPECT_NEAR (engine.loopEndPosition.load(), 0.5f, 1.0e-6f);
    // 1000 frames less the 5 ms seam (240 frames): 760 frames, 15.83 ms.
    EXPECT_NEAR (engine.loopLengthMs.load(), 760.0 / 48.0, 1.0e-3);

    // Size 0 %: the loop glides over 35 ms to 2 ms less a quarter for the seam.
    setParameter (slicer.processor, "loopSize", 0.0f);
    // After one block the glide is partway between the two lengths.
    driver.process (512);
    EXPECT_GT (engine.loopLengthMs.load(), 1.5f);
    EXPECT_LT (engine.loopLengthMs.load(), 760.0f / 48.0f);
    // 2560 samples in all, about 53 ms, past the 35 ms glide.
    driver.process (2048);
    // 2 ms is 96 frames; less a quarter (24) for the seam gives 72 frames, or 1.5 ms.
    EXPECT_NEAR (engine.loopLengthMs.load(), 72.0 / 48.0, 1.0e-4);

    // The transport stops: the loop is released once, at the first stopped block.
    driver.head.playing = false;
    // The release takes 240 samples, after which the block is silent.
    const auto stopped = driver.left (1, 512);
    EXPECT_TRUE (allZero (stopped, releaseSamples));
    // A start of -1 and a length of 0 report that no loop is held.
    EXPECT_EQ (engine.loopStartPosition.load(), -1.0f);
    EXPECT_EQ (engine.loopLengthMs.load(), 0.0f);

    // Note 38 starts slice 2 while the host is stopped.
    const auto again = driver.left (20, 512, midiAt ({ { 0, note (38) } }));
    // The last block still sounds, so the stopped transport does not release a loop begun after
    // the stop.
    EXPECT_FALSE (allZero (again, again.size() - 512)) << "a loop started while stopped stays";
    // Slice 2 begins at 2000/4000 = 0.5.
    EXPECT_GE (engine.loopStartPosition.load(), 0.5f);
}

// levels (8) is 8000 frames, so 0.01 s and 0.03 s at 48 kHz are frames 480 and 1440.
TEST (DrovaneProcessorBlocks, TheWholeSampleLoopSpansItsInAndOutSeconds)
{
    MidiSlicer slicer (levels (8), [] (DrovaneProcessor& p)
    {
        setParameter (p, "endless", 1.0f);
        setParameter (p, "loopWhole", 1.0f);
        setParameter (p, "loopInSeconds", 0.01f);
        setParameter (p, "loopOutSeconds", 0.03f);
    });

    // Slice 5's note loops frames 480 to 1440 of the 8000, once the IN and OUT
    // points have glided there from 0 s and 32 s.
    slicer.driver->process (4096, midiAt ({ { 0, note (41) } }));
    EXPECT_NEAR (slicer.processor.engine.loopStartPosition.load(), 480.0 / 8000.0, 1.0e-6);
    EXPECT_NEAR (slicer.processor.engine.loopEndPosition.load(), 1440.0 / 8000.0, 1.0e-6);
    // 960 frames less the 240-frame seam is 720 frames, 15 ms.
    EXPECT_NEAR (slicer.processor.engine.loopLengthMs.load(), (960.0 - 240.0) / 48.0, 1.0e-3);
}

TEST (DrovaneProcessorBlocks, TransportModeIsSilentUnlessThePlayingHostHasAValidTempo)
{
    const struct { const char* what; std::function<void (ScriptedPlayHead&)> set; } cases[] = {
        { "stopped", [] (ScriptedPlayHead& h) { h.playing = false; } },
        { "no position", [] (ScriptedPlayHead& h) { h.hasPosition = false; } },
        { "no tempo", [] (ScriptedPlayHead& h) { h.hasTempo = false; } },
        { "no quarter-note position", [] (ScriptedPlayHead& h) { h.hasPpq = false; } },
        { "tempo 0", [] (ScriptedPlayHead& h) { h.bpm = 0.0; } },
        { "tempo 1000", [] (ScriptedPlayHead& h) { h.bpm = 1000.0; } },
        { "tempo NaN", [] (ScriptedPlayHead& h) { h.bpm = std::nan (""); } },
        { "position infinite", [] (ScriptedPlayHead& h) { h.ppq = std::numeric_limits<double>::infinity(); } },
    };

    for (const auto& c : cases)
    {
        // Each case gets a fresh processor, so one case's state cannot affect the next.
        TransportSlicer slicer (constant (96000, 0.5f));
        c.set (slicer.driver->head);
        EXPECT_TRUE (allZero (slicer.driver->left (8, 512))) << c.what;
    }

    TransportSlicer slicer (constant (96000, 0.5f));
    // 999 BPM plays while 1000 does not, so the accepted upper tempo limit lies between them.
    slicer.driver->head.bpm = 999.0;
    EXPECT_FALSE (allZero (slicer.driver->left (8, 512)));
}

TEST (DrovaneProcessorBlocks, ReplayedTheSampleSpansItsSourceTempoInHostQuarterNotes)
{
    // 2 s at an estimated 120 BPM: 4 quarter notes, read at the host's 90 BPM.
    const auto ramp = [] (int frame) { return 0.1f + 4.0e-6f * (float) frame; };
    // One slice over the whole sample; pitchLock 0 selects the re-pitched path, which reads the
    // sample at a rate set by the tempo ratio.
    TransportSlicer slicer (slicedSample (96000, { 0, 96000 }, ramp),
                            [] (DrovaneProcessor& p) { setParameter (p, "pitchLock", 0.0f); });
    slicer.driver->head.bpm = 90.0;
    // 400 blocks of 512 samples, 204800 in all, which is several passes of the 4-quarter-note
    // span.
    const auto output = slicer.driver->left (400, 512);

    // Every 997th sample; the step is coprime with the block size, so the checks land at many
    // positions within blocks.
    for (size_t i = 0; i < output.size(); i += 997)
    {
        const double gate = std::min ((double) (i + 1) / gateSamples, 1.0);
        // Host quarter notes at 90 BPM: i = 48000 gives 1.5.
        const double ppq = (double) i * 90.0 / (60.0 * rate);
        // Wraps every 4 quarter notes: ppq 1.5 gives frame 36000.
        const double frame = std::fmod (ppq, 4.0) / 4.0 * 96000.0;
        const int f = (int) frame;
        // Linear interpolation between neighbouring frames, wrapping the last frame onto frame 0.
        const double read = ramp (f) + (frame - f) * (ramp ((f + 1) % 96000) - ramp (f));
        ASSERT_NEAR (output[i], gate * minus6dB * read, 2.0e-6) << i;
    }
    // 2 s at the estimated 120 BPM spans 4 quarter notes.
    EXPECT_EQ (slicer.processor.effectiveLengthBeats.load(), 4.0f);
}

TEST (DrovaneProcessorBlocks, EachTransportPathPlaysInTimeWithTheHost)
{
    // The pitchLock and playback pairs pick the three transport paths.
    const struct { const char* what; float pitchLock, playback; } paths[] = {
        { "re-pitched", 0, 0 }, { "pitch-preserving", 1, 0 }, { "granular", 0, 1 },
    };
    const auto source = transportSource();

    for (const auto& path : paths)
    {
        SCOPED_TRACE (path.what);
        const auto setUp = [&] (DrovaneProcessor& p)
        {
            setParameter (p, "pitchLock", path.pitchLock);
            setParameter (p, "playback", path.playback);
            setParameter (p, "envelope", 60.0f);
            setParameter (p, "main", 50.0f);
        };
        // The processor takes ownership of a copy, so the original stays available as the
        // reference source.
        TransportSlicer slicer (std::make_unique<SampleData> (*source), setUp);
        slicer.driver->head.bpm = 100.0;
        // Starting off the bar line in 3/4 checks that positions and the bar length reach the
        // player as the host gives them.
        slicer.driver->head.ppq = 1.5;
        slicer.driver->head.numerator = 3;
        expectTheTransportPlayerFromItsStart (slicer, *source, 100);
    }
}

TEST (DrovaneProcessorBlocks, BackFromMidiSlicerModeTheTransportPlayerStartsFromTheControlsOfNow)
{
    // The playback kind and pitchLock change while MIDI slicer mode plays.
    const struct { const char* what; float pitchLockBefore, playbackBefore, pitchLockAfter, playbackAfter; } cases[] = {
        { "into the grain path", 1, 0, 0, 1 },
        { "out of the grain path into the pitch path", 0, 1, 1, 0 },
        { "out of the grain path into the re-pitched one", 0, 1, 0, 0 },
    };
    const auto source = transportSource();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TransportSlicer slicer (std::make_unique<SampleData> (*source), [&] (DrovaneProcessor& p)
        {
            setParameter (p, "pitchLock", c.pitchLockBefore);
            setParameter (p, "playback", c.playbackBefore);
        });
        slicer.driver->head.bpm = 100.0;
        // Plays in transport mode on the first path before switching to MIDI mode.
        slicer.driver->left (8, 512);

        setParameter (slicer.processor, "midiMode", 1.0f);
        slicer.driver->left (4, 512);
        // The path is changed while MIDI slicer mode plays, so the transport player must pick up
        // these controls on its return.
        setParameter (slicer.processor, "pitchLock", c.pitchLockAfter);
        setParameter (slicer.processor, "playback", c.playbackAfter);
        slicer.driver->left (2, 512);

        // The gate closes in the first block, the mode is latched in the silent second.
        setParameter (slicer.processor, "midiMode", 0.0f);
        EXPECT_TRUE (allZero (slicer.driver->left (2, 512), gateSamples));
        // The controls have been settled at their new values, so the reference player is compared
        // from rest rather than from the defaults.
        expectTheTransportPlayerFromItsStart (slicer, *source, 12, ControlRamps::atRest);
    }
}

TEST (DrovaneProcessorBlocks, AfterPrepareToPlayTheTransportPlayerStartsFromTheControlsOfNow)
{
    const auto source = transportSource();
    const auto grainPath = [] (DrovaneProcessor& p)
    {
        setParameter (p, "pitchLock", 0.0f);
        setParameter (p, "playback", 1.0f);
    };
    TransportSlicer slicer (std::make_unique<SampleData> (*source), grainPath);
    slicer.driver->head.bpm = 100.0;
    expectTheTransportPlayerFromItsStart (slicer, *source, 12);

    // Prepared again after a change of path, as a host that reactivates it does.
    const struct { const char* what; float pitchLock, playback; } changes[] = {
        { "the pitch path after the grain path", 1, 0 },
        { "the grain path after the pitch path", 0, 1 },
    };
    for (const auto& change : changes)
    {
        SCOPED_TRACE (change.what);
        setParameter (slicer.processor, "pitchLock", change.pitchLock);
        setParameter (slicer.processor, "playback", change.playback);
        // Prepared again with a different block size, as a host reactivation would. The player
        // then glides from the defaults again, so the gliding reference is used.
        slicer.processor.prepareToPlay (rate, 4096);
        expectTheTransportPlayerFromItsStart (slicer, *source, 12);
    }
}

TEST (DrovaneProcessorBlocks, AStopClosesTheGateOver10msAndARestartBeginsAfresh)
{
    const auto setUp = [] (DrovaneProcessor& p) { setParameter (p, "pitchLock", 1.0f); };
    // 4 quarter notes at 120 BPM, the length's default, played at 100 BPM.
    const auto drums = [] { auto s = makeSample (makeDrumPattern (96000, rate, 120.0), rate); s->bpm = 120.0; return s; };
    TransportSlicer slicer (drums(), setUp);
    slicer.driver->head.bpm = 100.0;
    const auto first = slicer.driver->left (20, 512);

    slicer.driver->head.playing = false;
    // Two blocks cover the 480-sample gate close.
    const auto stopping = slicer.driver->left (2, 512);
    // From index 479 onward everything is zero: the 480th sample of the ramp reaches 0.
    EXPECT_TRUE (allZero (stopping, gateSamples - 1));
    // The start of the close still carries sound, so the silence comes from the ramp.
    EXPECT_FALSE (allZero (stopping, 0, 400));

    // At rest, stopped; then the host plays again from the start.
    slicer.driver->left (3, 512);
    slicer.driver->head.ppq = 0.0;
    slicer.driver->head.playing = true;
    const auto restarted = slicer.driver->left (20, 512);

    // Restarting from ppq 0 must reproduce the first run sample for sample, so no playing state
    // survives the stop.
    for (size_t i = 0; i < first.size(); ++i)
        ASSERT_NEAR (restarted[i], first[i], 1.0e-6) << i;
    EXPECT_GT (*std::max_element (first.begin(), first.end()), 0.05f);
}

TEST (DrovaneProcessorBlocks, ANewSampleFadesOutSwapsAtSilenceAndFadesIn)
{
    const auto setUp = [] (DrovaneProcessor& p) { setParameter (p, "pitchLock", 0.0f); };
    TransportSlicer slicer (constant (96000, 0.5f), setUp);
    slicer.driver->left (4, 512);

    // A quarter-level sample split into two slices at frame 48000, so the new slice count shows
    // when the swap has happened.
    auto next = constant (96000, 0.25f);
    next->sliceCount = 2;
    next->sliceStarts[1] = 48000;
    next->sliceStarts[2] = 96000;
    handOver (slicer.processor, std::move (next));

    // 480 samples of fade: seven and a half blocks of 64, then the swap.
    std::vector<float> output;
    // Blocks of 64, so the moment of the swap can be found by block.
    for (int block = 0; block < 10; ++block)
    {
        const auto samples = slicer.driver->left (1, 64);
        output.insert (output.end(), samples.begin(), samples.end());
        // 480 / 64 = 7.5, so the fade ends inside block 7 (samples 448 to 511) and the new sample
        // is in place from block 8, sample 512.
        EXPECT_EQ (slicer.processor.currentSliceCount.load(), block < 8 ? 1 : 2) << block;
    }

    for (size_t i = 0; i < output.size(); ++i)
    {
        // Fades down to 0 at i = 479 and stays there to 511, then rises from sample 512: i = 512
        // gives 1/480.
        const double gate = i < 512 ? std::max (1.0 - (double) (i + 1) / gateSamples, 0.0)
                                    : (double) (i - 512 + 1) / gateSamples;
        // Before the swap the old level is 0.5; after it the new level is 0.25. Both carry the
        // default gain's -6 dB.
        ASSERT_NEAR (output[i], gate * minus6dB * (i < 512 ? 0.5 : 0.25), gateTolerance) << i;
    }
}

TEST (DrovaneProcessorBlocks, SwitchingModeFadesOneModeOutAndTheOtherIn)
{
    const auto setUp = [] (DrovaneProcessor& p)
    {
        setParameter (p, "pitchLock", 0.0f);
        // Gain 0 dB, so the transport level is 0.5 with no -6 dB factor.
        setParameter (p, "gain", 0.0f);
    };
    TransportSlicer slicer (constant (96000, 0.5f), setUp);
    slicer.driver->left (4, 512);

    setParameter (slicer.processor, "midiMode", 1.0f);
    // Eight blocks of 64, 512 samples, covering the 480-sample fade out of transport mode.
    const auto fading = slicer.driver->left (8, 64);
    for (size_t i = 0; i < fading.size(); ++i)
        ASSERT_NEAR (fading[i], std::max (1.0 - (double) (i + 1) / gateSamples, 0.0) * 0.5, gateTolerance) << i;

    // Latched at the start of the first silent block, which stays silent; the
    // slicer fades in from the next.
    EXPECT_TRUE (allZero (slicer.driver->left (1, 64, midiAt ({ { 0, note (36) } })))) << "the latching block";
    // The slicer opens here with the note from the latching block.
    const auto opening = slicer.driver->left (1, 512);
    // At age 200 both smoothsteps are past their 48- and 96-sample fades, so the voice is slice
    // 0's full 0.5. The gate is at 201/480.
    const double voice = smoothstep (200 / 48.0) * smoothstep (200 / 96.0) * 0.5;
    EXPECT_NEAR (opening[200], (201.0 / gateSamples) * voice, gateTolerance);
}

TEST (DrovaneProcessorBlocks, NotesAndAuditionsOfABlockThatBeganWithASampleWaitingAreDropped)
{
    DrovaneProcessor processor;
    setParameter (processor, "midiMode", 1.0f);
    BlockDriver driver (processor);
    // Processed with no sample, so the gate is already shut when the sample arrives.
    driver.process (512);

    // The gate is shut without a sample, so the swap happens in this very block.
    handOver (processor, levels (4));
    processor.auditionSlice = 2;
    // Both notes fall in the block where the swap happens, and neither plays.
    EXPECT_TRUE (allZero (driver.left (1, 512, midiAt ({ { 0, note (36) }, { 100, note (37) } })))) << "notes dropped";
    EXPECT_EQ (processor.currentSliceCount.load(), 4);
    EXPECT_EQ (processor.engine.lastSlice.load(), -1);
    // The audition is left pending, not discarded, for the next block.
    EXPECT_EQ (processor.auditionSlice.load(), 2) << "the audition waits";

    // The next block plays the audition of slice 2 and consumes the request.
    EXPECT_FALSE (allZero (driver.left (1, 512)));
    EXPECT_EQ (processor.auditionSlice.load(), -1);
    EXPECT_EQ (processor.engine.lastSlice.load(), 2);
}

TEST (DrovaneProcessorBlocks, ARefusedFileLeavesSilenceNeverTheOldSampleHalfSwapped)
{
    MidiSlicer slicer (constant (96000, 0.5f));
    slicer.driver->process (512, midiAt ({ { 0, note (36) } }));
    // A placeholder with no slices stands for a refused file.
    handOver (slicer.processor, SampleData::makeEmptyPlaceholder());

    // The note at sample 5 adds nothing: the output is only the old sample's 0.5 fading out over
    // 480 samples.
    const auto output = slicer.driver->left (16, 64, midiAt ({ { 5, note (36) } }));
    for (size_t i = 0; i < output.size(); ++i)
        ASSERT_NEAR (output[i], std::max (1.0 - (double) (i + 1) / gateSamples, 0.0) * 0.5, gateTolerance) << i;
    // After the swap no slices remain.
    EXPECT_EQ (slicer.processor.currentSliceCount.load(), 0);

    // An audition of slice 0 finds no slice to play.
    slicer.processor.auditionSlice = 0;
    EXPECT_TRUE (allZero (slicer.driver->left (8, 512, midiAt ({ { 5, note (36) } }))));
    EXPECT_EQ (slicer.processor.engine.lastSlice.load(), -1);
}

TEST (DrovaneProcessorBlocks, NoSwapWhileTheSampleGivenBackIsStillHeld)
{
    MidiSlicer slicer (levels (4));
    auto& loader = slicer.processor.loader;
    // The loader is paused so it cannot free the sample it is given back.
    SampleLoaderTestAccess::pause (loader);
    handOver (slicer.processor, levels (5));
    slicer.driver->process (512);
    slicer.driver->process (64);
    // levels (5) was swapped in, so levels (4) now sits with the paused loader.
    ASSERT_EQ (slicer.processor.currentSliceCount.load(), 5);

    // The loader has not freed levels (4) yet: levels (6) waits, behind a shut gate.
    delete SampleLoaderTestAccess::pending (loader).exchange (levels (6).release());
    for (int block = 0; block < 4; ++block)
        EXPECT_TRUE (allZero (slicer.driver->left (1, 512, midiAt ({ { 0, note (36) } }))));
    // Four blocks later the processor still has 5 slices, because the swap waits while levels (4)
    // is held.
    EXPECT_EQ (slicer.processor.currentSliceCount.load(), 5);

    SampleLoaderTestAccess::resume (loader);
    // Once resumed, the loader frees the returned sample; the test waits until its retired slot is
    // empty.
    waitUntil ([&] { return SampleLoaderTestAccess::retired (loader).load() == nullptr; });
    slicer.driver->process (64);
    // With the slot clear, the waiting levels (6) is swapped in.
    EXPECT_EQ (slicer.processor.currentSliceCount.load(), 6);
}

TEST (DrovaneProcessorBlocks, DisplayValuesFollowTheHost)
{
    const double nan = std::nan ("");
    const struct
    {
        const char* what;
        std::function<void (ScriptedPlayHead&)> set;
        float barQuarters, shownBpm;
        int state;
        float playhead;
        // Defaults to mode 1, which the cases name forward; 2 is back-and-forth and 0 is off.
        float loopMode = 1.0f;
    } cases[] = {
        { "4/4 at 100 BPM, ppq 5", [] (ScriptedPlayHead& h) { h.bpm = 100.0; h.ppq = 5.0; }, 4, 100, 1, 0.25f },
        { "6/8", [] (ScriptedPlayHead& h) { h.numerator = 6; h.denominator = 8; }, 3, 120, 1, 0 },
        { "7/8", [] (ScriptedPlayHead& h) { h.numerator = 7; h.denominator = 8; }, 3.5f, 120, 1, 0 },
        { "no time signature", [] (ScriptedPlayHead& h) { h.hasTimeSignature = false; }, 4, 120, 1, 0 },
        { "numerator 0", [] (ScriptedPlayHead& h) { h.numerator = 0; h.denominator = 8; }, 4, 120, 1, 0 },
        { "denominator 0", [] (ScriptedPlayHead& h) { h.numerator = 3; h.denominator = 0; }, 4, 120, 1, 0 },
        { "tempo 0", [] (ScriptedPlayHead& h) { h.bpm = 0.0; }, 4, 130, 2, -1 },
        { "tempo 1000", [] (ScriptedPlayHead& h) { h.bpm = 1000.0; }, 4, 130, 2, -1 },
        { "tempo 999.5", [] (ScriptedPlayHead& h) { h.bpm = 999.5; }, 4, 999.5f, 1, 0 },
        { "tempo NaN", [nan] (ScriptedPlayHead& h) { h.bpm = nan; }, 4, 130, 2, -1 },
        { "no tempo", [] (ScriptedPlayHead& h) { h.hasTempo = false; }, 4, 130, 2, -1 },
        { "tempo without a position", [] (ScriptedPlayHead& h) { h.hasPpq = false; }, 4, 130, 2, -1 },
        { "stopped", [] (ScriptedPlayHead& h) { h.playing = false; h.bpm = 90.0; }, 4, 90, 0, -1 },
        { "no position", [] (ScriptedPlayHead& h) { h.hasPosition = false; h.numerator = 3; }, 4, 130, 0, -1 },
        { "back-and-forth at ppq 6", [] (ScriptedPlayHead& h) { h.ppq = 6.0; }, 4, 120, 1, 0.5f, 2.0f },
        { "back-and-forth at ppq 7", [] (ScriptedPlayHead& h) { h.ppq = 7.0; }, 4, 120, 1, 0.25f, 2.0f },
        { "forward before the start", [] (ScriptedPlayHead& h) { h.ppq = -1.0; }, 4, 120, 1, 0.75f },
        { "off at ppq 1", [] (ScriptedPlayHead& h) { h.ppq = 1.0; }, 4, 120, 1, 0.25f, 0.0f },
        { "off at ppq 5", [] (ScriptedPlayHead& h) { h.ppq = 5.0; }, 4, 120, 1, -1, 0.0f },
        { "off before the start", [] (ScriptedPlayHead& h) { h.ppq = -0.5; }, 4, 120, 1, -1, 0.0f },
    };

    for (const auto& c : cases)
    {
        DrovaneProcessor processor;
        setParameter (processor, "mode", c.loopMode);
        BlockDriver driver (processor);
        driver.head.playing = true;
        driver.head.bpm = 130.0;
        // The first block at 130 BPM sets the tempo that is shown afterwards when the second
        // block's tempo is invalid.
        driver.process (64);

        driver.head.bpm = 120.0;
        driver.head.ppq = 0.0;
        // Each case changes only what it needs from 4/4 at 120 BPM, ppq 0, playing.
        c.set (driver.head);
        driver.process (64);

        // Quarter notes per bar is numerator × 4 / denominator: 6/8 gives 3 and 7/8 gives 3.5. A
        // missing or zero part falls back to 4.
        EXPECT_EQ (processor.quarterNotesPerBar.load(), c.barQuarters) << c.what;
        EXPECT_EQ (processor.hostBpm.load(), c.shownBpm) << c.what;
        // In these cases 1 is a playing host with a valid tempo, 0 is stopped or has no position,
        // and 2 has no valid tempo.
        EXPECT_EQ (processor.transportState.load(), c.state) << c.what;
        // The 4 quarter-note length sets the playhead position. In forward mode ppq 5 gives 0.25
        // and ppq -1 wraps to 0.75. Back-and-forth mode returns at 4: ppq 6 gives 0.5 and ppq 7
        // gives 0.25. Off mode gives -1 at ppq 5 and before the start.
        EXPECT_NEAR (processor.playheadPosition.load(), c.playhead, 1.0e-6f) << c.what;
    }
}

TEST (DrovaneProcessorBlocks, EffectiveLengthAndSourceTempoComeFromTheSample)
{
    // A 2 s sample at 90 BPM is 3 quarter notes. Timed by an 8-beat length, 2 s gives 240 BPM. A
    // source tempo below 1 falls back to the sample's 120 BPM.
    const struct { const char* what; float sourceTempo, sourceBpm, length; bool sample; float beats, shownBpm; } cases[] = {
        { "estimated tempo", 1, 0, 4, true, 4, 120 },
        { "a source tempo of its own", 1, 90, 4, true, 3, 90 },
        { "a source tempo below 1 is none", 1, 0.5f, 4, true, 4, 120 },
        { "timed by the length", 0, 90, 8, true, 8, 240 },
        { "no sample", 1, 90, 8, false, 8, 120 },
    };

    for (const auto& c : cases)
    {
        DrovaneProcessor processor;
        setParameter (processor, "sourceTempo", c.sourceTempo);
        setParameter (processor, "sourceBpm", c.sourceBpm);
        setParameter (processor, "length", c.length);
        BlockDriver driver (processor);
        // constant () gives a 2 s sample estimated at 120 BPM.
        if (c.sample)
            handOver (processor, constant (96000, 0.5f));
        driver.process (64);

        EXPECT_NEAR (processor.effectiveLengthBeats.load(), c.beats, 1.0e-5f) << c.what;
        EXPECT_NEAR (processor.effectiveSourceBpm.load(), c.shownBpm, 1.0e-3f) << c.what;
        EXPECT_EQ (processor.currentSliceCount.load(), c.sample ? 1 : 0) << c.what;
    }
}

TEST (DrovaneProcessorBlocks, HostBypassKeepsTheCommandsAndTheSampleWaiting)
{
    MidiSlicer slicer (levels (4));
    slicer.driver->process (64, midiAt ({ { 0, note (36) } }));
    handOver (slicer.processor, levels (6));
    slicer.processor.releaseRequest = true;
    slicer.processor.auditionSlice = 3;

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    for (int block = 0; block < 4; ++block)
        slicer.processor.processBlockBypassed (buffer, midi);

    EXPECT_TRUE (slicer.processor.releaseRequest.load());
    EXPECT_EQ (slicer.processor.auditionSlice.load(), 3);
    EXPECT_TRUE (slicer.processor.loader.hasPendingSample());
    EXPECT_EQ (slicer.processor.currentSliceCount.load(), 4);

    // The first normal block consumes the release. The swap still waits, since the gate has not
    // closed over the sounding voice.
    slicer.driver->process (64);
    EXPECT_FALSE (slicer.processor.releaseRequest.load());
    EXPECT_TRUE (slicer.processor.loader.hasPendingSample()) << "the gate closes first";
}

TEST (DrovaneProcessorBlocks, TheReleaseRequestLetsGoOfEveryVoiceBeforeTheAudition)
{
    MidiSlicer slicer (levels (4));
    // Slices 0 and 1 start together; 256 samples finish their start fades.
    slicer.driver->process (256, midiAt ({ { 0, note (36) }, { 0, note (37) } }));
    slicer.processor.releaseRequest = true;
    slicer.processor.auditionSlice = 3;

    const auto output = slicer.driver->left (1, 512);
    // The two voices fade out under the audition of slice 3, at full velocity.
    const double audition = smoothstep (300 / 48.0) * smoothstep (300 / 96.0) * 0.004;
    EXPECT_NEAR (output[300], audition, 1.0e-6);
    EXPECT_FALSE (slicer.processor.releaseRequest.load());
    EXPECT_EQ (slicer.processor.engine.lastSlice.load(), 3);
}

TEST (DrovaneProcessorBlocks, BlocksAllocateNothingAndTakeNoLockAfterTheFirst)
{
    const struct { const char* what; bool midiMode, endless; float pitchLock, playback; bool swap; } cases[] = {
        { "32 voices", true, false, 1, 0, false },
        { "32 voices and the endless loop", true, true, 1, 0, false },
        { "a new sample swapped in under notes", true, true, 1, 0, true },
        { "re-pitched", false, false, 0, 0, false },
        { "pitch-preserving", false, false, 1, 0, false },
        { "granular", false, false, 0, 1, false },
        { "a new sample swapped in while playing", false, false, 1, 1, true },
    };

    // The slice list given here is replaced below by 32 even slices.
    auto drums = makeSample (makeDrumPattern (96000, rate, 120.0), rate, { 0, 24000, 48000, 72000, 96000 },
                             { 1.0f, 0.6f, 0.8f, 0.7f, 0.0f });
    drums->sliceCount = 32;
    // 33 starts 3000 frames apart cover the 96000 frames, one slice per voice.
    for (int k = 0; k <= 32; ++k)
        drums->sliceStarts[(size_t) k] = k * 3000;

    for (const auto& c : cases)
    {
        DrovaneProcessor processor;
        setParameter (processor, "midiMode", c.midiMode ? 1.0f : 0.0f);
        setParameter (processor, "endless", c.endless ? 1.0f : 0.0f);
        setParameter (processor, "pitchLock", c.pitchLock);
        setParameter (processor, "playback", c.playback);
        setParameter (processor, "envelope", 60.0f);
        setParameter (processor, "main", 50.0f);
        BlockDriver driver (processor);
        driver.head.playing = true;
        handOver (processor, std::make_unique<SampleData> (*drums));
        // The first block may allocate while it takes the sample; counting starts with the next.
        driver.process (512);

        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        midi.ensureSize (4096);
        AllocationCounts counts;

        for (int block = 0; block < 60; ++block)
        {
            if (c.swap && block == 20)
                handOver (processor, std::make_unique<SampleData> (*drums));
            // Thirty-two notes every eight blocks, a long SysEx among them.
            if (block % 8 == 0)
                for (int n = 0; n < 32; ++n)
                    midi.addEvent (note (36 + n, 100), n * 7);
            // A 40-byte SysEx is added each block, alongside the notes.
            const juce::uint8 sysex[40] = {};
            midi.addEvent (juce::MidiMessage::createSysExMessage (sysex, 40), 11);

            {
                // Only the processBlock call is counted, so the test's own MIDI building is
                // excluded.
                ScopedAllocationCounter counter;
                processor.processBlock (buffer, midi);
                const auto blockCounts = counter.counts();
                counts.allocations += blockCounts.allocations;
                counts.locks += blockCounts.locks;
            }
            // The head moves on 512 samples so the transport stays in step with the processed
            // blocks.
            driver.head.advance (512, rate);
        }

        EXPECT_EQ (counts.allocations, 0) << c.what;
        EXPECT_EQ (counts.locks, 0) << c.what;
        EXPECT_GT (buffer.getMagnitude (0, 512), 0.0f) << c.what;
    }
}

TEST (DrovaneProcessorBlocks, HostileInputKeepsTheOutputFinite)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    auto drums = makeSample (makeDrumPattern (96000, rate, 120.0), rate, { 0, 30000, 96000 }, { 1.0f, 0.5f, 0.0f });
    drums->sliceCount = 3;
    drums->sliceStarts = { 0, 20000, 50000, 96000 };

    // 4 rates × 3 bad values × 2 modes give 24 processors.
    for (const double hostRate : { 22050.0, 44100.0, 96000.0, 192000.0 })
        for (const float bad : { nan, inf, -inf })
            for (const bool midiMode : { false, true })
            {
                DrovaneProcessor processor;
                setParameter (processor, "midiMode", midiMode ? 1.0f : 0.0f);
                setParameter (processor, "endless", 1.0f);
                // The driver runs at the host rate while the sample stays at 48 kHz, so each rate
                // also exercises rate conversion.
                BlockDriver driver (processor, hostRate);
                driver.head.playing = true;
                handOver (processor, std::make_unique<SampleData> (*drums));
                driver.process (512);

                // Every parameter but the mode, automated to the bad value.
                for (auto* parameter : processor.getParameters())
                    if (parameter != processor.apvts.getParameter ("midiMode"))
                        parameter->setValueNotifyingHost (bad);

                juce::MidiBuffer storm;
                // 3000 events: every third is a note-on of notes 36 to 40 with velocity 1 to 127,
                // the others controllers. Offsets run to 4095, so small blocks receive events past
                // their end.
                for (int i = 0; i < 3000; ++i)
                    storm.addEvent (i % 3 == 0 ? note (36 + i % 5, (juce::uint8) (1 + i % 127))
                                               : juce::MidiMessage::controllerEvent (1, i % 128, i % 128),
                                    i % 4096);

                // Blocks of 1, 7, 4096 and 64 samples, each fed the whole storm.
                for (const int size : { 1, 7, 4096, 64 })
                {
                    const auto block = driver.process (size, storm);
                    for (int ch = 0; ch < 2; ++ch)
                        for (int i = 0; i < size; ++i)
                            ASSERT_TRUE (std::isfinite (block.getSample (ch, i)))
                                << hostRate << " " << bad << " " << midiMode << " block " << size << " at " << i;
                }

                juce::AudioBuffer<float> mono (1, 64);
                // One nonzero input sample, so silence afterwards shows the one-channel block was
                // cleared.
                mono.setSample (0, 3, 0.5f);
                auto midi = midiAt ({ { 0, note (36) } });
                processor.processBlock (mono, midi);
                EXPECT_EQ (mono.getMagnitude (0, 64), 0.0f);
                // The note is still in the buffer afterwards, so a one-channel block does not
                // consume its MIDI.
                EXPECT_EQ (midi.getNumEvents(), 1) << "a block without two outputs reads nothing";
            }
}
