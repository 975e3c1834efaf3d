#include "slicer/SlicerPanel.h"

#include "shared/TerminalLookAndFeel.h"

#include <initializer_list>

namespace
{
constexpr double shortestZone = 0.002;
constexpr double longestZone = 32.0;

const juce::Colour backgroundColour (0xff100c0d);

struct Caption
{
    const char* text;
    juce::Rectangle<int> area;
};

const Caption randomCaptions[] = {
    { "RANDOMIZE", { 0, 337, 150, 20 } },
    { "INTENSITE / %", { 165, 337, 270, 20 } },
    { "SORTIE / dB", { 790, 337, 320, 20 } },
    { "C1 = MIDI 36 // ONE-SHOT / ENDLESS MONO // FENETRE : 32 PREMIERES SECONDES", { 0, 369, 1118, 20 } },
};

const Caption endlessCaptions[] = {
    { "TAILLE / 100% -> 2 ms", { 0, 471, 340, 20 } },
    { "DECALAGE / DEPUIS IN OU OUT", { 380, 471, 340, 20 } },
    { "CROSSFADE", { 760, 471, 340, 20 } },
    { "IN / DEBUT DE ZONE", { 0, 534, 340, 20 } },
    { "OUT / FIN DE ZONE", { 380, 534, 340, 20 } },
    { "LONGUEUR DE ZONE / s", { 760, 534, 340, 20 } },
};

const juce::Rectangle<int> endlessStatusArea (610, 402, 350, 24);

// Captions of the envelope knobs, in the order of MidiSliceEngine::keys; the
// first one is rewritten by every attach.
const char* const knobCaptions[] = { "MAIN LOCAL / %", "DUREE / %", "ATTAQUE / ms", "DECAY / ms", "FOCUS / %", "FOND / %" };

juce::String knobUnit (size_t index)
{
    return index == 2 || index == 3 ? " ms" : " %";
}

// Typed values are plain numbers, whatever unit follows them.
double readNumber (const juce::String& text)
{
    return text.getDoubleValue();
}

// Replaces the value text an attachment installed.
void setValueText (juce::Slider& slider, int decimals, const juce::String& unit)
{
    slider.textFromValueFunction = [decimals, unit] (double value) { return juce::String (value, decimals) + unit; };
    slider.valueFromTextFunction = readNumber;
}

void setLinear (juce::Slider& slider, int textBoxWidth, int textBoxHeight)
{
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, textBoxWidth, textBoxHeight);
}

// The tick keeps its hands off a slider the user is dragging or typing into. A
// slider's text box keeps the keyboard focus after any click on the slider, so
// only a focused text editor inside it means typing.
bool isBeingEdited (const juce::Slider& slider)
{
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    return slider.isMouseButtonDown (false)
        || (dynamic_cast<juce::TextEditor*> (focused) != nullptr && slider.isParentOf (focused));
}
} // namespace

SlicerPanel::SlicerPanel (DrovaneProcessor& p) : processorRef (p)
{
    buildEndlessSection();
    buildRandomRow();
    buildPads();
    buildKnobs();

    localButton.onClick = [this] { toggleLocalEnvelope(); };
    randomizeButton.onClick = [this] { randomize(); };
    setValueText (randomDepthSlider, 1, " %");
    randomDepthSlider.updateText();
    setValueText (gainSlider, 1, " dB");
    gainSlider.updateText();

    selectedSlice = 0;
    attach();
    repaint();
    startTimerHz (20);
}

SlicerPanel::~SlicerPanel() = default;

void SlicerPanel::buildEndlessSection()
{
    auto& apvts = processorRef.apvts;

    addAndMakeVisible (endlessButton);
    addAndMakeVisible (loopEndBox);
    addAndMakeVisible (loopWholeButton);
    addAndMakeVisible (stopLoopButton);
    stopLoopButton.onClick = [this] { stopLoop(); };
    endlessAttachment = std::make_unique<ButtonAttachment> (apvts, "endless", endlessButton);

    // Item 1 stands for the parameter off, item 2 for on.
    loopEndBox.setName ("Endless Fixed Edge");
    loopEndBox.addItem ("Fixer IN / debut", 1);
    loopEndBox.addItem ("Fixer OUT / fin", 2);
    loopEndAttachment = std::make_unique<ComboBoxAttachment> (apvts, "loopEnd", loopEndBox);

    addAndMakeVisible (loopInSlider);
    setLinear (loopInSlider, 100, 24);
    zoneAttachments[0] = std::make_unique<SliderAttachment> (apvts, "loopInSeconds", loopInSlider);
    loopInSlider.textFromValueFunction = [this] (double value) { return inText (value); };
    loopInSlider.valueFromTextFunction = readNumber;
    loopInSlider.updateText();

    addAndMakeVisible (loopOutSlider);
    setLinear (loopOutSlider, 100, 24);
    zoneAttachments[1] = std::make_unique<SliderAttachment> (apvts, "loopOutSeconds", loopOutSlider);
    loopOutSlider.textFromValueFunction = [this] (double value)
    {
        return juce::String (juce::jmin (zoneWindowSeconds, value), 3) + " s";
    };
    loopOutSlider.valueFromTextFunction = readNumber;
    loopOutSlider.updateText();

    loopInSlider.setTooltip ("Debut de la zone en secondes, depuis le debut du sample ou de la slice jouee.");
    loopOutSlider.setTooltip ("Fin de la zone en secondes. La valeur 32 s est bornee a la fin du sample/slice.");

    addAndMakeVisible (zoneLengthSlider);
    zoneLengthSlider.setName ("Endless Zone Length");
    zoneLengthSlider.setRange (shortestZone, longestZone, 0.001);
    setLinear (zoneLengthSlider, 100, 24);
    setValueText (zoneLengthSlider, 3, " s");
    zoneLengthSlider.setTooltip ("Choisir directement la duree de la zone : deplace OUT en gardant IN fixe. "
                                 "Pour automatiser, utiliser OUT.");
    zoneLengthSlider.onValueChange = [this] { applyZoneLength(); };

    loopWholeAttachment = std::make_unique<ButtonAttachment> (apvts, "loopWhole", loopWholeButton);

    buildShapeSlider (loopSizeSlider, "loopSize", " %", 0);
    buildShapeSlider (loopPointSlider, "loopPoint", " %", 1);
    buildShapeSlider (loopCrossfadeSlider, "loopCrossfade", " ms", 2);

    loopSizeSlider.setTooltip ("100% = toute la zone disponible ; 0% = 2 ms. Automatiser vers le bas pour une montee.");
    loopPointSlider.setTooltip ("Position du point vers l'interieur depuis le bord choisi (debut ou fin). 0% = ce bord.");
    loopCrossfadeSlider.setTooltip ("Raccord entre repetitions, limite a 25% de la boucle pour les tailles tres courtes.");
    loopEndBox.setTooltip ("Fixer IN : Taille ramene OUT vers IN. Fixer OUT : Taille avance IN vers OUT. "
                           "Ce choix ne renverse pas le son.");
    loopWholeButton.setTooltip ("Decoche : slice jouee. Coche : les 32 premieres secondes maximum du sample.");
}

void SlicerPanel::buildShapeSlider (juce::Slider& slider, const juce::String& parameterId, const juce::String& unit,
                                    size_t index)
{
    addAndMakeVisible (slider);
    setLinear (slider, 85, 23);
    loopShapeAttachments[index] = std::make_unique<SliderAttachment> (processorRef.apvts, parameterId, slider);
    setValueText (slider, 1, unit);
    slider.updateText();
}

void SlicerPanel::buildRandomRow()
{
    addAndMakeVisible (localButton);
    addAndMakeVisible (randomEachButton);
    addAndMakeVisible (randomizeButton);
    addAndMakeVisible (randomDepthSlider);
    addAndMakeVisible (gainSlider);
    addAndMakeVisible (infoLabel);
    randomEachAttachment = std::make_unique<ButtonAttachment> (processorRef.apvts, "randomEach", randomEachButton);

    setLinear (randomDepthSlider, 65, 22);
    randomDepthAttachment = std::make_unique<SliderAttachment> (processorRef.apvts, "randomDepth", randomDepthSlider);
    randomDepthSlider.setTooltip ("Intensite du hasard : 0% ne change rien. Pas de pitch ni de volume aleatoire.");

    setLinear (gainSlider, 65, 22);
    gainAttachment = std::make_unique<SliderAttachment> (processorRef.apvts, "gain", gainSlider);
    gainSlider.setTooltip ("Sortie globale (dB). Baisser si plusieurs tranches se superposent.");
}

void SlicerPanel::buildPads()
{
    for (int i = 0; i < MidiSliceEngine::numSlices; ++i)
    {
        auto& pad = pads[(size_t) i];
        const int note = i + 36;
        addAndMakeVisible (pad);
        pad.setButtonText (juce::String (i + 1));
        pad.setTooltip ("MIDI " + juce::String (note) + " / " + juce::MidiMessage::getMidiNoteName (note, true, true, 3));
        pad.onClick = [this, i] { selectPad (i); };
    }
}

void SlicerPanel::buildKnobs()
{
    for (size_t k = 0; k < (size_t) numKnobs; ++k)
    {
        auto& knob = envelopeKnobs[k];
        auto& label = envelopeLabels[k];
        addAndMakeVisible (knob);
        addAndMakeVisible (label);
        knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 110, 22);
        label.setText (knobCaptions[k], juce::dontSendNotification);
        label.setJustificationType (juce::Justification::centred);
    }
}

float SlicerPanel::raw (const juce::String& id) const
{
    return processorRef.apvts.getRawParameterValue (id)->load();
}

bool SlicerPanel::selectedSliceIsLocal() const
{
    return raw (MidiSliceEngine::id (selectedSlice, "local")) > 0.5f;
}

void SlicerPanel::writeAsGesture (const juce::String& id, float value)
{
    auto* parameter = processorRef.apvts.getParameter (id);
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    parameter->endChangeGesture();
}

void SlicerPanel::attach()
{
    attachedLocal = selectedSliceIsLocal();
    localButton.setToggleState (attachedLocal, juce::dontSendNotification);

    for (size_t k = 0; k < (size_t) numKnobs; ++k)
    {
        // The old binding goes first, so that it never writes the new range's
        // clamped value into its own parameter.
        envelopeAttachments[k].reset();
        const juce::String key (MidiSliceEngine::keys[k]);
        const auto id = attachedLocal ? MidiSliceEngine::id (selectedSlice, key) : key;
        envelopeAttachments[k] = std::make_unique<SliderAttachment> (processorRef.apvts, id, envelopeKnobs[k]);
        setValueText (envelopeKnobs[k], 1, knobUnit (k));
        envelopeKnobs[k].updateText();
    }

    envelopeLabels[0].setText (attachedLocal ? "MAIN LOCAL / %" : "MAIN GLOBAL / %", juce::dontSendNotification);
}

void SlicerPanel::selectPad (int index)
{
    selectedSlice = juce::jlimit (0, MidiSliceEngine::numSlices - 1, index);
    attach();
    repaint();
    processorRef.auditionSlice.store (index);
}

void SlicerPanel::toggleLocalEnvelope()
{
    const bool on = (bool) localButton.getToggleStateValue().getValue();

    // A slice switched local starts from the global sound; its main of 100 is
    // neutral because the engine scales it by the global main.
    if (on)
    {
        writeAsGesture (MidiSliceEngine::id (selectedSlice, MidiSliceEngine::keys[0]), 100.0f);
        for (size_t k = 1; k < (size_t) numKnobs; ++k)
            writeAsGesture (MidiSliceEngine::id (selectedSlice, MidiSliceEngine::keys[k]), raw (MidiSliceEngine::keys[k]));
    }

    writeAsGesture (MidiSliceEngine::id (selectedSlice, "local"), on ? 1.0f : 0.0f);
    attach();
}

void SlicerPanel::randomize()
{
    processorRef.randomizeSlices();
    // Randomized slices become local, so the knobs may move to the slice's own values.
    attach();
}

void SlicerPanel::stopLoop()
{
    processorRef.releaseRequest.store (true);
}

double SlicerPanel::effectiveOut() const
{
    const double out = raw ("loopOutSeconds");
    return out < shortestZone ? shortestZone : juce::jmin (out, zoneWindowSeconds);
}

double SlicerPanel::effectiveIn() const
{
    const double in = raw ("loopInSeconds");
    return in < 0.0 ? 0.0 : juce::jmin (in, effectiveOut() - shortestZone);
}

juce::String SlicerPanel::inText (double value) const
{
    const double out = raw ("loopOutSeconds");
    const double limit = out < shortestZone ? 0.0 : juce::jmin (zoneWindowSeconds, out) - shortestZone;
    return juce::String (value < 0.0 ? 0.0 : juce::jmin (limit, value), 3) + " s";
}

// Moves OUT to IN plus the chosen length, keeping IN where it is (inside the window).
void SlicerPanel::applyZoneLength()
{
    const double window = zoneWindowSeconds;
    const double latestIn = juce::jmax (window - shortestZone, 0.0);
    const double rawIn = raw ("loopInSeconds");
    const double in = rawIn < 0.0 ? 0.0 : juce::jmin (latestIn, rawIn);
    writeAsGesture ("loopInSeconds", (float) in);
    writeAsGesture ("loopOutSeconds", (float) juce::jmin (in + zoneLengthSlider.getValue(), window));
}

void SlicerPanel::timerCallback()
{
    if (! isVisible())
        return;

    const bool endless = raw ("endless") > 0.5f;
    enableEndlessControls (endless);
    repaint();

    const int count = processorRef.currentSliceCount.load();
    const int last = processorRef.engine.lastSlice.load();
    const auto preview = processorRef.loader.getPreview();

    updateZone (endless, last, preview);
    updatePads (count, last);

    // The host, a restored state or randomizing may have changed the flag.
    if (selectedSliceIsLocal() != attachedLocal)
        attach();

    updateInfoLine (count);
}

void SlicerPanel::enableEndlessControls (bool enabled)
{
    // ENDLESS itself and "Stop loop [x]" stay enabled.
    for (auto* control : std::initializer_list<juce::Component*> { &loopSizeSlider, &loopPointSlider, &loopCrossfadeSlider,
                                                                  &loopEndBox, &loopWholeButton })
        control->setEnabled (enabled);
}

void SlicerPanel::updateZone (bool enabled, int last, const SampleLoader::Preview& preview)
{
    // The slice that played last wins over the selected one.
    const int slice = juce::jlimit (0, MidiSliceEngine::numSlices - 1, last >= 0 ? last : selectedSlice);
    double window = longestZone;
    if (raw ("loopWhole") > 0.5f)
        window = preview.durationSeconds;
    else if (slice < preview.sliceCount)
        window = preview.durationSeconds
                 * (double) (preview.slicePositions[(size_t) slice + 1] - preview.slicePositions[(size_t) slice]);
    zoneWindowSeconds = juce::jlimit (shortestZone, longestZone, window);

    const double out = effectiveOut();
    const double in = effectiveIn();

    for (auto* bound : { &loopInSlider, &loopOutSlider })
    {
        bound->setEnabled (enabled);
        if (! isBeingEdited (*bound))
            bound->updateText();
    }

    zoneLengthSlider.setEnabled (enabled);
    if (! isBeingEdited (zoneLengthSlider))
        zoneLengthSlider.setValue (out - in, juce::dontSendNotification);
}

void SlicerPanel::updatePads (int count, int last)
{
    for (int i = 0; i < MidiSliceEngine::numSlices; ++i)
    {
        auto& pad = pads[(size_t) i];
        const bool playable = i < count;
        pad.setEnabled (playable);
        pad.setAlpha (playable ? 1.0f : 0.25f);
        pad.setToggleState (i == selectedSlice, juce::dontSendNotification);
        pad.setButtonText (juce::String (i + 1) + (i == last ? " >" : ""));
    }
}

void SlicerPanel::updateInfoLine (int count)
{
    infoLabel.setText ("MIDI / " + juce::String (count) + " SLICES  //  EDIT : " + juce::String (selectedSlice + 1)
                           + (attachedLocal ? " / LOCAL" : " / GLOBAL") + "  //  JOUER : MIDI 36-"
                           + juce::String (count + 35),
                       juce::dontSendNotification);
}

void SlicerPanel::paint (juce::Graphics& g)
{
    const auto* terminal = dynamic_cast<const TerminalLookAndFeel*> (&getLookAndFeel());
    const auto accent = terminal != nullptr ? terminal->accentColour : juce::Colours::red;
    const auto width = (float) getWidth();

    g.fillAll (backgroundColour);
    g.setColour (accent.withAlpha (0.4f));
    g.drawHorizontalLine (29, 0.0f, width);

    g.setColour (accent);
    g.setFont (TerminalLookAndFeel::mono (11.0f));
    for (const auto& caption : randomCaptions)
        g.drawText (caption.text, caption.area, juce::Justification::centredLeft, true);

    g.drawHorizontalLine (394, 0.0f, width);
    for (const auto& caption : endlessCaptions)
        g.drawText (caption.text, caption.area, juce::Justification::centredLeft, true);

    const auto cycleMs = processorRef.engine.loopLengthMs.load();
    const juce::String status = cycleMs > 0.0f ? juce::String (cycleMs, 1) + " ms / cycle" : "JOUER UN PAD POUR LANCER";
    g.drawText ("ENDLESS // " + status, endlessStatusArea, juce::Justification::centredRight, true);
}

void SlicerPanel::resized()
{
    infoLabel.setBounds (0, 0, 1118, 28);

    for (int i = 0; i < MidiSliceEngine::numSlices; ++i)
        pads[(size_t) i].setBounds ((i % 8) * 64, (i / 8) * 31 + 38, 59, 26);

    localButton.setBounds (540, 34, 550, 25);
    for (int k = 0; k < numKnobs; ++k)
    {
        const int x = 540 + 190 * (k % 3);
        const int y = k < 3 ? 64 : 172;
        envelopeLabels[(size_t) k].setBounds (x, y, 180, 20);
        envelopeKnobs[(size_t) k].setBounds (x, y + 20, 180, 85);
    }

    randomizeButton.setBounds (0, 300, 150, 29);
    randomDepthSlider.setBounds (165, 300, 300, 29);
    randomEachButton.setBounds (480, 300, 270, 29);
    gainSlider.setBounds (790, 300, 320, 29);

    endlessButton.setBounds (0, 400, 160, 28);
    loopWholeButton.setBounds (180, 400, 190, 28);
    loopEndBox.setBounds (385, 400, 220, 28);
    stopLoopButton.setBounds (970, 400, 140, 28);
    loopSizeSlider.setBounds (0, 440, 350, 28);
    loopPointSlider.setBounds (380, 440, 350, 28);
    loopCrossfadeSlider.setBounds (760, 440, 350, 28);
    loopInSlider.setBounds (0, 502, 350, 28);
    loopOutSlider.setBounds (380, 502, 350, 28);
    zoneLengthSlider.setBounds (760, 502, 350, 28);
}
