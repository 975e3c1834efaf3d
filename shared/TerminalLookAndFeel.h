#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The terminal style of both editors: one palette of five colours (green, or red
// for the slicer), monospaced type, and flat drawing of text buttons, combo
// boxes and rotary dials. Every other widget keeps LookAndFeel_V4's drawing.
class TerminalLookAndFeel : public juce::LookAndFeel_V4
{
public:
    TerminalLookAndFeel();
    ~TerminalLookAndFeel() override;

    // Switches to the red palette; call before the look-and-feel is attached.
    void useRedPalette();

    static juce::Font mono (float height);

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool isHighlighted, bool isDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool isHighlighted, bool isDown) override;
    juce::Font getPopupMenuFont() override;
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown,
                       int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    juce::Font getLabelFont (juce::Label&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

    juce::Colour textColour { 0xffe1e8df };
    juce::Colour dimColour { 0xff8a9b8e };
    juce::Colour gridColour { 0xff2b3930 };
    juce::Colour accentColour { 0xffbad9b1 };
    juce::Colour panelColour { 0xff111713 };

private:
    // Gives the widgets' colour identifiers the five colours above.
    void applyPalette();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TerminalLookAndFeel)
};
