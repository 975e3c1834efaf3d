#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

// Audio files written by the tests themselves: well-formed ones through JUCE's
// writers, broken ones byte by byte.
namespace vantor::test
{
// A fresh directory under the system temp folder, deleted with everything in it.
class TempDirectory
{
public:
    TempDirectory();
    ~TempDirectory();

    juce::File folder() const { return directory; }
    juce::File file (const juce::String& name) const { return directory.getChildFile (name); }

private:
    juce::File directory;
};

// A sample file whose loading the test holds up: a named pipe that a reader can
// open, but reads nothing from until the test releases it. Once a reader has
// opened it, a load of it is provably under way; after the release the load
// ends, the file being refused as unreadable, and so does any later one.
class HeldSampleFile
{
public:
    explicit HeldSampleFile (const juce::File& file);
    ~HeldSampleFile();

    juce::String path() const { return pipe.getFullPathName(); }

    // Waits until a reader has opened the file; false after a generous deadline.
    bool waitUntilOpened();

    // Lets the reader come to the end of the file.
    void release();

private:
    void hold();

    juce::File pipe;
    std::mutex mutex;
    std::condition_variable changed;
    bool opened = false;
    bool released = false;
    bool finished = false;
    std::thread holder;
};

// WAV or AIFF by the file's extension (".wav" for anything else).
void writeAudioFile (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, int bitsPerSample = 24);

void writeBytes (const juce::File& file, const juce::MemoryBlock& bytes);

// A canonical 16-bit PCM WAV whose "data" chunk announces claimedDataBytes but
// holds only the given frames.
juce::MemoryBlock pcmWav (int numChannels, int sampleRate, juce::uint32 claimedDataBytes, const std::vector<juce::int16>& samples);

juce::AudioBuffer<float> silence (int numChannels, int numFrames);

// Decaying noise bursts, identical in shape, starting at the given frames; gains
// default to 1. Every channel gets the same signal.
juce::AudioBuffer<float> makeHits (int numChannels, int numFrames, double sampleRate,
                                   const std::vector<int>& starts, const std::vector<float>& gains = {});

// A dense drum-like pattern: kicks, snares and hats on a loosely played 16th-note grid.
juce::AudioBuffer<float> makeDrumPattern (int numFrames, double sampleRate, double bpm = 124.0);
} // namespace vantor::test
