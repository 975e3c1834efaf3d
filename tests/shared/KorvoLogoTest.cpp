/*
 * Tests the embedded logo and the logo crop. Lookups in BinaryData accept the exact name and a
 * name with a colliding hash, while the filename table accepts only the exact name. The embedded
 * bytes must equal the shipped file and load through KorvoLogo::load. KorvoLogo::cropBounds picks
 * the box of pixels whose strongest channel exceeds one fifth, and falls back to the whole image
 * when none does.
 */
#include "shared/KorvoLogo.h"

#include <BinaryData.h>
#include <gtest/gtest.h>

#include <cstring>

namespace
{
// Same 31-based hash as "KORVO_LOGO_png": the last two bytes trade 1 x 31 for 1.
constexpr const char* collidingName = "KORVO_LOGO_poH";

// Filled with an opaque dark colour so that only the pixels a case sets can pass the brightness
// test; the false argument skips clearing before the fill.
juce::Image opaqueImage (int width, int height, juce::Colour fill)
{
    juce::Image image (juce::Image::ARGB, width, height, false);
    image.clear (image.getBounds(), fill);
    return image;
}
} // namespace

TEST (LogoResource, LookupByNameOrHash)
{
    struct Case
    {
        const char* name;
        bool found;
    };
    const Case cases[] = {
        { "KORVO_LOGO_png", true },
        { collidingName, true },
        { nullptr, false },
        { "", false },
        { "KORVO_LOGO.png", false },
        { "korvo_logo_png", false },
    };
    for (const auto& c : cases)
    {
        int size = -1;
        // Size starts at -1, so a miss must write 0 rather than leave it untouched. A null name
        // must also give null data.
        const auto* data = BinaryData::getNamedResource (c.name, size);
        EXPECT_EQ (data, c.found ? BinaryData::KORVO_LOGO_png : nullptr) << (c.name ? c.name : "null");
        EXPECT_EQ (size, c.found ? BinaryData::KORVO_LOGO_pngSize : 0) << (c.name ? c.name : "null");
    }
}

TEST (LogoResource, OriginalFilenameMatchesTheExactName)
{
    // The table holds only the logo, so the colliding name maps to no filename here even though
    // getNamedResource accepts it.
    ASSERT_EQ (BinaryData::namedResourceListSize, 1);
    EXPECT_STREQ (BinaryData::namedResourceList[0], "KORVO_LOGO_png");
    EXPECT_STREQ (BinaryData::getNamedResourceOriginalFilename ("KORVO_LOGO_png"), "KORVO_LOGO.png");
    for (const auto* other : { collidingName, "", "KORVO_LOGO.png" })
        EXPECT_EQ (BinaryData::getNamedResourceOriginalFilename (other), nullptr) << other;
}

TEST (LogoResource, EmbedsTheShippedFileAsAWideRgbaPng)
{
    juce::MemoryBlock shipped;
    ASSERT_TRUE (juce::File (VANTOR_LOGO_FILE).loadFileAsData (shipped));
    // Equal size and equal bytes tie the embedded data to the file on disk.
    ASSERT_EQ (shipped.getSize(), (size_t) BinaryData::KORVO_LOGO_pngSize);
    EXPECT_EQ (std::memcmp (shipped.getData(), BinaryData::KORVO_LOGO_png, shipped.getSize()), 0);

    // IHDR: width, height, 8 bits, colour type 6 (RGBA), not interlaced.
    const auto* bytes = reinterpret_cast<const unsigned char*> (BinaryData::KORVO_LOGO_png);
    const unsigned char header[] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                     0, 0, 0x09, 0x60, 0, 0, 0x05, 0x46, 8, 6, 0, 0, 0 };
    EXPECT_EQ (std::memcmp (bytes, header, sizeof (header)), 0);

    const auto logo = KorvoLogo::load();
    ASSERT_TRUE (logo.isValid());
    EXPECT_EQ (logo.getBounds(), juce::Rectangle<int> (0, 0, 2400, 1350));

    // Bright artwork on a transparent field: the crop is a wide part inside it.
    const auto crop = KorvoLogo::cropBounds (logo);
    // The crop must sit inside the image, be narrower than it, and be more than twice as wide as
    // it is tall. The top-left pixel must be fully transparent.
    EXPECT_TRUE (logo.getBounds().contains (crop));
    EXPECT_LT (crop.getWidth(), logo.getWidth());
    EXPECT_GT ((float) crop.getWidth() / (float) crop.getHeight(), 2.0f);
    EXPECT_EQ (logo.getPixelAt (0, 0).getAlpha(), 0);
}

TEST (LogoCrop, BoundsOfThePixelsBrighterThanOneFifth)
{
    struct Pixel
    {
        int x, y;
        juce::uint8 level;
    };
    struct Case
    {
        const char* name;
        std::vector<Pixel> pixels;
        juce::Rectangle<int> expected;
    };
    // 51 / 255 is exactly 0.2 and does not count; 52 does.
    const Case cases[] = {
        { "no bright pixel", {}, { 0, 0, 40, 30 } },
        { "one bright pixel", { { 13, 7, 255 } }, { 13, 7, 1, 1 } },
        { "brightness exactly 0.2", { { 13, 7, 51 } }, { 0, 0, 40, 30 } },
        { "just above 0.2", { { 13, 7, 52 } }, { 13, 7, 1, 1 } },
        { "two corners", { { 39, 2, 200 }, { 1, 29, 200 } }, { 1, 2, 39, 28 } },
        { "top left pixel", { { 0, 0, 255 } }, { 0, 0, 1, 1 } },
    };
    for (const auto& c : cases)
    {
        auto image = opaqueImage (40, 30, juce::Colour (0xff0c100e));
        for (const auto& p : c.pixels)
            image.setPixelAt (p.x, p.y, juce::Colour (p.level, p.level, p.level));
        // The box includes its last pixel. For "two corners" it runs from x 1 to 39 and y 2 to 29,
        // which gives 39 x 28.
        EXPECT_EQ (KorvoLogo::cropBounds (image), c.expected) << c.name;
    }
}

TEST (LogoCrop, AnyBrightChannelCountsAndAlphaDoesNot)
{
    // Brightness is the strongest channel; transparent black stays dark.
    auto image = juce::Image (juce::Image::ARGB, 10, 10, true);
    // Only blue is set, to 0x60, which is 96 of 255, about 0.38 and above one fifth, so a single
    // bright channel is enough.
    image.setPixelAt (4, 5, juce::Colour (0xff000060));
    EXPECT_EQ (KorvoLogo::cropBounds (image), juce::Rectangle<int> (4, 5, 1, 1));
    EXPECT_EQ (KorvoLogo::cropBounds (juce::Image (juce::Image::ARGB, 10, 10, true)), juce::Rectangle<int> (0, 0, 10, 10));
    // An invalid image gives the empty rectangle.
    EXPECT_EQ (KorvoLogo::cropBounds (juce::Image()), juce::Rectangle<int>());
}
