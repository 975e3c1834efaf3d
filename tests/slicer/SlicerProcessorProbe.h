#pragma once

#include "slicer/PluginProcessor.h"
#include "slicer/SampleLoaderTestAccess.h"

#include <juce_audio_processors/juce_audio_processors.h>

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
} // namespace vantor::test
