#pragma once

#include "slicer/DrovaneEditorTestAccess.h"
#include "slicer/PluginEditor.h"
#include "slicer/PluginProcessor.h"
#include "slicer/SampleFiles.h"
#include "slicer/SlicerProcessorProbe.h"
#include "support/GuiTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// What the slicer editor's test files share: opening the editor, driving its
// ticks, and giving the processor a sample.
namespace vantor::test
{
// The slicer's red terminal palette.
inline const juce::Colour windowColour (0xff100c0d);
inline const juce::Colour panelColour (0xff171113);
inline const juce::Colour gridColour (0xff42282d);
inline const juce::Colour accentColour (0xffff5964);

inline std::unique_ptr<DrovaneEditor> openEditor (DrovaneProcessor& processor)
{
    auto* editor = dynamic_cast<DrovaneEditor*> (processor.createEditorIfNeeded());
    EXPECT_NE (editor, nullptr);
    return std::unique_ptr<DrovaneEditor> (editor);
}

inline void ticks (DrovaneEditor& editor, int count)
{
    for (int i = 0; i < count; ++i)
        DrovaneEditorTestAccess::tick (editor);
}

inline juce::String lastLine (const DrovaneEditor& editor)
{
    const auto& log = DrovaneEditorTestAccess::log (editor);
    return log.isEmpty() ? juce::String() : log[log.size() - 1];
}

// Stands in for a publication of the loader, and lets the editor take its copy.
inline void showPreview (DrovaneProcessor& processor, DrovaneEditor& editor, const SampleLoader::Preview& preview)
{
    SampleLoaderTestAccess::setPreview (processor.loader, preview);
    do
        DrovaneEditorTestAccess::tick (editor);
    while (DrovaneEditorTestAccess::frameCount (editor) % 4 != 0);
}

// Three seconds of hits at 8 kHz, or any other length.
inline juce::File writeSample (const TempDirectory& folder, const juce::String& name, double seconds)
{
    constexpr double rate = 8000.0;
    const auto frames = (int) (seconds * rate);
    const auto file = folder.file (name);
    writeAudioFile (file, makeHits (1, frames, rate, { 800, 8800, 16800 }), rate);
    return file;
}

inline std::vector<juce::FileChooserDialogBox*> openDialogs()
{
    std::vector<juce::FileChooserDialogBox*> dialogs;
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* dialog = dynamic_cast<juce::FileChooserDialogBox*> (juce::TopLevelWindow::getTopLevelWindow (i)))
            dialogs.push_back (dialog);
    return dialogs;
}
} // namespace vantor::test
