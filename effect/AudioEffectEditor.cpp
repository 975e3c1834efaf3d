/*
 * Builds the effect's window: eight rotary knobs taken from a settings table, a resolution box and
 * two buttons, each bound to the processor's parameter state. A 30 Hz timer samples `main`, drives
 * a decaying panel flash, advances a typewriter footer and repaints. paint layers background,
 * header, grid panel, the history plot read from the engine's ring buffer, and texts in that
 * order, so the flash outline lies over the plot. Drawing only reads the processor's atomics, and
 * the controls change state only through parameters.
 */
#include "effect/AudioEffectEditor.h"

#include "shared/KorvoLogo.h"

#include <cmath>
#include <vector>

namespace
{
// One knob's row. `parameter` is the apvts ID, `caption` serves as both the slider name and the
// label text, and `unit` is appended to the value text.
struct KnobSetting
{
    const char* parameter;
    const char* caption;
    const char* tooltip;
    const char* unit;
};

// Row i configures knobs[i]. resized places row 0 (`main`) on its own and rows 1 to 7 in a line,
// so the order here fixes the layout. The table needs knobCount rows.
const KnobSetting knobSettings[] = {
    { "main", "MAIN", "100 % : signal intact. Baisser resserre les queues apres les attaques.", " %" },
    { "attack", "02 ATTAQUE", "Adoucit la reouverture apres une attaque. 2 ms = point de depart.", " ms" },
    { "decay", "03 DECAY", "80 ms = courbe MAIN de reference. Augmenter conserve davantage de queue.", " ms" },
    { "focus", "04 FOCUS", "Reduit les reouvertures sur les attaques plus faibles. Ne separe pas les instruments.", " %" },
    { "bed", "05 FOND", "Niveau minimum conserve entre les coups.", " %" },
    { "sensitivity", "06 DETECTION",
      "50 % = detection normale. Baisser si des bruits de fond rouvrent l'enveloppe ; monter pour les petits coups.", " %" },
    { "mix", "07 MIX", "Melange du signal traite et du signal intact, tous deux alignes.", " %" },
    { "gain", "08 SORTIE", "Gain de sortie.", " dB" },
};

constexpr juce::uint32 windowColour = 0xff0c100e;

// History plot geometry.
constexpr int shownPoints = 1500;
// The plot spans x 24 to 1144 (plotRight minus plotWidth), and centreY 198 is the middle of the
// panel's 112 to 284 height.
constexpr float plotRight = 1144.0f;
constexpr float plotWidth = 1120.0f;
constexpr float centreY = 198.0f;
constexpr float panelTop = 112.0f;
constexpr float panelBottom = 284.0f;
const juce::Rectangle<int> panelArea (24, (int) panelTop, 1120, (int) (panelBottom - panelTop));

void drawLeft (juce::Graphics& g, const juce::String& text, float height, juce::Colour colour, juce::Rectangle<int> area)
{
    g.setColour (colour);
    g.setFont (TerminalLookAndFeel::mono (height));
    g.drawText (text, area, juce::Justification::centredLeft, true);
}

void drawRight (juce::Graphics& g, const juce::String& text, float height, juce::Colour colour, juce::Rectangle<int> area)
{
    g.setColour (colour);
    g.setFont (TerminalLookAndFeel::mono (height));
    g.drawText (text, area, juce::Justification::centredRight, true);
}
} // namespace

VantorAudioEditor::VantorAudioEditor (VantorAudioProcessor& p)
    : juce::AudioProcessorEditor (p),
      processorRef (p),
      logo (KorvoLogo::load()),
      logoBounds (KorvoLogo::cropBounds (logo))
{
    setLookAndFeel (&terminalLook);
    setSize (1168, 680);

    for (int i = 0; i < knobCount; ++i)
        setupKnob (i);

    // Items get IDs from 1, the choice index plus one, which is how ComboBoxAttachment maps
    // choices. The list is filled before the attachment is made so that the current choice shows
    // at once. If the cast fails, the box stays empty.
    if (auto* resolution = dynamic_cast<juce::AudioParameterChoice*> (processorRef.apvts.getParameter ("resolution")))
        resolutionBox.addItemList (resolution->choices, 1);
    addAndMakeVisible (resolutionBox);
    resolutionBox.setTooltip ("Transitoires : suit les attaques. Les grilles suivent le transport de l'hote ; "
                              "sans horloge, 120 BPM libre.");
    resolutionAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (
        processorRef.apvts, "resolution", resolutionBox);

    addAndMakeVisible (neutralButton);
    addAndMakeVisible (animButton);
    neutralButton.onClick = [this] { resetToDefaults(); };
    animButton.onClick = [this] { toggleAnimation(); };

    // Seeded before the timer starts, so the first tick sees no change and does not flash.
    lastMain = rawMain();
    startTimerHz (30);
}

VantorAudioEditor::~VantorAudioEditor()
{
    // The timer stops before members go away. The look-and-feel is cleared before the terminalLook
    // member it points to is destroyed.
    stopTimer();
    setLookAndFeel (nullptr);
}

void VantorAudioEditor::setupKnob (int index)
{
    const auto& setting = knobSettings[index];
    auto& knob = knobs[(size_t) index];
    auto& label = knobLabels[(size_t) index];

    knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 128, 24);
    knob.setName (setting.caption);
    knob.setTooltip (setting.tooltip);
    addAndMakeVisible (knob);

    label.setText (setting.caption, juce::dontSendNotification);
    label.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (label);

    // The attachment installs the parameter's range, and its default as the
    // double-click value, first; the editor's own value texts replace its text
    // functions afterwards.
    knobAttachments[(size_t) index] = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
        processorRef.apvts, setting.parameter, knob);
    const juce::String unit (setting.unit);
    // Shows one decimal plus the unit, e.g. 80 becomes "80.0 ms". updateText redraws the box with
    // this formatter, since the attachment has already set the value.
    knob.textFromValueFunction = [unit] (double value) { return juce::String (value, 1) + unit; };
    knob.valueFromTextFunction = [] (const juce::String& text) { return text.getDoubleValue(); };
    knob.updateText();
}

void VantorAudioEditor::resetToDefaults()
{
    // One gesture per parameter, in the processor's parameter order.
    for (auto* parameter : processorRef.getParameters())
    {
        parameter->beginChangeGesture();
        // getDefaultValue is normalised, the same range setValueNotifyingHost takes.
        parameter->setValueNotifyingHost (parameter->getDefaultValue());
        parameter->endChangeGesture();
    }
}

void VantorAudioEditor::toggleAnimation()
{
    animate = ! animate;
    animButton.setButtonText (animate ? "Anim // ON" : "Anim // OFF");
    repaint();
}

float VantorAudioEditor::rawMain() const
{
    return processorRef.apvts.getRawParameterValue ("main")->load();
}

void VantorAudioEditor::timerCallback()
{
    const auto m = rawMain();
    // Any move above 0.01 re-arms the flash at 0.85; otherwise it shrinks by 0.85 each tick.
    // paintTexts draws it only while it stays above 0.01, about 28 ticks, under a second at 30 Hz.
    // The decay runs even with animation off.
    flash = std::abs (m - lastMain) > 0.01f ? 0.85f : flash * 0.85f;
    lastMain = m;
    ++frameCount;
    repaint();
}

juce::String VantorAudioEditor::visibleFooter() const
{
    const auto count = (juce::uint64) processorRef.engine.detectedCount.load();
    const auto text = "> KORVO / AUDIO ENGINE ACTIVE / " + juce::String (count) + " ATTACKS";
    if (! animate)
        return text;
    // Two characters per tick, starting at 8: tick 10 shows 28 characters. Once past the text
    // length the full line stays until the count wraps every 500 ticks, about 16.7 s.
    const auto typed = (int) ((frameCount % 500u) * 2u + 8u);
    return text.substring (0, juce::jmin (text.length(), typed));
}

void VantorAudioEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (windowColour));
    paintHeader (g);
    paintPanel (g);
    paintHistory (g);
    paintTexts (g);
}

void VantorAudioEditor::paintHeader (juce::Graphics& g) const
{
    if (logo.isValid())
    {
        g.setOpacity (1.0f);
        // Draws the cropped logo region scaled into a 132 x 53 box at (24, 20), in the image's own
        // colours.
        g.drawImage (logo, 24, 20, 132, 53, logoBounds.getX(), logoBounds.getY(),
                     logoBounds.getWidth(), logoBounds.getHeight(), false);
    }

    drawLeft (g, "VANTOR AUDIO", 21.0f, terminalLook.textColour, { 182, 20, 650, 30 });
    drawLeft (g, "KORVO AUDIO   /   1.0   /   LIVE INPUT PROCESSOR", 10.0f, terminalLook.dimColour, { 182, 53, 650, 20 });

    g.setColour (terminalLook.gridColour);
    g.drawHorizontalLine (83, 24.0f, plotRight);

    drawLeft (g, "01 / LIVE SIGNAL  /  ENTREE GRISE - SORTIE VERTE", 10.0f, terminalLook.dimColour, { 24, 89, 800, 18 });
}

void VantorAudioEditor::paintPanel (juce::Graphics& g) const
{
    g.setColour (terminalLook.panelColour);
    g.fillRect (panelArea);
    g.setColour (terminalLook.gridColour);
    g.drawRect (panelArea, 1);
    // Seven lines at 164, 304 and so on up to 1004 split the 1120-pixel panel into eight columns
    // of 140.
    for (int x = 164; x <= 1004; x += 140)
        g.drawVerticalLine (x, panelTop, panelBottom);
    g.drawHorizontalLine ((int) centreY, 24.0f, plotRight);
}

void VantorAudioEditor::paintHistory (juce::Graphics& g) const
{
    const auto& engine = processorRef.engine;
    // Read with acquire ordering; `written` counts every entry ever written, so slots are found
    // modulo historySize.
    const auto written = engine.historyWritten.load (std::memory_order_acquire);
    const auto n = (int) juce::jmin<juce::int64> (written, shownPoints);
    if (n <= 0)
        return;

    struct Point
    {
        float x, in, out, envelope;
        bool trigger;
    };
    std::vector<Point> points ((size_t) n);
    float loudest = 0.0f;
    for (int k = 0; k < n; ++k)
    {
        // Oldest first: k = 0 is entry written − n, and the last point is the newest.
        const auto number = written - n + k;
        const auto& h = engine.history[(size_t) (number % AudioEffectEngine::historySize)];
        auto& point = points[(size_t) k];
        // The newest entry (written − number = 1) sits at about 1143.3 and one 1500 entries old at
        // 24. With fewer than 1500 entries the plot starts partway across, right-aligned.
        point.x = plotRight - plotWidth * (float) (written - number) / (float) shownPoints;
        point.in = h.inPeak.load();
        point.out = h.outPeak.load();
        point.envelope = h.envelope.load();
        point.trigger = h.trigger.load() > 0.5f;
        loudest = juce::jmax (loudest, point.in);
    }
    // The loudest input peak maps to 76 px either side of centreY. A loudest of 0.5 gives scale
    // 152 and spans 122 to 274, inside the panel. The 0.04 floor caps the scale at 1900 so
    // near-silence is not blown up.
    const auto scale = 76.0f / juce::jmax (0.04f, loudest);

    juce::Path inBand, outBand, envelopeLine;
    inBand.startNewSubPath (points.front().x, centreY);
    outBand.startNewSubPath (points.front().x, centreY);
    // Envelope 0 sits at y 279 and envelope 1 at y 124.
    envelopeLine.startNewSubPath (points.front().x, 279.0f - 155.0f * points.front().envelope);

    // Trigger marks go down first so that the bands lie over them.
    g.setColour (terminalLook.accentColour.withAlpha (0.15f));
    for (const auto& point : points)
    {
        inBand.lineTo (point.x, centreY - scale * point.in);
        outBand.lineTo (point.x, centreY - scale * point.out);
        envelopeLine.lineTo (point.x, 279.0f - 155.0f * point.envelope);
        if (point.trigger)
            g.drawVerticalLine ((int) point.x, panelTop, panelBottom);
    }
    // Walking back along the lower edge closes each band as a shape mirrored about centreY.
    for (auto it = points.rbegin(); it != points.rend(); ++it)
    {
        inBand.lineTo (it->x, centreY + scale * it->in);
        outBand.lineTo (it->x, centreY + scale * it->out);
    }
    inBand.closeSubPath();
    outBand.closeSubPath();

    g.setColour (terminalLook.dimColour.withAlpha (0.32f));
    g.fillPath (inBand);
    g.setColour (terminalLook.accentColour.withAlpha (0.65f));
    g.fillPath (outBand);
    g.setColour (terminalLook.accentColour.withAlpha (0.8f));
    g.strokePath (envelopeLine, juce::PathStrokeType (1.0f));
}

void VantorAudioEditor::paintTexts (juce::Graphics& g) const
{
    if (animate && flash > 0.01f)
    {
        g.setColour (terminalLook.accentColour.withAlpha (flash * 0.8f));
        g.drawRect (panelArea, 2);
    }

    const auto text = terminalLook.textColour;
    const auto dim = terminalLook.dimColour;
    drawRight (g, "MAIN // " + juce::String (lastMain, 1) + " %", 11.0f, text, { 918, 119, 214, 20 });
    drawLeft (g, "HISTORIQUE REEL // 6 SECONDES // AFFICHAGE NORMALISE UNIQUEMENT", 10.0f, dim, { 24, 288, 1120, 20 });
    drawLeft (g, "MAIN / TRANSIENT ENVELOPE", 20.0f, text, { 184, 326, 700, 30 });
    drawLeft (g, "0 / ATTAQUES SEULES     <-------------------->     100 / SIGNAL INTACT", 11.0f, dim, { 184, 366, 800, 22 });
    drawLeft (g, "02 / SCULPTURE   /   PARAMETRES AUTOMATISABLES", 10.0f, dim, { 24, 424, 1120, 20 });

    g.setColour (terminalLook.gridColour);
    g.drawHorizontalLine (449, 24.0f, plotRight);
    g.drawHorizontalLine (598, 24.0f, plotRight);

    drawLeft (g, "RESOLUTION", 11.0f, dim, { 24, 615, 110, 25 });
    // With a host clock this reads, e.g., "HOST 124.0 BPM"; otherwise it reads the free-running
    // label.
    const auto clock = processorRef.hostSynced.load()
                         ? "HOST " + juce::String (processorRef.displayBpm.load(), 1) + " BPM"
                         : juce::String ("TRANSIENTS LIBRES / GRILLE 120 BPM");
    drawRight (g, clock + "  /  ANTICIPATION 128 MS / COMPENSEE PAR L'HOTE", 11.0f, dim, { 350, 615, 794, 25 });

    drawLeft (g, visibleFooter(), 10.0f, dim, { 24, 650, 1120, 18 });
}

void VantorAudioEditor::resized()
{
    neutralButton.setBounds (842, 24, 142, 30);
    animButton.setBounds (997, 24, 147, 30);
    knobs[0].setBounds (24, 310, 140, 106);
    // Zero height, so no label shows for `main`; its caption is drawn by paintTexts.
    knobLabels[0].setBounds (24, 308, 140, 0);
    for (int i = 1; i < knobCount; ++i)
    {
        // Knobs 1 to 7 step 160 px from x 24. The last starts at 984 and ends at 1138, inside
        // plotRight.
        const auto x = 24 + 160 * (i - 1);
        knobLabels[(size_t) i].setBounds (x, 464, 154, 22);
        knobs[(size_t) i].setBounds (x, 489, 154, 100);
    }
    // Placed just right of the "RESOLUTION" text drawn at 24 to 134.
    resolutionBox.setBounds (137, 615, 190, 26);
}
