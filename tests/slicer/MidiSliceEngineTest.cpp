/*
 * Tests the MIDI slice engine one output sample at a time, using synthetic samples whose output
 * values reveal which slice is playing (makeLevels) or which frame is read (makeRamp). Because of
 * this, expected outputs follow in closed form from the fades, decay curves and loop geometry. A
 * friend struct reads the engine's voices and its xorshift state, and OffsetStream replays that
 * same xorshift sequence so each note's random offsets can be predicted. A typical test prepares
 * the engine at a host rate, optionally sets loop targets, triggers notes (note 36 is slice 0),
 * and calls render once per sample. The tests cover note filtering, voice stealing, fades,
 * settings clamping and glides, loop zones and crossfades, grid envelopes, non-finite inputs and
 * allocation-free rendering.
 */
#include "shared/Smoothstep.h"
#include "slicer/MidiSliceEngine.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

// Reaches into the engine's voices and its random state.
struct MidiSliceEngineTestAccess
{
    // index must lie within the engine's voice array; slots are numbered in the order the engine
    // fills them.
    static const MidiSliceEngine::Voice& voice (const MidiSliceEngine& engine, int index)
    {
        return engine.voices[(size_t) index];
    }

    // A voice in its release fade still counts until the fade ends. The release tests rely on this
    // when they expect 0 only after the final faded sample.
    static int activeVoices (const MidiSliceEngine& engine)
    {
        int count = 0;
        for (const auto& voice : engine.voices)
            count += voice.active ? 1 : 0;
        return count;
    }

    // Lets tests confirm that ignored notes leave the random stream alone, and that the stream
    // keeps running across prepare and reset.
    static std::uint32_t randomState (const MidiSliceEngine& engine) { return engine.randomState; }
};

namespace
{
using Access = MidiSliceEngineTestAccess;
using Frame = MidiSliceEngine::Frame;

constexpr float qNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// A sample whose left channel holds value (frame) and right channel its negative,
// cut at the given slice starts (the last entry ends the sliced region).
std::unique_ptr<SampleData> makeSample (int frames, double rate, const std::vector<int>& starts,
                                        const std::function<float (int)>& value)
{
    auto data = std::make_unique<SampleData>();
    data->audio.setSize (2, frames);

    for (int i = 0; i < frames; ++i)
    {
        data->audio.setSample (0, i, value (i));
        data->audio.setSample (1, i, -value (i));
    }

    data->sampleRate = rate;
    // starts holds one entry more than there are slices. {0, 1000, 2000, 3000} gives 3 slices, and
    // the last entry is where slice 2 ends. The entries are copied into sliceStarts, so they must
    // fit its fixed size.
    data->sliceCount = (int) starts.size() - 1;
    std::copy (starts.begin(), starts.end(), data->sliceStarts.begin());
    // A single transient at frame 0 with strength 1, followed by the end marker, so the envelope
    // sees one onset at the start of the sample.
    data->transients = { 0, frames };
    data->strengths = { 1.0f, 0.0f };
    return data;
}

// Slice k holds (k + 1) / 10 throughout, so the output tells which slice plays.
std::unique_ptr<SampleData> makeLevels (int frames, double rate, const std::vector<int>& starts)
{
    // Advances slice while the next start is at or before frame, never past the last real slice.
    // With {0, 1000, 2000, 3000}, frame 1500 gives slice 1 and value 0.2, and any frame from 2000
    // on stays at 0.3.
    return makeSample (frames, rate, starts, [starts] (int frame)
    {
        int slice = 0;
        while (slice + 1 < (int) starts.size() - 1 && frame >= starts[(size_t) slice + 1])
            ++slice;
        return 0.1f * (float) (slice + 1);
    });
}

// Frame i holds i × rampSlope, so the output tells which frame plays.
constexpr float rampSlope = 1.0e-5f;

std::unique_ptr<SampleData> makeRamp (int frames, double rate, const std::vector<int>& starts)
{
    // At 1e-5 per frame, position 20000 reads 0.2. Dividing an output by rampSlope recovers the
    // file position read, to within the tests' tolerances.
    return makeSample (frames, rate, starts, [] (int frame) { return (float) frame * rampSlope; });
}

// One render call per output sample, each returning the mixed stereo Frame for that sample.
std::vector<Frame> renderFrames (MidiSliceEngine& engine, const SampleData& data, int count)
{
    std::vector<Frame> frames;
    for (int i = 0; i < count; ++i)
        frames.push_back (engine.render (data));
    return frames;
}

// The voice's start fade (1 ms) and crossfade (2 ms) at an age in output samples.
double startFade (int age, double hostRate) { return smoothstep (age / (hostRate * 0.001)); }
// Both fades are counted in host samples. At 44.1 kHz the start fade spans 44.1 samples and the
// crossfade 88.2, and a fresh note's expected gain is their product.
double crossfade (int age, double hostRate) { return smoothstep (age / (hostRate * 0.002)); }

// Fixes the other loop controls at size 100, point 0, anchored at IN, crossfade 5 ms, IN 0 s and
// OUT 32 s. Only endless and loopWhole vary between calls.
void setLoop (MidiSliceEngine& engine, bool endless, bool loopWhole = false)
{
    engine.loopTargets (endless, 100.0f, 0.0f, false, loopWhole, 5.0f, 0.0f, 32.0f);
}

// The xorshift stream of the offsets, from the engine's seed.
struct OffsetStream
{
    // Must equal the engine's initial random state, because tests compare the two states directly.
    std::uint32_t state = 0x72d19ab3;

    // One xorshift32 step (shifts 13, 17, 5), then the low 16 bits mapped onto −depth..+depth. 0
    // gives −depth and 65535 gives +depth. Each step is counted whatever the depth.
    float next (float depth)
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return depth * ((float) (state & 0xFFFFu) / 32767.5f - 1.0f);
    }
};
} // namespace

TEST (MidiSliceEngine, IdentifiersNumberSlicesFromOneWithoutPadding)
{
    // Identifiers use index + 1, so index 0 is slice1 and index 63 is slice64, and there is no
    // zero padding ("slice10", not "slice010").
    const struct { int index; const char* key; const char* id; } cases[] = {
        { 0, "main", "slice1_main" }, { 8, "bed", "slice9_bed" }, { 9, "envelope", "slice10_envelope" },
        { 63, "local", "slice64_local" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (MidiSliceEngine::id (c.index, c.key), c.id);

    // The order matters: position k in Settings and in keys names the same control, and later
    // tests index both with one k.
    const std::array<juce::String, 6> keys { "main", "envelope", "attack", "decay", "focus", "bed" };
    for (size_t k = 0; k < keys.size(); ++k)
        EXPECT_EQ (keys[k], MidiSliceEngine::keys[k]);
}

TEST (MidiSliceEngine, ResetReturnsTheDisplayValuesToNone)
{
    MidiSliceEngine engine;
    engine.lastSlice = 5;
    engine.loopStartPosition = 0.25f;
    engine.loopEndPosition = 0.5f;
    engine.loopLengthMs = 120.0f;

    // After reset, the slice and both loop positions go back to −1 and the loop length goes back
    // to 0.
    engine.reset();

    EXPECT_EQ (engine.lastSlice.load(), -1);
    EXPECT_EQ (engine.loopStartPosition.load(), -1.0f);
    EXPECT_EQ (engine.loopEndPosition.load(), -1.0f);
    EXPECT_EQ (engine.loopLengthMs.load(), 0.0f);
}

TEST (MidiSliceEngine, IgnoresNotesOutsideTheSlicesAndSilentVelocities)
{
    const auto data = makeLevels (3000, 44100, { 0, 1000, 2000, 3000 });
    const auto placeholder = SampleData::makeEmptyPlaceholder();
    // With 3 slices only notes 36 to 38 play. 35 is below the range and 39 is 36 + 3. The velocity
    // must be positive and not NaN, and the empty placeholder has nothing to play.
    const struct { const char* what; const SampleData* sample; int note; float velocity; } cases[] = {
        { "note 35", data.get(), 35, 1.0f },
        { "note 36 + slice count", data.get(), 39, 1.0f },
        { "note 127", data.get(), 127, 1.0f },
        { "note 0", data.get(), 0, 1.0f },
        { "velocity 0", data.get(), 36, 0.0f },
        { "negative velocity", data.get(), 37, -0.5f },
        { "NaN velocity", data.get(), 37, qNaN },
        { "the empty placeholder", placeholder.get(), 36, 1.0f },
    };

    for (const auto& c : cases)
    {
        MidiSliceEngine engine;
        engine.prepare (44100);
        // With random offsets on, a note that was wrongly accepted would also show up as a moved
        // random state, not only as sound.
        engine.randomEach = true;
        engine.randomDepth = 0.5f;
        const auto state = Access::randomState (engine);

        engine.noteOn (*c.sample, c.note, c.velocity);

        EXPECT_EQ (engine.lastSlice.load(), -1) << c.what;
        EXPECT_EQ (Access::activeVoices (engine), 0) << c.what;
        EXPECT_EQ (Access::randomState (engine), state) << c.what;
        // 200 silent frames also rule out a voice that starts late.
        for (const auto& frame : renderFrames (engine, *c.sample, 200))
            ASSERT_EQ (frame, (Frame { 0.0f, 0.0f })) << c.what;
    }
}

TEST (MidiSliceEngine, NotePlaysItsSliceFromTheFirstFrameAtItsVelocity)
{
    const auto data = makeRamp (6000, 44100, { 0, 1000, 3000, 6000 });
    MidiSliceEngine engine;
    engine.prepare (44100);

    // Before any note the engine renders exact zeros, not merely small values.
    for (const auto& frame : renderFrames (engine, *data, 10))
        ASSERT_EQ (frame, (Frame { 0.0f, 0.0f }));

    // Note 37 is slice 1, which in this ramp starts at frame 1000.
    engine.noteOn (*data, 37, 0.5f);
    EXPECT_EQ (engine.lastSlice.load(), 1);

    const auto frames = renderFrames (engine, *data, 300);
    for (int age = 0; age < 300; ++age)
    {
        // Velocity scales the output linearly. On a free voice the start fade and the crossfade
        // multiply together, so the first samples rise from the slice's first frame.
        const double expected = 0.5 * (1000 + age) * rampSlope * startFade (age, 44100) * crossfade (age, 44100);
        ASSERT_NEAR (frames[(size_t) age][0], expected, 1.0e-6) << age;
        ASSERT_NEAR (frames[(size_t) age][1], -expected, 1.0e-6) << age;
    }
}

TEST (MidiSliceEngine, PlaysAtTheFileRateWhateverTheHostRate)
{
    // A 44.1 kHz file at a 48 kHz host: 0.91875 file frames per output sample.
    const auto data = makeRamp (20000, 44100, { 0, 10000, 20000 });
    MidiSliceEngine engine;
    engine.prepare (48000);
    engine.noteOn (*data, 37, 1.0f);

    // Ages 0 to 10884 read up to 10000 + 10884 × 0.91875 ≈ 19999.68, still inside slice 1.
    const auto frames = renderFrames (engine, *data, 10885);
    // Starting at age 100 skips the 96-sample crossfade at 48 kHz, so the output is the bare ramp
    // value.
    for (int age = 100; age < 10000; age += 37)
        ASSERT_NEAR (frames[(size_t) age][0] / rampSlope, 10000 + age * 0.91875, 0.01) << age;

    // The position passes the slice end (20000) at the 10886th sample.
    EXPECT_EQ (Access::activeVoices (engine), 1);
    // The render that passes the slice end returns silence and frees the voice in the same call.
    EXPECT_EQ (engine.render (*data), (Frame { 0.0f, 0.0f }));
    EXPECT_EQ (Access::activeVoices (engine), 0);
}

TEST (MidiSliceEngine, EndsAtItsSliceEndThroughA3msFade)
{
    // Slice 1 spans 2000 frames at level 0.2; slice 2 has no frames.
    const auto data = makeLevels (4000, 44100, { 0, 1000, 3000, 3000, 4000 });
    MidiSliceEngine engine;
    engine.prepare (44100);
    engine.noteOn (*data, 37, 1.0f);

    const auto frames = renderFrames (engine, *data, 2001);
    // The 3 ms end fade (132.3 frames at 44.1 kHz) finishes exactly at the slice end, with gain
    // smoothstep((2000 − age) / 132.3). Starting at 89 skips the 88.2-sample crossfade.
    for (int age = 89; age < 2000; ++age)
        ASSERT_NEAR (frames[(size_t) age][0], 0.2 * smoothstep ((2000 - age) / 44100.0 / 0.003), 1.0e-6) << age;

    EXPECT_GT (frames[1999][0], 0.0f);
    EXPECT_EQ (frames[2000], (Frame { 0.0f, 0.0f }));
    EXPECT_EQ (Access::activeVoices (engine), 0);

    // Note 38 selects the empty slice. It produces silence at once and leaves no voice active.
    engine.noteOn (*data, 38, 1.0f);
    EXPECT_EQ (engine.render (*data), (Frame { 0.0f, 0.0f }));
    EXPECT_EQ (Access::activeVoices (engine), 0);
}

TEST (MidiSliceEngine, TakesAFreeVoiceFirstThenTheOneThatHasPlayedLongest)
{
    // Slice 0 lasts 100 frames, slice 1 a long time.
    const auto data = makeLevels (100000, 44100, { 0, 100, 100000 });

    {
        MidiSliceEngine engine;
        engine.prepare (44100);
        // Each note takes the next free slot, so after numVoices notes every slot plays slice 1.
        for (int i = 0; i < MidiSliceEngine::numVoices; ++i)
            engine.noteOn (*data, 37, 1.0f);

        for (int i = 0; i < MidiSliceEngine::numVoices; ++i)
            EXPECT_EQ (Access::voice (engine, i).slice, 1) << i;

        // Every age is 0: the lowest index goes.
        engine.noteOn (*data, 36, 1.0f);
        EXPECT_EQ (Access::voice (engine, 0).slice, 0);
        EXPECT_EQ (Access::activeVoices (engine), MidiSliceEngine::numVoices);
    }

    MidiSliceEngine engine;
    engine.prepare (44100);
    // Voice i starts i renders after voice 0, so the voices' ages are all different. Voice 0 plays
    // the 100-frame slice 0.
    engine.noteOn (*data, 36, 1.0f);
    for (int i = 1; i < MidiSliceEngine::numVoices; ++i)
    {
        engine.render (*data);
        engine.noteOn (*data, 37, 1.0f);
    }
    // After 200 more samples voice 0 has passed the end of its 100-frame slice and ended.
    renderFrames (engine, *data, 200);

    // Voice 0 has finished its short slice: it is free again.
    ASSERT_FALSE (Access::voice (engine, 0).active);
    // A free slot is taken before any sounding voice is stolen, even though older voices are still
    // playing.
    engine.noteOn (*data, 37, 0.8f);
    EXPECT_EQ (Access::voice (engine, 0).velocity, 0.8f);

    // Now all sound; voice 1 started first among them.
    engine.noteOn (*data, 36, 0.6f);
    EXPECT_EQ (Access::voice (engine, 1).slice, 0);
    EXPECT_EQ (Access::voice (engine, 1).velocity, 0.6f);
    // Voice 0 keeps the note it was given at 0.8.
    EXPECT_EQ (Access::voice (engine, 0).slice, 1);
}

TEST (MidiSliceEngine, StolenVoiceGlidesFromItsSlotsLastOutputOver2ms)
{
    const auto data = makeLevels (100000, 44100, { 0, 50000, 100000 });
    MidiSliceEngine engine;
    engine.prepare (44100);

    // Every slot plays slice 0 at 0.1, so the mix sums to 32 × 0.1 = 3.2.
    for (int i = 0; i < MidiSliceEngine::numVoices; ++i)
        engine.noteOn (*data, 36, 1.0f);
    const auto before = renderFrames (engine, *data, 200);
    ASSERT_NEAR (before.back()[0], 3.2f, 1.0e-5f);

    // Voice 0 is stolen for slice 1 (level 0.2) and starts from its own 0.1.
    engine.noteOn (*data, 37, 1.0f);
    const auto frames = renderFrames (engine, *data, 150);

    for (int age = 0; age < 150; ++age)
    {
        const double w = crossfade (age, 44100);
        // The 31 untouched voices give 3.1. The stolen slot adds the new slice's 0.2 under the
        // start fade and crossfade weight w, plus its previous 0.1 output held and faded by 1 − w.
        const double expected = 3.1 + 0.2 * startFade (age, 44100) * w + (1.0 - w) * 0.1;
        ASSERT_NEAR (frames[(size_t) age][0], expected, 1.0e-5) << age;
    }

    // At age 0 the slot still gives 0.1, so there is no jump. By age 100, past the 88.2-sample
    // crossfade, it gives 0.2 and the mix reaches 3.3.
    EXPECT_NEAR (frames[0][0], 3.2f, 1.0e-5f);
    EXPECT_NEAR (frames[100][0], 3.3f, 1.0e-5f);
}

TEST (MidiSliceEngine, RandomOffsetsComeFromTheXorshiftStreamWithinTheLimits)
{
    const auto data = makeLevels (100000, 44100, { 0, 100000 });
    // Order is main, envelope, attack, decay, focus, bed. span is how far an offset of ±1 moves
    // each control, and low and high are the clamp limits, with decay at 1..600.
    const MidiSliceEngine::Settings base { 95.0f, 50.0f, 4.0f, 1.0f, 50.0f, 50.0f };
    const float span[] = { 70, 70, 15, 180, 60, 35 };
    const float low[] = { 0, 0, 0, 1, 0, 0 };
    const float high[] = { 100, 100, 100, 600, 100, 100 };

    MidiSliceEngine engine;
    engine.prepare (44100);
    engine.globalSettings = base;
    engine.randomEach = true;
    engine.randomDepth = 1.0f;
    OffsetStream stream;
    int clamped = 0;

    for (int note = 0; note < 20; ++note)
    {
        engine.noteOn (*data, 36, 1.0f);
        const auto& voice = Access::voice (engine, note);

        for (size_t k = 0; k < 6; ++k)
        {
            const float offset = stream.next (1.0f);
            // For example, an offset of 0.5 on main gives 95 + 0.5 × 70 = 130, which is clamped to
            // 100.
            const float unclamped = base[k] + offset * span[k];
            clamped += (unclamped < low[k] || unclamped > high[k]) ? 1 : 0;
            // The voice stores the offset as drawn at the note's depth, separately from the
            // clamped setting it produces.
            EXPECT_FLOAT_EQ (voice.randomOffsets[k], offset) << note << " " << k;
            EXPECT_FLOAT_EQ (voice.currentSettings[k], std::clamp (unclamped, low[k], high[k])) << note << " " << k;
        }
    }

    // Without draws that reach the limits, the clamp check above would pass without testing
    // anything.
    EXPECT_GT (clamped, 0) << "the fixture must reach the limits";
    // Six draws per note over 20 notes are 120 xorshift steps, and the engine's state must equal
    // the replayed stream.
    EXPECT_EQ (Access::randomState (engine), stream.state);

    // Depth 0: no offset, but six steps of the stream per note. The stream runs
    // on across prepare and reset.
    engine.prepare (48000);
    engine.reset();
    engine.randomDepth = 0.0f;
    engine.noteOn (*data, 36, 1.0f);
    for (int k = 0; k < 6; ++k)
        stream.next (0.0f);
    EXPECT_EQ (Access::randomState (engine), stream.state);
    // At depth 0 every offset is 0, so the settings equal the base values exactly.
    EXPECT_EQ (Access::voice (engine, 0).currentSettings, (MidiSliceEngine::Settings { 95, 50, 4, 1, 50, 50 }));

    // Without randomEach the stream stands still and the settings are their bases.
    engine.randomEach = false;
    engine.randomDepth = 1.0f;
    engine.noteOn (*data, 36, 1.0f);
    EXPECT_EQ (Access::randomState (engine), stream.state);
    EXPECT_EQ (Access::voice (engine, 1).currentSettings, base);
}

TEST (MidiSliceEngine, LocalSliceScalesItsMainByTheGlobalMain)
{
    const auto data = makeLevels (100000, 44100, { 0, 50000, 100000 });
    MidiSliceEngine engine;
    engine.prepare (44100);
    // Global main is 50 %, with envelope 100 (open), decay 80 and focus and bed 0.
    engine.globalSettings = { 50.0f, 100.0f, 4.0f, 80.0f, 0.0f, 0.0f };
    engine.sliceSettings[1] = { true, { 50.0f, 100.0f, 10.0f, 200.0f, 30.0f, 20.0f } };

    engine.noteOn (*data, 37, 1.0f);
    // The local main of 50 % is scaled by the global main of 50 %, giving 25. Every other value
    // comes from the local set, not the globals.
    EXPECT_EQ (Access::voice (engine, 0).currentSettings, (MidiSliceEngine::Settings { 25, 100, 10, 200, 30, 20 }));

    // The slice plays under the decay of main 25 %, its envelope being open.
    const auto frames = renderFrames (engine, *data, 4000);
    for (int age = 89; age < 4000; age += 101)
        ASSERT_NEAR (frames[(size_t) age][0], 0.2 * std::exp (-64.0 * std::pow (40.0, -0.25) * age / 44100.0),
                     1.0e-6)
            << age;

    // Note 36 plays slice 0, which is not local, so it takes the globals unchanged.
    engine.noteOn (*data, 36, 1.0f);
    EXPECT_EQ (Access::voice (engine, 1).currentSettings, engine.globalSettings);
}

TEST (MidiSliceEngine, MainDecayCurveFollowsTheMainSetting)
{
    const auto data = makeLevels (100000, 44100, { 0, 100000 });

    for (float main : { 100.0f, 60.0f, 0.0f })
    {
        MidiSliceEngine engine;
        engine.prepare (44100);
        engine.globalSettings[0] = main;
        engine.noteOn (*data, 36, 1.0f);
        const auto frames = renderFrames (engine, *data, 3000);

        for (int age = 89; age < 3000; age += 97)
        {
            // Main 100 means no decay at all. Main 60 gives a rate of 64 / 40^0.6 ≈ 7.0 per
            // second. Main 0 gives 64 per second, so at 3000 frames (68 ms) the level is
            // exp(−4.35) ≈ 1.3 % of its start.
            const double decay = main >= 100.0f ? 1.0
                                                : std::exp (-64.0 * std::pow (40.0, -main * 0.01) * age / 44100.0);
            ASSERT_NEAR (frames[(size_t) age][0], 0.1 * decay, 1.0e-6) << main << " " << age;
        }

        // At main 100 the output is exactly the slice level, with no rounding from a decay factor.
        if (main >= 100.0f)
            EXPECT_EQ (frames[2000][0], 0.1f);
    }
}

TEST (MidiSliceEngine, SoundingVoiceFollowsNewSettingsWithA5msTimeConstant)
{
    const auto data = makeLevels (100000, 48000, { 0, 100000 });
    MidiSliceEngine engine;
    engine.prepare (48000);
    engine.randomEach = true;
    engine.randomDepth = 0.1f;
    engine.noteOn (*data, 36, 1.0f);

    // These offsets were drawn at depth 0.1. The expected decay before the change is 80 + offset ×
    // 180, using the stored value.
    const auto offsets = Access::voice (engine, 0).randomOffsets;
    const float before = Access::voice (engine, 0).currentSettings[3];
    ASSERT_NEAR (before, 80.0f + offsets[3] * 180.0f, 1.0e-4f);

    // Decay 80 → 380 and a new depth, taken over with the block's loop targets
    // as the processor does: the voice keeps its offsets.
    engine.globalSettings[3] = 380.0f;
    engine.randomDepth = 0.0f;
    setLoop (engine, false);
    // 240 samples are 5 ms at 48 kHz, one time constant, so the remaining gap has shrunk to e^−1 ≈
    // 0.368 of its starting size.
    renderFrames (engine, *data, 240);

    const float target = 380.0f + offsets[3] * 180.0f;
    EXPECT_NEAR (Access::voice (engine, 0).currentSettings[3], target - (target - before) * std::exp (-1.0f), 0.05f);
    EXPECT_EQ (Access::voice (engine, 0).randomOffsets, offsets);

    // 4800 more samples are 100 ms, twenty time constants, which leaves the setting at its target.
    renderFrames (engine, *data, 4800);
    EXPECT_NEAR (Access::voice (engine, 0).currentSettings[3], target, 0.01f);
}

TEST (MidiSliceEngine, GateSpansTheSliceWithTheSlicesStrength)
{
    // Envelope 50 %, attack 0, decay at its floor of 1 ms (44.1 frames), focus
    // 100 %, bed 20 %. Slice 0 starts with a weak transient (0.5), slice 1 with a
    // strong one (0.95).
    auto data = makeLevels (20000, 44100, { 0, 10000, 20000 });
    data->sliceStrengths[0] = 0.5f;
    data->sliceStrengths[1] = 0.95f;

    // Slice 0 starts with strength 0.5, which stays below what focus 100 lets through, so its gate
    // stays shut and only the 20 % bed sounds. Slice 1's 0.95 opens the gate.
    const struct { int note; float level; std::vector<std::pair<int, float>> gains; } cases[] = {
        { 36, 0.1f, { { 89, 0.2f }, { 2000, 0.2f }, { 9000, 0.2f } } },
        // Open for 88.2 + 0.5 × (10000 − 88.2) = 5044.1 frames, then the release
        // down to the bed.
        { 37, 0.2f, { { 89, 1.0f }, { 5044, 1.0f }, { 5066, 0.2f + 0.8f * (float) (1.0 - smoothstep (21.9 / 44.1)) },
                      { 5089, 0.2f }, { 9000, 0.2f } } },
    };

    for (const auto& c : cases)
    {
        MidiSliceEngine engine;
        engine.prepare (44100);
        // Main 100 removes the decay curve, so the gate alone shapes the output.
        engine.globalSettings = { 100.0f, 50.0f, 0.0f, 1.0f, 100.0f, 20.0f };
        engine.noteOn (*data, c.note, 1.0f);
        const auto frames = renderFrames (engine, *data, 9001);

        for (const auto& [age, gain] : c.gains)
            EXPECT_NEAR (frames[(size_t) age][0], c.level * gain, 1.0e-6) << c.note << " " << age;
    }
}

TEST (MidiSliceEngine, ReleasePlays5msAndStartsOverOnANewCommand)
{
    const auto data = makeLevels (100000, 48000, { 0, 100000 });
    MidiSliceEngine engine;
    engine.prepare (48000);

    // Nothing to release: the next note plays as usual.
    engine.releaseAll();
    engine.noteOn (*data, 36, 1.0f);
    renderFrames (engine, *data, 200);
    // A releaseAll with no sounding voice leaves nothing pending. The next voice plays with its
    // release counter at 0.
    ASSERT_EQ (Access::voice (engine, 0).releaseCounter, 0);

    // At 48 kHz the release plays counters 1 to 239; the voice ends on the 239th.
    engine.releaseAll();
    // 5 ms at 48 kHz is 240 samples, and sample k − 1 has gain 1 − smoothstep(k / 240). Counter
    // 240 would give 0, and the voice ends there instead.
    const auto frames = renderFrames (engine, *data, 240);
    for (int k = 1; k <= 239; ++k)
        ASSERT_NEAR (frames[(size_t) k - 1][0], 0.1 * (1.0 - smoothstep (k / 240.0)), 1.0e-6) << k;
    EXPECT_GT (frames[238][0], 0.0f);
    EXPECT_EQ (frames[239], (Frame { 0.0f, 0.0f }));
    EXPECT_EQ (Access::activeVoices (engine), 0);

    // A second command 2 ms into the fade starts it over.
    engine.noteOn (*data, 36, 1.0f);
    renderFrames (engine, *data, 200);
    engine.releaseAll();
    // 96 samples are 2 ms into the first fade.
    renderFrames (engine, *data, 96);
    engine.releaseAll();
    const auto again = renderFrames (engine, *data, 239);
    // The second command restarts the counter at 1, so the gain goes back to 1 − smoothstep(1 /
    // 240) rather than continuing from 97 / 240.
    EXPECT_NEAR (again[0][0], 0.1 * (1.0 - smoothstep (1 / 240.0)), 1.0e-6);
    EXPECT_NEAR (again[119][0], 0.1 * (1.0 - smoothstep (120 / 240.0)), 1.0e-6);
    // 239 samples after the restart the voice ends, just as in an uninterrupted fade.
    EXPECT_EQ (Access::activeVoices (engine), 0);
}

TEST (MidiSliceEngine, MasterGainIsSilentUntilPrepareAndGlidesOver20ms)
{
    const auto data = makeLevels (100000, 44100, { 0, 100000 });

    MidiSliceEngine unprepared;
    // Without prepare the master gain stays at zero, so even an accepted note renders silence.
    unprepared.noteOn (*data, 36, 1.0f);
    for (const auto& frame : renderFrames (unprepared, *data, 500))
        ASSERT_EQ (frame, (Frame { 0.0f, 0.0f }));

    MidiSliceEngine engine;
    engine.prepare (44100);
    engine.noteOn (*data, 36, 1.0f);
    // After prepare the gain is 1 at once, with no ramp from zero.
    EXPECT_EQ (renderFrames (engine, *data, 200).back()[0], 0.1f);

    // 882 steps at 44.1 kHz.
    engine.masterGain.setTargetValue (0.5f);
    const auto frames = renderFrames (engine, *data, 1000);
    // The ramp is linear. After 441 of 882 steps the gain is 1 − 0.5 × 441 / 882 = 0.75.
    EXPECT_NEAR (frames[440][0], 0.1 * 0.75, 1.0e-6);
    // From step 882 on, the gain stays at 0.5, giving 0.05.
    EXPECT_NEAR (frames[881][0], 0.05, 1.0e-7);
    EXPECT_NEAR (frames[999][0], 0.05, 1.0e-7);
}

TEST (MidiSliceEngine, PrepareClearsVoicesLatchesAndDisplaysAndKeepsTheSettings)
{
    const auto data = makeLevels (100000, 44100, { 0, 50000, 100000 });
    MidiSliceEngine engine;
    engine.prepare (44100);
    engine.sliceSettings[1] = { true, { 50, 50, 50, 50, 50, 50 } };
    engine.randomEach = true;
    engine.randomDepth = 0.3f;
    setLoop (engine, true);
    engine.noteOn (*data, 37, 1.0f);
    renderFrames (engine, *data, 100);
    // The loop is running, so the loop display shows a position.
    ASSERT_GE (engine.loopStartPosition.load(), 0.0f);

    // reset clears the voices and the displays; the loop stays latched.
    engine.reset();
    EXPECT_EQ (Access::activeVoices (engine), 0);
    EXPECT_EQ (engine.lastSlice.load(), -1);
    EXPECT_EQ (engine.loopLengthMs.load(), 0.0f);
    engine.noteOn (*data, 37, 1.0f);
    // The endless setting survives reset, so a new note loops again.
    EXPECT_TRUE (Access::voice (engine, 0).looping);
    renderFrames (engine, *data, 100);

    const auto state = Access::randomState (engine);
    // A new host rate clears the voices, the displays and the loop latch. Slice settings, random
    // depth and the random state carry over.
    engine.prepare (48000);
    EXPECT_EQ (Access::activeVoices (engine), 0);
    EXPECT_EQ (engine.lastSlice.load(), -1);
    EXPECT_EQ (engine.loopStartPosition.load(), -1.0f);
    EXPECT_EQ (engine.loopEndPosition.load(), -1.0f);
    EXPECT_EQ (engine.loopLengthMs.load(), 0.0f);
    EXPECT_TRUE (engine.sliceSettings[1].local);
    EXPECT_EQ (engine.randomDepth, 0.3f);
    EXPECT_EQ (Access::randomState (engine), state);

    // The loop latch is gone: this note plays once, with the engine's full gain.
    engine.randomEach = false;
    engine.noteOn (*data, 36, 1.0f);
    EXPECT_FALSE (Access::voice (engine, 0).looping);
    EXPECT_EQ (renderFrames (engine, *data, 200).back()[0], 0.1f);
}

namespace
{
// Loop length is 88.2 × 500^(size / 100) frames, capped at the IN–OUT zone, so size 50 gives about
// 1972 frames. The cycle is the length minus the crossfade. The crossfade is capped at a quarter
// of the length and floored at 0.1 ms: at size 0 the cycle is 88.2 − 22.05 = 66.15, and with
// crossfade 0 it is 44100 − 4.41 = 44095.59.
struct ZoneCase
{
    const char* what;
    // IN and OUT are seconds from the slice start, so IN 0.25 and OUT 0.75 give frames 55125 to
    // 77175. Point moves a short loop through the free space: at 25 % that is 44100 + 0.25 ×
    // 44011.8 = 55102.95 from IN, or 77108.85 back from OUT.
    float size, point;
    bool anchorEnd;
    // When IN lies past OUT or past the slice end, the shortest loop ends at that limit. IN 0.8
    // with OUT 0.5 gives 66150 − 88.2 = 66061.8.
    float crossfadeMs, inSeconds, outSeconds;
    // Expected, in frames of the 44.1 kHz file.
    double start, length, cycle;
};

// Slice 1 of a 3 s file at 44.1 kHz spans one second, frames 44100 to 88200. The
// shortest stretch is 2 ms, 88.2 frames.
const ZoneCase zoneCases[] = {
    { "defaults: the slice, 995 ms a cycle",   100,  0,    false, 5,    0,    32,   44100, 44100, 43879.5 },
    { "size 0: the shortest loop",             0,    0,    false, 5,    0,    32,   44100, 88.2, 66.15 },
    { "size 50 grows exponentially",           50,   0,    false, 5,    0,    32,   44100, 88.2 * std::sqrt (500.0),
      88.2 * std::sqrt (500.0) - 220.5 },
    { "IN and OUT inside the slice",           100,  0,    false, 5,    0.25, 0.75, 55125, 22050, 21829.5 },
    { "OUT before IN: shortest at OUT",        100,  0,    false, 5,    0.5,  0.25, 55036.8, 88.2, 66.15 },
    { "IN past the slice end",                 100,  0,    false, 5,    2,    32,   88111.8, 88.2, 66.15 },
    { "IN past the OUT point",                 100,  0,    false, 5,    0.8,  0.5,  66061.8, 88.2, 66.15 },
    { "point 100 %: at the OUT end",           0,    100,  false, 5,    0,    32,   88111.8, 88.2, 66.15 },
    { "point 25 % from the IN point",          0,    25,   false, 5,    0,    32,   55102.95, 88.2, 66.15 },
    { "point 25 % from the OUT point",         0,    25,   true,  5,    0,    32,   77108.85, 88.2, 66.15 },
    { "anchored at the end, size 100",         100,  25,   true,  5,    0,    32,   44100, 33097.05, 32876.55 },
    { "crossfade 20 ms",                       100,  0,    false, 20,   0,    32,   44100, 44100, 43218 },
    { "crossfade at most a quarter loop",      0,    0,    false, 20,   0,    32,   44100, 88.2, 66.15 },
    { "values past their ranges are clamped",  150,  0,    false, 0,    -1,   40,   44100, 44100, 44095.59 },
    // Non-finite automation: NaN takes the lower end of each range.
    { "NaN size: the shortest loop",           qNaN, 0,    false, 5,    0,    32,   44100, 88.2, 66.15 },
    { "NaN point: from the IN point",          0,    qNaN, false, 5,    0,    32,   44100, 88.2, 66.15 },
    { "NaN crossfade: 0.1 ms",                 100,  0,    false, qNaN, 0,    32,   44100, 44100, 44095.59 },
    { "NaN IN: the slice start",               100,  0,    false, 5,    qNaN, 32,   44100, 44100, 43879.5 },
    { "NaN OUT: the shortest stretch at IN",   100,  0,    false, 5,    0,    qNaN, 44100, 88.2, 66.15 },
    { "infinite IN: past the slice end",       100,  0,    false, 5,    inf,  32,   88111.8, 88.2, 66.15 },
    { "infinite size: the whole zone",         inf,  0,    false, 5,    0,    32,   44100, 44100, 43879.5 },
};
} // namespace

TEST (MidiSliceEngine, LoopZoneFollowsInOutSizePointAndAnchor)
{
    // Three one-second slices, so note 37 loops inside frames 44100 to 88200.
    const auto data = makeLevels (132300, 44100, { 0, 44100, 88200, 132300 });
    // The displayed positions are fractions of the whole file's 132300 frames, not of the slice.
    const double n = 132300;

    for (const auto& c : zoneCases)
    {
        MidiSliceEngine engine;
        engine.prepare (44100);
        engine.loopTargets (true, c.size, c.point, c.anchorEnd, false, c.crossfadeMs, c.inSeconds, c.outSeconds);
        engine.noteOn (*data, 37, 1.0f);
        // Past the 35 ms glide from the defaults.
        renderFrames (engine, *data, 2000);

        EXPECT_NEAR (engine.loopStartPosition.load(), c.start / n, 1.0e-6) << c.what;
        EXPECT_NEAR (engine.loopEndPosition.load(), (c.start + c.length) / n, 1.0e-6) << c.what;
        EXPECT_NEAR (engine.loopLengthMs.load(), c.cycle / 44.1, 1.0e-3) << c.what;
    }
}

TEST (MidiSliceEngine, WholeSampleLoopTakesTheFirst32SecondsWhateverTheSlice)
{
    // 60 s at 8 kHz; the voice plays slice 2, which starts at 20 s.
    const auto data = makeRamp (480000, 8000, { 0, 80000, 160000, 480000 });
    MidiSliceEngine engine;
    engine.prepare (8000);
    // The whole-sample zone is frames 0 to 32 s × 8000 = 256000, regardless of the slice at
    // 160000.
    setLoop (engine, true, true);
    engine.noteOn (*data, 38, 1.0f);

    const auto frames = renderFrames (engine, *data, 1000);
    EXPECT_EQ (engine.loopStartPosition.load(), 0.0f);
    EXPECT_NEAR (engine.loopEndPosition.load(), 256000.0 / 480000.0, 1.0e-6);
    // A 5 ms crossfade at 8 kHz is 40 frames, so a cycle lasts 255960 frames.
    EXPECT_NEAR (engine.loopLengthMs.load(), (256000 - 40) / 8.0, 0.01);
    // Reading begins at frame 0, so 500 samples in the position is 500, not 160500.
    EXPECT_NEAR (frames[500][0] / rampSlope, 500.0, 0.01);
}

TEST (MidiSliceEngine, LoopPassResumesAfterItsCrossfadeNeverAtTheLoopStart)
{
    // A 4096-frame slice at frame 1000: the loop is the slice, the crossfade
    // 220.5 frames, so a cycle lasts 3875.5 frames after the first pass.
    const auto data = makeRamp (8000, 44100, { 0, 1000, 5096, 8000 });
    MidiSliceEngine engine;
    engine.prepare (44100);
    setLoop (engine, true);
    engine.noteOn (*data, 37, 1.0f);

    const auto frames = renderFrames (engine, *data, 8000);
    const auto position = [&] (int age) { return frames[(size_t) age][0] / rampSlope; };
    // The crossfade starts at 5096 − 220.5 = 4875.5. Age 4000 reads 5000, which is 124.5 frames
    // into the fade, blended with 1000 + 124.5 from the loop start.
    const double k = smoothstep (124.5 / 220.5);

    EXPECT_NEAR (position (3000), 4000, 0.01);
    // 124.5 frames into the crossfade: the loop end blends with the loop start.
    EXPECT_NEAR (position (4000), (1 - k) * 5000 + k * 1124.5, 0.01);
    // The first pass lasts 4096 samples; the next resumes at S + 220.5.
    EXPECT_NEAR (position (4096), 1220.5, 0.01);
    // After the resume, the read advances one frame per sample: 3000 samples later it is at
    // 4220.5.
    EXPECT_NEAR (position (7096), 4220.5, 0.01);
    // A cycle is 4096 − 220.5 = 3875.5 frames, about 87.9 ms.
    EXPECT_NEAR (engine.loopLengthMs.load(), 3875.5 / 44.1, 1.0e-3);
}

TEST (MidiSliceEngine, LoopDecayStartsOverWithEachPass)
{
    // Level 1 over a 4096-frame slice; main 50 %, envelope open.
    const auto data = makeSample (8000, 44100, { 0, 1000, 5096, 8000 }, [] (int) { return 1.0f; });
    MidiSliceEngine engine;
    engine.prepare (44100);
    engine.globalSettings[0] = 50.0f;
    setLoop (engine, true);
    engine.noteOn (*data, 37, 1.0f);

    const auto frames = renderFrames (engine, *data, 7000);
    // Main 50 gives a decay rate of 64 / 40^0.5 ≈ 10.1 per second.
    const auto decay = [] (double frames) { return std::exp (-64.0 * std::pow (40.0, -0.5) * frames / 44100.0); };

    EXPECT_NEAR (frames[100][0], decay (100), 1.0e-6);
    EXPECT_NEAR (frames[3000][0], decay (3000), 1.0e-6);
    // The second pass reads from 220.5 frames into the loop on.
    EXPECT_NEAR (frames[4096][0], decay (220.5), 1.0e-6);
    // Age 6000 is 1904 samples into the second pass, which began 220.5 frames into the loop.
    EXPECT_NEAR (frames[6000][0], decay (220.5 + 1904), 1.0e-6);

    // Over the whole sample the decay starts over at each transient instead.
    auto whole = makeSample (8000, 44100, { 0, 1000, 5096, 8000 }, [] (int) { return 1.0f; });
    // Transients at 0 and 3000, both with strength 1. Slice 1's start at frame 1000 does not
    // restart the decay, because the whole-sample loop reads from frame 0.
    whole->transients = { 0, 3000, 8000 };
    whole->strengths = { 1.0f, 1.0f, 0.0f };
    MidiSliceEngine wholeEngine;
    wholeEngine.prepare (44100);
    wholeEngine.globalSettings[0] = 50.0f;
    setLoop (wholeEngine, true, true);
    wholeEngine.noteOn (*whole, 37, 1.0f);

    const auto wholeFrames = renderFrames (wholeEngine, *whole, 5000);
    EXPECT_NEAR (wholeFrames[2000][0], decay (2000), 1.0e-6);
    // Age 4000 reads frame 4000, which is 1000 frames past the transient at 3000.
    EXPECT_NEAR (wholeFrames[4000][0], decay (1000), 1.0e-6);
}

TEST (MidiSliceEngine, LoopSizeGlidesOver35msWhileTheFlagsSwitchAtOnce)
{
    const auto data = makeLevels (132300, 44100, { 0, 44100, 88200, 132300 });
    MidiSliceEngine engine;
    engine.prepare (44100);
    setLoop (engine, true);
    engine.noteOn (*data, 37, 1.0f);
    renderFrames (engine, *data, 100);
    // Slice 1's default loop is 44100 − 220.5 = 43879.5 frames, or 995 ms.
    ASSERT_NEAR (engine.loopLengthMs.load(), 995.0, 1.0e-3);

    // 1543 steps at 44.1 kHz; after 771 the size is 100 × (1 − 771 / 1543).
    engine.loopTargets (true, 0.0f, 0.0f, false, false, 5.0f, 0.0f, 32.0f);
    renderFrames (engine, *data, 771);
    // The glide moves size linearly, so the length moves exponentially, here 88.2 × 500^(1 − 771 /
    // 1543).
    const double length = 88.2 * std::pow (500.0, 1.0 - 771.0 / 1543.0);
    // This length is well above 4 × 220.5, so the full 5 ms crossfade is still subtracted.
    EXPECT_NEAR (engine.loopLengthMs.load(), (length - 220.5) / 44.1, 0.01);

    renderFrames (engine, *data, 772);
    // After all 1543 steps size is 0, and the cycle is 66.15 frames, or 1.5 ms.
    EXPECT_NEAR (engine.loopLengthMs.load(), 1.5, 1.0e-4);

    // The loop goes with the flag, at the very next sample.
    engine.loopTargets (false, 0.0f, 0.0f, false, false, 5.0f, 0.0f, 32.0f);
    engine.render (*data);
    EXPECT_EQ (engine.loopStartPosition.load(), -1.0f);
    EXPECT_EQ (engine.loopLengthMs.load(), 0.0f);
}

TEST (MidiSliceEngine, SwitchingEndlessOnLoopsTheNewestVoiceAndReleasesTheOthers)
{
    const auto data = makeLevels (144000, 48000, { 0, 48000, 96000, 144000 });
    MidiSliceEngine engine;
    engine.prepare (48000);
    setLoop (engine, false);

    // Three one-shot voices on slices 0, 1 and 2, whose levels sum to 0.1 + 0.2 + 0.3 = 0.6.
    for (int note : { 36, 37, 38 })
    {
        engine.noteOn (*data, note, 1.0f);
        renderFrames (engine, *data, 100);
    }
    const auto held = engine.render (*data);
    ASSERT_NEAR (held[0], 0.6f, 1.0e-6f);

    // Switching endless on loops only voice 2, the newest. The other voices get release counter 1
    // in the same call.
    setLoop (engine, true);
    EXPECT_TRUE (Access::voice (engine, 2).looping);
    EXPECT_EQ (Access::voice (engine, 2).releaseCounter, 0);
    EXPECT_EQ (Access::voice (engine, 0).releaseCounter, 1);
    EXPECT_EQ (Access::voice (engine, 1).releaseCounter, 1);

    // No jump: the loop voice starts from its held output, the others fade.
    const auto frames = renderFrames (engine, *data, 240);
    EXPECT_NEAR (frames[0][0], 0.6f, 1.0e-3f);
    // Adjacent samples never differ by 0.01 or more, so neither the fades nor the loop start
    // click.
    for (size_t i = 1; i < frames.size(); ++i)
        ASSERT_LT (std::abs (frames[i][0] - frames[i - 1][0]), 0.01f) << i;

    EXPECT_EQ (Access::activeVoices (engine), 1);
    // After 240 samples (5 ms) only the looping slice 2 remains, at 0.3.
    EXPECT_NEAR (frames.back()[0], 0.3f, 1.0e-6f);
    EXPECT_NEAR (engine.loopStartPosition.load(), 96000.0 / 144000.0, 1.0e-6);
    EXPECT_NEAR (engine.loopEndPosition.load(), 1.0, 1.0e-6);
    // Slice 2 spans 48000 frames, less the 240-frame crossfade: 47760 / 48 = 995 ms.
    EXPECT_NEAR (engine.loopLengthMs.load(), 995.0, 1.0e-3);
}

TEST (MidiSliceEngine, SwitchingEndlessOffFadesTheLoopVoiceAndShowsNoLoop)
{
    const auto data = makeLevels (96000, 48000, { 0, 48000, 96000 });
    MidiSliceEngine engine;
    engine.prepare (48000);
    setLoop (engine, true);
    engine.noteOn (*data, 36, 1.0f);
    renderFrames (engine, *data, 300);
    ASSERT_GE (engine.loopStartPosition.load(), 0.0f);

    setLoop (engine, false);
    // Switching endless off releases the loop voice and clears the loop display within the same
    // sample.
    const auto first = engine.render (*data);
    EXPECT_EQ (engine.loopStartPosition.load(), -1.0f);
    EXPECT_EQ (engine.loopLengthMs.load(), 0.0f);
    EXPECT_NEAR (first[0], 0.1 * (1.0 - smoothstep (1 / 240.0)), 1.0e-6);

    // 1 + 238 = 239 samples complete the release and end the voice.
    renderFrames (engine, *data, 238);
    EXPECT_EQ (Access::activeVoices (engine), 0);

    // A one-shot voice fading out beside the loop goes on with its own fade.
    engine.noteOn (*data, 36, 1.0f);
    renderFrames (engine, *data, 100);
    // Voice 0 plays note 36 once. Voice 1 takes note 37, and turning endless on releases voice 0
    // and loops voice 1.
    engine.noteOn (*data, 37, 1.0f);
    renderFrames (engine, *data, 100);
    setLoop (engine, true);
    renderFrames (engine, *data, 100);

    setLoop (engine, false);
    // Voice 0 is 100 samples into its fade, so 139 more reach 239 and end it. Voice 1's release
    // only began at the switch, so it is still sounding.
    renderFrames (engine, *data, 139);
    EXPECT_FALSE (Access::voice (engine, 0).active);
    EXPECT_TRUE (Access::voice (engine, 1).active);

    // Notes play once again.
    engine.noteOn (*data, 37, 1.0f);
    // Voice 0 is free again, takes the note, and plays it once.
    EXPECT_FALSE (Access::voice (engine, 0).looping);
}

TEST (MidiSliceEngine, NoteWhileLoopingReleasesEveryVoiceAndLoopsTheNewOne)
{
    const auto data = makeLevels (96000, 48000, { 0, 48000, 96000 });
    MidiSliceEngine engine;
    engine.prepare (48000);
    setLoop (engine, true);
    engine.noteOn (*data, 36, 1.0f);
    renderFrames (engine, *data, 300);

    // A new note while looping releases every sounding voice and loops the new one in voice 1.
    engine.noteOn (*data, 37, 1.0f);
    EXPECT_EQ (Access::voice (engine, 0).releaseCounter, 1);
    EXPECT_TRUE (Access::voice (engine, 1).looping);
    EXPECT_EQ (engine.lastSlice.load(), 1);

    renderFrames (engine, *data, 240);
    EXPECT_EQ (Access::activeVoices (engine), 1);
    // Slice 1 starts halfway through the 96000-frame file.
    EXPECT_NEAR (engine.loopStartPosition.load(), 0.5, 1.0e-6);
    EXPECT_NEAR (engine.render (*data)[0], 0.2f, 1.0e-6f);
}

TEST (MidiSliceEngine, TogglingWholeSampleCrossfadesFromTheHeldOutputAndKeepsThePhase)
{
    const auto data = makeRamp (132300, 44100, { 0, 44100, 88200, 132300 });
    MidiSliceEngine engine;
    engine.prepare (44100);
    setLoop (engine, true);
    engine.noteOn (*data, 37, 1.0f);
    const auto last = renderFrames (engine, *data, 1000).back();
    // loopPhase is the fraction of the current loop already played. The new whole-sample loop
    // resumes at the same fraction.
    const double phase = Access::voice (engine, 0).loopPhase;

    setLoop (engine, true, true);
    const auto frames = renderFrames (engine, *data, 600);
    // The first output after the switch equals the last output before it, because the crossfade
    // starts from that held output.
    EXPECT_EQ (frames[0], last);

    // The same fraction of the new loop: the first 132300 frames of the file.
    for (int i : { 100, 599 })
        EXPECT_NEAR (frames[(size_t) i][0] / rampSlope, phase * 132300 + i, 0.05) << i;
    EXPECT_EQ (engine.loopStartPosition.load(), 0.0f);
    EXPECT_NEAR (engine.loopEndPosition.load(), 1.0, 1.0e-6);
}

TEST (MidiSliceEngine, LoopOfAOneFrameSliceEndsAtOnceInSilence)
{
    // Slice 0 is one frame long, shorter than the 88.2-frame shortest loop.
    const auto data = makeLevels (1000, 44100, { 0, 1, 1000 });
    MidiSliceEngine engine;
    engine.prepare (44100);
    setLoop (engine, true);
    engine.noteOn (*data, 36, 1.0f);

    // The voice ends at its first render with silence, and the loop display shows none.
    EXPECT_EQ (engine.render (*data), (Frame { 0.0f, 0.0f }));
    EXPECT_EQ (Access::activeVoices (engine), 0);
    EXPECT_EQ (engine.loopStartPosition.load(), -1.0f);
    EXPECT_EQ (engine.loopLengthMs.load(), 0.0f);
}

TEST (MidiSliceEngine, LoopEnvelopeOpensAtTheLoopStartOrAtEachTransientOrGridCell)
{
    // Level 1 over 12000 frames at 48 kHz with transients at 3000 and 7000. With
    // envelope 0, attack 0, decay 1 ms and bed 0, each envelope segment is open
    // for its first 2 ms (96 frames), released over the next 48 and silent after.
    struct Case
    {
        const char* what;
        bool loopWhole;
        float resolution, barQuarterNotes, focus;
        std::vector<float> strengths;
        std::vector<int> onsets;
    };
    const Case cases[] = {
        { "one segment per pass", false, 1.0f, 4.0f, 0.0f, { 1, 1, 1, 0 }, { 0 } },
        { "a segment per transient", true, 1.0f, 4.0f, 0.0f, { 1, 1, 1, 0 }, { 0, 3000, 7000 } },
        { "focus mutes the weak transient", true, 1.0f, 4.0f, 100.0f, { 1, 0.5f, 1, 0 }, { 0, 7000 } },
        // Half a quarter note is 1500 frames: at resolution 0 a cell is a bar, at
        // 0.85 a 128th of one (0.85 in single precision leaves a morph of 2e-7
        // towards the transients).
        { "coarsest grid: a bar", true, 0.0f, 0.5f, 0.0f, { 1, 1, 1, 0 },
          { 0, 1500, 3000, 4500, 6000, 7500, 9000, 10500 } },
        { "finest grid: 1/128 bar", true, 0.85f, 64.0f, 0.0f, { 1, 1, 1, 0 },
          { 0, 1500, 3000, 4500, 6000, 7500, 9000, 10500 } },
        // Halfway from the cells to the transients: a cell opens only where it
        // starts on a transient, and the one at 7000 falls inside a cell.
        { "halfway between grid and transients", true, 0.925f, 64.0f, 0.0f, { 1, 1, 1, 0 }, { 0, 3000 } },
    };

    for (const auto& c : cases)
    {
        auto data = makeSample (12000, 48000, { 0, 12000 }, [] (int) { return 1.0f; });
        data->transients = { 0, 3000, 7000, 12000 };
        data->strengths = c.strengths;
        data->sliceStrengths[0] = 1.0f;

        MidiSliceEngine engine;
        engine.prepare (48000);
        // Main 100 (no decay), envelope 0, attack 0, decay 1 ms, focus per case, bed 0.
        engine.globalSettings = { 100.0f, 0.0f, 0.0f, 1.0f, c.focus, 0.0f };
        // The whole sample counts as 4 quarter notes.
        engine.gridResolution = c.resolution;
        engine.barQuarterNotes = c.barQuarterNotes;
        // The 12000-frame sample counts as 4 quarter notes of 3000 frames each. barQuarterNotes
        // 0.5 makes a bar 1500 frames long.
        engine.lengthBeats = 4.0f;
        setLoop (engine, true, c.loopWhole);
        engine.noteOn (*data, 36, 1.0f);

        // Up to the crossfade at the end of the first pass (12000 − 240).
        const auto frames = renderFrames (engine, *data, 11760);
        for (int x = 100; x < 11760; ++x)
        {
            // The loop phase adds up in steps of 1 / 12000: on an onset frame the
            // read position may fall a hair short of it.
            if (std::find (c.onsets.begin(), c.onsets.end(), x) != c.onsets.end())
                continue;

            // onset is the last expected onset at or before x. The gain is 1 up to 96 frames past
            // it, then falls over 48 frames to silence.
            int onset = 0;
            for (int o : c.onsets)
                onset = x >= o ? o : onset;
            const double expected = 1.0 - smoothstep ((x - onset - 96) / 48.0);
            ASSERT_NEAR (frames[(size_t) x][0], expected, 1.0e-4) << c.what << " at " << x;
        }
    }
}

TEST (MidiSliceEngine, NonFiniteSettingsPlayAtTheirLimits)
{
    const auto data = makeLevels (100000, 48000, { 0, 100000 });
    const float low[] = { 0, 0, 0, 1, 0, 0 };
    const float high[] = { 100, 100, 100, 600, 100, 100 };

    for (size_t k = 0; k < 6; ++k)
        for (float bad : { qNaN, inf, -inf })
        {
            MidiSliceEngine engine;
            engine.prepare (48000);
            engine.globalSettings[k] = bad;
            engine.noteOn (*data, 36, 1.0f);

            // NaN compares false with 0, so NaN and −inf take the lower limit and +inf takes the
            // upper one.
            const float expected = bad > 0.0f ? high[k] : low[k];
            EXPECT_EQ (Access::voice (engine, 0).currentSettings[k], expected) << k << " " << bad;
            for (const auto& frame : renderFrames (engine, *data, 500))
                ASSERT_TRUE (std::isfinite (frame[0]) && std::isfinite (frame[1])) << k << " " << bad;
            // 500 samples later the setting is still at its limit, because smoothing does not move
            // it.
            EXPECT_EQ (Access::voice (engine, 0).currentSettings[k], expected) << k << " " << bad;
        }
}

TEST (MidiSliceEngine, NonFiniteAutomationKeepsTheOutputFiniteAndTheLoopInTheFile)
{
    struct Mode
    {
        const char* what;
        bool endless, loopWhole;
    };
    const Mode modes[] = { { "one-shot", false, false }, { "loop", true, false }, { "whole-sample loop", true, true } };

    using Apply = std::function<void (MidiSliceEngine&, const Mode&, float)>;
    // Each entry pairs a label with a function that writes one non-finite value into the engine.
    std::vector<std::pair<std::string, Apply>> inputs;

    for (size_t k = 0; k < 6; ++k)
    {
        inputs.push_back ({ std::string ("global ") + MidiSliceEngine::keys[k],
                            [k] (MidiSliceEngine& e, const Mode&, float v) { e.globalSettings[k] = v; } });
        inputs.push_back ({ std::string ("local ") + MidiSliceEngine::keys[k],
                            [k] (MidiSliceEngine& e, const Mode&, float v)
                            {
                                e.sliceSettings[1].local = true;
                                e.sliceSettings[1].values[k] = v;
                            } });
    }

    inputs.push_back ({ "randomDepth", [] (MidiSliceEngine& e, const Mode&, float v)
                        {
                            e.randomEach = true;
                            e.randomDepth = v;
                        } });
    inputs.push_back ({ "master gain",
                        [] (MidiSliceEngine& e, const Mode&, float v) { e.masterGain.setTargetValue (v); } });
    inputs.push_back ({ "resolution", [] (MidiSliceEngine& e, const Mode&, float v) { e.gridResolution = v; } });
    inputs.push_back ({ "lengthBeats", [] (MidiSliceEngine& e, const Mode&, float v) { e.lengthBeats = v; } });
    inputs.push_back ({ "barQuarterNotes", [] (MidiSliceEngine& e, const Mode&, float v) { e.barQuarterNotes = v; } });

    const char* loopControls[] = { "loopSize", "loopPoint", "loopCrossfade", "loopInSeconds", "loopOutSeconds" };
    for (size_t a = 0; a < 5; ++a)
        inputs.push_back ({ loopControls[a], [a] (MidiSliceEngine& e, const Mode& mode, float v)
                            {
                                // Loop controls in this order: size 60, point 30, crossfade 5, IN
                                // 0.1 s and OUT 0.9 s. Only the control under test is replaced,
                                // and the loop is anchored at the end.
                                std::array<float, 5> controls { 60.0f, 30.0f, 5.0f, 0.1f, 0.9f };
                                controls[a] = v;
                                e.loopTargets (mode.endless, controls[0], controls[1], true, mode.loopWhole,
                                               controls[2], controls[3], controls[4]);
                            } });

    // Two one-second slices at 48 kHz, with transients, under a shaped envelope
    // on a grid, so that every path of the gain runs.
    auto data = makeLevels (96000, 48000, { 0, 48000, 96000 });
    data->transients = { 0, 12000, 48000, 60000, 96000 };
    data->strengths = { 1.0f, 0.6f, 0.9f, 0.4f, 0.0f };
    data->sliceStrengths = { 1.0f, 0.9f };

    // −1 means no loop is shown; any other position must lie within the file.
    const auto withinFile = [] (float position) { return position == -1.0f || (position >= 0.0f && position <= 1.0f); };

    for (const auto& mode : modes)
        for (const auto& [what, apply] : inputs)
            for (float bad : { qNaN, inf, -inf })
            {
                MidiSliceEngine engine;
                engine.prepare (48000);
                engine.globalSettings = { 50.0f, 40.0f, 4.0f, 80.0f, 30.0f, 10.0f };
                engine.gridResolution = 0.9f;
                engine.loopTargets (mode.endless, 60.0f, 30.0f, true, mode.loopWhole, 5.0f, 0.1f, 0.9f);
                // The bad value goes in before any note, so both note start and rendering meet it.
                apply (engine, mode, bad);

                engine.noteOn (*data, 36, 1.0f);
                auto frames = renderFrames (engine, *data, 2000);
                // The second note starts slice 1 while the first still sounds. In loop modes it
                // also releases the first.
                engine.noteOn (*data, 37, 0.7f);
                const auto more = renderFrames (engine, *data, 3000);
                frames.insert (frames.end(), more.begin(), more.end());

                const auto label = std::string (mode.what) + ", " + what + " = " + std::to_string (bad);
                for (const auto& frame : frames)
                    ASSERT_TRUE (std::isfinite (frame[0]) && std::isfinite (frame[1])) << label;
                EXPECT_TRUE (withinFile (engine.loopStartPosition.load())) << label;
                EXPECT_TRUE (withinFile (engine.loopEndPosition.load())) << label;
                EXPECT_TRUE (std::isfinite (engine.loopLengthMs.load())) << label;
                // A loop is shown exactly when endless is on, whatever the bad input.
                EXPECT_EQ (engine.loopStartPosition.load() >= 0.0f, mode.endless) << label;
            }
}

TEST (MidiSliceEngine, NonFiniteMasterGainSilencesTheOutput)
{
    const auto data = makeLevels (100000, 48000, { 0, 100000 });

    for (float bad : { qNaN, inf })
    {
        MidiSliceEngine engine;
        engine.prepare (48000);
        engine.noteOn (*data, 36, 1.0f);
        engine.masterGain.setTargetValue (bad);

        for (const auto& frame : renderFrames (engine, *data, 2000))
            ASSERT_EQ (frame, (Frame { 0.0f, 0.0f })) << bad;

        // A finite gain again: heard once its ramp has run.
        engine.masterGain.setTargetValue (1.0f);
        // 960 samples are 20 ms at 48 kHz, one full gain ramp.
        EXPECT_EQ (renderFrames (engine, *data, 960).back()[0], 0.1f) << bad;
    }
}

TEST (MidiSliceEngine, ThirtyTwoVoicesAndTheLoopRenderWithoutAllocationOrLock)
{
    std::vector<int> starts;
    // 34 starts make 33 slices of 24000 frames each, half a second at 48 kHz.
    for (int i = 0; i <= 33; ++i)
        starts.push_back (i * 24000);
    auto data = makeLevels (33 * 24000, 48000, starts);
    data->transients = { 0, 6000, 30000, 200000, 33 * 24000 };
    data->strengths = { 1.0f, 0.5f, 0.8f, 0.3f, 0.0f };

    MidiSliceEngine engine;
    engine.prepare (48000);
    engine.globalSettings = { 50.0f, 40.0f, 4.0f, 80.0f, 30.0f, 10.0f };
    engine.gridResolution = 0.9f;
    engine.randomEach = true;
    engine.randomDepth = 0.4f;
    int sounding = 0;
    bool looped = false;

    // Only calls made inside the counter's scope are counted. The sample and the engine are built
    // before it.
    vantor::test::AllocationCounts counts;
    {
        vantor::test::ScopedAllocationCounter counter;
        float sum = 0.0f;

        for (bool loopWhole : { false, true })
        {
            setLoop (engine, false, loopWhole);
            // 32 notes fill every voice, so the later notes must steal.
            for (int note = 36; note < 36 + MidiSliceEngine::numVoices; ++note)
                engine.noteOn (*data, note, 0.5f);

            // The newest voice loops, the other 31 fade out beside it.
            setLoop (engine, true, loopWhole);
            for (int i = 0; i < 200; ++i)
                sum += engine.render (*data)[0];
            sounding = std::max (sounding, Access::activeVoices (engine));
            looped = looped || engine.loopStartPosition.load() >= 0.0f;

            for (int i = 0; i < 20000; ++i)
            {
                // Every 2000 samples a new note, ten per pass, each stealing a sounding voice.
                if (i % 2000 == 0)
                    engine.noteOn (*data, 36 + i / 2000, 1.0f);
                sum += engine.render (*data)[0];
            }
        }

        engine.releaseAll();
        for (int i = 0; i < 1000; ++i)
            sum += engine.render (*data)[0];

        counts = counter.counts();
        // Summing the output gives every render a result that is used afterwards.
        EXPECT_TRUE (std::isfinite (sum));
    }

    EXPECT_EQ (sounding, MidiSliceEngine::numVoices);
    EXPECT_TRUE (looped);
    EXPECT_EQ (counts.allocations, 0);
    // The lock count is checked only when countsCLevelCalls reports that such calls are counted.
    if (vantor::test::countsCLevelCalls())
        EXPECT_EQ (counts.locks, 0);
}
