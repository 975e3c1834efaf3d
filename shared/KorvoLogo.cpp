/*
 * Decodes the embedded logo PNG and finds the box around its bright pixels; both functions return
 * the whole image's bounds instead of failing.
 */
#include "shared/KorvoLogo.h"

#include <BinaryData.h>

namespace KorvoLogo
{
juce::Image load()
{
    return juce::ImageFileFormat::loadFrom (BinaryData::KORVO_LOGO_png, (size_t) BinaryData::KORVO_LOGO_pngSize);
}

juce::Rectangle<int> cropBounds (const juce::Image& image)
{
    if (! image.isValid())
        return image.getBounds();

    const auto width = image.getWidth();
    const auto height = image.getHeight();
    // The extremes start inverted, so the first bright pixel sets all four, and found covers the
    // case where none is set.
    int minX = width, minY = height, maxX = 0, maxY = 0;
    bool found = false;

    // One view of the pixels for the whole scan (Image::getPixelAt opens one per pixel).
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (pixels.getPixelColour (x, y).getBrightness() > 0.2f)
            {
                minX = juce::jmin (minX, x);
                minY = juce::jmin (minY, y);
                maxX = juce::jmax (maxX, x);
                maxY = juce::jmax (maxY, y);
                found = true;
            }

    if (! found)
        return image.getBounds();

    // The extremes are inclusive, so a single bright pixel at (3, 5) gives a 1×1 rectangle at (3,
    // 5).
    return { minX, minY, maxX - minX + 1, maxY - minY + 1 };
}
} // namespace KorvoLogo
