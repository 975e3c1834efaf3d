/*
 * Gives the editors a five-colour palette mapped onto JUCE colour identifiers, a monospaced font
 * at fixed sizes, and flat drawing for buttons, combo boxes and rotary dials. The constructor and
 * useRedPalette both go through applyPalette, which copies the current colour fields into the
 * identifiers. The draw methods read the fields directly while painting.
 */
#include "shared/TerminalLookAndFeel.h"

#include <cmath>

namespace
{
// The point at angle theta (0 straight up, clockwise) and radius rho around a centre.
juce::Point<float> polar (juce::Point<float> centre, float theta, float rho)
{
    // Sine on x and minus cosine on y put theta 0 at the top and turn clockwise, because screen y
    // grows downward; theta pi/2 at radius 10 around (0, 0) gives (10, 0).
    return { centre.x + rho * std::sin (theta), centre.y - rho * std::cos (theta) };
}
} // namespace

TerminalLookAndFeel::TerminalLookAndFeel()
{
    applyPalette();
    // Transparent, so a slider's text box draws no fill or outline of its own.
    setColour (juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack);
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    // The text editor keeps the green panel and text colours in either palette.
    setColour (juce::TextEditor::backgroundColourId, panelColour);
    setColour (juce::TextEditor::textColourId, textColour);
}

TerminalLookAndFeel::~TerminalLookAndFeel() = default;

void TerminalLookAndFeel::useRedPalette()
{
    textColour = juce::Colour (0xffeee5e5);
    dimColour = juce::Colour (0xffa58c8e);
    gridColour = juce::Colour (0xff42282d);
    accentColour = juce::Colour (0xffff5964);
    panelColour = juce::Colour (0xff171113);

    // setColour stores the colour's value, so the identifiers must be set again after the fields
    // change. The slider and tick colours are set only here, so the green palette leaves them at
    // LookAndFeel_V4's defaults.
    applyPalette();
    setColour (juce::Slider::thumbColourId, accentColour);
    setColour (juce::Slider::trackColourId, accentColour);
    setColour (juce::ToggleButton::tickColourId, accentColour);
}

void TerminalLookAndFeel::applyPalette()
{
    setColour (juce::Slider::textBoxTextColourId, textColour);
    setColour (juce::ComboBox::textColourId, textColour);
    setColour (juce::ComboBox::backgroundColourId, panelColour);
    setColour (juce::ComboBox::outlineColourId, gridColour);
    setColour (juce::PopupMenu::backgroundColourId, panelColour);
    setColour (juce::PopupMenu::textColourId, textColour);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, gridColour);
    setColour (juce::PopupMenu::highlightedTextColourId, textColour);
    setColour (juce::Label::textColourId, dimColour);
    setColour (juce::TextEditor::outlineColourId, accentColour);
}

juce::Font TerminalLookAndFeel::mono (float height)
{
    return juce::Font (juce::Font::getDefaultMonospacedFontName(), height, juce::Font::plain);
}

void TerminalLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                                bool isHighlighted, bool isDown)
{
    const auto local = button.getLocalBounds().toFloat();
    // Inset by half a pixel and shrunk by one, so a 1-pixel stroke along the edges stays inside
    // the bounds; jmax keeps an empty button from getting a negative size.
    const juce::Rectangle<float> r (local.getX() + 0.5f, local.getY() + 0.5f,
                                    juce::jmax (local.getWidth() - 1.0f, 0.0f),
                                    juce::jmax (local.getHeight() - 1.0f, 0.0f));

    g.setColour (isDown ? gridColour : panelColour);
    g.fillRect (r);

    // The outline takes the accent on hover or while the button is toggled on; the passed
    // background colour plays no part.
    g.setColour (isHighlighted || button.getToggleState() ? accentColour : gridColour);
    g.drawRect (r, 1.0f);

    g.setColour (dimColour);
    g.drawLine (r.getX(), r.getY(), r.getX() + 7.0f, r.getY(), 1.0f);
}

juce::Font TerminalLookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    return mono (11.0f);
}

void TerminalLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool isHighlighted, bool)
{
    g.setColour (isHighlighted ? accentColour : textColour);
    g.setFont (mono (11.0f));
    const auto area = button.getLocalBounds();
    // Leaves 8 pixels of padding on each side, clamped at zero width; the last argument lets a
    // label that is too long end in an ellipsis.
    g.drawText (button.getButtonText(),
                juce::Rectangle<int> (area.getX() + 8, area.getY(), juce::jmax (area.getWidth() - 16, 0), area.getHeight()),
                juce::Justification::centred, true);
}

juce::Font TerminalLookAndFeel::getPopupMenuFont()
{
    return mono (12.0f);
}

void TerminalLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool,
                                        int, int, int, int, juce::ComboBox&)
{
    const juce::Rectangle<float> box (0.0f, 0.0f, (float) width, (float) height);
    g.setColour (panelColour);
    g.fillRect (box);
    g.setColour (gridColour);
    g.drawRect (box, 1.0f);

    // The arrow is placed from the full width, 16 pixels in from the right edge, and drawn as two
    // strokes meeting 1 pixel below the middle.
    const auto cx = (float) width - 16.0f;
    const auto cy = (float) height / 2.0f;
    g.setColour (dimColour);
    g.drawLine (cx - 3.0f, cy - 2.0f, cx, cy + 1.0f, 1.0f);
    g.drawLine (cx, cy + 1.0f, cx + 3.0f, cy - 2.0f, 1.0f);
}

juce::Font TerminalLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return mono (11.0f);
}

juce::Font TerminalLookAndFeel::getLabelFont (juce::Label&)
{
    return mono (12.0f);
}

void TerminalLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                            float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    const auto alpha = slider.isEnabled() ? 1.0f : 0.24f;
    const auto text = textColour.withMultipliedAlpha (alpha);
    const auto dim = dimColour.withMultipliedAlpha (alpha);
    const auto grid = gridColour.withMultipliedAlpha (alpha);
    const auto accent = accentColour.withMultipliedAlpha (alpha);

    // 0.34 of the smaller side leaves room for ticks that reach up to 9 pixels past the radius; a
    // 100×80 area gives a radius of 27.2.
    const auto radius = 0.34f * (float) juce::jmin (width, height);
    const juce::Point<float> centre ((float) x + (float) width / 2.0f, (float) y + (float) height / 2.0f);
    const auto span = rotaryEndAngle - rotaryStartAngle;

    constexpr int tickCount = 25;
    for (int i = 0; i < tickCount; ++i)
    {
        const auto fraction = (float) i / (float) (tickCount - 1);
        const auto theta = rotaryStartAngle + fraction * span;
        // With 25 ticks, fraction steps by 1/24, and every sixth tick (i = 0, 6, 12, 18, 24) is
        // longer, marking quarters of the range.
        const auto outer = radius + (i % 6 == 0 ? 9.0f : 6.0f);
        // A tick is lit when its fraction is at most sliderPos, so at 0.5 ticks 0 through 12 are
        // lit.
        g.setColour (fraction <= sliderPos ? accent : grid);
        g.drawLine (juce::Line<float> (polar (centre, theta, radius + 4.0f), polar (centre, theta, outer)), 1.0f);
    }

    juce::Path track;
    track.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, rotaryStartAngle, rotaryEndAngle, true);
    g.setColour (grid);
    g.strokePath (track, juce::PathStrokeType (1.0f));

    const auto valueAngle = rotaryStartAngle + sliderPos * span;
    juce::Path value;
    value.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, rotaryStartAngle, valueAngle, true);
    g.setColour (accent);
    g.strokePath (value, juce::PathStrokeType (1.6f));

    g.setColour (text);
    // The needle runs from 5 pixels out to 5 pixels short of the arc, and a 3×3 square marks where
    // the value meets the arc.
    g.drawLine (juce::Line<float> (polar (centre, valueAngle, 5.0f), polar (centre, valueAngle, radius - 5.0f)), 1.2f);
    const auto tip = polar (centre, valueAngle, radius);
    g.fillRect (tip.x - 1.5f, tip.y - 1.5f, 3.0f, 3.0f);

    g.setColour (dim);
    g.fillRect (centre.x - 1.0f, centre.y - 1.0f, 2.0f, 2.0f);
}
