#pragma once

#include "effect/AudioEffectProcessor.h"
#include "shared/TerminalLookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>

// The effect's window: a fixed 1168 x 680 terminal-style editor with the
// six-second history of input, output, envelope and triggers, eight knobs,
// the trigger source, "Neutre" and the animation switch. It only reads the
// processor's atomics and writes parameters.
class VantorAudioEditor : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    explicit VantorAudioEditor (VantorAudioProcessor&);
    ~VantorAudioEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // One 30 Hz tick: follows `main` for the panel flash and advances the footer.
    void timerCallback() override;

    // The part of the footer line that the typewriter shows at this tick.
    juce::String visibleFooter() const;

private:
    static constexpr int knobCount = 8;

    void setupKnob (int index);
    void resetToDefaults();
    void toggleAnimation();
    float rawMain() const;
    void paintHeader (juce::Graphics&) const;
    void paintPanel (juce::Graphics&) const;
    void paintHistory (juce::Graphics&) const;
    void paintTexts (juce::Graphics&) const;

    VantorAudioProcessor& processorRef;
    TerminalLookAndFeel terminalLook;
    juce::Image logo;
    juce::Rectangle<int> logoBounds;
    std::array<juce::Slider, knobCount> knobs;
    std::array<juce::Label, knobCount> knobLabels;
    std::array<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>, knobCount> knobAttachments;
    juce::ComboBox resolutionBox;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> resolutionAttachment;
    juce::TextButton neutralButton { "Neutre" };
    juce::TextButton animButton { "Anim // ON" };
    bool animate = true;
    float lastMain = 0.0f;
    float flash = 0.0f;
    juce::uint32 frameCount = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VantorAudioEditor)
};
