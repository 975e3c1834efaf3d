// The effect's window as a host gets it from the built bundle.

#include "test_host/HostedPlugin.h"

#include <gtest/gtest.h>

using vantor::host::HostedPlugin;

TEST (VantorAudioEditorBundle, HostGetsTheFixedSizeWindowAndCanCloseIt)
{
    HostedPlugin plugin (VANTOR_AUDIO_BUNDLE, 48000.0, 512);
    ASSERT_TRUE (plugin.instance().hasEditor());

    juce::AudioBuffer<float> block (2, 512);
    for (int round = 0; round < 3; ++round)
    {
        auto* editor = plugin.openEditor();
        ASSERT_NE (editor, nullptr);
        // The host's window takes the size of the plug-in's view, which it may not resize.
        EXPECT_EQ (editor->getWidth(), 1168);
        EXPECT_EQ (editor->getHeight(), 680);
        EXPECT_FALSE (editor->isResizable());

        // The window keeps following the plug-in while the host processes and automates.
        for (int i = 0; i < 5; ++i)
        {
            const auto before = plugin.editorPicture();
            block.clear();
            block.setSample (0, 0, 0.8f);
            plugin.setParameter ("1 MAIN (%)", 0.2f * (float) i);
            plugin.process (block);
            EXPECT_TRUE (plugin.waitUntilEditorRedrawn (before)) << "round " << round << ", block " << i;
        }

        plugin.closeEditor();
        EXPECT_EQ (plugin.instance().getActiveEditor(), nullptr);
    }
}
