#pragma once

#include <juce_core/juce_core.h>

// Which dropped entries name a sample the slicer may load: an absolute path, or a
// local file URL, with a WAV or AIFF extension. Whether the file exists and what
// it holds is the loader's concern.
namespace SampleDrop
{
// One dropped path or URL; an empty file when it is not acceptable.
juce::File file (const juce::String& dropped);

// The first acceptable line of dropped text, skipping lines that begin with "#";
// an empty file when there is none.
juce::File text (const juce::String& dropped);
} // namespace SampleDrop
