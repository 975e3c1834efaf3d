/*
 * Drives SampleLoader's load() directly through SampleLoaderTestAccess and checks what comes back.
 * It covers the exact error text for refused paths and formats, the rate, frame and duration
 * limits at their edges, and the mapping of any channel count onto two. It also covers zeroing of
 * non-finite samples, slice selection at the region end and at the candidate cap, the peak
 * overview, tempo from the file name, and bit-identical results for any worker count. The fixture
 * owns a temporary directory, one loader and the error string that each load call clears and
 * refills. Test files are written with the SampleFiles.h helpers and read straight back. Relative
 * and home-based paths are tried with the working directory and HOME pointed at the temporary
 * folder, then restored.
 */
#include "slicer/SampleFiles.h"
#include "slicer/SampleLoaderTestAccess.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

using namespace vantor::test;

namespace
{
// Every limit refusal must give this one text, whether the file breaks the rate, frame or duration
// bound; LimitsAcceptTheirEdgeValues and FrameLimitRefusesLongHighRateFiles compare against it.
const juce::String refusal ("Lecture refusee (format ou limite : 180 s / 24 M frames / 192 kHz)");

// Calls load() directly, beside the loader's own idle thread.
class SampleImport : public ::testing::Test
{
protected:
    // Passes the full path, so sample->path can be checked against getFullPathName() of the
    // written file.
    std::unique_ptr<SampleData> load (const juce::File& file) { return load (file.getFullPathName()); }

    std::unique_ptr<SampleData> load (const juce::String& path)
    {
        // Cleared before every load, so an accepted case shows an empty error even when the
        // previous case in the same loop was refused.
        error = {};
        // Runs with the accessor's default worker count, AnalysisWorkers::threadsForThisMachine().
        return SampleLoaderTestAccess::load (loader, path, error);
    }

    // Members are destroyed in reverse order of declaration, so the loader is gone before dir is.
    TempDirectory dir;
    SampleLoader loader;
    // Filled by load() when it refuses a file; tests compare it with exact expected texts.
    juce::String error;
};

// Points the working directory and the home folder, against which JUCE resolves
// paths that do not begin at the root, at a folder while it lives.
class RelativePathsResolveIn
{
public:
    // Saves the working directory and HOME before changing them so the destructor can put both
    // back.
    explicit RelativePathsResolveIn (const juce::File& folder)
        : workingDirectory (juce::File::getCurrentWorkingDirectory()),
          home (juce::SystemStats::getEnvironmentVariable ("HOME", {}))
    {
        folder.setAsCurrentWorkingDirectory();
        // With HOME pointed here, ~/home.wav names a file that really exists, so its refusal comes
        // from the path form and not from a missing file.
        setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~RelativePathsResolveIn()
    {
        // Restores both, so later tests resolve relative paths as before.
        workingDirectory.setAsCurrentWorkingDirectory();
        setenv ("HOME", home.toRawUTF8(), 1);
    }

private:
    juce::File workingDirectory;
    juce::String home;
};

// Every field of two samples, the audio and the floats bit for bit.
void expectIdentical (const SampleData& a, const SampleData& b, const juce::String& label)
{
    // Compares sizes, then raw bytes: unlike ==, this tells +0 from -0 and matches identical NaNs,
    // so any float difference between thread counts shows up.
    const auto sameBits = [] (const auto& x, const auto& y)
    {
        return x.size() == y.size() && std::memcmp (x.data(), y.data(), x.size() * sizeof (x[0])) == 0;
    };

    // ASSERT returns from this function on a mismatch, so the memcmp below never reads past the
    // shorter buffer.
    ASSERT_EQ (a.audio.getNumChannels(), b.audio.getNumChannels()) << label;
    ASSERT_EQ (a.getNumFrames(), b.getNumFrames()) << label;

    // Byte comparison of every channel over getNumFrames() floats, so the decoded audio must match
    // to the bit.
    for (int ch = 0; ch < a.audio.getNumChannels(); ++ch)
        EXPECT_EQ (std::memcmp (a.audio.getReadPointer (ch), b.audio.getReadPointer (ch), sizeof (float) * (size_t) a.getNumFrames()), 0)
            << label << ", channel " << ch;

    EXPECT_EQ (a.sampleRate, b.sampleRate) << label;
    EXPECT_EQ (a.bpm, b.bpm) << label;
    EXPECT_EQ (a.tempoConfidence, b.tempoConfidence) << label;
    EXPECT_EQ (a.tempoSource, b.tempoSource) << label;
    EXPECT_EQ (a.transients, b.transients) << label;
    EXPECT_TRUE (sameBits (a.strengths, b.strengths)) << label;
    EXPECT_TRUE (sameBits (a.peaks, b.peaks)) << label;
    EXPECT_EQ (a.sliceStarts, b.sliceStarts) << label;
    EXPECT_TRUE (sameBits (a.sliceStrengths, b.sliceStrengths)) << label;
    EXPECT_EQ (a.sliceCount, b.sliceCount) << label;
    EXPECT_EQ (a.path, b.path) << label;
}

// Fixed seed 8, so every call with the same arguments gives the same buffer and the thread-count
// comparison is repeatable; values lie in [-level, level) because nextFloat() is in [0, 1).
juce::AudioBuffer<float> noise (int numChannels, int numFrames, float level)
{
    juce::AudioBuffer<float> audio (numChannels, numFrames);
    juce::Random random (8);

    for (int ch = 0; ch < numChannels; ++ch)
        for (int s = 0; s < numFrames; ++s)
            audio.setSample (ch, s, level * (random.nextFloat() * 2.0f - 1.0f));

    return audio;
}

// Hits every spacing seconds from the first, each with its gain.
std::vector<int> evenStarts (int count, double sampleRate, double first, double spacing)
{
    std::vector<int> starts;

    // Rounds each time in seconds to a frame: evenStarts (3, 8000.0, 0.5, 1.0) gives 4000, 12000
    // and 20000.
    for (int i = 0; i < count; ++i)
        starts.push_back ((int) std::round ((first + i * spacing) * sampleRate));

    return starts;
}
} // namespace

// Each refused path must give a null sample and exactly the text listed for it, with the path
// quoted as it was passed.
TEST_F (SampleImport, RefusalTextsNameTheirCondition)
{
    // A directory whose name ends in .wav must be reported as not found, not opened as audio.
    const auto directoryNamedWav = dir.file ("x.wav");
    directoryNamedWav.createDirectory();
    // These three carry short text bodies and non-WAV/AIFF extensions; all must get the same
    // format message.
    dir.file ("song.mp3").replaceWithText ("ID3");
    dir.file ("song.flac").replaceWithText ("fLaC");
    dir.file ("notes.txt").replaceWithText ("text");
    // Never created, so this path truly does not exist.
    const auto missing = dir.file ("missing.wav").getFullPathName();

    // Loadable files wherever a path that does not begin at the root could lead.
    const RelativePathsResolveIn here (dir.folder());
    // Writes real audio where the three relative forms could lead from here; the cases still
    // expect each reported as not found, so the loader refuses these path forms rather than
    // resolving them.
    for (const auto* name : { "relative/take.wav", "~kick.wav", "home.wav" })
    {
        // Creates relative/ first; for the other two names this is the folder itself, which
        // already exists.
        dir.file (name).getParentDirectory().createDirectory();
        writeAudioFile (dir.file (name), silence (1, 100), 44100.0);
    }

    const struct
    {
        juce::String path;
        juce::String error;
    } cases[] = {
        { missing, "Fichier introuvable : " + missing },
        { directoryNamedWav.getFullPathName(), "Fichier introuvable : " + directoryNamedWav.getFullPathName() },
        { "relative/take.wav", "Fichier introuvable : relative/take.wav" },
        { "~kick.wav", "Fichier introuvable : ~kick.wav" },
        { "~/home.wav", "Fichier introuvable : ~/home.wav" },
        { dir.file ("song.mp3").getFullPathName(), "Format attendu : WAV / AIFF" },
        { dir.file ("song.flac").getFullPathName(), "Format attendu : WAV / AIFF" },
        { dir.file ("notes.txt").getFullPathName(), "Format attendu : WAV / AIFF" },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (load (c.path), nullptr) << c.path;
        EXPECT_EQ (error, c.error) << c.path;
    }
}

// Each row is one edge of a limit: one against two frames, 7999 against 8000 Hz, 192000 against
// 192001 Hz, and exactly 180 s at 8000 Hz (1,440,000 frames) against one frame more.
TEST_F (SampleImport, LimitsAcceptTheirEdgeValues)
{
    const struct
    {
        int frames;
        double sampleRate;
        bool accepted;
    } cases[] = {
        { 1, 44100.0, false },
        { 2, 44100.0, true },
        { 800, 7999.0, false },
        { 800, 8000.0, true },
        { 4000, 192000.0, true },
        { 4000, 192001.0, false },
        { 180 * 8000, 8000.0, true },
        { 180 * 8000 + 1, 8000.0, false },
    };

    for (const auto& c : cases)
    {
        // The same file is overwritten for each row.
        const auto file = dir.file ("edge.wav");
        writeAudioFile (file, silence (1, c.frames), c.sampleRate, 16);
        const auto sample = load (file);
        const auto label = juce::String (c.frames) + " frames at " + juce::String (c.sampleRate);

        EXPECT_EQ (sample != nullptr, c.accepted) << label;
        // Refused rows must carry the shared refusal text, accepted rows an empty error.
        EXPECT_EQ (error, c.accepted ? juce::String() : refusal) << label;

        if (sample != nullptr)
        {
            // Accepted files keep their exact frame count and rate.
            EXPECT_EQ (sample->getNumFrames(), c.frames) << label;
            EXPECT_DOUBLE_EQ (sample->sampleRate, c.sampleRate) << label;
        }
    }
}

TEST_F (SampleImport, FrameLimitRefusesLongHighRateFiles)
{
    // 24,000,001 frames at 192 kHz last only 125 s; the header alone says so.
    const auto file = dir.file ("long.wav");
    // At 125 s the file is inside the 180 s bound, so only the frame bound can refuse it; the 64
    // zero samples that actually follow are far fewer than declared.
    writeBytes (file, pcmWav (1, 192000, 48000002u, std::vector<juce::int16> (64, 0)));

    EXPECT_EQ (load (file), nullptr);
    EXPECT_EQ (error, refusal);
}

TEST_F (SampleImport, AcceptsBothFormatsWhateverTheExtensionCase)
{
    // One hit at frame 11025 in a one-second stereo buffer.
    const auto audio = makeHits (2, 44100, 44100.0, { 11025 });

    // Upper and lower case extensions, .aif and .aiff alike, must all load.
    for (const auto* name : { "LOUD.WAV", "take.aif", "take.aiff", "Take.AIFF" })
    {
        const auto file = dir.file (name);
        writeAudioFile (file, audio, 44100.0);
        const auto sample = load (file);

        ASSERT_NE (sample, nullptr) << name;
        EXPECT_EQ (sample->getNumFrames(), 44100) << name;
        EXPECT_EQ (sample->path, file.getFullPathName()) << name;
        // Checks a sample ten frames into the hit on channel 1, so a dropped or swapped second
        // channel fails; the tolerance leaves room for the file's sample format.
        EXPECT_NEAR (sample->audio.getSample (1, 11025 + 10), audio.getSample (1, 11025 + 10), 1.0e-5f) << name;
    }
}

TEST_F (SampleImport, MonoFillsBothChannelsAndFourChannelsKeepTheFirstTwo)
{
    // A sine in mono, and in four channels a constant per channel, 0.1 to 0.4.
    juce::AudioBuffer<float> mono (1, 1000);
    juce::AudioBuffer<float> quad (4, 1000);

    for (int s = 0; s < 1000; ++s)
    {
        mono.setSample (0, s, 0.5f * std::sin (0.01f * (float) s));

        for (int ch = 0; ch < 4; ++ch)
            quad.setSample (ch, s, 0.1f * (float) (ch + 1));
    }

    // Written at 32 bits and compared with == below, so the loader must not alter the values it
    // reads.
    writeAudioFile (dir.file ("mono.wav"), mono, 44100.0, 32);
    writeAudioFile (dir.file ("quad.wav"), quad, 44100.0, 32);

    const auto fromMono = load (dir.file ("mono.wav"));
    ASSERT_NE (fromMono, nullptr);
    ASSERT_EQ (fromMono->audio.getNumChannels(), 2);

    for (int s = 0; s < 1000; ++s)
    {
        ASSERT_EQ (fromMono->audio.getSample (0, s), mono.getSample (0, s));
        // Both output channels must equal the single mono channel.
        ASSERT_EQ (fromMono->audio.getSample (1, s), mono.getSample (0, s));
    }

    const auto fromQuad = load (dir.file ("quad.wav"));
    ASSERT_NE (fromQuad, nullptr);
    ASSERT_EQ (fromQuad->audio.getNumChannels(), 2);
    // Only channels 0 and 1 (0.1 and 0.2) remain; 0.3 and 0.4 are dropped.
    EXPECT_EQ (fromQuad->audio.getSample (0, 500), 0.1f);
    EXPECT_EQ (fromQuad->audio.getSample (1, 500), 0.2f);
}

TEST_F (SampleImport, NonFiniteSamplesReadBackAsZero)
{
    // NaN, +inf and -inf at three positions, one finite value at a fourth.
    auto audio = silence (2, 100);
    audio.setSample (0, 10, std::numeric_limits<float>::quiet_NaN());
    audio.setSample (1, 20, std::numeric_limits<float>::infinity());
    audio.setSample (0, 30, -std::numeric_limits<float>::infinity());
    audio.setSample (1, 40, 0.25f);
    writeAudioFile (dir.file ("bad.wav"), audio, 44100.0, 32);

    const auto sample = load (dir.file ("bad.wav"));
    ASSERT_NE (sample, nullptr);

    for (int ch = 0; ch < 2; ++ch)
        for (int s = 0; s < 100; ++s)
            EXPECT_EQ (sample->audio.getSample (ch, s), ch == 1 && s == 40 ? 0.25f : 0.0f) << ch << ", " << s;

    // No overview peak may be NaN or infinite either.
    for (auto peak : sample->peaks)
        EXPECT_TRUE (std::isfinite (peak));
}

TEST_F (SampleImport, SlicesStopAtTheThirtyTwoSecondRegionEnd)
{
    // Hits every second from 0.5 s through 39.5 s: 32 of them lie inside the region.
    const double sr = 8000.0;
    const int n = 40 * 8000;
    writeAudioFile (dir.file ("long.wav"), makeHits (1, n, sr, evenStarts (40, sr, 0.5, 1.0)), sr);
    const auto sample = load (dir.file ("long.wav"));
    ASSERT_NE (sample, nullptr);

    // Transients cover the whole file: 40 hits plus 0 and the end marker n = 320,000, 42 in all,
    // while the slices below stop at 32 × 8000 = 256,000.
    EXPECT_EQ (sample->transients.size(), 42u);
    EXPECT_EQ (sample->transients.back(), n);
    // Slice 0 starts at frame 0 and the other 32 at the hits, 33 slices; sliceStarts[33] holds the
    // region end, not a hit.
    ASSERT_EQ (sample->sliceCount, 33);
    EXPECT_EQ (sample->sliceStarts[0], 0);
    EXPECT_EQ (sample->sliceStarts[33], 32 * 8000);
    EXPECT_EQ (sample->sliceStrengths[0], sample->strengths[0]);

    for (int c = 1; c < 33; ++c)
    {
        // Slice c starts at transient c, the hit at c − 0.5 s, and carries its strength; starts
        // strictly rise.
        EXPECT_EQ (sample->sliceStarts[(size_t) c], sample->transients[(size_t) c]);
        EXPECT_EQ (sample->sliceStrengths[(size_t) c], sample->strengths[(size_t) c]);
        EXPECT_LT (sample->sliceStarts[(size_t) c - 1], sample->sliceStarts[(size_t) c]);
    }

    // Slots past the end entry stay zero.
    for (size_t c = 34; c < sample->sliceStarts.size(); ++c)
        EXPECT_EQ (sample->sliceStarts[c], 0);
}

TEST_F (SampleImport, KeepsTheStrongestCandidatesWithTiesToTheEarlier)
{
    // 70 identical hits 0.4 s apart, ten of them at half level. The 60 loud ones
    // and the three earliest quiet ones make 63 candidates, 64 slices.
    const double sr = 8000.0;
    // Indices of the half-level hits; 3, 9 and 14 are the three earliest.
    const std::vector<int> quiet { 3, 9, 14, 22, 30, 38, 45, 51, 60, 66 };
    std::vector<float> gains (70, 1.0f);

    for (auto q : quiet)
        gains[(size_t) q] = 0.5f;

    // Hits at 0.4 s through 28.0 s, frames 3200 to 224000, all inside the 30 s file of 240,000
    // frames.
    const auto starts = evenStarts (70, sr, 0.4, 0.4);
    writeAudioFile (dir.file ("many.wav"), makeHits (1, 30 * 8000, sr, starts, gains), sr);
    const auto sample = load (dir.file ("many.wav"));
    ASSERT_NE (sample, nullptr);
    // 70 hits plus the start and end entries.
    ASSERT_EQ (sample->transients.size(), 72u);
    ASSERT_EQ (sample->sliceCount, 64);

    std::vector<int> expected { 0 };

    // Hit h is transients[h + 1] because transients[0] is frame 0; the list is built in time
    // order, so the chosen slices are sorted by position, not by strength.
    for (int h = 0; h < 70; ++h)
        if (gains[(size_t) h] == 1.0f || h == 3 || h == 9 || h == 14)
            expected.push_back (sample->transients[(size_t) h + 1]);

    EXPECT_EQ (std::vector<int> (sample->sliceStarts.begin(), sample->sliceStarts.begin() + 64), expected);
    // The entry after the last slice is the end, 30 × 8000 frames.
    EXPECT_EQ (sample->sliceStarts[64], 30 * 8000);
}

// With 0, 1, 63 and 64 hits the slice count is hits + 1, capped at 64; each run also checks the
// start and end entries.
TEST_F (SampleImport, SliceCountFollowsTheCandidates)
{
    const double sr = 8000.0;
    const struct
    {
        int hits;
        int slices;
    } cases[] = { { 0, 1 }, { 1, 2 }, { 63, 64 }, { 64, 64 } };

    for (const auto& c : cases)
    {
        // Rewrites the same file; 64 hits end at 25.6 s, well inside 30 s.
        writeAudioFile (dir.file ("count.wav"), makeHits (1, 30 * 8000, sr, evenStarts (c.hits, sr, 0.4, 0.4)), sr);
        const auto sample = load (dir.file ("count.wav"));
        ASSERT_NE (sample, nullptr);

        // Transients always add the start and the end to the hits.
        EXPECT_EQ ((int) sample->transients.size(), c.hits + 2) << c.hits << " hits";
        EXPECT_EQ (sample->sliceCount, c.slices) << c.hits << " hits";
        EXPECT_EQ (sample->sliceStarts[0], 0);
        EXPECT_EQ (sample->sliceStarts[(size_t) c.slices], 30 * 8000) << c.hits << " hits";
    }
}

TEST_F (SampleImport, OverviewHoldsTheLargestMagnitudeOfEachStretch)
{
    // 2048 frames: every point covers two of them.
    auto audio = silence (2, 2048);
    // Frame 1001 falls in point 500 (1001 / 2); frames 200 and 201 both fall in point 100, where
    // the magnitude 0.75 of the negative sample on channel 1 must beat 0.25 on channel 0.
    audio.setSample (0, 1001, 0.5f);
    audio.setSample (1, 200, -0.75f);
    audio.setSample (0, 201, 0.25f);
    writeAudioFile (dir.file ("spikes.wav"), audio, 44100.0, 24);
    const auto sample = load (dir.file ("spikes.wav"));
    ASSERT_NE (sample, nullptr);

    for (int j = 0; j < SampleData::numPeaks; ++j)
        EXPECT_EQ (sample->peaks[(size_t) j], j == 500 ? 0.5f : j == 100 ? 0.75f : 0.0f) << j;
}

TEST_F (SampleImport, OverviewOfAShortFileSharesFrames)
{
    // Ten frames of distinct levels: every point gets one frame, in order.
    auto audio = silence (1, 10);

    // Levels 1/16 to 10/16 are exact in a 32-bit file, so equality holds.
    for (int s = 0; s < 10; ++s)
        audio.setSample (0, s, (float) (s + 1) / 16.0f);

    writeAudioFile (dir.file ("short.wav"), audio, 44100.0, 32);
    const auto sample = load (dir.file ("short.wav"));
    ASSERT_NE (sample, nullptr);

    EXPECT_EQ (sample->peaks.front(), 1.0f / 16.0f);
    EXPECT_EQ (sample->peaks.back(), 10.0f / 16.0f);

    // Non-decreasing points show they follow the frames in order.
    for (int j = 1; j < SampleData::numPeaks; ++j)
        ASSERT_GE (sample->peaks[(size_t) j], sample->peaks[(size_t) j - 1]) << j;

    std::vector<float> levels (sample->peaks.begin(), sample->peaks.end());
    // Collapsing runs of equal points must leave exactly ten levels, so every frame reaches at
    // least one point.
    levels.erase (std::unique (levels.begin(), levels.end()), levels.end());
    EXPECT_EQ (levels.size(), 10u);
}

// The shortest accepted file: transients are just the start 0 and the end 2, with strengths 1 and
// 0, one slice ending at 2, and the tempo source left at its default text.
TEST_F (SampleImport, TwoFrameFileIsOneSlice)
{
    auto audio = silence (2, 2);
    audio.setSample (0, 0, 0.5f);
    writeAudioFile (dir.file ("tiny.wav"), audio, 44100.0);
    const auto sample = load (dir.file ("tiny.wav"));
    ASSERT_NE (sample, nullptr);

    EXPECT_EQ (sample->transients, (std::vector<int> { 0, 2 }));
    EXPECT_EQ (sample->strengths, (std::vector<float> { 1.0f, 0.0f }));
    EXPECT_EQ (sample->sliceCount, 1);
    EXPECT_EQ (sample->sliceStarts[1], 2);
    EXPECT_EQ (sample->tempoSource, "A verifier");
}

TEST_F (SampleImport, TempoComesFromTheFileName)
{
    // Silent audio leaves nothing to detect a tempo from, so the 100 BPM, its confidence and its
    // source can only come from the name.
    writeAudioFile (dir.file ("break_100bpm.wav"), silence (2, 4410), 44100.0);
    const auto sample = load (dir.file ("break_100bpm.wav"));
    ASSERT_NE (sample, nullptr);

    EXPECT_DOUBLE_EQ (sample->bpm, 100.0);
    EXPECT_EQ (sample->tempoConfidence, 0.95f);
    EXPECT_EQ (sample->tempoSource, "Nom du fichier");
}

// Loads each file once with one worker as the reference, then with eight and three, and requires
// expectIdentical to find every field equal to the bit.
TEST_F (SampleImport, WorkersGiveTheLoaderThreadsSampleToTheBit)
{
    auto mono = makeDrumPattern (12 * 22050 + 3, 22050.0);
    // setSize to one channel with keepExistingContent set keeps only the first channel's content,
    // giving a mono 8-bit file.
    mono.setSize (1, mono.getNumSamples(), true);

    // Four channels of noise with drums copied over the first two, so the two kept channels carry
    // hits while the two dropped ones hold noise.
    auto quad = noise (4, 10 * 44100 + 1, 0.2f);
    const auto drums = makeDrumPattern (10 * 44100 + 1, 44100.0);
    quad.copyFrom (0, 0, drums, 0, 0, drums.getNumSamples());
    quad.copyFrom (1, 0, drums, 1, 0, drums.getNumSamples());

    auto broken = makeDrumPattern (6 * 192000 + 9, 192000.0, 90.0);

    // NaN on channel 0 and -inf on channel 1 every 50021 frames from frame 777, so the zeroing of
    // non-finite samples also runs under several workers.
    for (int s = 777; s < broken.getNumSamples(); s += 50021)
    {
        broken.setSample (0, s, std::numeric_limits<float>::quiet_NaN());
        broken.setSample (1, s + 1, -std::numeric_limits<float>::infinity());
    }

    // Rates from 8000 to 192000 Hz, 8 to 32 bits, one to four channels, silence, loud noise, short
    // files and a two-frame file.
    const struct
    {
        const char* name;
        juce::AudioBuffer<float> audio;
        double sampleRate;
        int bits;
    } files[] = {
        { "long.wav", makeDrumPattern (60 * 44100 + 77, 44100.0), 44100.0, 16 },
        { "drums.aiff", makeDrumPattern (20 * 48000 + 5, 48000.0, 133.0), 48000.0, 24 },
        { "mono.wav", mono, 22050.0, 8 },
        { "quad.wav", quad, 44100.0, 24 },
        { "fast.wav", makeDrumPattern (8 * 96000, 96000.0), 96000.0, 24 },
        { "slow.aif", makeDrumPattern (30 * 8000 + 1, 8000.0), 8000.0, 16 },
        { "broken.wav", broken, 192000.0, 32 },
        { "noise.wav", noise (2, 5 * 44100 + 2, 0.9f), 44100.0, 16 },
        { "silent.wav", silence (2, 5 * 44100 + 1), 44100.0, 16 },
        { "short.wav", makeHits (2, 3000, 44100.0, { 1500 }), 44100.0, 16 },
        { "two blocks.wav", makeHits (2, 5000, 44100.0, { 1500 }), 44100.0, 24 },
        { "tiny.wav", makeHits (1, 2, 44100.0, { 0 }), 44100.0, 16 },
    };

    for (const auto& f : files)
    {
        const auto file = dir.file (f.name);
        writeAudioFile (file, f.audio, f.sampleRate, f.bits);
        juce::String alone, shared;
        // The single-worker load is the reference every other run must match.
        const auto reference = SampleLoaderTestAccess::load (loader, file.getFullPathName(), alone, 1);
        ASSERT_NE (reference, nullptr) << f.name << ": " << alone;

        // Eight and three workers; one error string serves both, since it only appears in a
        // failure message.
        for (int threads : { 8, 3 })
        {
            const auto label = juce::String (f.name) + ", " + juce::String (threads) + " threads";
            const auto sample = SampleLoaderTestAccess::load (loader, file.getFullPathName(), shared, threads);
            ASSERT_NE (sample, nullptr) << label << ": " << shared;
            expectIdentical (*sample, *reference, label);
        }
    }
}
