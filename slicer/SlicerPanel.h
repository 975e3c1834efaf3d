#pragma once

#include "slicer/PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>

// The MIDI slicer mode's part of the slicer window: 64 slice pads, the envelope
// knobs of the selected slice (or the global ones), the random row and the endless
// loop section. It reads parameters, display atomics and the loader's preview, and
// changes the processor only through parameters, randomizeSlices and the two
// command atomics. Message thread only.
class SlicerPanel : public juce::Component, private juce::Timer
{
public:
    explicit SlicerPanel (DrovaneProcessor&);
    ~SlicerPanel() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // The refresh tick, from the panel's own 20 Hz timer and from the editor's
    // ticks while the MIDI slicer mode is on. Does nothing while hidden.
    void timerCallback() override;

    // Binds the envelope knobs to the selected slice's own parameters when that
    // slice is local, else to the global ones.
    void attach();

private:
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;
    using ComboBoxAttachment = juce::AudioProcessorValueTreeState::ComboBoxAttachment;

    static constexpr int numKnobs = (int) MidiSliceEngine::keys.size();

    void buildEndlessSection();
    void buildShapeSlider (juce::Slider&, const juce::String& parameterId, const juce::String& unit, size_t index);
    void buildRandomRow();
    void buildPads();
    void buildKnobs();

    void selectPad (int index);
    void toggleLocalEnvelope();
    void randomize();
    void applyZoneLength();
    void stopLoop();

    void enableEndlessControls (bool enabled);
    void updateZone (bool enabled, int last, const SampleLoader::Preview&);
    void updatePads (int count, int last);
    void updateInfoLine (int count);

    float raw (const juce::String& id) const;
    bool selectedSliceIsLocal() const;
    void writeAsGesture (const juce::String& id, float value);
    // The zone's OUT and IN as the section shows them: inside the zone window, at
    // least 2 ms apart.
    double effectiveOut() const;
    double effectiveIn() const;
    juce::String inText (double value) const;

    DrovaneProcessor& processorRef;

    juce::ToggleButton endlessButton { "ENDLESS" };
    juce::ToggleButton loopWholeButton { "Sample entier" };
    juce::ComboBox loopEndBox;
    juce::TextButton stopLoopButton { "Stop loop [x]" };
    juce::Slider loopSizeSlider, loopPointSlider, loopCrossfadeSlider;
    std::array<std::unique_ptr<SliderAttachment>, 3> loopShapeAttachments;
    std::unique_ptr<ButtonAttachment> endlessAttachment, loopWholeAttachment;
    std::unique_ptr<ComboBoxAttachment> loopEndAttachment;
    juce::Slider loopInSlider, loopOutSlider, zoneLengthSlider;
    std::array<std::unique_ptr<SliderAttachment>, 2> zoneAttachments;
    // Seconds available to the loop zone: the played (or selected) slice, or the
    // whole sample with "Sample entier"; 0.002 to 32.
    double zoneWindowSeconds = 32.0;

public:
    // The slice the knobs edit, 0..63; the editor also sets it from a waveform click.
    int selectedSlice = 0;

private:
    bool attachedLocal = false;
    std::array<juce::TextButton, MidiSliceEngine::numSlices> pads;
    std::array<juce::Slider, numKnobs> envelopeKnobs;
    std::array<juce::Label, numKnobs> envelopeLabels;
    std::array<std::unique_ptr<SliderAttachment>, numKnobs> envelopeAttachments;
    juce::ToggleButton localButton { "Enveloppe locale" };
    juce::ToggleButton randomEachButton { "Random a chaque note" };
    juce::TextButton randomizeButton { "Randomize [*]" };
    juce::Slider randomDepthSlider;
    juce::Slider gainSlider;
    juce::Label infoLabel;
    std::unique_ptr<ButtonAttachment> randomEachAttachment;
    std::unique_ptr<SliderAttachment> randomDepthAttachment, gainAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SlicerPanel)
};
