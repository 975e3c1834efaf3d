/*
 * Tests TerminalLookAndFeel by reading back its colours and fonts and by rendering its dial,
 * buttons and combo box into ARGB images and sampling pixels. A sample is compared with palette
 * members by summed channel distance. Lookups use 3 x 3 neighbourhoods because anti-aliased
 * strokes can land a pixel off. The dial helpers place points by angle and radius around the
 * centre of a 200-pixel image, with 25 ticks spread evenly from the start angle to the end angle.
 */
#include "shared/TerminalLookAndFeel.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Sum of absolute RGB differences, from 0 to 765. Alpha is ignored, so a translucent pixel is
// compared by its colour alone.
int distance (juce::Colour a, juce::Colour b)
{
    return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen())
         + std::abs (a.getBlue() - b.getBlue());
}

juce::Point<int> polarPixel (float cx, float cy, float theta, float rho)
{
    // Angle 0 points straight up and angles grow clockwise: sin gives x, and y is subtracted
    // because image rows run downwards. For example, theta 0 and rho 10 around (100, 100) give
    // (100, 90).
    return { (int) std::floor (cx + rho * std::sin (theta)), (int) std::floor (cy - rho * std::cos (theta)) };
}

// The strongest pixel (by alpha) in the 3 x 3 neighbourhood of p.
juce::Colour strongestAround (const juce::Image& image, juce::Point<int> p)
{
    // Starts as transparent black, so it stays transparent when the whole neighbourhood is empty.
    // On equal alpha the first pixel found is kept.
    juce::Colour best;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
        {
            const auto c = image.getPixelAt (p.x + dx, p.y + dy);
            if (c.getAlpha() > best.getAlpha())
                best = c;
        }
    return best;
}

constexpr int dialSize = 200;
// The sweep runs from 1.2 pi to 2.8 pi, 1.6 pi in all, so each tick sits 1.6 pi / 24, or 12
// degrees, past the one before.
constexpr float startAngle = juce::MathConstants<float>::pi * 1.2f;
constexpr float endAngle = juce::MathConstants<float>::pi * 2.8f;
constexpr float dialCentre = dialSize / 2.0f;
// 0.34 x 200 = 68 pixels, the radius that the track probes use and that the tick probes reach just
// beyond.
constexpr float dialRadius = 0.34f * dialSize;

juce::Image drawDial (TerminalLookAndFeel& look, float position, bool enabled)
{
    // The slider only carries the enabled state; the position and angles go straight to
    // drawRotarySlider.
    juce::Slider slider;
    slider.setEnabled (enabled);
    juce::Image image (juce::Image::ARGB, dialSize, dialSize, true);
    juce::Graphics g (image);
    look.drawRotarySlider (g, 0, 0, dialSize, dialSize, position, startAngle, endAngle, slider);
    return image;
}

float tickAngle (int i)
{
    // i runs from 0 to 24, so tick 0 is the start and tick 24 the end. Tick 12 gives 1.2 pi + 0.8
    // pi = 2 pi, straight up.
    return startAngle + (float) i / 24.0f * (endAngle - startAngle);
}
} // namespace

TEST (TerminalLookAndFeel, PalettesSetTheirColourIdentifiers)
{
    struct Case
    {
        int id;
        juce::uint32 green;
        juce::uint32 red;
    };
    const Case cases[] = {
        { juce::Slider::textBoxTextColourId, 0xffe1e8df, 0xffeee5e5 },
        { juce::Slider::textBoxBackgroundColourId, 0x00000000, 0x00000000 },
        { juce::Slider::textBoxOutlineColourId, 0x00000000, 0x00000000 },
        { juce::ComboBox::textColourId, 0xffe1e8df, 0xffeee5e5 },
        { juce::ComboBox::backgroundColourId, 0xff111713, 0xff171113 },
        { juce::ComboBox::outlineColourId, 0xff2b3930, 0xff42282d },
        { juce::PopupMenu::backgroundColourId, 0xff111713, 0xff171113 },
        { juce::PopupMenu::textColourId, 0xffe1e8df, 0xffeee5e5 },
        { juce::PopupMenu::highlightedBackgroundColourId, 0xff2b3930, 0xff42282d },
        { juce::PopupMenu::highlightedTextColourId, 0xffe1e8df, 0xffeee5e5 },
        { juce::Label::textColourId, 0xff8a9b8e, 0xffa58c8e },
        // The slicer's text editors keep the green panel and text.
        { juce::TextEditor::backgroundColourId, 0xff111713, 0xff111713 },
        { juce::TextEditor::textColourId, 0xffe1e8df, 0xffe1e8df },
        { juce::TextEditor::outlineColourId, 0xffbad9b1, 0xffff5964 },
    };

    TerminalLookAndFeel green;
    TerminalLookAndFeel red;
    red.useRedPalette();

    for (const auto& c : cases)
    {
        EXPECT_EQ (green.findColour (c.id).getARGB(), c.green) << std::hex << c.id;
        EXPECT_EQ (red.findColour (c.id).getARGB(), c.red) << std::hex << c.id;
    }

    // Only the red palette sets the slider and toggle accents; green keeps V4's.
    const juce::LookAndFeel_V4 plain;
    // For these identifiers the green look must answer exactly what a plain LookAndFeel_V4 does,
    // so any green override of them fails here.
    for (const int id : { (int) juce::Slider::thumbColourId, (int) juce::Slider::trackColourId, (int) juce::ToggleButton::tickColourId })
    {
        EXPECT_EQ (green.findColour (id), plain.findColour (id)) << std::hex << id;
        EXPECT_EQ (red.findColour (id).getARGB(), 0xffff5964u) << std::hex << id;
    }

    // The red palette also sets the public colour members that drawing uses. They match the
    // identifier colours above: text, label text as dim, outline as grid, and panel.
    EXPECT_EQ (red.textColour.getARGB(), 0xffeee5e5u);
    EXPECT_EQ (red.dimColour.getARGB(), 0xffa58c8eu);
    EXPECT_EQ (red.gridColour.getARGB(), 0xff42282du);
    EXPECT_EQ (red.accentColour.getARGB(), 0xffff5964u);
    EXPECT_EQ (red.panelColour.getARGB(), 0xff171113u);
}

TEST (TerminalLookAndFeel, EveryFontIsMonospacedAtItsFixedHeight)
{
    TerminalLookAndFeel look;
    juce::TextButton button;
    juce::ComboBox box;
    juce::Label label;
    // Fonts are compared by typeface name, so each one must name the platform's default monospaced
    // face.
    const auto monoName = juce::Font::getDefaultMonospacedFontName();

    struct Case
    {
        juce::Font font;
        float height;
    };
    const Case cases[] = {
        { TerminalLookAndFeel::mono (21.0f), 21.0f },
        { look.getTextButtonFont (button, 4), 11.0f },
        { look.getTextButtonFont (button, 60), 11.0f },
        { look.getComboBoxFont (box), 11.0f },
        { look.getPopupMenuFont(), 12.0f },
        { look.getLabelFont (label), 12.0f },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (c.font.getTypefaceName(), monoName);
        EXPECT_FLOAT_EQ (c.font.getHeight(), c.height);
        EXPECT_FALSE (c.font.isBold() || c.font.isItalic());
    }
}

TEST (TerminalLookAndFeel, DialLightsTheTicksUpToItsPosition)
{
    TerminalLookAndFeel look;
    for (const auto position : { 0.0f, 0.5f, 1.0f })
    {
        const auto image = drawDial (look, position, true);
        for (int i = 0; i < 25; ++i)
        {
            // Radius r + 5 lies on the short and the long ticks alike.
            const auto pixel = strongestAround (image, polarPixel (dialCentre, dialCentre, tickAngle (i), dialRadius + 5.0f));
            // ASSERT stops the test at the first empty spot, because the lit check means nothing
            // there.
            ASSERT_GT (pixel.getAlpha(), 100) << "tick " << i;
            // A tick counts as lit when it is nearer the accent colour than the grid colour. At
            // position 0.5, ticks 0 to 12 are lit because 12/24 passes the <= check. At position 0
            // only tick 0 is lit, and at position 1 all 25 are.
            const auto lit = distance (pixel, look.accentColour) < distance (pixel, look.gridColour);
            EXPECT_EQ (lit, (float) i / 24.0f <= position) << "position " << position << " tick " << i;
        }
    }
}

TEST (TerminalLookAndFeel, DialTicksAreLongEverySixth)
{
    TerminalLookAndFeel look;
    const auto image = drawDial (look, 1.0f, true);
    for (int i = 0; i < 25; ++i)
    {
        // Only long ticks reach radius r + 8, so ticks 0, 6, 12, 18 and 24 must show there and the
        // other 20 must not.
        const auto pixel = strongestAround (image, polarPixel (dialCentre, dialCentre, tickAngle (i), dialRadius + 8.0f));
        EXPECT_EQ (pixel.getAlpha() > 100, i % 6 == 0) << "tick " << i;
    }
}

TEST (TerminalLookAndFeel, DisabledDialDrawsEveryPartAtQuarterAlpha)
{
    TerminalLookAndFeel look;
    const auto enabled = drawDial (look, 0.5f, true);
    const auto disabled = drawDial (look, 0.5f, false);

    // At position 0.5, tick 3 is lit and tick 21 is not, tick 20 lies on the track past the value,
    // and tick 12's angle at half radius is where the pointer points.
    const juce::Point<int> spots[] = {
        { (int) dialCentre - 1, (int) dialCentre - 1 },                           // centre dot
        polarPixel (dialCentre, dialCentre, tickAngle (3), dialRadius + 5.0f),    // lit tick
        polarPixel (dialCentre, dialCentre, tickAngle (21), dialRadius + 5.0f),   // unlit tick
        polarPixel (dialCentre, dialCentre, tickAngle (20), dialRadius),          // track
        polarPixel (dialCentre, dialCentre, tickAngle (12), dialRadius * 0.5f),   // pointer
    };
    // The value arc is left out: it lies over the track, and two translucent
    // strokes add up to more than a quarter.
    for (const auto& spot : spots)
    {
        const auto on = strongestAround (enabled, spot);
        ASSERT_GT (on.getAlpha(), 60) << spot.toString();
        int disabledAlpha = 0;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                disabledAlpha = juce::jmax (disabledAlpha, (int) disabled.getPixelAt (spot.x + dx, spot.y + dy).getAlpha());
        // Disabled alpha must be about 0.24 of enabled alpha, within 3. For example, an enabled
        // alpha of 200 expects 45 to 51.
        EXPECT_NEAR (disabledAlpha, on.getAlpha() * 0.24, 3.0) << spot.toString();
    }
}

TEST (TerminalLookAndFeel, ButtonOutlineFollowsHighlightAndToggleAndFillFollowsDown)
{
    struct Case
    {
        bool toggled, highlighted, down;
        bool accentOutline, gridFill;
    };
    // Toggled or highlighted gives the accent outline, and down gives the grid fill. Pixel (50,
    // 15) shows the fill and (99, 15) the right edge.
    const Case cases[] = {
        { false, false, false, false, false },
        { true, false, false, true, false },
        { false, true, false, true, false },
        { true, false, true, true, true },
        { false, false, true, false, true },
    };

    TerminalLookAndFeel look;
    for (const auto& c : cases)
    {
        juce::TextButton button ("x");
        button.setBounds (0, 0, 100, 30);
        button.setToggleState (c.toggled, juce::dontSendNotification);
        juce::Image image (juce::Image::ARGB, 100, 30, true);
        juce::Graphics g (image);
        // The red colour passed in is never expected in any sample; the fill and the edge must
        // come from the look's own palette.
        look.drawButtonBackground (g, button, juce::Colours::red, c.highlighted, c.down);

        const auto fill = image.getPixelAt (50, 15);
        EXPECT_EQ (fill, c.gridFill ? look.gridColour : look.panelColour);

        // The right edge: the outline blended over the fill. A grid outline stays
        // dark, an accent one is far brighter than anything else in the palette.
        const auto edge = image.getPixelAt (99, 15);
        EXPECT_EQ (edge.getBrightness() > 0.35f, c.accentOutline) << c.toggled << c.highlighted << c.down;

        // The dim tick on the top edge at the left corner.
        EXPECT_LT (distance (image.getPixelAt (4, 0), look.dimColour), 10);
    }
}

TEST (TerminalLookAndFeel, ButtonTextIsAccentOnlyWhenHighlighted)
{
    TerminalLookAndFeel look;
    juce::TextButton button ("MMMM");
    button.setBounds (0, 0, 120, 30);
    // The button is toggled on in both passes, so the accent depends only on the highlight flag.
    button.setToggleState (true, juce::dontSendNotification);

    for (const auto highlighted : { false, true })
    {
        juce::Image image (juce::Image::ARGB, 120, 30, true);
        juce::Graphics g (image);
        look.drawButtonText (g, button, highlighted, true);

        // Scans every pixel for the most opaque one, so the colour is taken from a solid part of
        // the glyphs rather than an anti-aliased edge.
        juce::Colour strongest;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 120; ++x)
                if (image.getPixelAt (x, y).getAlpha() > strongest.getAlpha())
                    strongest = image.getPixelAt (x, y);
        ASSERT_GT (strongest.getAlpha(), 150);
        EXPECT_LT (distance (strongest, highlighted ? look.accentColour : look.textColour), 12);
    }
}

TEST (TerminalLookAndFeel, NarrowComboBoxDrawsItsChevronBetweenOneAndSeven)
{
    TerminalLookAndFeel look;
    juce::ComboBox box;
    constexpr int width = 20, height = 26;
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    look.drawComboBox (g, width, height, true, 0, 0, width, height, box);

    // The left, right and top edges carry the grid-coloured outline.
    EXPECT_EQ (image.getPixelAt (0, 5), look.gridColour);
    EXPECT_EQ (image.getPixelAt (width - 1, 5), look.gridColour);
    EXPECT_EQ (image.getPixelAt (10, 0), look.gridColour);

    // Any pixel inside the one-pixel border that differs from the panel belongs to the chevron. It
    // must start at x 1, end at x 6 or 7, and stay within rows 10 to 15, which is 13 - 3 to 13 +
    // 2.
    int minX = width, maxX = -1;
    for (int y = 1; y < height - 1; ++y)
        for (int x = 1; x < width - 1; ++x)
            if (image.getPixelAt (x, y) != look.panelColour)
            {
                minX = juce::jmin (minX, x);
                maxX = juce::jmax (maxX, x);
                EXPECT_TRUE (y >= height / 2 - 3 && y <= height / 2 + 2) << x << "," << y;
            }
    EXPECT_EQ (minX, 1);
    EXPECT_GE (maxX, 6);
    EXPECT_LE (maxX, 7);
    // Pixel (4, 13) must lie less than half the panel-to-dim distance from dim, so the chevron is
    // drawn in the dim colour.
    EXPECT_LT (distance (image.getPixelAt (4, height / 2), look.dimColour), distance (look.panelColour, look.dimColour) / 2);
}
