#pragma once

#include "test_host/HostedPlugin.h"

#include <gtest/gtest.h>

#include <memory>

// What the tests of the built slicer bundle share: its state and its blocks as a
// host sees them.
namespace vantor::test
{
// Lets the plug-in take the host's parameter changes, as the next block does.
inline void runOneBlock (vantor::host::HostedPlugin& plugin)
{
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    juce::MidiBuffer midi;
    plugin.process (buffer, midi);
}

// The plug-in's own state, as it wrote it into the host's chunk.
inline std::unique_ptr<juce::XmlElement> savedXml (vantor::host::HostedPlugin& plugin)
{
    const auto chunk = plugin.componentState();
    return juce::AudioProcessor::getXmlFromBinary (chunk.getData(), (int) chunk.getSize());
}

inline void restoreXml (vantor::host::HostedPlugin& plugin, const juce::XmlElement& xml)
{
    juce::MemoryBlock chunk;
    juce::AudioProcessor::copyXmlToBinary (xml, chunk);
    plugin.setComponentState (chunk.getData(), chunk.getSize());
}

// The plug-in takes a sample path only from a restored state: its own, with the path set.
inline void requestSamplePath (vantor::host::HostedPlugin& plugin, const juce::String& path)
{
    auto state = savedXml (plugin);
    ASSERT_NE (state, nullptr);
    state->setAttribute ("samplePath", path);
    restoreXml (plugin, *state);
}
} // namespace vantor::test
