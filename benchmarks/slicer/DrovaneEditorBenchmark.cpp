#include "benchmarks/RealtimeFactor.h"
#include "slicer/PluginEditor.h"
#include "slicer/PluginProcessor.h"
#include "slicer/SampleFiles.h"
#include "slicer/SampleLoaderTestAccess.h"

#include <benchmark/benchmark.h>

#include <memory>

// One full paint of the slicer's window with a loaded drum loop, the editor's
// main cost: its timer repaints it up to 30 times a second.
namespace
{
void setParameter (DrovaneProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.apvts.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

void paintLoadedWindow (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    const vantor::test::TempDirectory folder;
    const auto file = folder.file ("drums_124bpm.wav");
    vantor::test::writeAudioFile (file, vantor::test::makeDrumPattern (8 * 44100, 44100.0), 44100.0, 24);

    DrovaneProcessor processor;
    processor.loader.request (file.getFullPathName());
    const auto preview = vantor::test::settledPreview (processor.loader);
    // An envelope that shapes every column, over a moving transport.
    setParameter (processor, "main", 60.0f);
    setParameter (processor, "envelope", 70.0f);
    setParameter (processor, "resolution", 0.9f);
    processor.playheadPosition = 0.4f;
    processor.transportState = 1;

    const std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    juce::Image image (juce::Image::RGB, editor->getWidth(), editor->getHeight(), true);

    for (auto _ : state)
    {
        juce::Graphics g (image);
        editor->paint (g);
    }

    state.counters["transients"] = (double) preview.transientPositions.size() - 2.0;
    state.counters["height"] = editor->getHeight();
    // A paint stands for one frame of the 30 Hz display.
    reportRealtimeFactor (state, 1.0 / 30.0);
}
} // namespace

BENCHMARK (paintLoadedWindow)->Unit (benchmark::kMillisecond);
