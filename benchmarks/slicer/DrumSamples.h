#pragma once

#include "slicer/SampleData.h"
#include "slicer/SampleFiles.h"
#include "slicer/TransientDetector.h"

#include <memory>

// The samples the slicer's benchmarks play, built in memory from the tests'
// drum pattern.
namespace vantor::bench
{
// Slices of a drum pattern, each sliceFrames long, with a transient every 1500
// frames, every third of them strong.
inline std::unique_ptr<SampleData> makeDrumSlices (int count, int sliceFrames, double rate)
{
    auto sample = std::make_unique<SampleData>();
    const int frames = count * sliceFrames;
    sample->audio = vantor::test::makeDrumPattern (frames, rate);
    sample->sampleRate = rate;
    sample->sliceCount = count;

    for (int i = 0; i <= count; ++i)
        sample->sliceStarts[(size_t) i] = i * sliceFrames;
    for (int i = 0; i < count; ++i)
        sample->sliceStrengths[(size_t) i] = 0.6f + 0.01f * (float) i;

    for (int frame = 0; frame < frames; frame += 1500)
    {
        sample->transients.push_back (frame);
        sample->strengths.push_back (frame % 4500 == 0 ? 1.0f : 0.7f);
    }
    sample->transients.push_back (frames);
    sample->strengths.push_back (0.0f);
    return sample;
}

// A 10 s drum loop at 120 BPM and 44.1 kHz, analysed as an import does, one slice.
inline std::unique_ptr<SampleData> makeDrumLoop()
{
    auto sample = std::make_unique<SampleData>();
    sample->sampleRate = 44100.0;
    sample->audio = vantor::test::makeDrumPattern (441000, sample->sampleRate, 120.0);
    sample->transients = TransientDetector::analyse (sample->audio, sample->sampleRate);
    sample->strengths = TransientDetector::strengths (sample->audio, sample->sampleRate, sample->transients);
    sample->bpm = 120.0;
    sample->sliceCount = 1;
    sample->sliceStarts[1] = 441000;
    return sample;
}
} // namespace vantor::bench
