#include "slicer/MidiSliceEngine.h"

juce::String MidiSliceEngine::id (int index, const juce::String& key)
{
    return "slice" + juce::String (index + 1) + "_" + key;
}

void MidiSliceEngine::reset()
{
    voices.fill (Voice {});
    lastSlice.store (-1);
    loopStartPosition.store (-1.0f);
    loopEndPosition.store (-1.0f);
    loopLengthMs.store (0.0f);
}
