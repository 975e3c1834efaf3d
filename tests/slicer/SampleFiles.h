#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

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

    juce::File file (const juce::String& name) const { return directory.getChildFile (name); }

private:
    juce::File directory;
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
