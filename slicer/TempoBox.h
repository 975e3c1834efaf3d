#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// A number box with increment and decrement arrows that step through onStep (+1 or
// -1) rather than by the slider's interval: the source tempo is a continuous
// parameter, whose interval of 0 left JUCE's own arrows dead.
class TempoBox : public juce::Slider
{
public:
    std::function<void (int direction)> onStep;

    void lookAndFeelChanged() override;
};
