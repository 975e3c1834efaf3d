#pragma once

#include "slicer/SampleData.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

// Decodes and analyses requested sample files on a thread of its own and hands
// each finished sample to the audio thread through a lock-free pending slot. The
// audio thread gives the sample it drops back through the retired slot, which the
// loader thread empties at its next pass (every 20 ms at the latest).
class SampleLoader : private juce::Thread
{
public:
    // The editor's copy of the current analysis.
    struct Preview
    {
        double durationSeconds = 0.0;
        double sampleRate = 44100.0;
        double bpm = 120.0;
        float tempoConfidence = 0.0f;
        juce::String tempoSource { "A verifier" };
        std::array<float, SampleData::numPeaks> peaks {};
        // Transient positions divided by the frame count, 0..1.
        std::vector<float> transientPositions;
        std::vector<float> strengths;
        // Entries 0..sliceCount: slice starts and region end divided by the frame count.
        std::array<float, SampleData::maxSlices + 1> slicePositions {};
        int sliceCount = 0;
        juce::String status { "Deposez un WAV / AIFF" };
        // The last requested path, loaded or not.
        juce::String path;
    };

    // Starts the loader thread.
    SampleLoader();
    // Stops the thread (waiting for a load under way) and frees both slots.
    ~SampleLoader() override;

    // Any thread but the audio thread. Only the newest request is ever published;
    // an empty path publishes the empty placeholder.
    void request (const juce::String& path);

    // Any thread but the audio thread: a copy taken under the loader's lock.
    Preview getPreview() const;

    // Audio thread only; never locks, allocates or frees. Returns current unchanged
    // while the retired slot is full or nothing is pending; otherwise current goes
    // into the retired slot and the caller owns the returned pending sample.
    SampleData* exchangeOnAudioThread (SampleData* current) noexcept;

    // Audio thread: whether a sample is waiting in the pending slot. Takes nothing.
    bool hasPendingSample() const noexcept { return pending.load() != nullptr; }

private:
    friend struct SampleLoaderTestAccess;

    void run() override;
    // numThreads counts the loader thread and the workers it may share the work with.
    std::unique_ptr<SampleData> load (const juce::String& path, juce::String& error, int numThreads);
    void publish (std::unique_ptr<SampleData> sample, const juce::String& path, const juce::String& error);
    void freeRetired();

    std::atomic<SampleData*> pending { nullptr };
    std::atomic<SampleData*> retired { nullptr };
    mutable std::mutex mutex;
    juce::String requestedPath;
    std::int64_t requestCounter = 0;
    Preview preview;

    JUCE_DECLARE_NON_COPYABLE (SampleLoader)
};
