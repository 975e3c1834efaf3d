#include "slicer/PluginEditor.h"

#include "shared/KorvoLogo.h"

#include <cmath>
#include <functional>
#include <initializer_list>
#include <utility>

namespace
{
struct KnobSetting
{
    const char* parameter;
    const char* caption;
    int decimals;
    const char* unit;
    const char* tooltip;
};

// The numbered knobs: the eight of the first row, then the two granular ones.
const KnobSetting knobSettings[] = {
    { "envelope", "01 DUREE", 1, " %",
      "100% : tout le segment ; baisser pour couper la queue ; 0% : environ 2 ms d'attaque" },
    { "attack", "02 ATTAQUE", 1, " ms", nullptr },
    { "decay", "03 DECAY", 1, " ms", nullptr },
    { "focus", "04 FOCUS", 1, " %",
      "Privilegie les attaques les plus fortes. Ne separe pas un reese qui joue en meme temps qu'un stab." },
    { "bed", "05 FOND", 1, " %",
      "Niveau residuel entre les attaques : 0% = silence, plus haut = transition moins creuse." },
    { "length", "06 LONGUEUR", 2, " qn", nullptr },
    { "resolution", "07 RESOLUTION", 0, "",
      "0 = 1 mesure ; 0-85% : grille continue ; 85-100% : morph vers les transitoires" },
    { "gain", "08 SORTIE", 2, " dB", nullptr },
    { "grain", "GRAIN / ms", 1, " ms", nullptr },
    { "overlap", "OVERLAP / x", 2, " x", nullptr },
};

// The parameters touched by "Ordre Push": the eight numbered knobs, then the options.
const char* const pushOrder[] = { "envelope", "attack", "decay", "focus", "bed", "length",
                                  "resolution", "gain", "grain", "overlap", "mode", "playback",
                                  "main", "pitchLock", "sourceBpm", "sourceTempo" };

// What "Sample entier" sets after the tempo, in order.
const std::pair<const char*, float> wholeSampleSettings[] = {
    { "sourceTempo", 1.0f }, { "pitchLock", 1.0f }, { "main", 100.0f }, { "playback", 0.0f },
    { "envelope", 100.0f }, { "resolution", 1.0f }, { "mode", 1.0f }, { "gain", 0.0f },
    { "attack", 4.0f }, { "decay", 80.0f }, { "focus", 0.0f }, { "bed", 0.0f },
};

constexpr juce::uint32 windowColour = 0xff100c0d;
constexpr int editorWidth = 1168;
constexpr int standardHeight = 842;
constexpr int midiModeHeight = 1000;

std::function<juce::String (double)> fixedDecimals (int decimals, const juce::String& unit)
{
    return [decimals, unit] (double value) { return juce::String (value, decimals) + unit; };
}

double leadingNumber (const juce::String& text)
{
    return text.getDoubleValue();
}

juce::String resolutionText (double value)
{
    return value >= 0.999 ? juce::String ("TRANSIENTS") : juce::String (value * 100.0, 1) + " %";
}

double resolutionFromText (const juce::String& text)
{
    return text.containsIgnoreCase ("trans") ? 1.0 : juce::jlimit (0.0, 1.0, text.getDoubleValue() / 100.0);
}

// A typed 0 means 1 BPM; only "auto" asks for the estimate.
double sourceBpmFromText (const juce::String& text)
{
    return text.startsWithIgnoreCase ("auto") ? 0.0 : juce::jlimit (1.0, 400.0, text.getDoubleValue());
}

juce::String hostLine (int transportState)
{
    switch (transportState)
    {
        case 1: return "HOST / transport linked / PPQ clock online";
        case 2: return "HOST / missing PPQ or BPM / output muted";
        default: return "HOST / transport stopped / awaiting play";
    }
}

juce::String transportWord (int transportState)
{
    switch (transportState)
    {
        case 1: return "RUN";
        case 2: return "NO CLOCK";
        default: return "IDLE";
    }
}
} // namespace

DrovaneEditor::DrovaneEditor (DrovaneProcessor& p)
    : juce::AudioProcessorEditor (p),
      processorRef (p),
      logo (KorvoLogo::load()),
      logoBounds (KorvoLogo::cropBounds (logo))
{
    terminalLook.useRedPalette();
    setLookAndFeel (&terminalLook);

    addAndMakeVisible (midiModeButton);
    midiModeAttachment = std::make_unique<ButtonAttachment> (processorRef.apvts, "midiMode", midiModeButton);

    setUpMainKnob();
    setUpKnobs();
    setUpModeBox();
    setUpTempoControls();
    setUpPlaybackControls();
    setUpHeaderButtons();

    // Added last, so that it lies over the controls it replaces.
    slicerPanel = std::make_unique<SlicerPanel> (processorRef);
    addChildComponent (*slicerPanel);

    setOpaque (true);
    logEvent ("KORVO / Vantor ready / audio engine linked");
    setSize (editorWidth, 952);
    startTimerHz (30);
    // Gives the window its height for the mode before the host first shows it.
    timerCallback();
}

DrovaneEditor::~DrovaneEditor()
{
    stopTimer();
    chooser.reset();
    setLookAndFeel (nullptr);
}

void DrovaneEditor::setUpMainKnob()
{
    mainKnob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    mainKnob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 120, 22);
    mainKnob.setDoubleClickReturnValue (true, 100.0);
    mainKnob.setName ("MAIN Envelope");
    mainKnob.setTooltip ("100 : sample entier. Baisser : decroissance progressive apres chaque transitoire. "
                         "Duree 100 pour utiliser MAIN seul.");
    addAndMakeVisible (mainKnob);
    mainAttachment = std::make_unique<SliderAttachment> (processorRef.apvts, "main", mainKnob);
    // The attachment installs the parameter's own texts; these replace them.
    mainKnob.textFromValueFunction = fixedDecimals (1, " %");
    mainKnob.valueFromTextFunction = leadingNumber;
    mainKnob.updateText();
}

void DrovaneEditor::setUpKnobs()
{
    for (size_t i = 0; i < knobCount; ++i)
    {
        const auto& setting = knobSettings[i];
        auto& knob = knobs[i];
        knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 126, 24);
        addAndMakeVisible (knob);

        auto& label = knobLabels[i];
        label.setText (setting.caption, juce::dontSendNotification);
        label.setJustificationType (juce::Justification::centred);
        addAndMakeVisible (label);

        knobAttachments[i] = std::make_unique<SliderAttachment> (processorRef.apvts, setting.parameter, knob);
    }

    for (size_t i = 0; i < knobCount; ++i)
    {
        const auto& setting = knobSettings[i];
        auto& knob = knobs[i];
        if (i == resolutionKnob)
        {
            knob.textFromValueFunction = resolutionText;
            knob.valueFromTextFunction = resolutionFromText;
        }
        else
        {
            knob.textFromValueFunction = fixedDecimals (setting.decimals, setting.unit);
            knob.valueFromTextFunction = leadingNumber;
        }
        knob.updateText();
        if (setting.tooltip != nullptr)
            knob.setTooltip (setting.tooltip);
    }
}

void DrovaneEditor::setUpModeBox()
{
    modeBox.addItem ("Off", 1);
    modeBox.addItem ("Forward", 2);
    modeBox.addItem ("Back-and-Forth", 3);
    addAndMakeVisible (modeBox);
    modeLabel.setText ("Boucle", juce::dontSendNotification);
    addAndMakeVisible (modeLabel);
    modeAttachment = std::make_unique<ComboBoxAttachment> (processorRef.apvts, "mode", modeBox);
}

void DrovaneEditor::setUpTempoControls()
{
    hostStatusLabel.setColour (juce::Label::textColourId, terminalLook.dimColour);
    addAndMakeVisible (hostStatusLabel);
    addAndMakeVisible (sourceTempoButton);
    addAndMakeVisible (sourceBpmBox);
    addAndMakeVisible (autoButton);
    addAndMakeVisible (halfButton);
    addAndMakeVisible (doubleButton);
    addAndMakeVisible (tempoStatusLabel);

    sourceBpmBox.setSliderStyle (juce::Slider::IncDecButtons);
    sourceBpmBox.setTextBoxStyle (juce::Slider::TextBoxLeft, false, 132, 27);
    sourceBpmBox.setName ("BPM du sample");
    sourceBpmBox.setTooltip ("Entrer le tempo ORIGINAL du sample, pas celui de Live. 0 = estimation Auto.");
    sourceBpmAttachment = std::make_unique<SliderAttachment> (processorRef.apvts, "sourceBpm", sourceBpmBox);

    sourceTempoButton.setTooltip ("Actif : duree musicale deduite du BPM source. Inactif : reglage manuel Longueur.");
    sourceTempoAttachment = std::make_unique<ButtonAttachment> (processorRef.apvts, "sourceTempo", sourceTempoButton);

    // Below 1 BPM the estimate is in use; the timer refreshes the figure as the preview changes.
    sourceBpmBox.textFromValueFunction = [this] (double value)
    {
        return value < 1.0 ? "Auto " + juce::String (preview.bpm, 1) : juce::String (value, 1) + " BPM";
    };
    sourceBpmBox.valueFromTextFunction = sourceBpmFromText;
    sourceBpmBox.updateText();

    autoButton.onClick = [this] { useSourceTempo (0.0f); };
    halfButton.onClick = [this] { scaleSourceBpm (0.5f); };
    doubleButton.onClick = [this] { scaleSourceBpm (2.0f); };
}

void DrovaneEditor::setUpPlaybackControls()
{
    addAndMakeVisible (pitchLockButton);
    pitchLockButton.setTooltip ("Actif : conserve la hauteur en lecture Synchronisee ou Granulaire. "
                                "Inactif : lecture Synchronisee en Re-Pitch ; Granulaire devient une texture libre.");
    pitchLockAttachment = std::make_unique<ButtonAttachment> (processorRef.apvts, "pitchLock", pitchLockButton);

    playbackBox.addItem ("Synchronisee", 1);
    playbackBox.addItem ("Granulaire", 2);
    addAndMakeVisible (playbackBox);
    playbackLabel.setText ("Lecture", juce::dontSendNotification);
    addAndMakeVisible (playbackLabel);
    playbackAttachment = std::make_unique<ComboBoxAttachment> (processorRef.apvts, "playback", playbackBox);
}

void DrovaneEditor::setUpHeaderButtons()
{
    addAndMakeVisible (wholeSampleButton);
    wholeSampleButton.onClick = [this] { playWholeSample(); };

    addAndMakeVisible (pushOrderButton);
    pushOrderButton.setTooltip ("Dans Live : Configure, vider les parametres non automatises, puis cliquer ici. "
                                "Ordre voulu : les 8 cadrans numerotes, puis les options.");
    pushOrderButton.onClick = [this] { touchInPushOrder(); };

    addAndMakeVisible (loadButton);
    loadButton.onClick = [this] { chooseFile(); };

    addAndMakeVisible (animButton);
    animButton.onClick = [this] { toggleAnimation(); };
}

float DrovaneEditor::raw (const char* id) const
{
    return processorRef.apvts.getRawParameterValue (id)->load();
}

// One host-notified gesture, so that hosts record it as a user edit.
void DrovaneEditor::writeParameter (const juce::String& id, float value)
{
    auto* parameter = processorRef.apvts.getParameter (id);
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    parameter->endChangeGesture();
}

void DrovaneEditor::useSourceTempo (float bpm)
{
    writeParameter ("sourceTempo", 1.0f);
    writeParameter ("sourceBpm", bpm);
}

// From the typed tempo, or from the estimate while the box is on "Auto".
void DrovaneEditor::scaleSourceBpm (float factor)
{
    const auto typed = raw ("sourceBpm");
    const auto base = typed >= 1.0f ? typed : (float) preview.bpm;
    useSourceTempo (juce::jlimit (1.0f, 400.0f, base * factor));
}

// The whole sample as one loop at its own speed.
void DrovaneEditor::playWholeSample()
{
    if (raw ("midiMode") > 0.5f)
        for (int i = 0; i < MidiSliceEngine::numSlices; ++i)
            writeParameter (MidiSliceEngine::id (i, "local"), 0.0f);

    const auto hostBpm = processorRef.hostBpm.load();
    if (preview.durationSeconds > 0.0)
        writeParameter ("length", juce::jlimit (0.25f, 64.0f, (float) preview.durationSeconds * hostBpm / 60.0f));
    writeParameter ("sourceBpm", hostBpm);

    for (const auto& [id, value] : wholeSampleSettings)
        writeParameter (id, value);
}

// Hosts that list parameters in the order they are touched list them in this one.
void DrovaneEditor::touchInPushOrder()
{
    for (const auto* id : pushOrder)
    {
        auto* parameter = processorRef.apvts.getParameter (id);
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (parameter->getValue());
        parameter->endChangeGesture();
    }
}

void DrovaneEditor::toggleAnimation()
{
    animate = ! animate;
    animButton.setButtonText (animate ? "Anim // ON" : "Anim // OFF");
    if (! animate && ! logLines.isEmpty())
        typedChars = logLines[logLines.size() - 1].length();
    repaint();
}

void DrovaneEditor::chooseFile()
{
    if (chooser != nullptr)
        return;

    chooser = std::make_unique<juce::FileChooser> ("Charger un sample WAV / AIFF", juce::File(), "*.wav;*.aif;*.aiff",
                                                   true, false, nullptr);
    const juce::Component::SafePointer<DrovaneEditor> editor (this);
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [editor] (const juce::FileChooser& finished)
                          {
                              if (editor == nullptr)
                                  return;
                              const auto result = finished.getResult();
                              if (result != juce::File())
                                  editor->accept (result);
                              // The chooser is still running this callback: free it on a later turn.
                              juce::MessageManager::callAsync ([editor]
                              {
                                  if (editor != nullptr)
                                      editor->chooser.reset();
                              });
                          });
}

void DrovaneEditor::accept (const juce::File& file)
{
    if (file == juce::File())
    {
        logEvent ("DROP / format refuse / WAV ou AIFF attendu");
    }
    else
    {
        logEvent ("LOAD / " + file.getFileName());
        processorRef.loadFile (file);
    }
    repaint();
}

void DrovaneEditor::logEvent (const juce::String& line)
{
    if (! logLines.isEmpty() && logLines[logLines.size() - 1] == line)
        return;

    logLines.add (line);
    while (logLines.size() > 4)
        logLines.remove (0);
    typedChars = animate ? 0 : line.length();
}

void DrovaneEditor::timerCallback()
{
    ++frameCount;
    followMain();
    if (frameCount == 1 || frameCount % 4 == 0)
        followPreview();
    followTransport();
    advanceTypewriter();
    showHostStatus();
    followSourceTempo();
    followMidiMode();
    sourceBpmBox.updateText();
    showTempoStatus();

    const bool granular = raw ("playback") > 0.5f;
    knobs[grainKnob].setEnabled (granular);
    knobs[overlapKnob].setEnabled (granular);

    if (animate || frameCount % 3 == 0)
        repaint();
}

void DrovaneEditor::followMain()
{
    const auto m = raw ("main");
    if (lastMain >= 0.0f && std::abs (m - lastMain) > 0.005f)
        flash = animate ? 1.0f : 0.0f;
    else
        flash *= 0.86f;
    lastMain = m;
}

// A whole copy under the loader's lock, so only every fourth tick.
void DrovaneEditor::followPreview()
{
    preview = processorRef.loader.getPreview();
    if (preview.status != lastStatus)
    {
        lastStatus = preview.status;
        logEvent ("SRC / " + preview.status);
    }
}

void DrovaneEditor::followTransport()
{
    const auto state = processorRef.transportState.load (std::memory_order_relaxed);
    if (state == lastTransportState)
        return;
    lastTransportState = state;
    logEvent (hostLine (state));
}

void DrovaneEditor::advanceTypewriter()
{
    if (! logLines.isEmpty())
        typedChars = juce::jmin (typedChars + 2, logLines[logLines.size() - 1].length());
}

void DrovaneEditor::showHostStatus()
{
    hostStatusLabel.setText ("HOST " + juce::String (processorRef.hostBpm.load(), 1) + " BPM / SOURCE "
                                 + juce::String (processorRef.effectiveSourceBpm.load(), 1) + " / "
                                 + juce::String (processorRef.effectiveLengthBeats.load(), 2) + " QN / "
                                 + transportWord (lastTransportState),
                             juce::dontSendNotification);
}

void DrovaneEditor::followSourceTempo()
{
    const bool fromSource = raw ("sourceTempo") > 0.5f;
    sourceBpmBox.setEnabled (fromSource);
    knobs[lengthKnob].setEnabled (! fromSource);
    knobLabels[lengthKnob].setText (fromSource ? "06 LONGUEUR [OFF]" : "06 LONGUEUR", juce::dontSendNotification);
}

// The mode may change from the host, a restored state or the toggle: the face follows within a tick.
void DrovaneEditor::followMidiMode()
{
    const bool on = raw ("midiMode") > 0.5f;
    slicerPanel->setVisible (on);
    if (on)
        slicerPanel->timerCallback();

    const auto height = on ? midiModeHeight : standardHeight;
    if (getHeight() != height)
        setSize (editorWidth, height);

    for (size_t i = 0; i < knobCount; ++i)
    {
        knobs[i].setVisible (! on);
        knobLabels[i].setVisible (! on);
    }
    for (auto* control : std::initializer_list<juce::Component*> { &pitchLockButton, &sourceTempoButton, &sourceBpmBox, &autoButton,
                           &halfButton, &doubleButton, &tempoStatusLabel, &playbackBox, &playbackLabel, &modeBox,
                           &modeLabel, &hostStatusLabel, &animButton })
        control->setVisible (! on);
}

void DrovaneEditor::showTempoStatus()
{
    juce::String word = "ESTIME";
    if (raw ("sourceBpm") >= 1.0f)
        word = "MANUEL";
    else if (preview.tempoSource.contains ("Nom"))
        word = "NOM FICHIER";
    else if (preview.tempoConfidence < 0.6f)
        word = "A VERIFIER";

    tempoStatusLabel.setText (word, juce::dontSendNotification);
    tempoStatusLabel.setTooltip (preview.tempoSource);
}

void DrovaneEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (windowColour));
}

void DrovaneEditor::resized()
{
    loadButton.setBounds (688, 24, 142, 30);
    pushOrderButton.setBounds (842, 24, 142, 30);
    wholeSampleButton.setBounds (996, 24, 148, 30);
    mainKnob.setBounds (24, 307, 140, 86);
    midiModeButton.setBounds (940, 350, 200, 28);
    slicerPanel->setBounds (24, 405, 1120, 570);

    for (int i = 0; i < 8; ++i)
    {
        knobLabels[(size_t) i].setBounds (24 + 140 * i, 436, 132, 21);
        knobs[(size_t) i].setBounds (24 + 140 * i, 461, 132, 105);
    }
    knobLabels[grainKnob].setBounds (24, 611, 132, 21);
    knobs[grainKnob].setBounds (24, 635, 132, 91);
    knobLabels[overlapKnob].setBounds (164, 611, 132, 21);
    knobs[overlapKnob].setBounds (164, 635, 132, 91);

    playbackLabel.setBounds (340, 622, 60, 25);
    playbackBox.setBounds (400, 622, 150, 27);
    modeLabel.setBounds (580, 622, 60, 25);
    modeBox.setBounds (640, 622, 185, 27);
    pitchLockButton.setBounds (852, 622, 180, 27);
    sourceTempoButton.setBounds (340, 666, 130, 27);
    sourceBpmBox.setBounds (475, 666, 176, 27);
    autoButton.setBounds (665, 666, 55, 27);
    halfButton.setBounds (730, 666, 42, 27);
    doubleButton.setBounds (781, 666, 42, 27);
    tempoStatusLabel.setBounds (840, 666, 142, 27);
    animButton.setBounds (996, 681, 148, 28);
    hostStatusLabel.setBounds (340, 705, 640, 25);
}
