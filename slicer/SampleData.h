#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <memory>
#include <vector>

// One decoded and analysed sample. Built on the loader thread and never changed
// once it has been handed to the pending slot; whoever holds the pointer last
// deletes it.
struct SampleData
{
    static constexpr int numPeaks = 1024;
    static constexpr int maxSlices = 64;

    // Always two channels once loaded; every sample finite.
    juce::AudioBuffer<float> audio;
    double sampleRate = 44100.0;
    double bpm = 120.0;
    float tempoConfidence = 0.0f;
    juce::String tempoSource { "A verifier" };
    // Frame positions: 0 first, the frame count last, detected onsets between.
    std::vector<int> transients;
    // One strength 0..1 per transient, the last one 0.
    std::vector<float> strengths;
    // Largest absolute sample of both channels over each 1/1024 of the file.
    std::array<float, numPeaks> peaks {};
    // Entries 0..sliceCount-1 are slice starts, entry sliceCount the region end.
    std::array<int, maxSlices + 1> sliceStarts {};
    std::array<float, maxSlices> sliceStrengths {};
    // 1..64 for a loaded file, 0 for the empty placeholder.
    int sliceCount = 0;
    juce::String path;

    int getNumFrames() const noexcept { return audio.getNumSamples(); }

    // Stands for "no sample": two silent frames at 44100 Hz, transients {0, 2},
    // no strengths and no slice to play.
    static std::unique_ptr<SampleData> makeEmptyPlaceholder();
};
