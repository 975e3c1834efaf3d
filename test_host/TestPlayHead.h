#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace vantor::host
{

// What the host's transport says during one block.
struct Transport
{
    bool hasPosition = true;  // false: the play head answers with no position at all
    bool playing = false;
    bool hasTempo = true;
    double bpm = 120.0;
    double ppq = 0.0;         // quarter notes at the block's first sample
    int numerator = 4;
    int denominator = 4;
    juce::int64 timeInSamples = 0;
};

// The play head the hosted plug-in asks for its position. The host moves it on
// after every block, as a playing transport would.
class TestPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override;

    // Moves past a processed block: the sample time always, the musical position
    // only while playing.
    void advance (int numSamples, double sampleRate);

    Transport transport;
};

} // namespace vantor::host
