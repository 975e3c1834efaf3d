/*
 * Answers the hosted plug-in's position queries from the shared Transport fields, and moves that
 * transport on after each processed block so that consecutive blocks see one continuous timeline.
 */
#include "test_host/TestPlayHead.h"

namespace vantor::host
{

juce::Optional<juce::AudioPlayHead::PositionInfo> TestPlayHead::getPosition() const
{
    if (! transport.hasPosition)
        return {};

    PositionInfo info;
    info.setIsPlaying (transport.playing);
    info.setTimeInSamples (transport.timeInSamples);
    info.setPpqPosition (transport.ppq);
    info.setTimeSignature (TimeSignature { transport.numerator, transport.denominator });

    if (transport.hasTempo)
        info.setBpm (transport.bpm);

    return info;
}

void TestPlayHead::advance (int numSamples, double sampleRate)
{
    transport.timeInSamples += numSamples;

    // Quarter notes advance by bpm / (60 · rate) per sample. For example, 512 samples at 120 BPM
    // and 48 kHz add 512 · 120 / 2880000 ≈ 0.0213.
    if (transport.playing && transport.hasTempo && sampleRate > 0.0)
        transport.ppq += numSamples * transport.bpm / (60.0 * sampleRate);
}

} // namespace vantor::host
