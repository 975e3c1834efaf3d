#include "slicer/GranularEngine.h"
#include "slicer/SampleFiles.h"
#include "slicer/SyntheticSample.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

// Reaches into the player's grain slots.
struct GranularEngineTestAccess
{
    // All grain slots, every one of them counted as in use.
    static std::array<GranularEngine::Grain, GranularEngine::maxGrains>& allSlots (GranularEngine& x)
    {
        x.slotsInUse = GranularEngine::maxGrains;
        return x.grains;
    }
};

namespace
{
using Controls = GranularEngine::Controls;
using vantor::test::makeSample;
using vantor::test::sine;
using vantor::test::stereo;

enum class Path { repitched, pitchPreserving, granular };

// The envelope wide open at unity gain, on one of the three paths.
Controls openControls (float length, Path path)
{
    Controls c;
    c.length = length;
    c.gain = 0.0f;
    c.pitchLock = path == Path::pitchPreserving ? 1.0f : 0.0f;
    c.playback = path == Path::granular ? 1.0f : 0.0f;
    return c;
}

struct Output
{
    std::vector<float> left, right;
};

// Renders as the processor does: ppq advances by bpm / (60 × host rate) per sample.
Output play (GranularEngine& engine, const SampleData& sample, double hostRate, double startPpq, double bpm, int count,
             double bar = 4.0)
{
    Output out;

    for (int i = 0; i < count; ++i)
    {
        const auto [l, r] = engine.render (sample, startPpq + i * bpm / (60.0 * hostRate), bar, bpm);
        out.left.push_back (l);
        out.right.push_back (r);
    }

    return out;
}

// Prepared, with the controls glided to their targets and the rest reset.
std::unique_ptr<GranularEngine> settledEngine (double hostRate, const Controls& controls, const SampleData& sample)
{
    auto engine = std::make_unique<GranularEngine>();
    engine->prepare (hostRate);
    engine->targets (controls);
    play (*engine, sample, hostRate, 0.0, 120.0, (int) (0.15 * hostRate));
    engine->reset();
    return engine;
}

float largestStep (const std::vector<float>& x, size_t from, size_t to)
{
    float step = 0.0f;
    for (size_t i = std::max (from, (size_t) 1); i < std::min (to, x.size()); ++i)
        step = std::max (step, std::abs (x[i] - x[i - 1]));
    return step;
}

juce::AudioBuffer<float> noise (int numFrames, int seed = 3)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> audio (2, numFrames);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < numFrames; ++i)
            audio.setSample (ch, i, random.nextFloat() - 0.5f);
    return audio;
}

// Linear interpolation at a frame position, the loop's next frame after the last.
float interpolated (const SampleData& sample, int channel, double position)
{
    const int n = sample.getNumFrames();
    const int i = (int) position;
    const auto f = (float) (position - i);
    return sample.audio.getSample (channel, i) * (1.0f - f) + sample.audio.getSample (channel, (i + 1) % n) * f;
}

// Output samples at which the sound rises out of at least 10 ms of quiet.
std::vector<int> onsets (const std::vector<float>& x, double hostRate)
{
    std::vector<int> found;
    const int quietNeeded = (int) (0.01 * hostRate);
    int quiet = quietNeeded;

    for (size_t i = 0; i < x.size(); ++i)
    {
        if (std::abs (x[i]) > 0.01f && quiet >= quietNeeded)
            found.push_back ((int) i);

        quiet = std::abs (x[i]) < 0.002f ? quiet + 1 : 0;
    }

    return found;
}

bool allFiniteWithin (const Output& out, float bound)
{
    for (const auto* channel : { &out.left, &out.right })
        for (float v : *channel)
            if (! std::isfinite (v) || std::abs (v) > bound)
                return false;
    return true;
}
} // namespace

TEST (GranularEngine, AtTheSourceTempoTheDryPathReproducesTheSample)
{
    // Two seconds at 120 BPM is a 4 quarter-note loop; the host plays at 120 BPM
    // from quarter note 3.5, so the loop wraps after a quarter of a second.
    for (double fileRate : { 48000.0, 44100.0 })
        for (auto path : { Path::repitched, Path::pitchPreserving })
        {
            SCOPED_TRACE (testing::Message() << fileRate << " Hz, pitchLock " << (path == Path::pitchPreserving));
            const auto sample = makeSample (noise ((int) (2 * fileRate)), fileRate);
            const auto engine = settledEngine (48000.0, openControls (4.0f, path), *sample);
            const auto out = play (*engine, *sample, 48000.0, 3.5, 120.0, 24000);
            const double n = sample->getNumFrames();

            for (int i = 0; i < 24000; ++i)
            {
                const double position = std::fmod (3.5 + i / 24000.0, 4.0) / 4.0 * n;
                ASSERT_NEAR (out.left[(size_t) i], interpolated (*sample, 0, position), 1.0e-5f) << i;
                ASSERT_NEAR (out.right[(size_t) i], interpolated (*sample, 1, position), 1.0e-5f) << i;
            }
        }
}

TEST (GranularEngine, AtOtherTemposEachHitLandsOnTheHostsQuarterNoteGrid)
{
    // Hits every half quarter note from quarter note 0.25 of a 4 quarter-note loop.
    const double rate = 48000.0;
    std::vector<int> hits, transients { 0 };
    for (int k = 0; k < 8; ++k)
        hits.push_back (6000 + 12000 * k);
    transients.insert (transients.end(), hits.begin(), hits.end());
    transients.push_back (96000);
    const auto sample = makeSample (vantor::test::makeHits (2, 96000, rate, hits), rate, transients,
                                    std::vector<float> (transients.size(), 1.0f));

    for (double bpm : { 90.0, 150.0 })
        for (auto path : { Path::repitched, Path::pitchPreserving })
        {
            SCOPED_TRACE (testing::Message() << bpm << " BPM, pitchLock " << (path == Path::pitchPreserving));
            const auto engine = settledEngine (rate, openControls (4.0f, path), *sample);
            const int loopSamples = (int) (4.0 * 60.0 / bpm * rate);
            const auto found = onsets (play (*engine, *sample, rate, 0.0, bpm, loopSamples).left, rate);

            ASSERT_EQ (found.size(), hits.size());
            // The pitch path restarts its grains on each hit behind a 1 ms crossfade.
            const int late = path == Path::repitched ? 3 : 48;

            for (size_t k = 0; k < hits.size(); ++k)
            {
                const double quarterNote = hits[k] / 24000.0;
                const double grid = quarterNote * 60.0 / bpm * rate;
                EXPECT_GE (found[k], grid - 1.0) << "hit " << k;
                EXPECT_LE (found[k], grid + late) << "hit " << k;
            }
        }
}

TEST (GranularEngine, PitchKeptPathsSoundNoHitBeforeItsBeat)
{
    // Single-sample clicks of 0.9 on every 8th note of a 4 quarter-note loop at
    // 120 BPM, recorded at 44.1 kHz, each click a segment's first frame; a 48 kHz
    // host plays them slower.
    const double fileRate = 44100.0, hostRate = 48000.0;
    std::vector<int> transients;
    for (int k = 0; k < 8; ++k)
        transients.push_back (11025 * k);
    transients.push_back (88200);
    const auto clicks = stereo (88200, [] (int i) { return i % 11025 == 0 ? 0.9f : 0.0f; });
    const auto sample = makeSample (clicks, fileRate, transients, std::vector<float> (transients.size(), 1.0f));

    const auto withPitchLock = [] (Path path)
    {
        auto c = openControls (4.0f, path);
        c.pitchLock = 1.0f;
        return c;
    };
    const struct { const char* what; Controls controls; } paths[] = {
        { "re-pitched", openControls (4.0f, Path::repitched) },
        { "pitch kept, Original", withPitchLock (Path::repitched) },
        { "pitch kept, Granular", withPitchLock (Path::granular) },
    };

    for (const double bpm : { 90.0, 100.0 })
        for (const auto& path : paths)
        {
            SCOPED_TRACE (testing::Message() << path.what << " at " << bpm << " BPM");
            const auto engine = settledEngine (hostRate, path.controls, *sample);
            const auto out = play (*engine, *sample, hostRate, 0.0, bpm, (int) (8.0 * 60.0 / bpm * hostRate)).left;
            const int eighth = (int) (30.0 / bpm * hostRate);
            const bool repitched = path.controls.pitchLock < 0.5f;

            for (int beat = eighth; beat < (int) out.size(); beat += eighth)
            {
                // From 13 ms to 0.5 ms before the beat the source is silent, and so
                // must the output be.
                const auto before = std::minmax_element (out.begin() + beat - 624, out.begin() + beat - 24);
                EXPECT_LE (std::max (-*before.first, *before.second), 1.0e-6f) << "before the beat at " << beat;

                // The re-pitched path shows where the clicks belong.
                if (repitched)
                    EXPECT_GE (*std::max_element (out.begin() + beat - 48, out.begin() + beat + 48), 0.4f) << beat;
            }
        }
}

TEST (GranularEngine, LoopModesAtTheSampleEnd)
{
    // Frame k holds (k + 1) / n; a 2 quarter-note loop at the source tempo.
    const int n = 48000;
    const auto sample = makeSample (stereo (n, [n] (int i) { return (float) (i + 1) / (float) n; }), 48000.0);
    const auto ramp = [n] (double frame) { return (float) ((frame + 1.0) / n); };

    // Expected frame for a host position, by mode; -1 is silence.
    const struct { const char* name; float mode; double (*frame) (double); } modes[] = {
        { "Off", 0.0f, [] (double q) { return q >= 0.0 && q < 2.0 ? q / 2.0 * 48000.0 : -1.0; } },
        { "Forward", 1.0f, [] (double q) { return (q - 2.0 * std::floor (q / 2.0)) / 2.0 * 48000.0; } },
        { "Back-and-Forth", 2.0f, [] (double q) {
              const double o = q - 4.0 * std::floor (q / 4.0);
              return (o >= 2.0 ? 4.0 - o : o) / 2.0 * 48000.0; } },
    };

    for (const auto& m : modes)
    {
        SCOPED_TRACE (m.name);
        auto controls = openControls (2.0f, Path::repitched);
        controls.mode = m.mode;

        for (double start : { 1.9, 3.9, -0.1 })
        {
            const auto engine = settledEngine (48000.0, controls, *sample);
            const auto out = play (*engine, *sample, 48000.0, start, 120.0, 4800);

            for (int i = 0; i < 4800; ++i)
            {
                const double frame = m.frame (start + i / 24000.0);

                // The last frame interpolates towards the loop's next one (checked below);
                // out of silence the envelope rises over its 2 ms smoothing.
                if (frame >= n - 1 || (start < 0.0 && m.mode == 0.0f && frame >= 0.0 && frame < 480.0))
                    continue;

                ASSERT_NEAR (out.left[(size_t) i], frame < 0.0 ? 0.0f : ramp (frame), 1.0e-4f) << "ppq " << start + i / 24000.0;
            }
        }

        // Halfway through the last frame: "Forward" leads into frame 0, the others hold.
        const auto engine = settledEngine (48000.0, controls, *sample);
        const float last = engine->render (*sample, (n - 0.5) / n * 2.0, 4.0, 120.0).first;
        const float expected = m.mode == 1.0f ? 0.5f * (ramp (n - 1) + ramp (0)) : ramp (n - 1);
        EXPECT_NEAR (last, expected, 1.0e-4f);
    }
}

TEST (GranularEngine, BackAndForthPlaysItsSecondHalfBackwardsOnEveryPath)
{
    // A rising ramp: read forwards the output rises, read backwards it falls.
    const int n = 96000;
    const auto sample = makeSample (stereo (n, [n] (int i) { return (float) i / (float) n; }), 48000.0);

    for (auto path : { Path::repitched, Path::pitchPreserving })
    {
        SCOPED_TRACE (path == Path::repitched ? "re-pitched" : "pitch-preserving");
        auto controls = openControls (4.0f, path);
        controls.mode = 2.0f;
        const auto engine = settledEngine (48000.0, controls, *sample);
        // 100 BPM against the source's 120: the pitch path is in play. 8 quarter notes.
        const auto out = play (*engine, *sample, 48000.0, 0.0, 100.0, 230400).left;

        int rising = 0, falling = 0;
        // Quarter notes 0.5 to 3.5 go forwards, 4.5 to 7.5 backwards.
        for (int i = 14400; i < 100800; ++i)
            rising += out[(size_t) i] > out[(size_t) i - 1] ? 1 : 0;
        for (int i = 129600; i < 216000; ++i)
            falling += out[(size_t) i] < out[(size_t) i - 1] ? 1 : 0;

        EXPECT_GT (rising, 0.98 * 86400);
        EXPECT_GT (falling, 0.98 * 86400);
    }
}

TEST (GranularEngine, FollowsAHostJump)
{
    // One second of silence, then one second of 440 Hz: a 4 quarter-note loop.
    auto audio = sine (96000, 48000.0, 440.0, 0.5f);
    audio.clear (0, 48000);
    const auto sample = makeSample (std::move (audio), 48000.0);

    for (auto path : { Path::repitched, Path::pitchPreserving })
    {
        SCOPED_TRACE (path == Path::repitched ? "re-pitched" : "pitch-preserving");
        const auto engine = settledEngine (48000.0, openControls (4.0f, path), *sample);
        // 100 BPM: the pitch path plays. Quarter notes 0.2 to 0.4 are silence.
        const auto before = play (*engine, *sample, 48000.0, 0.2, 100.0, 5760).left;
        EXPECT_LT (*std::max_element (before.begin(), before.end()), 1.0e-6f);

        // The host jumps into the sound.
        const auto after = play (*engine, *sample, 48000.0, 2.5, 100.0, 4800).left;

        // The pitch path starts its crossfade from where it was.
        if (path == Path::pitchPreserving)
            EXPECT_EQ (after[0], before.back());

        // Within the 1 ms crossfade and one period the sound is there in full; the
        // grains that played the silence would otherwise sound for up to 40 ms more.
        float peak = 0.0f;
        for (size_t i = 48; i < 48 + 110; ++i)
            peak = std::max (peak, std::abs (after[i]));
        EXPECT_GT (peak, 0.45f);
    }
}

TEST (GranularEngine, MainDecayRestartsAtEachSegment)
{
    // Constant 0.5 with transients at 20000, 44000 and 60000 frames: a 4 quarter-note
    // loop played at its own tempo, so output samples are frames.
    const int n = 96000;
    const std::vector<int> transients { 0, 20000, 44000, 60000, n };
    const auto sample = makeSample (stereo (n, [] (int) { return 0.5f; }), 48000.0, transients, { 1, 1, 1, 1, 0 });
    const double rate = 64.0 * std::pow (40.0, -0.5); // main 50 %

    const struct { const char* what; float resolution; double bar; std::vector<int> starts; } cases[] = {
        { "transient segments", 1.0f, 4.0, transients },
        { "one-bar cells in 4/4", 0.0f, 4.0, { 0 } },
        { "one-bar cells in 2/4", 0.0f, 2.0, { 0, 48000 } },
        { "cells of a 32nd of a quarter note", 0.85f, 4.0, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto controls = openControls (4.0f, Path::repitched);
        controls.main = 50.0f;
        controls.resolution = c.resolution;
        const auto engine = settledEngine (48000.0, controls, *sample);
        const auto out = play (*engine, *sample, 48000.0, 0.0, 120.0, n, c.bar).left;

        for (int i = 0; i < n; i += 97)
        {
            int start = 0;
            if (c.starts.empty())
                start = i / 750 * 750;
            else
                for (int s : c.starts)
                    start = s <= i ? s : start;

            // Past the 2 ms smoothing, which lags a falling curve by about 2 %.
            if (i - start < 576)
                continue;

            const double expected = 0.5 * std::exp (-rate * (i - start) / 48000.0);
            ASSERT_NEAR (out[(size_t) i], expected, 0.03 * expected + 1.0e-5) << "frame " << i;
        }
    }

    // Main 100 %: no decay at all.
    const auto engine = settledEngine (48000.0, openControls (4.0f, Path::repitched), *sample);
    const auto out = play (*engine, *sample, 48000.0, 0.0, 120.0, n).left;
    for (int i = 0; i < n; i += 101)
        ASSERT_FLOAT_EQ (out[(size_t) i], 0.5f) << i;
}

TEST (GranularEngine, TransientGateShapesEachSegment)
{
    const int n = 96000;
    const std::vector<int> transients { 0, 20000, 44000, 60000, n };
    const struct { const char* what; float focus; std::vector<float> strengths; std::vector<bool> opens; } cases[] = {
        { "every segment opens", 0.0f, { 1, 0.5f, 1, 1, 0 }, { true, true, true, true } },
        { "focus 100 % keeps a weak hit at the bed", 100.0f, { 1, 0.5f, 1, 0.95f, 0 }, { true, false, true, true } },
        { "strengths that do not match count as full", 100.0f, { 1, 0.5f }, { true, true, true, true } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto sample = makeSample (stereo (n, [] (int) { return 0.5f; }), 48000.0, transients, c.strengths);
        auto controls = openControls (4.0f, Path::repitched);
        controls.envelope = 10.0f;
        controls.attack = 0.0f;
        controls.decay = 1.0f;
        controls.bed = 20.0f;
        controls.focus = c.focus;
        const auto engine = settledEngine (48000.0, controls, *sample);
        const auto out = play (*engine, *sample, 48000.0, 0.0, 120.0, n).left;

        for (size_t s = 0; s + 1 < transients.size(); ++s)
        {
            // Open for 2 ms plus 10 % of the rest of the segment, then 1 ms of release.
            const double open = 96.0 + 0.1 * (transients[s + 1] - transients[s] - 96.0);
            const auto inside = (size_t) (transients[s] + open - 200.0);
            const auto after = (size_t) (transients[s] + open + 700.0);
            EXPECT_NEAR (out[inside], c.opens[s] ? 0.5f : 0.1f, 0.005f) << "segment " << s;
            EXPECT_NEAR (out[after], 0.1f, 0.002f) << "segment " << s;
        }
    }
}

TEST (GranularEngine, ControlsGlideFromTheirDefaultsAfterPrepare)
{
    const auto sample = makeSample (stereo (96000, [] (int) { return 0.5f; }), 48000.0);
    GranularEngine engine;
    engine.prepare (48000.0);
    std::vector<float> out;

    // The same controls handed every 64 samples, as every block does: the 20 ms
    // gain ramp from -6 dB is not restarted.
    for (int block = 0; block < 30; ++block)
    {
        engine.targets (openControls (4.0f, Path::repitched));
        const auto part = play (engine, *sample, 48000.0, block * 64 / 24000.0, 120.0, 64).left;
        out.insert (out.end(), part.begin(), part.end());
    }

    const float start = 0.5f * 0.5011872f;
    EXPECT_NEAR (out[0], start + (0.5f - start) / 960.0f, 1.0e-6f);
    EXPECT_NEAR (out[479], 0.5f * (start / 0.5f + 1.0f) / 2.0f, 1.0e-4f);
    EXPECT_LT (out[958], 0.5f);
    EXPECT_FLOAT_EQ (out[959], 0.5f);
    EXPECT_FLOAT_EQ (out.back(), 0.5f);
}

TEST (GranularEngine, SwitchingPathsFadesInsteadOfClicking)
{
    // 440 Hz at 120 BPM against a host at 100: the dry path sounds at 367 Hz, the
    // pitch and grain paths at 440 Hz.
    const auto sample = makeSample (sine (96000, 48000.0, 440.0, 0.5f), 48000.0);
    const auto controls = [] (bool pitchLock, bool granular)
    {
        auto c = openControls (4.0f, Path::repitched);
        c.pitchLock = pitchLock ? 1.0f : 0.0f;
        c.playback = granular ? 1.0f : 0.0f;
        return c;
    };
    const struct { const char* what; Controls from, to; } cases[] = {
        { "pitchLock on in Original", controls (false, false), controls (true, false) },
        { "pitchLock off in Original", controls (true, false), controls (false, false) },
        { "Granular without pitchLock", controls (false, false), controls (false, true) },
        { "Original without pitchLock", controls (false, true), controls (false, false) },
        { "pitchLock on in Granular", controls (false, true), controls (true, true) },
        { "pitchLock off in Granular", controls (true, true), controls (false, true) },
        { "Granular with pitchLock", controls (true, false), controls (true, true) },
    };

    for (const auto& c : cases)
        for (int offset : { 0, 37, 71, 113, 157 })
        {
            SCOPED_TRACE (testing::Message() << c.what << ", offset " << offset);
            const auto engine = settledEngine (48000.0, c.from, *sample);
            const int switchAt = 14400 + offset;
            auto out = play (*engine, *sample, 48000.0, 0.0, 100.0, switchAt).left;
            engine->targets (c.to);
            const auto rest = play (*engine, *sample, 48000.0, switchAt / 28800.0, 100.0, 19200).left;
            out.insert (out.end(), rest.begin(), rest.end());

            const auto steady = std::max (largestStep (out, (size_t) switchAt - 9600, (size_t) switchAt),
                                          largestStep (out, (size_t) switchAt + 9600, out.size()));
            EXPECT_LE (largestStep (out, (size_t) switchAt - 1, (size_t) switchAt + 9600), 1.5f * steady + 0.002f);
        }
}

TEST (GranularEngine, GranularLaunchesAGrainEveryLengthOverOverlap)
{
    const int n = 96000;
    const std::vector<int> transients { 0, 20000, 44000, 60000, n };
    const auto sample = makeSample (noise (n), 48000.0, transients, { 1, 1, 1, 1, 0 });
    // At 48 kHz: grain length in samples and the spacing of launches.
    const struct { float grainMs, overlap; int length, spacing; } cases[] = {
        { 60.0f, 4.0f, 2880, 720 }, { 10.0f, 8.0f, 480, 60 }, { 200.0f, 1.0f, 9600, 9600 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.grainMs << " ms, overlap " << c.overlap);
        auto controls = openControls (4.0f, Path::granular);
        controls.grain = c.grainMs;
        controls.overlap = c.overlap;
        const auto engine = settledEngine (48000.0, controls, *sample);
        std::vector<int> launches;
        int segment = 0;

        for (int i = 0; i < n; ++i)
        {
            engine->render (*sample, i / 24000.0, 4.0, 120.0);

            for (const auto& g : engine->getGrains())
            {
                if (! g.active || g.age != 1)
                    continue;

                launches.push_back (i);
                EXPECT_EQ (g.length, c.length);
                // Inside the transient segment of the position.
                int s = 0;
                while (transients[(size_t) s + 1] <= i)
                    ++s;
                EXPECT_EQ (g.segmentStart, transients[(size_t) s]);
                EXPECT_EQ (g.segmentEnd, transients[(size_t) s + 1]);
                // Only the first grain of a new segment leans on the percussive window.
                EXPECT_EQ (g.shape, s != segment ? 0.5f : 0.0f) << "launch at " << i;
                segment = s;
            }
        }

        ASSERT_GE (launches.size(), 10u);
        for (size_t k = 1; k < launches.size(); ++k)
            ASSERT_EQ (launches[k] - launches[k - 1], c.spacing) << k;
    }
}

TEST (GranularEngine, GrainsReadOnlyTheirOwnSegment)
{
    // Segments of constant level, alternating in sign; one grain at a time (overlap 1).
    const int n = 96000;
    const std::vector<int> transients { 0, 20000, 44000, 60000, n };
    const float levels[] = { 0.2f, -0.6f, 0.3f, -0.5f };
    const auto segmentOf = [&] (int i) { int s = 0; while (transients[(size_t) s + 1] <= i) ++s; return s; };
    const auto sample = makeSample (stereo (n, [&] (int i) { return levels[segmentOf (i)]; }), 48000.0, transients,
                                    { 1, 1, 1, 1, 0 });

    for (float mode : { 1.0f, 2.0f })
    {
        SCOPED_TRACE (mode);
        auto controls = openControls (4.0f, Path::granular);
        controls.overlap = 1.0f;
        controls.mode = mode;
        const auto engine = settledEngine (48000.0, controls, *sample);
        const auto out = play (*engine, *sample, 48000.0, 0.0, 120.0, n).left;

        // The first grain of each segment starts before the segment, yet reads only
        // the segment's own level, folded back into it; so does every later grain.
        for (int s = 1; s < 4; ++s)
        {
            const int firstLaunch = (transients[(size_t) s] + 2879) / 2880 * 2880;
            for (int i = firstLaunch; i < std::min (firstLaunch + 2880, n); ++i)
                ASSERT_GE (out[(size_t) i] * levels[s], 0.0f) << "segment " << s << ", sample " << i;
        }
    }
}

TEST (GranularEngine, FullGrainSlotsLaunchNothingAndStayInBounds)
{
    const auto sample = makeSample (sine (96000, 48000.0, 440.0, 0.5f), 48000.0);
    const auto engine = settledEngine (48000.0, openControls (4.0f, Path::granular), *sample);
    auto& grains = GranularEngineTestAccess::allSlots (*engine);

    for (int s = 0; s < GranularEngine::maxGrains; ++s)
        grains[(size_t) s] = { true, 0, 5000 + s, 1, 100.0 * s, 1.0, 0.0, 96000.0, 0.0f };

    // No launch finds a slot until the first preset grain ends.
    const auto out = play (*engine, *sample, 48000.0, 0.0, 120.0, 4999);
    EXPECT_TRUE (allFiniteWithin (out, 0.5f + 1.0e-6f));
    for (const auto& g : engine->getGrains())
        EXPECT_TRUE (g.active && g.length >= 5000);

    // Then launches take the freed slots again.
    EXPECT_TRUE (allFiniteWithin (play (*engine, *sample, 48000.0, 4999 / 24000.0, 120.0, 2000), 0.5f + 1.0e-6f));
    EXPECT_TRUE (std::any_of (engine->getGrains().begin(), engine->getGrains().end(),
                              [] (const auto& g) { return g.active && g.length == 2880; }));
}

TEST (GranularEngine, EmptyAndOneFrameSamplesStayFiniteOnEveryPath)
{
    auto oneFrame = makeSample (stereo (1, [] (int) { return 0.4f; }), 44100.0, { 0, 1 }, { 1, 0 });
    auto noFrames = makeSample (juce::AudioBuffer<float> (2, 0), 44100.0, { 0 }, { 0 });
    auto bare = std::make_unique<SampleData>(); // no channels, no frames, no transients
    auto placeholder = SampleData::makeEmptyPlaceholder();
    const struct { const char* what; const SampleData* sample; float peak; } samples[] = {
        { "one frame", oneFrame.get(), 0.4f },
        { "no frames", noFrames.get(), 0.0f },
        { "no channels", bare.get(), 0.0f },
        { "empty placeholder", placeholder.get(), 0.0f },
    };

    for (const auto& s : samples)
        for (auto path : { Path::repitched, Path::pitchPreserving, Path::granular })
            for (float mode : { 0.0f, 1.0f, 2.0f })
            {
                SCOPED_TRACE (testing::Message() << s.what << ", path " << (int) path << ", mode " << mode);
                auto controls = openControls (2.0f, path);
                controls.mode = mode;
                controls.envelope = 30.0f;
                controls.main = 20.0f;
                controls.resolution = 0.5f;
                const auto engine = settledEngine (48000.0, controls, *s.sample);
                const auto out = play (*engine, *s.sample, 48000.0, -0.5, 100.0, 48000);
                EXPECT_TRUE (allFiniteWithin (out, s.peak + 1.0e-6f));
            }
}

TEST (GranularEngine, SampleRatesFarFromTheHostsStayFiniteAndPlay)
{
    const struct { double fileRate, hostRate; } cases[] = { { 8000.0, 192000.0 }, { 192000.0, 8000.0 } };

    for (const auto& c : cases)
        for (auto path : { Path::repitched, Path::pitchPreserving, Path::granular })
        {
            SCOPED_TRACE (testing::Message() << c.fileRate << " Hz sample on " << c.hostRate << " Hz, path " << (int) path);
            const int n = (int) (2 * c.fileRate);
            const std::vector<int> hits { 0, n / 4, n / 2, 3 * n / 4 };
            const auto sample = makeSample (vantor::test::makeHits (2, n, c.fileRate, hits), c.fileRate,
                                            { 0, n / 4, n / 2, 3 * n / 4, n }, { 1, 0.5f, 1, 0.5f, 0 });
            auto controls = openControls (4.0f, path);
            controls.envelope = 50.0f;
            controls.main = 40.0f;
            const auto engine = settledEngine (c.hostRate, controls, *sample);
            const auto out = play (*engine, *sample, c.hostRate, 0.0, 100.0, (int) (2.5 * c.hostRate));

            EXPECT_TRUE (allFiniteWithin (out, 0.8f + 1.0e-5f));
            EXPECT_GT (*std::max_element (out.left.begin(), out.left.end()), 0.1f);
        }
}

TEST (GranularEngine, ExtremeAndNonFiniteControlsStayFinite)
{
    const auto sample = makeSample (vantor::test::makeHits (2, 88200, 44100.0, { 0, 22050, 44100, 66150 }), 44100.0,
                                    { 0, 22050, 44100, 66150, 88200 }, { 1, 0.6f, 1, 0.8f, 0 });
    // Each control's range; the effective length runs from 0.001 quarter notes to 400 BPM
    // over a 180 s sample.
    const struct { float Controls::*field; float low, high; } ranges[] = {
        { &Controls::length, 0.001f, 1200.0f }, { &Controls::resolution, 0.0f, 1.0f }, { &Controls::envelope, 0.0f, 100.0f },
        { &Controls::grain, 10.0f, 200.0f },    { &Controls::overlap, 1.0f, 8.0f },    { &Controls::mode, 0.0f, 2.0f },
        { &Controls::gain, -60.0f, 6.0f },      { &Controls::playback, 0.0f, 1.0f },   { &Controls::attack, 0.0f, 100.0f },
        { &Controls::decay, 1.0f, 600.0f },     { &Controls::focus, 0.0f, 100.0f },    { &Controls::bed, 0.0f, 100.0f },
        { &Controls::main, 0.0f, 100.0f },      { &Controls::pitchLock, 0.0f, 1.0f },
    };
    const float inf = std::numeric_limits<float>::infinity();
    const float bound = 0.8f * juce::Decibels::decibelsToGain (6.0f) + 1.0e-5f;

    for (auto path : { Path::repitched, Path::pitchPreserving, Path::granular })
    {
        // One control at a time at each end of its range or not a number, then all
        // at their lowest and all at their highest.
        const auto base = openControls (4.0f, path);
        std::vector<Controls> settings;
        Controls lowest = base, highest = base;

        for (const auto& r : ranges)
        {
            for (float value : { r.low, r.high, std::numeric_limits<float>::quiet_NaN(), inf, -inf })
            {
                auto c = base;
                c.*r.field = value;
                settings.push_back (c);
            }

            lowest.*r.field = r.low;
            highest.*r.field = r.high;
        }

        settings.push_back (lowest);
        settings.push_back (highest);
        // Below the processor's least length: held at 0.001 rather than divided by.
        settings.push_back (base);
        settings.back().length = 0.0f;

        for (size_t k = 0; k < settings.size(); ++k)
        {
            GranularEngine engine;
            engine.prepare (48000.0);
            engine.targets (settings[k]);
            // Long enough for every control to glide to its new value.
            const auto out = play (engine, *sample, 48000.0, 0.3, 100.0, 9600);
            ASSERT_TRUE (allFiniteWithin (out, bound)) << "setting " << k << ", path " << (int) path;
        }
    }
}

TEST (GranularEngine, NonFiniteControlsKeepTheirLastValue)
{
    const auto sample = makeSample (stereo (96000, [] (int) { return 0.5f; }), 48000.0);
    const auto engine = settledEngine (48000.0, openControls (4.0f, Path::repitched), *sample);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Controls broken;
    for (float* field : { &broken.length, &broken.resolution, &broken.envelope, &broken.grain, &broken.overlap,
                          &broken.mode, &broken.gain, &broken.playback, &broken.attack, &broken.decay, &broken.focus,
                          &broken.bed, &broken.main, &broken.pitchLock })
        *field = nan;

    engine->targets (broken);
    // Still the dry path at 0 dB, fully open: not muted, not turned to the defaults.
    const auto out = play (*engine, *sample, 48000.0, 0.0, 120.0, 9600);
    for (size_t i = 0; i < out.left.size(); i += 50)
        ASSERT_FLOAT_EQ (out.left[i], 0.5f) << i;
}

TEST (GranularEngine, BrokenTransportStaysFinite)
{
    const auto sample = makeSample (vantor::test::makeHits (2, 88200, 44100.0, { 0, 44100 }), 44100.0, { 0, 44100, 88200 },
                                    { 1, 1, 0 });
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const struct { double ppq, bpm, bar; } cases[] = {
        { nan, 120.0, 4.0 }, { inf, 120.0, 4.0 }, { -inf, 120.0, 4.0 }, { 1.0e12, 120.0, 4.0 }, { -1.0e12, 120.0, 4.0 },
        { 1.0, 0.0, 4.0 },   { 1.0, 999.0, 4.0 }, { 1.0, nan, 4.0 },    { 1.0, 120.0, 0.25 },   { 1.0, 120.0, 1000.0 },
    };

    for (const auto& t : cases)
        for (auto path : { Path::repitched, Path::pitchPreserving, Path::granular })
        {
            auto controls = openControls (4.0f, path);
            controls.resolution = 0.3f;
            controls.envelope = 40.0f;
            controls.main = 30.0f;
            const auto engine = settledEngine (48000.0, controls, *sample);
            const auto out = play (*engine, *sample, 48000.0, t.ppq, t.bpm, 4800, t.bar);
            EXPECT_TRUE (allFiniteWithin (out, 0.8f + 1.0e-5f)) << t.ppq << " " << t.bpm << " " << t.bar << " path " << (int) path;
        }
}

TEST (GranularEngine, RenderNeitherAllocatesNorLocks)
{
    const auto sample = makeSample (vantor::test::makeDrumPattern (88200, 44100.0, 120.0), 44100.0,
                                    { 0, 11025, 22050, 33075, 44100, 55125, 66150, 77175, 88200 });

    for (auto path : { Path::repitched, Path::pitchPreserving, Path::granular })
        for (float mode : { 0.0f, 1.0f, 2.0f })
        {
            auto controls = openControls (4.0f, path);
            controls.mode = mode;
            controls.envelope = 60.0f;
            controls.main = 50.0f;
            controls.resolution = 0.9f;
            GranularEngine engine;
            engine.prepare (48000.0);
            vantor::test::AllocationCounts counts;

            {
                vantor::test::ScopedAllocationCounter counter;
                double ppq = 0.0;

                for (int block = 0; block < 200; ++block)
                {
                    // A jump every 50 blocks; the controls handed every block.
                    ppq += block % 50 == 49 ? 1.7 : 0.0;
                    controls.grain = block % 2 == 0 ? 60.0f : 40.0f;
                    engine.targets (controls);

                    for (int i = 0; i < 256; ++i, ppq += 100.0 / (60.0 * 48000.0))
                        engine.render (*sample, ppq, 4.0, 100.0);
                }

                counts = counter.counts();
            }

            EXPECT_EQ (counts.allocations, 0) << "path " << (int) path << ", mode " << mode;
            EXPECT_EQ (counts.locks, 0) << "path " << (int) path << ", mode " << mode;
        }
}

TEST (GranularEngine, WrapFoldsAPositionIntoItsSegment)
{
    const struct { double position, start, end; int mode; double expected; } cases[] = {
        { 25.0, 10.0, 20.0, 0, 25.0 },  // "Off" leaves it alone
        { 25.0, 10.0, 20.0, 1, 15.0 },  // "Forward" wraps
        { 5.0, 10.0, 20.0, 1, 15.0 },
        { 20.0, 10.0, 20.0, 1, 10.0 },
        { 22.0, 10.0, 20.0, 2, 18.0 },  // "Back-and-Forth" mirrors
        { 25.0, 10.0, 20.0, 2, 15.0 },
        { 20.0, 10.0, 20.0, 2, 20.0 - 0.000001 },
        { 5.0, 10.0, 20.0, 2, 15.0 },
        { 33.0, 10.0, 20.0, 2, 13.0 },
        { 15.0, 10.0, 10.0, 1, 10.0 },  // an empty segment gives its start
        { 15.0, 10.0, 5.0, 2, 10.0 },
        { 15.0, 10.0, 10.0000005, 1, 10.0 },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (GranularEngine::wrap (c.position, c.start, c.end, c.mode), c.expected, 1.0e-9)
            << c.position << " in [" << c.start << ", " << c.end << ") mode " << c.mode;
}
