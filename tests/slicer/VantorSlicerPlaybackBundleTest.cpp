// The slicer playing in a host: MIDI slices, the endless loop, transport mode
// and the changes its output gate hides, through the built bundle.

#include "slicer/HostedSlicer.h"
#include "slicer/SampleFiles.h"
#include "support/AllocationCounter.h"
#include "support/MidiEvents.h"
#include "test_host/HostedPlugin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

using vantor::host::HostedPlugin;
using namespace vantor::test;

namespace
{
// The one rate for written samples and for the default Slicer, so 0.1 s here is 4800 samples.
constexpr double rate = 48000.0;
// Length of the output gate's fade at 48 kHz (480 samples is 10 ms); with a gain of 1 - (i + 1) /
// 480 the last fade sample, 479, is already zero, which is why the checks start silence at
// gateSamples - 1.
constexpr int gateSamples = 480;
// Length of the voices' release at 48 kHz (240 samples is 5 ms); as with the gate, silence is
// checked from its last sample, releaseSamples - 1.
constexpr int releaseSamples = 240;

// A 220 Hz tone: no sample of a block of it is silent throughout.
juce::File writeTone (const TempDirectory& folder, const juce::String& name)
{
    // Four seconds, 192000 samples per channel; the 0.3 rad phase makes even sample 0 non-zero
    // (about 0.3 × 0.4), so the output gate can be checked from the very first sample of a block.
    juce::AudioBuffer<float> tone (2, (int) (4 * rate));
    for (int i = 0; i < tone.getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
            tone.setSample (ch, i, 0.4f * (float) std::sin (2.0 * M_PI * 220.0 * i / rate + 0.3));
    const auto file = folder.file (name);
    writeAudioFile (file, tone, rate);
    return file;
}

// Hits every 0.1 s from 0.1 s: slice 0 is the silence before the first hit,
// slice k the k-th hit.
juce::File writeHits (const TempDirectory& folder, const juce::String& name, int hits, float gain = 1.0f)
{
    std::vector<int> starts;
    for (int h = 0; h < hits; ++h)
        starts.push_back ((int) std::lround ((0.1 + 0.1 * h) * rate));
    const auto file = folder.file (name);
    writeAudioFile (file, makeHits (2, (int) ((0.2 + 0.1 * hits) * rate), rate, starts,
                                    std::vector<float> ((size_t) hits, gain)), rate);
    return file;
}

// Only channel 0 is kept; every check in this file compares that channel alone.
std::vector<float> left (const juce::AudioBuffer<float>& block)
{
    return { block.getReadPointer (0), block.getReadPointer (0) + block.getNumSamples() };
}

// Exact comparison with zero, not a threshold: a gate or release that leaves any residue fails. An
// empty vector, or from at or past the end, counts as silent.
bool silent (const std::vector<float>& samples, size_t from = 0)
{
    for (size_t i = from; i < samples.size(); ++i)
        if (samples[i] != 0.0f)
            return false;
    return true;
}

juce::MidiMessage note (int number, juce::uint8 velocity = 127) { return juce::MidiMessage::noteOn (1, number, velocity); }

class Slicer
{
public:
    // The plug-in is prepared at this rate and largest block. Tests that need another setup pass
    // both, as the hostile-input test does with 22050 Hz and 4096.
    explicit Slicer (double sampleRate = rate, int maxBlock = 512)
        : plugin (std::make_unique<HostedPlugin> (VANTOR_SLICER_BUNDLE, sampleRate, maxBlock))
    {
        // 0 dB, so that the voices' gain has no ramp of its own to run.
        plugin->setParameterFromText ("8 Sortie (dB)", "0");
    }

    std::vector<float> block (int numSamples, const juce::MidiBuffer& midi = {})
    {
        // Cleared so that whatever comes out is the plug-in's own output and never leftover input.
        juce::AudioBuffer<float> buffer (2, numSamples);
        buffer.clear();
        // A copy, because process takes the buffer by reference and the caller's MIDI must stay
        // usable for later calls (the hostile-input test passes one storm to several blocks).
        auto events = midi;
        plugin->process (buffer, events);
        return left (buffer);
    }

    // MIDI goes into the first block only; the blocks after it run without events, and their left
    // channels are joined into one vector.
    std::vector<float> blocks (int count, int numSamples, const juce::MidiBuffer& firstMidi = {})
    {
        std::vector<float> samples;
        for (int b = 0; b < count; ++b)
        {
            const auto next = block (numSamples, b == 0 ? firstMidi : juce::MidiBuffer());
            samples.insert (samples.end(), next.begin(), next.end());
        }
        return samples;
    }

    void request (const juce::File& file) { requestSamplePath (*plugin, file.getFullPathName()); }

    // The loader's result shows once transport mode plays it. The player then
    // plays on until its controls have glided to their settings, and stops
    // back at the start.
    bool load (const juce::File& file)
    {
        // The request alone proves nothing: the sound, when it comes, shows that the file was
        // loaded.
        request (file);
        plugin->transport().playing = true;
        const bool sounded = HostedPlugin::waitFor ([&] { return ! silent (block (512)); });
        // 16 blocks are 8192 samples, about 0.17 s at 48 kHz, for the glide.
        blocks (16, 512);
        plugin->transport().playing = false;
        // Rewound so that every test starts its transport at quarter note 0.
        plugin->transport().ppq = 0.0;
        // Two blocks, 1024 samples, outlast the 480-sample gate that closes when the transport
        // stops.
        blocks (2, 512);
        return sounded;
    }

    // Switching the mode resets the players: every voice starts from silence.
    void setMidiMode (bool on)
    {
        // A normalised value, 1 for on and 0 for off; the 4 blocks after it give the reset 2048
        // samples to finish before the caller's next block.
        plugin->setParameter ("Mode MIDI Slicer", on ? 1.0f : 0.0f);
        blocks (4, 512);
    }

    // Public, so that tests can drive the transport and parameters directly.
    std::unique_ptr<HostedPlugin> plugin;
};
} // namespace

TEST (VantorSlicerPlaybackBundle, ANoteStartsItsSliceAtItsOwnSample)
{
    const TempDirectory folder;
    Slicer slicer;
    ASSERT_TRUE (slicer.load (writeHits (folder, "hits.wav", 5)));

    slicer.setMidiMode (true);
    // Note 38 is slice 2, the second hit: note 36 is slice 0 (see writeHits).
    const auto atStart = slicer.block (512, midiAt ({ { 0, note (38) } }));
    // Switching off and on again resets the players, so the second note starts from the same state
    // as the first.
    slicer.setMidiMode (false);
    slicer.setMidiMode (true);
    const auto atTen = slicer.block (512, midiAt ({ { 10, note (38) } }));

    EXPECT_TRUE (silent ({ atTen.begin(), atTen.begin() + 11 })) << "before the note, and its first crossfade sample";
    // Each sample equals the first note's output moved 10 samples later: the note starts at its
    // event's own sample, not at the start of the block.
    for (int i = 10; i < 512; ++i)
        ASSERT_EQ (atTen[(size_t) i], atStart[(size_t) i - 10]) << i;
    EXPECT_FALSE (silent (atTen));
}

TEST (VantorSlicerPlaybackBundle, OnlyNoteOnsOfTheSlicesPlay)
{
    const TempDirectory folder;
    Slicer slicer;
    ASSERT_TRUE (slicer.load (writeHits (folder, "hits.wav", 5)));
    slicer.setMidiMode (true);

    const juce::uint8 sysex[] = { 0x7e, 0x7f, 0x09, 0x01 };
    std::vector<juce::uint8> longSysex (300, 0x26);
    // Six slices (the silence and 5 hits) cover notes 36 to 41, so 35 and 42 fall outside. The
    // SysEx sizes count F0 and F7: 4 + 2 = 6 and 300 + 2 = 302.
    const struct { const char* what; juce::MidiMessage message; } cases[] = {
        { "note below the slices", note (35) },
        { "note past the six slices", note (42) },
        { "velocity 0", juce::MidiMessage::noteOn (1, 38, (juce::uint8) 0) },
        { "note-off", juce::MidiMessage::noteOff (1, 38, (juce::uint8) 90) },
        { "controller", juce::MidiMessage::controllerEvent (1, 7, 100) },
        { "6-byte SysEx", juce::MidiMessage::createSysExMessage (sysex, (int) std::size (sysex)) },
        { "302-byte SysEx", juce::MidiMessage::createSysExMessage (longSysex.data(), (int) longSysex.size()) },
    };

    // No reset between cases: since none of them may sound, each starts from the same silence.
    for (const auto& c : cases)
        EXPECT_TRUE (silent (slicer.blocks (6, 512, midiAt ({ { 7, c.message } })))) << c.what;

    // Note 41 is slice 5, the last hit; it shows that the same setup does play a note in range.
    EXPECT_FALSE (silent (slicer.blocks (6, 512, midiAt ({ { 7, note (41) } })))) << "the sixth slice plays";
}

TEST (VantorSlicerPlaybackBundle, FortyNotesKeepThirtyTwoVoicesAndAllNotesOffReleasesThem)
{
    const TempDirectory folder;
    Slicer slicer;
    // 44 hits give 45 slices, notes 36 to 80, so all forty notes are in range.
    ASSERT_TRUE (slicer.load (writeHits (folder, "many.wav", 44)));

    // Each play starts from reset voices, puts every note at sample 0 and returns 2048 samples.
    const auto play = [&] (std::vector<int> notes)
    {
        slicer.setMidiMode (false);
        slicer.setMidiMode (true);
        juce::MidiBuffer midi;
        for (const int n : notes)
            midi.addEvent (note (n), 0);
        return slicer.blocks (4, 512, midi);
    };

    std::vector<int> forty, keptByStealing, firstThirtyTwo;
    for (int n = 36; n < 76; ++n)
        forty.push_back (n);
    // Voices 1 to 31 keep slices 1 to 31; voice 0 ends on the last note's slice.
    for (int n = 37; n < 68; ++n)
        keptByStealing.push_back (n);
    keptByStealing.push_back (75);
    for (int n = 36; n < 68; ++n)
        firstThirtyTwo.push_back (n);

    const auto all = play (forty);
    const auto kept = play (keptByStealing);
    const auto first = play (firstThirtyTwo);
    double differenceFromFirst = 0.0;
    for (size_t i = 0; i < all.size(); ++i)
    {
        ASSERT_NEAR (all[i], kept[i], 1.0e-5) << i;
        differenceFromFirst = std::max (differenceFromFirst, (double) std::abs (all[i] - first[i]));
    }
    // The forty notes sound different from the first 32 alone, so the notes past 32 are not simply
    // dropped.
    EXPECT_GT (differenceFromFirst, 1.0e-3);

    // All-notes-off comes on channel 1 and all-sound-off on channel 2; both are expected to
    // release every voice.
    for (const auto& off : { juce::MidiMessage::allNotesOff (1), juce::MidiMessage::allSoundOff (2) })
    {
        slicer.setMidiMode (false);
        slicer.setMidiMode (true);
        juce::MidiBuffer midi;
        // Notes 37 to 76: forty notes again, all in range.
        for (int n = 37; n < 77; ++n)
            midi.addEvent (note (n), 0);
        slicer.block (256, midi);
        const auto released = slicer.blocks (2, 512, midiAt ({ { 100, off } }));
        // The voices sound up to the message at sample 100, so the check after it is not passed by
        // silence that was there all along.
        EXPECT_FALSE (silent ({ released.begin(), released.begin() + 100 })) << off.getDescription();
        // Silent from 100 + 239 = 339: the release ends exactly on its last sample.
        EXPECT_TRUE (silent (released, 100 + releaseSamples - 1)) << off.getDescription();
    }
}

TEST (VantorSlicerPlaybackBundle, TheEndlessLoopHoldsUntilTheHostStops)
{
    const TempDirectory folder;
    Slicer slicer;
    ASSERT_TRUE (slicer.load (writeHits (folder, "hits.wav", 5)));
    slicer.plugin->setParameter ("Endless Loop", 1.0f);
    slicer.setMidiMode (true);
    // With the loop on, the reported tail is infinite: a looping voice never ends by itself.
    EXPECT_TRUE (std::isinf (slicer.plugin->tailSeconds()));

    slicer.plugin->transport().playing = true;
    slicer.plugin->transport().bpm = 120.0;
    // Slice 2 lasts 0.1 s; its loop still sounds a second later.
    const auto held = slicer.blocks (100, 512, midiAt ({ { 0, note (38) } }));
    EXPECT_FALSE (silent (held, held.size() - 512));

    slicer.plugin->transport().playing = false;
    const auto stopped = slicer.blocks (20, 512);
    // Stopping ends the loop with the voices' 240-sample release, not the 480-sample gate.
    EXPECT_TRUE (silent (stopped, releaseSamples - 1));

    // Stopped, a new loop stays.
    const auto again = slicer.blocks (100, 512, midiAt ({ { 0, note (39) } }));
    EXPECT_FALSE (silent (again, again.size() - 512));
}

TEST (VantorSlicerPlaybackBundle, TransportModePlaysOnlyInTimeWithThePlayingHost)
{
    const TempDirectory folder;
    Slicer slicer;
    ASSERT_TRUE (slicer.load (writeHits (folder, "hits.wav", 8)));
    auto& transport = slicer.plugin->transport();

    // Right after load the transport is stopped and rewound, and MIDI mode is still off, so this
    // tests transport mode.
    EXPECT_TRUE (silent (slicer.blocks (20, 512))) << "stopped";
    transport.playing = true;
    transport.hasTempo = false;
    EXPECT_TRUE (silent (slicer.blocks (20, 512))) << "no tempo";
    transport.hasTempo = true;
    transport.bpm = 1000.0;
    // The test expects silence at 1000 bpm too, as it does with no tempo.
    EXPECT_TRUE (silent (slicer.blocks (20, 512))) << "tempo 1000";

    transport.bpm = 100.0;
    transport.ppq = 0.0;
    // 40 blocks are 20480 samples: at 100 bpm that is 0.4267 s × 100 / 60 ≈ 0.711 quarter notes.
    const auto first = slicer.blocks (40, 512);
    EXPECT_FALSE (silent (first));

    transport.playing = false;
    const auto stopping = slicer.blocks (4, 512);
    // A stop goes through the 480-sample gate, silent from sample 479.
    EXPECT_TRUE (silent (stopping, gateSamples - 1));

    // From the start again: the same as the first time.
    transport.ppq = 0.0;
    transport.playing = true;
    const auto again = slicer.blocks (40, 512);
    for (size_t i = 0; i < first.size(); ++i)
        ASSERT_NEAR (again[i], first[i], 1.0e-6) << i;
}

TEST (VantorSlicerPlaybackBundle, ANewSampleOrARefusedFileFadesTheOldOneOutWhole)
{
    const TempDirectory folder;
    const auto tone = writeTone (folder, "tone.wav");
    const auto quiet = writeHits (folder, "quiet.wav", 3, 0.25f);

    for (const auto& next : { quiet, folder.file ("missing.wav") })
    {
        // The reference plays on; the other gets the new request, then both
        // process the same blocks.
        Slicer reference, slicer;
        ASSERT_TRUE (reference.load (tone));
        ASSERT_TRUE (slicer.load (tone));
        for (auto* s : { &reference, &slicer })
        {
            s->plugin->transport().playing = true;
            s->plugin->transport().bpm = 100.0;
            // 4 blocks at 100 bpm get both instances playing the same tone before the request.
            s->blocks (4, 512);
        }

        slicer.request (next);

        // Blocks of 64 until the output leaves the reference's: the gate closes.
        std::vector<float> mine, theirs;
        // The first block that differs is where the gate starts: its factor at i = 0 is already
        // 479/480, and the tone is never zero throughout a block.
        ASSERT_TRUE (HostedPlugin::waitFor ([&]
        {
            const auto a = slicer.block (64);
            const auto b = reference.block (64);
            const bool differs = a != b;
            if (differs)
            {
                mine = a;
                theirs = b;
            }
            return differs;
        }));
        // 8 more blocks bring mine to 576 samples, enough for the 480-sample fade and the rest of
        // its block.
        for (int b = 0; b < 8; ++b)
        {
            const auto a = slicer.block (64);
            const auto r = reference.block (64);
            mine.insert (mine.end(), a.begin(), a.end());
            theirs.insert (theirs.end(), r.begin(), r.end());
        }

        // 10 ms of the old sample under a falling gate, then silence.
        for (size_t i = 0; i < (size_t) gateSamples; ++i)
            ASSERT_NEAR (mine[i], theirs[i] * (1.0 - (double) (i + 1) / gateSamples), 2.0e-5) << i;
        // Silent to the end of the block of 64 in which the gate shut; the swap
        // comes with the next.
        const auto fadeEnd = std::find_if (mine.begin() + gateSamples - 1, mine.end(), [] (float s) { return s != 0.0f; });
        EXPECT_GE (fadeEnd - mine.begin(), 512) << next.getFileName();

        const auto after = slicer.blocks (40, 512);
        // A refused file leaves silence behind the gate; the quiet hits, at gain 0.25, play.
        EXPECT_EQ (silent (after), next == folder.file ("missing.wav")) << next.getFileName();
    }
}

TEST (VantorSlicerPlaybackBundle, BlocksAllocateNoMoreThanTheClientsOwnWhateverPlays)
{
    const TempDirectory folder;
    Slicer slicer;
    ASSERT_TRUE (slicer.load (writeHits (folder, "many.wav", 44)));

    // The most that one block takes, host and framework included (none of them
    // allocates in a block without MIDI events; their locks are their own).
    const auto perBlock = [&] (int count, const std::function<juce::MidiBuffer (int)>& midiFor)
    {
        AllocationCounts most;
        for (int b = 0; b < count; ++b)
        {
            juce::AudioBuffer<float> buffer (2, 512);
            auto midi = midiFor (b);
            ScopedAllocationCounter counter;
            slicer.plugin->process (buffer, midi);
            const auto counts = counter.counts();
            most.allocations = std::max (most.allocations, counts.allocations);
            most.locks = std::max (most.locks, counts.locks);
        }
        return most;
    };
    const auto nothing = [] (int) { return juce::MidiBuffer(); };
    // The baseline: transport mode with the host stopped, right after load.
    const auto idle = perBlock (20, nothing);

    // 32 voices and the endless loop: notes in one block, then blocks in which
    // they all sound.
    slicer.setMidiMode (true);
    juce::MidiBuffer notes;
    for (int n = 36; n < 68; ++n)
        notes.addEvent (note (n), 0);
    // The 32 note-ons come in a block that is not counted, so the looping blocks after it hold
    // only playback, without MIDI handling.
    slicer.block (512, notes);
    slicer.plugin->setParameter ("Endless Loop", 1.0f);
    slicer.block (512);
    const auto looping = perBlock (20, nothing);

    slicer.plugin->setParameter ("Endless Loop", 0.0f);
    slicer.setMidiMode (false);
    slicer.plugin->transport().playing = true;
    std::vector<std::pair<const char*, AllocationCounts>> situations { { "32 voices and the loop", looping } };
    // Each path is a pair of values for "Pitch fixe" and "Playback"; one uncounted block after
    // each switch lets the change take effect.
    const struct { const char* what; float pitchLock, playback; } paths[] = {
        { "re-pitched", 0, 0 }, { "pitch-preserving", 1, 0 }, { "granular", 0, 1 },
    };
    for (const auto& path : paths)
    {
        slicer.plugin->setParameter ("Pitch fixe", path.pitchLock);
        slicer.plugin->setParameter ("Playback", path.playback);
        slicer.block (512);
        situations.push_back ({ path.what, perBlock (20, nothing) });
    }

    // A new sample swapped in while playing.
    slicer.request (writeHits (folder, "other.wav", 12));
    // 60 blocks, so that the gate, the swap and playback of the new sample all fall inside the
    // counted blocks.
    situations.push_back ({ "a sample swapped in", perBlock (60, nothing) });

    for (const auto& [what, counts] : situations)
    {
        // The bound is the idle baseline, not zero.
        EXPECT_LE (counts.allocations, idle.allocations) << what;
        EXPECT_LE (counts.locks, idle.locks) << what;
    }
}

TEST (VantorSlicerPlaybackBundle, HostileInputKeepsTheOutputFinite)
{
    const TempDirectory folder;
    const auto hits = writeHits (folder, "hits.wav", 5);
    Slicer slicer (22050.0, 4096);
    ASSERT_TRUE (slicer.load (hits));
    // Taken before any automation; every rate restores it, so that the NaNs of one pass do not
    // carry into the next.
    const auto unautomated = savedXml (*slicer.plugin);
    ASSERT_NE (unautomated, nullptr);
    const int modeIndex = slicer.plugin->parameterIndex ("Mode MIDI Slicer");

    // One instance through every rate, as a host that changes its rate keeps it,
    // given back its state from before the automation each time.
    for (const double sampleRate : { 22050.0, 44100.0, 96000.0, 192000.0 })
    {
        slicer.plugin->prepare (sampleRate, 4096);
        restoreXml (*slicer.plugin, *unautomated);
        ASSERT_TRUE (slicer.load (hits)) << sampleRate;
        slicer.plugin->setParameter ("Endless Loop", 1.0f);
        slicer.plugin->transport().playing = true;

        for (const bool midiMode : { false, true })
        {
            slicer.setMidiMode (midiMode);
            for (int i = 0; i < 475; ++i)
                if (i != modeIndex)
                    slicer.plugin->setParameter (i, std::numeric_limits<float>::quiet_NaN());

            juce::MidiBuffer storm;
            // Since i < 2000, every event sits at sample i. Note-ons have even i only, so i % 6 is
            // 0, 2 or 4: notes 36, 38 and 40, at velocities 1 to 127 and never 0. The controllers
            // have odd i: numbers 2 to 100, even, with odd values 1 to 127.
            for (int i = 0; i < 2000; ++i)
                storm.addEvent (i % 2 == 0 ? note (36 + i % 6, (juce::uint8) (1 + i % 127))
                                           : juce::MidiMessage::controllerEvent (1, 1 + i % 100, i % 128),
                                i % 4096);

            // Block sizes from 1 sample up to the prepared 4096, all fed the same storm.
            for (const int size : { 1, 7, 4096, 512 })
            {
                const auto output = slicer.block (size, storm);
                for (size_t i = 0; i < output.size(); ++i)
                    ASSERT_TRUE (std::isfinite (output[i])) << sampleRate << " " << midiMode << " " << size << " " << i;
            }
        }
    }
}
