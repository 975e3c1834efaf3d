// The slicer's window as a host gets it from the built bundle.

#include "slicer/HostedSlicer.h"
#include "test_host/HostedPlugin.h"

#include <gtest/gtest.h>

using vantor::host::HostedPlugin;
using vantor::test::runOneBlock;

namespace
{
constexpr int standardHeight = 842;
constexpr int midiModeHeight = 1000;

// The plug-in's window follows at its next timer tick, and the host's window
// follows the plug-in's: both come through the message loop.
bool heightBecomes (juce::Component& editor, int height)
{
    return HostedPlugin::waitFor ([&] { return editor.getHeight() == height; });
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
    EXPECT_TRUE (heightBecomes (*editor, midiModeHeight)) << editor->getHeight();
    const auto midiState = plugin.saveState();
    setMidiMode (plugin, false);
    EXPECT_TRUE (heightBecomes (*editor, standardHeight)) << editor->getHeight();

    // So does restoring a project saved in MIDI slicer mode.
    plugin.restoreState (midiState);
    EXPECT_TRUE (heightBecomes (*editor, midiModeHeight)) << editor->getHeight();
    EXPECT_EQ (editor->getWidth(), 1168);

    // Reopened in that mode, the window has its height from the start.
    plugin.closeEditor();
    EXPECT_EQ (plugin.instance().getActiveEditor(), nullptr);
    editor = plugin.openEditor();
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getHeight(), midiModeHeight);
    plugin.closeEditor();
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
            const bool midiMode = (round + i) % 2 == 1;
            ASSERT_TRUE (heightBecomes (*editor, midiMode ? midiModeHeight : standardHeight));
        }
        plugin.closeEditor();
        EXPECT_EQ (plugin.instance().getActiveEditor(), nullptr);
    }
}
