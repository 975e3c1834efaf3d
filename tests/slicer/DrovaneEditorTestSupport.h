#pragma once

#include "slicer/DrovaneEditorTestAccess.h"
#include "slicer/PluginEditor.h"
#include "slicer/PluginProcessor.h"
#include "slicer/SampleFiles.h"
#include "slicer/SlicerProcessorProbe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

// What the slicer editor's test files share: opening the editor, driving its
// ticks and the message loop, giving the processor a sample, and reading pixels.
namespace vantor::test
{
inline std::unique_ptr<DrovaneEditor> openEditor (DrovaneProcessor& processor)
{
    auto* editor = dynamic_cast<DrovaneEditor*> (processor.createEditorIfNeeded());
    EXPECT_NE (editor, nullptr);
    return std::unique_ptr<DrovaneEditor> (editor);
}

inline juce::StringArray fileList (std::initializer_list<juce::String> entries)
{
    juce::StringArray result;
    for (const auto& entry : entries)
        result.add (entry);
    return result;
}

inline void ticks (DrovaneEditor& editor, int count)
{
    for (int i = 0; i < count; ++i)
        DrovaneEditorTestAccess::tick (editor);
}

// Lets the message loop run until the condition holds, with a deadline against a hang.
inline bool pumpUntil (const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);
    while (! condition() && std::chrono::steady_clock::now() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    return condition();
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

inline juce::MouseEvent mouseEvent (juce::Component& target, juce::Point<float> position, juce::Point<float> downAt,
                                    bool dragged, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), position,
             juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), juce::MouseInputSource::defaultPressure,
             0.0f, 0.0f, 0.0f, 0.0f, &target, &target, now, downAt, now, clicks, dragged };
}

// The processor's own state, with the sample path replaced: how a project gives it a sample.
inline void restoreWithSample (DrovaneProcessor& processor, const juce::String& path)
{
    juce::MemoryBlock chunk;
    processor.getStateInformation (chunk);
    auto xml = juce::AudioProcessor::getXmlFromBinary (chunk.getData(), (int) chunk.getSize());
    ASSERT_NE (xml, nullptr);
    xml->setAttribute ("samplePath", path);
    juce::MemoryBlock changed;
    juce::AudioProcessor::copyXmlToBinary (*xml, changed);
    processor.setStateInformation (changed.getData(), (int) changed.getSize());
    settledStatus (processor);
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

inline bool near (juce::Colour a, juce::Colour b, int tolerance = 3)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
        && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

inline int pixelsNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
{
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += near (image.getPixelAt (x, y), colour) ? 1 : 0;
    return count;
}

inline void writePng (const juce::Image& image, const juce::String& name)
{
    auto file = juce::File (VANTOR_SNAPSHOT_DIR).getChildFile (name);
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    juce::PNGImageFormat().writeImageToStream (image, out);
}

inline std::vector<juce::FileChooserDialogBox*> openDialogs()
{
    std::vector<juce::FileChooserDialogBox*> dialogs;
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* dialog = dynamic_cast<juce::FileChooserDialogBox*> (juce::TopLevelWindow::getTopLevelWindow (i)))
            dialogs.push_back (dialog);
    return dialogs;
}

template <typename Type>
Type* findDescendant (juce::Component& parent)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* typed = dynamic_cast<Type*> (child))
            return typed;
        if (auto* deeper = findDescendant<Type> (*child))
            return deeper;
    }
    return nullptr;
}
} // namespace vantor::test
