/*
 * Tests the processor as a host sees it: construction and destruction while the background loader
 * runs, starting display values, fixed host answers, tail length, accepted bus layouts, and how
 * the parameters match the shared table. It also checks audio processing: silence without a
 * sample, fallback for unusable sample rates, and the exact slice playback once a sample is handed
 * over. loadFile must reset two tempo parameters through full host gestures before it requests the
 * file. randomizeSlices must draw from the processor's own juce::Random in a fixed order of slice
 * and key, clamp each draw to its range, and finish each slice by making it local. The checks use
 * the probe helpers for setting and reading parameters by id, recording gestures and taking
 * snapshots of all values.
 */
#include "slicer/PluginProcessor.h"
#include "slicer/SampleFiles.h"
#include "slicer/SlicerParameterTable.h"
#include "slicer/SlicerProcessorProbe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

using namespace vantor::test;

TEST (DrovaneProcessor, BuildingAndDeletingWithoutPreparingStartsAndStopsTheLoader)
{
    // Each of the 50 processors is built and destroyed without prepareToPlay and still shows the
    // idle status.
    for (int i = 0; i < 50; ++i)
    {
        DrovaneProcessor processor;
        EXPECT_EQ (processor.loader.getPreview().status, "Deposez un WAV / AIFF");
    }

    // Two alive at once, one of them deleted in the middle of a request.
    auto first = std::make_unique<DrovaneProcessor>();
    auto second = std::make_unique<DrovaneProcessor>();
    // The first processor is destroyed with its request pending; the second must show no trace of
    // that path.
    first->loadFile (juce::File ("/nonexistent/vantor/sample.wav"));
    first.reset();
    EXPECT_EQ (second->loader.getPreview().path, "");
    second.reset();
}

TEST (DrovaneProcessor, DisplayAndCommandValuesStartAtNone)
{
    DrovaneProcessor processor;

    // Zero slices and the -1 positions and slice indexes are the values that stand for nothing
    // yet.
    EXPECT_EQ (processor.currentSliceCount.load(), 0);
    EXPECT_EQ (processor.quarterNotesPerBar.load(), 4.0f);
    EXPECT_EQ (processor.hostBpm.load(), 120.0f);
    EXPECT_EQ (processor.effectiveSourceBpm.load(), 120.0f);
    EXPECT_EQ (processor.effectiveLengthBeats.load(), 4.0f);
    EXPECT_EQ (processor.playheadPosition.load(), -1.0f);
    EXPECT_EQ (processor.transportState.load(), 0);
    EXPECT_EQ (processor.auditionSlice.load(), -1);
    EXPECT_FALSE (processor.releaseRequest.load());
    EXPECT_EQ (processor.engine.lastSlice.load(), -1);
    EXPECT_EQ (processor.engine.loopStartPosition.load(), -1.0f);
    EXPECT_EQ (processor.engine.loopEndPosition.load(), -1.0f);
    EXPECT_EQ (processor.engine.loopLengthMs.load(), 0.0f);
}

TEST (DrovaneProcessor, FixedAnswersToTheHost)
{
    DrovaneProcessor processor;

    EXPECT_EQ (processor.getName(), "Vantor Slicer");
    EXPECT_TRUE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "Vantor Slicer");
    EXPECT_EQ (processor.getLatencySamples(), 0);
    EXPECT_EQ (processor.getTotalNumInputChannels(), 0);
    EXPECT_EQ (processor.getTotalNumOutputChannels(), 2);
}

TEST (DrovaneProcessor, TailIsInfiniteOnlyWithEndlessLoopInMidiMode)
{
    // Only the row with both set expects an infinite tail; the other three expect 32 seconds.
    const struct { float endless, midiMode; bool infinite; } cases[] = {
        { 0, 0, false }, { 1, 0, false }, { 0, 1, false }, { 1, 1, true },
    };

    for (const auto& c : cases)
    {
        DrovaneProcessor processor;
        setParameter (processor, "endless", c.endless);
        setParameter (processor, "midiMode", c.midiMode);

        if (c.infinite)
            EXPECT_TRUE (std::isinf (processor.getTailLengthSeconds()));
        else
            EXPECT_EQ (processor.getTailLengthSeconds(), 32.0) << c.endless << " " << c.midiMode;
    }
}

TEST (DrovaneProcessor, AcceptsOnlyStereoOutputWithoutInput)
{
    using Set = juce::AudioChannelSet;
    // Only a disabled input with a stereo output is accepted; mono, 5.1, disabled outputs and any
    // active input are refused.
    const struct { Set input; Set output; bool accepted; } cases[] = {
        { Set::disabled(), Set::stereo(), true },
        { Set::disabled(), Set::mono(), false },
        { Set::disabled(), Set::create5point1(), false },
        { Set::disabled(), Set::disabled(), false },
        { Set::mono(), Set::stereo(), false },
        { Set::stereo(), Set::stereo(), false },
    };

    DrovaneProcessor processor;
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.input);
        layout.outputBuses.add (c.output);
        EXPECT_EQ (processor.isBusesLayoutSupported (layout), c.accepted)
            << c.input.getDescription() << " -> " << c.output.getDescription();
    }

    // A layout with no input bus at all passes the full check as well.
    juce::AudioProcessor::BusesLayout noInputBus;
    noInputBus.outputBuses.add (Set::stereo());
    EXPECT_TRUE (processor.checkBusesLayoutSupported (noInputBus));
}

TEST (DrovaneProcessor, ParametersMatchTheHostTableInOrder)
{
    DrovaneProcessor processor;
    const auto table = slicerParameterTable();
    const auto& parameters = processor.getParameters();

    // The table and the processor must agree on the count before they are compared by index.
    ASSERT_EQ (table.size(), 475u);
    ASSERT_EQ (parameters.size(), 475);

    for (int i = 0; i < parameters.size(); ++i)
    {
        const auto& row = table[(size_t) i];
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (parameters[i]);
        ASSERT_NE (parameter, nullptr);

        EXPECT_EQ (parameter->getParameterID(), row.id) << i;
        // The length of 100 is generous enough that no name gets cut short.
        EXPECT_EQ (parameter->getName (100), row.name) << i;
        // The default is compared in real units by mapping the normalised default back through the
        // range.
        EXPECT_NEAR (parameter->convertFrom0to1 (parameter->getDefaultValue()), row.initial, 1e-4f) << row.id;
        EXPECT_NEAR (processor.apvts.getRawParameterValue (row.id)->load(), row.initial, 1e-4f) << row.id;
        EXPECT_FLOAT_EQ (parameter->getNormalisableRange().start, row.low) << row.id;
        EXPECT_FLOAT_EQ (parameter->getNormalisableRange().end, row.high) << row.id;
        EXPECT_FLOAT_EQ (parameter->getNormalisableRange().skew, row.skew) << row.id;
        EXPECT_FALSE (parameter->getNormalisableRange().symmetricSkew) << row.id;
        EXPECT_EQ (parameter->getVersionHint(), row.version) << row.id;
        EXPECT_TRUE (parameter->isAutomatable()) << row.id;
        EXPECT_EQ (parameter->getLabel(), "") << row.id;

        // The row kind selects the JUCE class that the parameter must be.
        switch (row.kind)
        {
            case SlicerParameterKind::real:
                EXPECT_NE (dynamic_cast<juce::AudioParameterFloat*> (parameter), nullptr) << row.id;
                // Real parameters must have no step interval.
                EXPECT_EQ (parameter->getNormalisableRange().interval, 0.0f) << row.id << " is continuous";
                break;
            case SlicerParameterKind::toggle:
                EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (parameter), nullptr) << row.id;
                break;
            case SlicerParameterKind::choice:
                EXPECT_NE (dynamic_cast<juce::AudioParameterChoice*> (parameter), nullptr) << row.id;
                break;
        }
    }

    // The choice lists are checked by name; mode's last entry is the 2 that the state test stores.
    auto* mode = dynamic_cast<juce::AudioParameterChoice*> (processor.apvts.getParameter ("mode"));
    auto* playback = dynamic_cast<juce::AudioParameterChoice*> (processor.apvts.getParameter ("playback"));
    ASSERT_NE (mode, nullptr);
    ASSERT_NE (playback, nullptr);
    EXPECT_EQ (mode->choices, juce::StringArray ({ "Off", "Forward", "Back-and-Forth" }));
    EXPECT_EQ (playback->choices, juce::StringArray ({ "Original", "Granular" }));

    // A sample of ids, from both the fixed and the per-slice parameters, that must be toggles.
    for (const auto* id : { "pitchLock", "sourceTempo", "midiMode", "randomEach", "slice1_local", "slice64_local",
                            "endless", "loopEnd", "loopWhole" })
        EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (processor.apvts.getParameter (id)), nullptr) << id;
}

TEST (DrovaneProcessor, SkewedParametersMapTheMiddleBelowTheArithmeticMiddle)
{
    // The global cases fall well below the midpoints of their ranges; the per-slice cases expect
    // 50 and 300.5 with a tight tolerance, the midpoints of the 0..100 and 1..600 ranges the
    // randomizer clamps these keys to.
    const struct { const char* id; float atHalf; float tolerance; } cases[] = {
        { "length", 11.5f, 0.05f },
        { "attack", 17.7f, 0.05f },
        { "decay", 106.9f, 0.05f },
        { "grain", 57.5f, 0.05f },
        { "slice1_attack", 50.0f, 1e-3f },
        { "slice64_decay", 300.5f, 1e-3f },
    };

    DrovaneProcessor processor;
    for (const auto& c : cases)
        EXPECT_NEAR (processor.apvts.getParameter (c.id)->convertFrom0to1 (0.5f), c.atHalf, c.tolerance) << c.id;
}

TEST (DrovaneProcessor, WithoutASampleBlocksAreSilentAndEmptyTheirMidi)
{
    DrovaneProcessor processor;
    juce::AudioBuffer<float> buffer (2, 128);
    juce::MidiBuffer midi;

    // The first pass runs unprepared and the second after prepareToPlay, on the same processor and
    // buffers.
    for (const bool prepared : { false, true })
    {
        if (prepared)
            processor.prepareToPlay (48000.0, 128);

        // Filling with 0.5 means a zero magnitude proves the block was actually written, not left
        // untouched.
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 0.5f, 128);
        midi.clear();
        // Refilled each pass so that the check on emptiness reflects only this block.
        midi.addEvent (juce::MidiMessage::noteOn (1, 36, 1.0f), 0);

        processor.processBlock (buffer, midi);

        EXPECT_EQ (buffer.getMagnitude (0, 128), 0.0f) << prepared;
        // Until prepared nothing is read at all.
        EXPECT_EQ (midi.isEmpty(), prepared);
    }
}

// A rate the host cannot mean falls back to 48 kHz: a slice of a 48 kHz sample
// then plays at its own speed. Under the sanitizers an infinite rate reaching
// the ramps' sample counts would abort here.
TEST (DrovaneProcessor, UnusableSampleRatesAreReplaced)
{
    // Output sample values reveal which source frame played: frame 200 reads 0.02.
    const auto ramp = [] (int frame) { return 1.0e-4f * (float) frame; };

    // Zero, negative, infinite and NaN rates are all replaced.
    for (const double rate : { 0.0, -44100.0, std::numeric_limits<double>::infinity(),
                               std::numeric_limits<double>::quiet_NaN() })
    {
        DrovaneProcessor processor;
        // MIDI mode lets the note below start the slice, and gain 0 leaves the output equal to the
        // ramp, as the checks expect.
        setParameter (processor, "midiMode", 1.0f);
        setParameter (processor, "gain", 0.0f);
        processor.prepareToPlay (rate, 512);

        // One second at 48 kHz with the ramp on both channels, cut as a single slice that ends at
        // frame 48000.
        auto sample = std::make_unique<SampleData>();
        sample->audio.setSize (2, 48000);
        for (int i = 0; i < 48000; ++i)
            for (int ch = 0; ch < 2; ++ch)
                sample->audio.setSample (ch, i, ramp (i));
        sample->sampleRate = 48000.0;
        sample->sliceCount = 1;
        sample->sliceStarts[1] = 48000;
        handOver (processor, std::move (sample));

        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        // The first block runs with the sample handed over but no note; the second starts the note
        // at frame 0.
        processor.processBlock (buffer, midi);
        midi.addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 127), 0);
        processor.processBlock (buffer, midi);

        // Past the voice's 2 ms of fades, frame i plays at output sample i.
        EXPECT_NEAR (buffer.getSample (0, 200), ramp (200), 1.0e-6) << rate;
        EXPECT_NEAR (buffer.getSample (1, 511), ramp (511), 1.0e-6) << rate;
    }
}

TEST (DrovaneProcessor, LoadFileResetsSourceTempoAsTwoGesturesThenRequests)
{
    const TempDirectory folder;
    const auto textFile = folder.file ("notes.txt");
    ASSERT_TRUE (textFile.replaceWithText ("not audio"));

    // Both a missing file and a non-audio file still go through the whole reset and request before
    // the loader refuses them.
    const struct { juce::File file; const char* refusal; } cases[] = {
        { folder.file ("missing.wav"), "Fichier introuvable : " },
        { textFile, "Format attendu : WAV / AIFF" },
    };

    for (const auto& [file, refusal] : cases)
    {
        DrovaneProcessor processor;
        // Starting values that differ from the reset targets 0 and 1, so the change events are
        // meaningful.
        setParameter (processor, "sourceBpm", 133.0f);
        setParameter (processor, "sourceTempo", 0.0f);
        const int bpmIndex = parameterIndex (processor, "sourceBpm");
        const int tempoIndex = parameterIndex (processor, "sourceTempo");

        GestureRecorder recorder (processor);
        processor.loadFile (file);

        using K = GestureRecorder::Kind;
        // Two complete gestures, sourceBpm then sourceTempo, and only the change events carry a
        // value.
        const struct { K kind; int index; float value; } expected[] = {
            { K::begin, bpmIndex, 0 }, { K::change, bpmIndex, 0 }, { K::end, bpmIndex, 0 },
            { K::begin, tempoIndex, 0 }, { K::change, tempoIndex, 1 }, { K::end, tempoIndex, 0 },
        };

        ASSERT_EQ (recorder.events.size(), std::size (expected)) << file.getFullPathName();
        for (size_t i = 0; i < std::size (expected); ++i)
        {
            const auto& event = recorder.events[i];
            EXPECT_EQ (event.kind, expected[i].kind) << i;
            EXPECT_EQ (event.index, expected[i].index) << i;
            if (event.kind == K::change)
            {
                EXPECT_EQ (event.value, expected[i].value) << i;
            }
            // The path is still empty at every gesture, which proves the file is requested only
            // after both resets.
            EXPECT_EQ (event.requestedPath, "") << "requested before gesture " << i;
        }

        EXPECT_EQ (parameterValue (processor, "sourceBpm"), 0.0f);
        EXPECT_EQ (parameterValue (processor, "sourceTempo"), 1.0f);
        EXPECT_EQ (processor.loader.getPreview().path, file.getFullPathName());
        EXPECT_TRUE (settledStatus (processor).startsWith (refusal)) << file.getFullPathName();
    }
}

TEST (DrovaneProcessor, RandomizeWithoutDepthOrSampleDoesNothing)
{
    // Zero depth with slices present, and full depth with no slices: either one turns the
    // randomizer into a no-op.
    const struct { float depth; int slices; } cases[] = { { 0.0f, 16 }, { 100.0f, 0 } };

    for (const auto& c : cases)
    {
        DrovaneProcessor processor;
        setParameter (processor, "randomDepth", c.depth);
        processor.currentSliceCount = c.slices;
        processor.random.setSeed (7);
        const auto before = allValues (processor);

        GestureRecorder recorder (processor);
        processor.randomizeSlices();

        EXPECT_TRUE (recorder.events.empty()) << c.depth << " " << c.slices;
        EXPECT_EQ (allValues (processor), before);
        // A fresh generator with the same seed gives the same next integer, so randomizeSlices
        // drew nothing.
        EXPECT_EQ (processor.random.nextInt(), juce::Random (7).nextInt()) << "no number drawn";
    }
}

TEST (DrovaneProcessor, RandomizeDrawsAroundEachBaseWithinRangeAndMakesSlicesLocal)
{
    constexpr int slices = 16;
    constexpr float depth = 0.6f;
    // Per key, in the order main, envelope, attack, decay, focus, bed: the half-width of the draw
    // at full depth, then the clamp bounds.
    constexpr float spans[] = { 70, 70, 15, 180, 60, 35 };
    constexpr float lows[] = { 0, 0, 0, 1, 0, 0 };
    constexpr float highs[] = { 100, 100, 100, 600, 100, 100 };
    // Globals near the ends of their ranges, so that draws get clamped.
    constexpr float globals[] = { 50, 95, 2, 590, 30, 10 };
    // Odd slices are local with their own values; the rest follow the globals.
    constexpr float locals[] = { 10, 40, 90, 5, 99, 60 };

    DrovaneProcessor processor;
    setParameter (processor, "randomDepth", depth * 100.0f);
    // Keys 1 to 5 take their globals here, and main is set on its own on the next line.
    for (size_t k = 1; k < 6; ++k)
        setParameter (processor, MidiSliceEngine::keys[k], globals[k]);
    setParameter (processor, "main", globals[0]);

    for (int i = 0; i < MidiSliceEngine::numSlices; ++i)
    {
        // Odd slices start local and even slices start global, so both base rules are exercised.
        setParameter (processor, MidiSliceEngine::id (i, "local"), (i % 2 == 1) ? 1.0f : 0.0f);
        for (size_t k = 0; k < 6; ++k)
            setParameter (processor, MidiSliceEngine::id (i, MidiSliceEngine::keys[k]), locals[k]);
    }

    const auto before = allValues (processor);
    processor.currentSliceCount = slices;
    processor.random.setSeed (1234);
    // A second generator with the same seed replays the expected draws in slice-then-key order.
    juce::Random reference (1234);

    GestureRecorder recorder (processor);
    processor.randomizeSlices();

    for (int i = 0; i < slices; ++i)
    {
        const bool wasLocal = i % 2 == 1;
        for (size_t k = 0; k < 6; ++k)
        {
            const auto id = MidiSliceEngine::id (i, MidiSliceEngine::keys[k]);
            // A global slice's main is relative to the global main, so its base is 100.
            const float base = wasLocal ? locals[k] : (k == 0 ? 100.0f : globals[k]);
            // base + depth × (2u − 1) × span, clamped to the range, with u being the reference's
            // next float.
            const float drawn = juce::jlimit (lows[k], highs[k],
                                              base + depth * (2.0f * reference.nextFloat() - 1.0f) * spans[k]);
            const float value = parameterValue (processor, id);
            const float tolerance = (highs[k] - lows[k]) * 1e-5f;

            EXPECT_NEAR (value, drawn, tolerance) << id;
            EXPECT_GE (value, juce::jmax (lows[k], base - depth * spans[k]) - tolerance) << id;
            EXPECT_LE (value, juce::jmin (highs[k], base + depth * spans[k]) + tolerance) << id;
        }
        EXPECT_EQ (parameterValue (processor, MidiSliceEngine::id (i, "local")), 1.0f) << i;
    }

    // After 16 slices × 6 draws, the two generators must still be in step.
    EXPECT_EQ (processor.random.nextFloat(), reference.nextFloat()) << "exactly six draws per slice";

    const auto after = allValues (processor);
    // Every parameter from slice 17's local through slice64_bed must be left as it was.
    const int firstUntouched = parameterIndex (processor, MidiSliceEngine::id (slices, "local"));
    for (int i = firstUntouched; i < parameterIndex (processor, "slice64_bed") + 1; ++i)
        EXPECT_EQ (after[(size_t) i], before[(size_t) i]) << processor.getParameters()[i]->getName (100);
    // The global values and the depth are only read, never written.
    for (const auto* id : { "main", "envelope", "attack", "decay", "focus", "bed", "randomDepth" })
        EXPECT_EQ (after[(size_t) parameterIndex (processor, id)], before[(size_t) parameterIndex (processor, id)]) << id;

    int begins = 0, ends = 0, changes = 0;
    for (const auto& event : recorder.events)
    {
        begins += event.kind == GestureRecorder::Kind::begin;
        ends += event.kind == GestureRecorder::Kind::end;
        changes += event.kind == GestureRecorder::Kind::change;
    }
    // Seven gestures per slice: the six keys plus local.
    EXPECT_EQ (begins, slices * 7);
    EXPECT_EQ (changes, slices * 7);
    EXPECT_EQ (ends, slices * 7);

    // Slice by slice, one whole gesture per key in key order, local last.
    ASSERT_EQ (recorder.events.size(), (size_t) (slices * 7 * 3));
    constexpr const char* writeOrder[] = { "main", "envelope", "attack", "decay", "focus", "bed", "local" };
    using K = GestureRecorder::Kind;
    for (int i = 0; i < slices; ++i)
    {
        for (size_t g = 0; g < std::size (writeOrder); ++g)
        {
            const auto id = MidiSliceEngine::id (i, writeOrder[g]);
            // Each slice takes 21 events (7 gestures × 3), and each gesture takes 3.
            const size_t first = (size_t) i * 21 + g * 3;
            const K kinds[] = { K::begin, K::change, K::end };
            for (size_t e = 0; e < 3; ++e)
            {
                EXPECT_EQ (recorder.events[first + e].kind, kinds[e]) << id;
                EXPECT_EQ (recorder.events[first + e].index, parameterIndex (processor, id)) << id;
            }
        }
        // Event 19 of a slice is the change inside the seventh gesture (6 × 3 + 1), which writes
        // local = 1.
        EXPECT_EQ (recorder.events[(size_t) i * 21 + 19].value, 1.0f) << "slice " << i << " made local";
    }
}
