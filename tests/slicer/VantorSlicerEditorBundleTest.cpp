// The slicer's window as a host gets it from the built bundle.

#include "test_host/HostedPlugin.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

using vantor::host::HostedPlugin;

namespace
{
constexpr int standardHeight = 842;
constexpr int midiModeHeight = 1000;

void runOneBlock (HostedPlugin& plugin)
{
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    juce::MidiBuffer midi;
    plugin.process (buffer, midi);
}

// The plug-in's window follows at its next timer tick, and the host's window
// follows the plug-in's: both come through the message loop.
bool pumpUntil (const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);
    while (! condition() && std::chrono::steady_clock::now() < deadline)
        HostedPlugin::pumpMessages (10);
    return condition();
}

juce::XEmbedComponent* findEmbedding (juce::Component& parent)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* embedding = dynamic_cast<juce::XEmbedComponent*> (child))
            return embedding;
        if (auto* deeper = findEmbedding (*child))
            return deeper;
    }
    return nullptr;
}

// JUCE 7.0.5's XEmbed host answers each resize of the plug-in's window with a
// callback to itself that does not check that it still exists; a window that
// resizes itself and closes soon after crashes the host. Detaching the plug-in's
// window stops new callbacks, and the ones already posted run before the marker.
void closeEditor (HostedPlugin& plugin)
{
    if (auto* editor = plugin.instance().getActiveEditor())
        if (auto* embedding = findEmbedding (*editor))
            embedding->removeClient();

    auto drained = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([drained] { *drained = true; });
    ASSERT_TRUE (pumpUntil ([&] { return *drained; }));
    plugin.closeEditor();
}

void setMidiMode (HostedPlugin& plugin, bool on)
{
    plugin.setParameter ("Mode MIDI Slicer", on ? 1.0f : 0.0f);
    runOneBlock (plugin);
}
} // namespace

TEST (VantorSlicerEditorBundle, HostWindowTakesTheHeightOfTheModeAndFollowsIt)
{
    HostedPlugin plugin (VANTOR_SLICER_BUNDLE, 48000.0, 512);
    ASSERT_TRUE (plugin.instance().hasEditor());

    auto* editor = plugin.openEditor();
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 1168);
    EXPECT_EQ (editor->getHeight(), standardHeight);
    EXPECT_FALSE (editor->isResizable());

    // Automation of the mode resizes the window.
    setMidiMode (plugin, true);
    EXPECT_TRUE (pumpUntil ([&] { return editor->getHeight() == midiModeHeight; })) << editor->getHeight();
    const auto midiState = plugin.saveState();
    setMidiMode (plugin, false);
    EXPECT_TRUE (pumpUntil ([&] { return editor->getHeight() == standardHeight; })) << editor->getHeight();

    // So does restoring a project saved in MIDI slicer mode.
    plugin.restoreState (midiState);
    EXPECT_TRUE (pumpUntil ([&] { return editor->getHeight() == midiModeHeight; })) << editor->getHeight();
    EXPECT_EQ (editor->getWidth(), 1168);

    // Reopened in that mode, the window has its height from the start.
    closeEditor (plugin);
    EXPECT_EQ (plugin.instance().getActiveEditor(), nullptr);
    editor = plugin.openEditor();
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getHeight(), midiModeHeight);
    closeEditor (plugin);
}

TEST (VantorSlicerEditorBundle, WindowOpensAndClosesWhileTheHostProcessesAndAutomates)
{
    HostedPlugin plugin (VANTOR_SLICER_BUNDLE, 48000.0, 512);
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;

    for (int round = 0; round < 3; ++round)
    {
        auto* editor = plugin.openEditor();
        ASSERT_NE (editor, nullptr);
        for (int i = 0; i < 5; ++i)
        {
            plugin.setParameter ("6 Longueur", 0.2f * (float) i);
            plugin.setParameter ("Mode MIDI Slicer", (float) ((round + i) % 2));
            block.clear();
            midi.clear();
            midi.addEvent (juce::MidiMessage::noteOn (1, 36 + i, 1.0f), 0);
            plugin.process (block, midi);
            HostedPlugin::pumpMessages (10);
        }
        closeEditor (plugin);
        EXPECT_EQ (plugin.instance().getActiveEditor(), nullptr);
    }
}
