/*
 * Tests TempoEstimator::analyse on hand-built SampleData where only the length, rate, path,
 * transients and strengths matter. The first group expects a tempo read from the file name, 0.95
 * confidence with a "bpm" suffix and 0.8 for a bare number, on samples too short for analysis.
 * Others expect the default of 120 BPM, confidence 0 and source "A verifier" when material is
 * lacking, and interval analysis to give a tempo within 60..200 and a confidence within 0.1..0.7.
 */
#include "slicer/TempoEstimator.h"

#include <gtest/gtest.h>

namespace
{
// A sample of the given length whose transients are the given onsets, all of
// equal strength, between the file start and end.
SampleData sampleWithOnsets (const juce::String& name, double seconds, const std::vector<double>& onsetSeconds,
                             double sampleRate = 44100.0)
{
    SampleData sample;
    // Length rounded to frames: 0.5 s at 44100 Hz gives 22050.
    const int n = (int) std::round (seconds * sampleRate);
    sample.audio.setSize (2, n);
    sample.sampleRate = sampleRate;
    // The estimator reads the name from this path; the directory prefix keeps the name as the last
    // path component.
    sample.path = "/tmp/" + name;
    // Transients at the file start and end bracket the onsets.
    sample.transients.push_back (0);

    for (auto t : onsetSeconds)
        sample.transients.push_back ((int) std::round (t * sampleRate));

    sample.transients.push_back (n);
    sample.strengths.assign (sample.transients.size(), 1.0f);
    // The end marker carries no weight; the start keeps 1.0.
    sample.strengths.back() = 0.0f;
    return sample;
}

// Every onset at the given strength: intervals between them weigh that much at most.
SampleData weakened (SampleData sample, float strength)
{
    // Index 0 (file start) and the last index (end marker) are left untouched.
    for (size_t i = 1; i + 1 < sample.strengths.size(); ++i)
        sample.strengths[i] = strength;

    return sample;
}

// Onsets at 0.5, 1.0, … strictly below the length: 15 for 8 s, 31 for 16 s.
std::vector<double> everyHalfSecond (double seconds)
{
    std::vector<double> onsets;

    for (double t = 0.5; t < seconds; t += 0.5)
        onsets.push_back (t);

    return onsets;
}
} // namespace

// Expected cases: a "bpm" number beats a bare one (128 over 90), 300 is out of range so the bare
// 98 is used, equal bare numbers agree, differing ones fall back, and 241, 2024 or "bpm" followed
// by letters give the default.
TEST (TempoEstimator, ReadsTheTempoFromTheFileName)
{
    const struct
    {
        const char* name;
        double bpm;
        float confidence;
        const char* source;
    } cases[] = {
        { "kick_120bpm.wav", 120.0, 0.95f, "Nom du fichier" },
        { "Kick (120BPM).aif", 120.0, 0.95f, "Nom du fichier" },
        { "loop_300bpm_98.wav", 98.0, 0.8f, "Nom du fichier" },
        { "take_90_128bpm.wav", 128.0, 0.95f, "Nom du fichier" },
        { "break_100_100.wav", 100.0, 0.8f, "Nom du fichier" },
        { "drone_40.wav", 40.0, 0.8f, "Nom du fichier" },
        { "pad[240].aiff", 240.0, 0.8f, "Nom du fichier" },
        { "pad-241.wav", 120.0, 0.0f, "A verifier" },
        { "take_2024.wav", 120.0, 0.0f, "A verifier" },
        { "break_100_120.wav", 120.0, 0.0f, "A verifier" },
        { "120bpmfast.wav", 120.0, 0.0f, "A verifier" },
        { "bpm.wav", 120.0, 0.0f, "A verifier" },
        { "pad_0120.wav", 120.0, 0.8f, "Nom du fichier" },
        // 2^32 + 120: far out of range, not 120.
        { "take_4294967416.wav", 120.0, 0.0f, "A verifier" },
        { "take_4294967416bpm.wav", 120.0, 0.0f, "A verifier" },
    };

    for (const auto& c : cases)
    {
        // Too short for the interval analysis: anything else than the name gives the default.
        const auto result = TempoEstimator::analyse (sampleWithOnsets (c.name, 0.5, { 0.1, 0.2, 0.3, 0.4 }));

        EXPECT_DOUBLE_EQ (result.bpm, c.bpm) << c.name;
        EXPECT_EQ (result.confidence, c.confidence) << c.name;
        EXPECT_EQ (result.source, c.source) << c.name;
    }
}

TEST (TempoEstimator, TooLittleMaterialGivesTheDefault)
{
    const struct
    {
        const char* label;
        SampleData sample;
    } cases[] = {
        { "under one second", sampleWithOnsets ("a.wav", 0.99, { 0.1, 0.3, 0.5, 0.7, 0.9 }) },
        { "two onsets", sampleWithOnsets ("a.wav", 8.0, { 1.0, 1.5 }) },
        { "intervals too long", sampleWithOnsets ("a.wav", 20.0, { 1.0, 4.0, 7.0, 10.0, 13.0 }) },
        { "one interval in range", sampleWithOnsets ("a.wav", 8.0, { 1.0, 1.5, 4.5 }) },
        // Three intervals between the onsets; the file start is no anchor.
        { "three onsets", sampleWithOnsets ("a.wav", 8.0, { 0.5, 1.0, 1.5 }) },
        { "onsets too weak", weakened (sampleWithOnsets ("a.wav", 8.0, everyHalfSecond (8.0)), 0.009f) },
    };

    for (const auto& c : cases)
    {
        const auto result = TempoEstimator::analyse (c.sample);

        EXPECT_DOUBLE_EQ (result.bpm, 120.0) << c.label;
        EXPECT_EQ (result.confidence, 0.0f) << c.label;
        EXPECT_EQ (result.source, "A verifier") << c.label;
    }
}

TEST (TempoEstimator, OnsetsEveryHalfSecondGive120)
{
    // 31 onsets 0.5 s apart over 16 s should be analysed as 120 with confidence about 0.65.
    const auto result = TempoEstimator::analyse (sampleWithOnsets ("loop.wav", 16.0, everyHalfSecond (16.0)));

    EXPECT_DOUBLE_EQ (result.bpm, 120.0);
    EXPECT_NEAR (result.confidence, 0.65f, 0.01f);
    EXPECT_EQ (result.source, "Analyse / a verifier");
}

TEST (TempoEstimator, FindsTheTempoOfARegularPattern)
{
    // Quarter notes at 90 BPM over 8 bars, the downbeats stronger.
    const double beat = 60.0 / 90.0;
    std::vector<double> onsets;

    for (int i = 1; i < 32; ++i)
        onsets.push_back (i * beat);

    auto sample = sampleWithOnsets ("groove.wav", 32 * beat, onsets);

    for (size_t i = 1; i + 1 < sample.strengths.size(); ++i)
        sample.strengths[i] = i % 4 == 0 ? 1.0f : 0.6f;

    const auto result = TempoEstimator::analyse (sample);
    EXPECT_NEAR (result.bpm, 90.0, 0.05);
    EXPECT_EQ (result.source, "Analyse / a verifier");
}

TEST (TempoEstimator, AnalysedConfidenceStaysWithinItsBounds)
{
    // Onsets every second fit 120 BPM perfectly: the confidence stops at 0.7.
    std::vector<double> seconds;

    for (int i = 1; i < 16; ++i)
        seconds.push_back (i);

    // One-second spacing is expected to read as 120, not 60.
    const auto perfect = TempoEstimator::analyse (sampleWithOnsets ("beat.wav", 16.0, seconds));
    EXPECT_DOUBLE_EQ (perfect.bpm, 120.0);
    EXPECT_EQ (perfect.confidence, 0.7f);

    // Fixed seed: the 40 random trials are the same on every run.
    juce::Random random (7);

    for (int trial = 0; trial < 40; ++trial)
    {
        std::vector<double> onsets;

        // Gaps vary between 0.07 and 0.57 s.
        for (double t = 0.3; t < 12.0; t += 0.07 + 0.5 * random.nextDouble())
            onsets.push_back (t);

        auto sample = sampleWithOnsets ("take.wav", 12.0, onsets);

        for (size_t i = 1; i + 1 < sample.strengths.size(); ++i)
            sample.strengths[i] = 0.2f + 0.8f * random.nextFloat();

        const auto result = TempoEstimator::analyse (sample);
        // ASSERT stops the test at the first trial that was not analysed, before its bounds are
        // checked.
        ASSERT_EQ (result.source, "Analyse / a verifier") << trial;
        EXPECT_GE (result.bpm, 60.0) << trial;
        EXPECT_LE (result.bpm, 200.0) << trial;
        EXPECT_GE (result.confidence, 0.1f) << trial;
        EXPECT_LE (result.confidence, 0.7f) << trial;
    }
}
