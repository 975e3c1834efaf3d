#pragma once

#include <juce_graphics/juce_graphics.h>

// The maker's logo embedded in both bundles, and the part of it that the
// editors' headers show.
namespace KorvoLogo
{
// Decodes the embedded PNG; an invalid image when it cannot be decoded.
juce::Image load();

// The bounding box of the pixels brighter than 0.2; the whole image when none is.
juce::Rectangle<int> cropBounds (const juce::Image& image);
} // namespace KorvoLogo
