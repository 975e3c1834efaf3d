// vantor-load-sample: loads one file through the slicer's loader and exits, so
// that scripts/bench.sh can time the whole import as a process, side by side
// with other tools. Also writes the drum file those timings use.

#include "slicer/SampleFiles.h"
#include "slicer/SampleLoader.h"

#include <chrono>
#include <iostream>
#include <thread>

namespace
{
constexpr const char* usage =
    "usage: vantor-load-sample FILE                   load FILE, print its analysis\n"
    "       vantor-load-sample --write-drums FILE SECONDS\n"
    "                                                 write a 16-bit 44.1 kHz stereo drum file\n";

int writeDrums (const juce::String& path, int seconds)
{
    if (seconds < 1)
    {
        std::cerr << usage;
        return 2;
    }

    constexpr double rate = 44100.0;
    vantor::test::writeAudioFile (juce::File (path), vantor::test::makeDrumPattern (seconds * (int) rate, rate), rate, 16);
    return 0;
}

int load (const juce::String& path)
{
    SampleLoader loader;
    loader.request (juce::File::getCurrentWorkingDirectory().getChildFile (path).getFullPathName());
    SampleData* sample = nullptr;

    // The loader publishes every request, refused or not.
    while ((sample = loader.exchangeOnAudioThread (nullptr)) == nullptr)
        std::this_thread::sleep_for (std::chrono::microseconds (200));

    const std::unique_ptr<SampleData> owned (sample);
    const auto preview = loader.getPreview();
    std::cout << preview.status << ", " << owned->sliceCount << " slices, "
              << owned->bpm << " BPM (" << preview.tempoSource << ")\n";
    return owned->sliceCount > 0 ? 0 : 1;
}
} // namespace

int main (int argc, char* argv[])
{
    if (argc == 2)
        return load (argv[1]);

    if (argc == 4 && juce::String (argv[1]) == "--write-drums")
        return writeDrums (argv[2], juce::String (argv[3]).getIntValue());

    std::cerr << usage;
    return 2;
}
