#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class DrovaneProcessor;

// The MIDI slicer face of the editor: slice pads, the slice envelope, the random
// row and the endless loop controls. The editor shows it only in MIDI slicer mode.
class SlicerPanel : public juce::Component, private juce::Timer
{
public:
    explicit SlicerPanel (DrovaneProcessor&);
    ~SlicerPanel() override;

    // Binds the envelope knobs to the selected slice's own parameters or the global ones.
    void attach();

    // The refresh tick; the editor's timer also runs it while the panel shows.
    void timerCallback() override;

    void paint (juce::Graphics&) override;

    int selectedSlice = 0;
};
