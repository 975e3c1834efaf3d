#pragma once

#include "slicer/SampleData.h"

// The source tempo of a sample: a number in its file name first, otherwise the
// grid tempo that best explains the intervals between its transients.
class TempoEstimator
{
public:
    struct Result
    {
        double bpm = 120.0;
        float confidence = 0.0f;
        juce::String source { "A verifier" };
    };

    // Reads path, the frame count, sampleRate, transients and strengths.
    static Result analyse (const SampleData& sample);
};
