#pragma once

#include "slicer/AnalysisWorkers.h"
#include "slicer/SampleLoader.h"

#include <chrono>
#include <thread>

// Reaches into the loader's private side: its thread, its slots, its counter and load().
struct SampleLoaderTestAccess
{
    // Stops the loader thread so that requests pile up untouched.
    static void pause (SampleLoader& loader) { loader.stopThread (-1); }
    static void resume (SampleLoader& loader) { loader.startThread(); }

    static std::unique_ptr<SampleData> load (SampleLoader& loader, const juce::String& path, juce::String& error,
                                             int numThreads = AnalysisWorkers::threadsForThisMachine())
    {
        return loader.load (path, error, numThreads);
    }

    static void signalExit (SampleLoader& loader) { loader.signalThreadShouldExit(); }
    static bool exitSignalled (const SampleLoader& loader) { return loader.threadShouldExit(); }

    static std::atomic<SampleData*>& pending (SampleLoader& loader) { return loader.pending; }
    static std::atomic<SampleData*>& retired (SampleLoader& loader) { return loader.retired; }
    // Stands in for a publication: the editor's next copy of the preview sees this one.
    static void setPreview (SampleLoader& loader, const SampleLoader::Preview& preview)
    {
        const std::lock_guard<std::mutex> lock (loader.mutex);
        loader.preview = preview;
    }

    static std::int64_t requestCounter (SampleLoader& loader)
    {
        const std::lock_guard<std::mutex> lock (loader.mutex);
        return loader.requestCounter;
    }
};

namespace vantor::test
{
// Generous deadline against a hang; the loads themselves take milliseconds.
constexpr auto loaderDeadline = std::chrono::seconds (120);

// The status the preview shows while a request is being loaded.
inline const juce::String loadingStatus ("Chargement / analyse...");

// Checks the condition every millisecond until it holds or the deadline passes.
template <typename Condition>
void waitUntil (Condition condition)
{
    const auto deadline = std::chrono::steady_clock::now() + loaderDeadline;

    while (! condition() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
}

// Takes published samples the way the audio thread does, until one arrives.
inline std::unique_ptr<SampleData> waitForSample (SampleLoader& loader)
{
    SampleData* taken = nullptr;
    waitUntil ([&] { return (taken = loader.exchangeOnAudioThread (nullptr)) != nullptr; });
    return std::unique_ptr<SampleData> (taken);
}

// The preview once the loader is done with the newest request.
inline SampleLoader::Preview settledPreview (SampleLoader& loader)
{
    SampleLoader::Preview preview;
    waitUntil ([&] { return (preview = loader.getPreview()).status != loadingStatus; });
    return preview;
}
} // namespace vantor::test
