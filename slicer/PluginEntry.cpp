#include "slicer/PluginProcessor.h"

// What JUCE's VST3 client calls to build the instrument.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new DrovaneProcessor();
}
