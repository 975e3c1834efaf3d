#pragma once

#include "slicer/PluginProcessor.h"
#include "slicer/SampleLoaderTestAccess.h"
#include "support/MidiEvents.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

// Small helpers for driving a DrovaneProcessor directly in unit tests.
namespace vantor::test
{
inline void setParameter (DrovaneProcessor& p, const juce::String& id, float value)
{
    auto* parameter = p.apvts.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

inline float parameterValue (DrovaneProcessor& p, const juce::String& id)
{
    return p.apvts.getRawParameterValue (id)->load();
}

// The index under which the host knows the parameter.
inline int parameterIndex (DrovaneProcessor& p, const juce::String& id)
{
    return p.apvts.getParameter (id)->getParameterIndex();
}

// Every parameter's value in its own units, in host order.
inline std::vector<float> allValues (DrovaneProcessor& p)
{
    std::vector<float> values;
    for (auto* parameter : p.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        values.push_back (ranged->convertFrom0to1 (ranged->getValue()));
    }
    return values;
}

// Waits for the loader to finish with the newest request and returns its status.
inline juce::String settledStatus (DrovaneProcessor& p)
{
    return settledPreview (p.loader).status;
}

// The processor's state as a project keeps it.
inline std::unique_ptr<juce::XmlElement> stateXml (DrovaneProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
}

inline void restoreState (DrovaneProcessor& p, const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    p.setStateInformation (block.getData(), (int) block.getSize());
}

// The processor's own state with the sample path replaced, restored: how a
// project gives it a sample. Returns the preview once the loader is done with it.
inline SampleLoader::Preview restoreWithSample (DrovaneProcessor& p, const juce::String& path)
{
    if (auto xml = stateXml (p))
    {
        xml->setAttribute ("samplePath", path);
        restoreState (p, *xml);
    }
    return settledPreview (p.loader);
}

// Records the begin, change and end calls that parameters send to the host,
// with the path the loader had been asked for when each call arrived.
class GestureRecorder : private juce::AudioProcessorListener
{
public:
    enum class Kind { begin, change, end };

    struct Event
    {
        Kind kind;
        int index;
        float value;
        juce::String requestedPath;
    };

    explicit GestureRecorder (DrovaneProcessor& p) : processor (p) { processor.addListener (this); }
    ~GestureRecorder() override { processor.removeListener (this); }

    std::vector<Event> events;

private:
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        record (Kind::change, index, value);
    }

    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        record (Kind::begin, index, 0.0f);
    }

    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        record (Kind::end, index, 0.0f);
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    void record (Kind kind, int index, float value)
    {
        events.push_back ({ kind, index, value, processor.loader.getPreview().path });
    }

    DrovaneProcessor& processor;
};
// A play head that answers what the test sets, and moves on after each block
// as a playing transport does.
class ScriptedPlayHead : public juce::AudioPlayHead
{
public:
    bool hasPosition = true;
    bool playing = false;
    bool hasTempo = true;
    bool hasPpq = true;
    bool hasTimeSignature = true;
    double bpm = 120.0;
    double ppq = 0.0;
    int numerator = 4;
    int denominator = 4;

    juce::Optional<PositionInfo> getPosition() const override
    {
        if (! hasPosition)
            return {};

        PositionInfo info;
        info.setIsPlaying (playing);
        if (hasTempo)
            info.setBpm (bpm);
        if (hasPpq)
            info.setPpqPosition (ppq);
        if (hasTimeSignature)
            info.setTimeSignature (TimeSignature { numerator, denominator });
        return info;
    }

    void advance (int numSamples, double sampleRate)
    {
        if (playing)
            ppq += numSamples * bpm / (60.0 * sampleRate);
    }
};

// A processor prepared and driven block by block, as a host drives it.
class BlockDriver
{
public:
    explicit BlockDriver (DrovaneProcessor& p, double sampleRate = 48000.0) : processor (p), rate (sampleRate)
    {
        processor.setPlayHead (&head);
        processor.prepareToPlay (rate, 4096);
    }

    ~BlockDriver() { processor.setPlayHead (nullptr); }

    juce::AudioBuffer<float> process (int numSamples, juce::MidiBuffer midi = {})
    {
        juce::AudioBuffer<float> buffer (2, numSamples);
        processor.processBlock (buffer, midi);
        head.advance (numSamples, rate);
        return buffer;
    }

    // The left channels of consecutive blocks, joined.
    std::vector<float> left (int numBlocks, int blockSize, juce::MidiBuffer firstBlockMidi = {})
    {
        std::vector<float> samples;
        for (int b = 0; b < numBlocks; ++b)
        {
            const auto block = process (blockSize, b == 0 ? firstBlockMidi : juce::MidiBuffer());
            samples.insert (samples.end(), block.getReadPointer (0), block.getReadPointer (0) + blockSize);
        }
        return samples;
    }

    DrovaneProcessor& processor;
    const double rate;
    ScriptedPlayHead head;
};

// Places a sample in the loader's pending slot as its thread publishes one,
// once the loader has freed the sample that the processor gave back before.
inline void handOver (DrovaneProcessor& p, std::unique_ptr<SampleData> sample)
{
    waitUntil ([&] { return SampleLoaderTestAccess::retired (p.loader).load() == nullptr; });
    delete SampleLoaderTestAccess::pending (p.loader).exchange (sample.release());
}
} // namespace vantor::test
