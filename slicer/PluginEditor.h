#pragma once

#include "slicer/PluginProcessor.h"
#include "slicer/SampleLoader.h"
#include "slicer/SlicerPanel.h"
#include "slicer/TempoBox.h"
#include "shared/TerminalLookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>

// The slicer's window: a fixed-width terminal-style editor whose face follows the
// MIDI slicer mode (1168 x 842, or 1168 x 1000 with the slicer panel). It reads
// the processor's parameters, display atomics and the loader's preview, and
// changes the processor only through its parameters, its load request and its
// audition command. Files and text naming a sample may be dropped on it.
class DrovaneEditor : public juce::AudioProcessorEditor,
                      public juce::FileDragAndDropTarget,
                      public juce::TextDragAndDropTarget,
                      private juce::Timer
{
public:
    explicit DrovaneEditor (DrovaneProcessor&);
    ~DrovaneEditor() override;

    // In MIDI slicer mode a click on the waveform selects and auditions the slice under it.
    void mouseDown (const juce::MouseEvent&) override;
    // A double-click on the waveform opens the file dialog.
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    bool isInterestedInTextDrag (const juce::String& text) override;
    void textDragEnter (const juce::String& text, int x, int y) override;
    void textDragExit (const juce::String& text) override;
    void textDropped (const juce::String& text, int x, int y) override;

    // Appends a line to the four-line terminal log; a repeat of the newest line is dropped.
    void logEvent (const juce::String& line);

    // Opens the file dialog, unless one is already open.
    void chooseFile();

    // Logs and loads a chosen or dropped file; an empty file logs the refusal of a drop.
    void accept (const juce::File& file);

private:
    friend struct DrovaneEditorTestAccess;

    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;
    using ComboBoxAttachment = juce::AudioProcessorValueTreeState::ComboBoxAttachment;

    static constexpr int knobCount = 10;
    static constexpr int lengthKnob = 5;
    static constexpr int resolutionKnob = 6;
    static constexpr int grainKnob = 8;
    static constexpr int overlapKnob = 9;

    void timerCallback() override;

    void setUpMainKnob();
    void setUpKnobs();
    void setUpModeBox();
    void setUpTempoControls();
    void setUpPlaybackControls();
    void setUpHeaderButtons();

    float raw (const char* id) const;
    void writeParameter (const juce::String& id, float value);
    void useSourceTempo (float bpm);
    void scaleSourceBpm (float factor);
    void stepSourceBpm (int direction);
    float sourceBpmBase() const;
    void playWholeSample();
    void touchInPushOrder();
    void toggleAnimation();

    void followMain();
    void followPreview();
    void followTransport();
    void advanceTypewriter();
    void showHostStatus();
    void followSourceTempo();
    void followMidiMode();
    void showTempoStatus();

    void paintHeader (juce::Graphics&) const;
    void paintPanel (juce::Graphics&) const;
    void paintSignal (juce::Graphics&) const;
    void paintMarkers (juce::Graphics&) const;
    void paintBorderAndBadge (juce::Graphics&) const;
    void paintSlices (juce::Graphics&) const;
    void paintLoopZone (juce::Graphics&) const;
    void paintPlayhead (juce::Graphics&) const;
    void paintOverlays (juce::Graphics&) const;
    void paintSections (juce::Graphics&) const;
    void paintLog (juce::Graphics&) const;
    bool midiModeOn() const;

    DrovaneProcessor& processorRef;
    TerminalLookAndFeel terminalLook;
    juce::ToggleButton midiModeButton { "MIDI SLICER" };
    std::unique_ptr<ButtonAttachment> midiModeAttachment;
    std::unique_ptr<SlicerPanel> slicerPanel;
    juce::Image logo;
    juce::Rectangle<int> logoBounds;
    float lastMain = -1.0f;
    float flash = 0.0f;
    juce::TextButton loadButton { "Charger [+]" };
    juce::TextButton animButton { "Anim // ON" };
    std::unique_ptr<juce::FileChooser> chooser;
    juce::StringArray logLines;
    juce::String lastStatus;
    juce::String dragFileName;
    int typedChars = 0;
    int lastTransportState = -1;
    int frameCount = 0;
    bool dragHighlight = false;
    bool animate = true;
    std::array<juce::Slider, knobCount> knobs;
    std::array<juce::Label, knobCount> knobLabels;
    std::array<std::unique_ptr<SliderAttachment>, knobCount> knobAttachments;
    juce::Slider mainKnob;
    std::unique_ptr<SliderAttachment> mainAttachment;
    TempoBox sourceBpmBox;
    juce::ToggleButton sourceTempoButton { "BPM source" };
    juce::TextButton autoButton { "Auto" };
    juce::TextButton halfButton { "/2" };
    juce::TextButton doubleButton { "x2" };
    juce::Label tempoStatusLabel;
    std::unique_ptr<SliderAttachment> sourceBpmAttachment;
    std::unique_ptr<ButtonAttachment> sourceTempoAttachment;
    juce::ToggleButton pitchLockButton { "Pitch fixe" };
    std::unique_ptr<ButtonAttachment> pitchLockAttachment;
    juce::ComboBox modeBox;
    juce::ComboBox playbackBox;
    juce::TextButton wholeSampleButton { "Sample entier" };
    juce::TextButton pushOrderButton { "Ordre Push" };
    juce::Label modeLabel;
    juce::Label playbackLabel;
    juce::Label hostStatusLabel;
    std::unique_ptr<ComboBoxAttachment> modeAttachment;
    std::unique_ptr<ComboBoxAttachment> playbackAttachment;
    SampleLoader::Preview preview;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DrovaneEditor)
};
