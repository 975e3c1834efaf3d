#include "slicer/SampleDrop.h"

namespace SampleDrop
{
juce::File file (const juce::String& dropped)
{
    auto path = dropped.trim().unquoted();

    if (path.startsWithIgnoreCase ("file://"))
    {
        // A URL naming another machine would name a different file here.
        const auto host = path.substring (7).upToFirstOccurrenceOf ("/", false, false);
        if (host.isNotEmpty() && ! host.equalsIgnoreCase ("localhost"))
            return {};

        const juce::URL url ("file://" + path.substring (7 + host.length()));
        if (! url.isLocalFile())
            return {};
        path = url.getLocalFile().getFullPathName();
    }

    // JUCE also counts a leading "~" as absolute, which would name a file relative
    // to a home folder; only a path from the root names one file whatever the host.
    if (! path.startsWithChar ('/'))
        return {};

    const juce::File named (path);
    return named.hasFileExtension ("wav;aif;aiff") ? named : juce::File();
}

juce::File text (const juce::String& dropped)
{
    for (const auto& line : juce::StringArray::fromLines (dropped))
    {
        if (line.trimStart().startsWithChar ('#'))
            continue;

        const auto named = file (line);
        if (named != juce::File())
            return named;
    }
    return {};
}
} // namespace SampleDrop
