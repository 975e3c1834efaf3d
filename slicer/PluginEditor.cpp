/*
 * Builds the plugin window: knobs, boxes and buttons bound to the processor's parameter tree, a
 * waveform panel that draws the loader's preview under a model of the playback envelope, slice and
 * loop overlays for MIDI mode, and a four-line terminal log. A 30 Hz timer drives the face: it
 * copies the preview every fourth tick, reads the processor's transport and tempo atomics, logs
 * changes, swaps the standard controls for the slicer panel as midiMode turns on and resizes the
 * window, then repaints. Buttons write parameters as host-notified gestures, and the file chooser,
 * file drops and text drags all end in accept(), which hands the file to the processor. Painting
 * reads only the copied preview, raw parameter values and the processor's atomics.
 */
#include "slicer/PluginEditor.h"

#include "slicer/SampleDrop.h"
#include "slicer/TransientGate.h"
#include "shared/KorvoLogo.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <utility>

namespace
{
// One knob's setup: the parameter it attaches to, its caption, the decimals and unit of its text
// box, and an optional tooltip (null for none); entry i of knobSettings configures knobs[i].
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

// 32-bit ARGB values as juce::Colour takes them; the badge and the two veils are drawn partly
// see-through over the panel.
constexpr juce::uint32 windowColour = 0xff100c0d;
constexpr juce::uint32 panelBackground = 0xff171113;
constexpr juce::uint32 waveformFill = 0xff56615b;
constexpr juce::uint32 waveformOutline = 0xff77877b;
constexpr juce::uint32 signalFoot = 0xff8b2835;
constexpr juce::uint32 badgeBox = 0xee100c0d;
constexpr juce::uint32 loadingVeil = 0xb9171113;
constexpr juce::uint32 dropVeil = 0xe51c1115;
constexpr int editorWidth = 1168;
// The window is 842 high with the standard controls and 1000 with the slicer panel, whose bounds
// reach y = 975.
constexpr int standardHeight = 842;
constexpr int midiModeHeight = 1000;

// The waveform panel; its columns run from x = 24 to 1144, its centre line is y = 198.
const juce::Rectangle<int> waveformPanel (24, 112, 1120, 172);
// These repeat waveformPanel's edges as floats: 112 + 172 = 284 at the bottom, a centre line
// midway at 198, and a half-height of 72 that leaves 14 px above and below the tallest peak.
constexpr float panelLeft = 24.0f;
constexpr float panelWidth = 1120.0f;
constexpr float panelTop = 112.0f;
constexpr float panelBottom = 284.0f;
constexpr float centreY = 198.0f;
constexpr float halfHeight = 72.0f;
constexpr int columns = SampleData::numPeaks;
// No slice starts past the first 32 seconds of a file.
constexpr float slicesFirstSeconds = 32.0f;

// Column 0 lands at x = 24 and the last at 1144, spaced panelWidth / (columns - 1) apart.
float columnX (int column)
{
    return panelLeft + panelWidth * (float) column / (float) (columns - 1);
}

// Markers and the playhead: a position of 1 lands on the panel's last pixel column.
int markerX (float position)
{
    // 1119 rather than 1120, so position 1 gives x = 1143, still inside the panel.
    return (int) (panelLeft + 1119.0f * position);
}

// Slices, the loop zone and the 32-second mark span the full width.
float wideX (float position)
{
    return panelLeft + panelWidth * position;
}

bool inWaveformPanel (juce::Point<int> p)
{
    // Inclusive bounds of the panel's pixels, 24..1143 by 112..283, matching waveformPanel.
    return p.x >= 24 && p.x <= 1143 && p.y >= 112 && p.y <= 283;
}

void drawText (juce::Graphics& g, const juce::String& text, float height, juce::Colour colour,
               juce::Rectangle<int> area, juce::Justification justification)
{
    g.setColour (colour);
    g.setFont (TerminalLookAndFeel::mono (height));
    // The final true lets juce shorten text with an ellipsis when it does not fit the area.
    g.drawText (text, area, justification, true);
}

// What the envelope preview reads from the parameters and the display atomics.
struct EnvelopeControls
{
    // In parameter units: main, envelope, focus and bed in %, attack and decay in ms, resolution
    // 0..1, length and quarterNotesPerBar in quarter notes.
    float main, envelope, resolution, length, sourceBpm;
    bool sourceTempo;
    float attack, decay, focus, bed, quarterNotesPerBar;
};

// The gain of every overview column, modelled on the transport player's envelope
// with the whole file as one loop of the current length.
std::array<float, columns> envelopeGains (const SampleLoader::Preview& preview, const EnvelopeControls& c)
{
    std::array<float, columns> gains;
    gains.fill (1.0f);

    const float main = c.main * 0.01f;
    const float length = c.envelope * 0.01f;
    const double duration = preview.durationSeconds;
    const auto& transients = preview.transientPositions;
    // Every column keeps gain 1 when there is no duration, no transient, or nothing to shape: main
    // at 100% with envelope at 100%.
    if (! (duration > 0.0) || ! (main < 1.0f || length < 0.99999f) || transients.empty())
        return gains;

    const float decayAmount = juce::jlimit (0.0f, 1.0f, main);
    // With source tempo on, the loop's length follows from the file: 4 s at 120 BPM is 8 quarter
    // notes; a typed tempo below 1 means the estimate is used.
    const double loopBeats = c.sourceTempo ? duration * (c.sourceBpm >= 1.0f ? (double) c.sourceBpm : preview.bpm) / 60.0
                                           : (double) c.length;
    // Cell width as a fraction of the file: 2^(-7 * min(res / 0.85, 1)) bars. Example, 8 quarter
    // notes in 4/4: resolution 0 gives one bar, 4 / 8 = 0.5 of the file; from 0.85 up, 1/128 bar,
    // 1/256 of the file.
    const double grid = std::pow (2.0, -7.0 * std::min (c.resolution / 0.85f, 1.0f)) * c.quarterNotesPerBar / loopBeats;
    // 0 below resolution 0.85 and 1 at 1.0: at 0.925 the cell edges move halfway to the
    // transients.
    const double morph = juce::jlimit (0.0, 1.0, ((double) c.resolution - 0.85) / 0.15);
    // Decay per second, from 64 at main 0 down to 1.6 at main 100%; main 50% gives about 10.1.
    const double decayRate = 64.0 * std::pow (40.0, (double) -decayAmount);
    // Never shorter than two frames of the file.
    const double cell = std::max (2.0 / (duration * preview.sampleRate), grid);
    // At full resolution the segment is the transient span itself, with no grid cell at all.
    const bool onTransients = c.resolution >= 0.99999f;

    for (int i = 0; i < columns; ++i)
    {
        const double u = (double) i / (double) (columns - 1);
        // upper_bound finds the first transient after u; the one before it opens u's segment, and
        // before the first transient the segment starts at 0.
        const auto next = std::upper_bound (transients.begin(), transients.end(), u,
                                            [] (double value, float entry) { return value < (double) entry; });
        const auto opening = (int) (next - transients.begin()) - 1;
        const double a = opening >= 0 ? (double) transients[(size_t) opening] : 0.0;
        const double b = next != transients.end() ? (double) *next : 1.0;
        // The opening transient's strength; 1 when there is none or the strengths list is shorter.
        const float strength = opening >= 0 && (size_t) opening < preview.strengths.size()
                                   ? preview.strengths[(size_t) opening]
                                   : 1.0f;

        double start = a, end = b;
        if (! onTransients)
        {
            // The grid cell holding u, then each edge moved by morph towards the transient span.
            const double cellStart = cell * std::floor (u / cell);
            const double cellEnd = std::min (cellStart + cell, 1.0);
            start = cellStart + morph * (a - cellStart);
            end = cellEnd + morph * (b - cellEnd);
        }

        // Seconds with a rate of 1, so that the gate reads its milliseconds as seconds / 1000.
        const float gate = TransientGate::gain (u * duration, { start * duration, end * duration }, length, 1.0,
                                                c.attack, c.decay, c.focus * 0.01f, strength, c.bed * 0.01f);
        // An exponential fall from the segment's start in seconds: at rate 10, 0.1 s after the
        // start gives e^-1, about 0.37; main at 100% or an empty segment leaves 1.
        const double decay = decayAmount >= 1.0f || end <= start
                                 ? 1.0
                                 : std::exp (-decayRate * std::max (u * duration - start * duration, 0.0));
        gains[(size_t) i] = (float) (gate * decay);
    }
    return gains;
}

// The first entry of a dropped file list that names an acceptable sample.
juce::File firstAcceptable (const juce::StringArray& files)
{
    // Entries are tried in list order; an empty File comes back when none is acceptable.
    for (const auto& entry : files)
    {
        const auto named = SampleDrop::file (entry);
        if (named != juce::File())
            return named;
    }
    return {};
}

std::function<juce::String (double)> fixedDecimals (int decimals, const juce::String& unit)
{
    // Example: 12.345 with 1 decimal and " ms" shows "12.3 ms".
    return [decimals, unit] (double value) { return juce::String (value, decimals) + unit; };
}

double leadingNumber (const juce::String& text)
{
    // getDoubleValue reads the leading number and stops at the text after it, so "80 ms" gives 80.
    return text.getDoubleValue();
}

juce::String resolutionText (double value)
{
    // 0.999 and above read as "TRANSIENTS"; 0.5 shows "50.0 %".
    return value >= 0.999 ? juce::String ("TRANSIENTS") : juce::String (value * 100.0, 1) + " %";
}

double resolutionFromText (const juce::String& text)
{
    // Any text holding "trans" means full resolution; "42" gives 0.42, clamped to 0..1.
    return text.containsIgnoreCase ("trans") ? 1.0 : juce::jlimit (0.0, 1.0, text.getDoubleValue() / 100.0);
}

// A typed 0 means 1 BPM; only "auto" asks for the estimate.
double sourceBpmFromText (const juce::String& text)
{
    return text.startsWithIgnoreCase ("auto") ? 0.0 : juce::jlimit (1.0, 400.0, text.getDoubleValue());
}

// State 1 is a running transport with a clock, 2 a missing PPQ or BPM, anything else stopped;
// transportWord uses the same codes.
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
    // The palette is set before the look-and-feel is installed, so every control is created under
    // it.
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
    // Hidden at first; followMidiMode shows it when MIDI mode is on.
    addChildComponent (*slicerPanel);

    setOpaque (true);
    logEvent ("KORVO / Vantor ready / audio engine linked");
    // A provisional height; the timer tick just below sets 842 or 1000 for the present mode.
    setSize (editorWidth, 952);
    startTimerHz (30);
    // Gives the window its height for the mode before the host first shows it.
    timerCallback();
}

DrovaneEditor::~DrovaneEditor()
{
    // The timer stops first so no tick runs on a half-destroyed editor; the look-and-feel is
    // detached because JUCE requires it before a LookAndFeel in use is deleted.
    stopTimer();
    chooser.reset();
    setLookAndFeel (nullptr);
}

void DrovaneEditor::setUpMainKnob()
{
    mainKnob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    mainKnob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 120, 22);
    // A double click returns MAIN to 100.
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

        // Attachments are created in this first pass; the second pass replaces the text functions
        // they install.
        knobAttachments[i] = std::make_unique<SliderAttachment> (processorRef.apvts, setting.parameter, knob);
    }

    for (size_t i = 0; i < knobCount; ++i)
    {
        const auto& setting = knobSettings[i];
        auto& knob = knobs[i];
        // The resolution knob converts between 0..1 and its "TRANSIENTS" or percent text; the
        // others show fixed decimals and a unit.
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
    // ComboBoxAttachment maps item ID n to choice n - 1, so Off, Forward and Back-and-Forth stand
    // for 0, 1 and 2.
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
        // The text depends on preview.bpm, which is why the timer calls updateText on every tick.
        return value < 1.0 ? "Auto " + juce::String (preview.bpm, 1) : juce::String (value, 1) + " BPM";
    };
    sourceBpmBox.valueFromTextFunction = sourceBpmFromText;
    sourceBpmBox.updateText();

    // Auto writes 0 as the typed tempo, which hands the box back to the estimate, and switches
    // source tempo on.
    autoButton.onClick = [this] { useSourceTempo (0.0f); };
    // Arrow clicks go to stepSourceBpm, so each one is a single gesture.
    sourceBpmBox.onStep = [this] (int direction) { stepSourceBpm (direction); };
    halfButton.onClick = [this] { scaleSourceBpm (0.5f); };
    doubleButton.onClick = [this] { scaleSourceBpm (2.0f); };
}

void DrovaneEditor::setUpPlaybackControls()
{
    addAndMakeVisible (pitchLockButton);
    pitchLockButton.setTooltip ("Actif : conserve la hauteur en lecture Synchronisee ou Granulaire. "
                                "Inactif : lecture Synchronisee en Re-Pitch ; Granulaire devient une texture libre.");
    pitchLockAttachment = std::make_unique<ButtonAttachment> (processorRef.apvts, "pitchLock", pitchLockButton);

    // Synchronisee is choice 0 and Granulaire choice 1, which timerCallback reads as playback
    // above 0.5.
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
    // The parameter's current value in its own units, read without notifying the host.
    return processorRef.apvts.getRawParameterValue (id)->load();
}

// One host-notified gesture, so that hosts record it as a user edit.
void DrovaneEditor::writeParameter (const juce::String& id, float value)
{
    auto* parameter = processorRef.apvts.getParameter (id);
    parameter->beginChangeGesture();
    // convertTo0to1 turns the value in parameter units into the normalised form the host sees.
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    parameter->endChangeGesture();
}

void DrovaneEditor::useSourceTempo (float bpm)
{
    writeParameter ("sourceTempo", 1.0f);
    writeParameter ("sourceBpm", bpm);
}

// The typed tempo, or the estimate while the box is on "Auto".
float DrovaneEditor::sourceBpmBase() const
{
    const auto typed = raw ("sourceBpm");
    // A typed value of 1 or more wins; 0 means Auto, so the estimate stands in.
    return typed >= 1.0f ? typed : (float) preview.bpm;
}

void DrovaneEditor::scaleSourceBpm (float factor)
{
    // Example: an estimate of 87.3 halved gives 43.65, typed as a manual tempo; results are
    // clamped to 1..400 BPM.
    useSourceTempo (juce::jlimit (1.0f, 400.0f, sourceBpmBase() * factor));
}

// An arrow of the box: one BPM up or down, one gesture per click.
void DrovaneEditor::stepSourceBpm (int direction)
{
    // Example: Auto at an estimate of 120 steps up to a typed 121; source tempo is left as it is.
    writeParameter ("sourceBpm", juce::jlimit (1.0f, 400.0f, sourceBpmBase() + (float) direction));
}

// The whole sample as one loop at its own speed.
void DrovaneEditor::playWholeSample()
{
    // In MIDI mode each slice's "local" parameter is written to 0 first, such as "slice1_local"
    // for index 0.
    if (raw ("midiMode") > 0.5f)
        for (int i = 0; i < MidiSliceEngine::numSlices; ++i)
            writeParameter (MidiSliceEngine::id (i, "local"), 0.0f);

    const auto hostBpm = processorRef.hostBpm.load();
    if (preview.durationSeconds > 0.0)
        writeParameter ("length", juce::jlimit (0.25f, 64.0f, (float) preview.durationSeconds * hostBpm / 60.0f));
    writeParameter ("sourceBpm", hostBpm);

    // Applied in the table's order, source tempo first.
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
        // Writing the current value back changes nothing, so the only effect is the host seeing
        // each parameter touched, in this order.
        parameter->setValueNotifyingHost (parameter->getValue());
        parameter->endChangeGesture();
    }
}

void DrovaneEditor::toggleAnimation()
{
    animate = ! animate;
    animButton.setButtonText (animate ? "Anim // ON" : "Anim // OFF");
    // Turning animation off shows the newest log line in full at once.
    if (! animate && ! logLines.isEmpty())
        typedChars = logLines[logLines.size() - 1].length();
    repaint();
}

void DrovaneEditor::chooseFile()
{
    // Only one chooser at a time: a second request while one is open does nothing.
    if (chooser != nullptr)
        return;

    chooser = std::make_unique<juce::FileChooser> ("Charger un sample WAV / AIFF", juce::File(), "*.wav;*.aif;*.aiff",
                                                   true, false, nullptr);
    // The callback may run after the editor is gone; the SafePointer is then null and the result
    // is dropped.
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
    // A drop or a chosen file ends any drag, so the highlight goes.
    dragHighlight = false;
    // An empty File is what firstAcceptable and SampleDrop::text give when nothing is acceptable,
    // so it is logged as a refused format.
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

bool DrovaneEditor::isInterestedInFileDrag (const juce::StringArray& files)
{
    // Only lists holding an acceptable file are taken; others get no highlight and no drop.
    return firstAcceptable (files) != juce::File();
}

void DrovaneEditor::filesDropped (const juce::StringArray& files, int, int)
{
    accept (firstAcceptable (files));
}

void DrovaneEditor::fileDragEnter (const juce::StringArray& files, int, int)
{
    const auto named = firstAcceptable (files);
    // The highlight and the name shown come from the first acceptable file.
    dragHighlight = named != juce::File();
    dragFileName = named.getFileName();
    repaint();
}

void DrovaneEditor::fileDragExit (const juce::StringArray&)
{
    dragHighlight = false;
    repaint();
}

bool DrovaneEditor::isInterestedInTextDrag (const juce::String& text)
{
    // Text drags are taken only when SampleDrop::text finds a file in the text.
    return SampleDrop::text (text) != juce::File();
}

void DrovaneEditor::textDragEnter (const juce::String& text, int, int)
{
    const auto named = SampleDrop::text (text);
    dragHighlight = named != juce::File();
    dragFileName = named.getFileName();
    repaint();
}

void DrovaneEditor::textDragExit (const juce::String&)
{
    dragHighlight = false;
    repaint();
}

void DrovaneEditor::textDropped (const juce::String& text, int, int)
{
    accept (SampleDrop::text (text));
}

void DrovaneEditor::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (inWaveformPanel (e.getPosition()))
        chooseFile();
}

void DrovaneEditor::mouseDown (const juce::MouseEvent& e)
{
    // Clicks pick slices only in MIDI mode, with the slicer panel present and at least one slice.
    if (raw ("midiMode") < 0.5f || slicerPanel == nullptr || preview.sliceCount < 1)
        return;
    if (! inWaveformPanel (e.getPosition()))
        return;

    // The click as a fraction of the panel width, compared against slice starts; each slice ends
    // where the next entry of slicePositions begins, and a click past the last end picks nothing.
    const auto x = (float) (e.x - 24) / panelWidth;
    for (int j = 0; j < preview.sliceCount; ++j)
    {
        if (preview.slicePositions[(size_t) j] <= x && x < preview.slicePositions[(size_t) j + 1])
        {
            // The panel's selection is capped at the last slice the engine has; the audition
            // request keeps the index found.
            slicerPanel->selectedSlice = juce::jmin (j, MidiSliceEngine::numSlices - 1);
            slicerPanel->attach();
            slicerPanel->repaint();
            repaint (waveformPanel);
            processorRef.auditionSlice = j;
            return;
        }
    }
}

void DrovaneEditor::logEvent (const juce::String& line)
{
    // A line equal to the newest is not logged twice.
    if (! logLines.isEmpty() && logLines[logLines.size() - 1] == line)
        return;

    logLines.add (line);
    // Only the four newest lines are kept.
    while (logLines.size() > 4)
        logLines.remove (0);
    // While animating the new line is typed out from its first character; otherwise it shows
    // whole.
    typedChars = animate ? 0 : line.length();
}

void DrovaneEditor::timerCallback()
{
    ++frameCount;
    followMain();
    // The preview is copied on the first tick, then on every fourth, about 7.5 times a second at
    // 30 Hz.
    if (frameCount == 1 || frameCount % 4 == 0)
        followPreview();
    followTransport();
    advanceTypewriter();
    showHostStatus();
    followSourceTempo();
    followMidiMode();
    // Refreshed every tick because the Auto text shows the estimate from the latest preview.
    sourceBpmBox.updateText();
    showTempoStatus();

    // Grain size and overlap are only editable in Granulaire playback.
    const bool granular = raw ("playback") > 0.5f;
    knobs[grainKnob].setEnabled (granular);
    knobs[overlapKnob].setEnabled (granular);

    // While animating every tick repaints, otherwise every third, 10 times a second.
    if (animate || frameCount % 3 == 0)
        repaint();
}

void DrovaneEditor::followMain()
{
    const auto m = raw ("main");
    // A move of MAIN by more than 0.005 since the last tick lights the flash, only while
    // animating, and a negative lastMain skips the first reading; otherwise the flash fades by
    // 0.86 per tick, about 0.011 after one second.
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
    // Each new status text is logged once, when it first differs.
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
    // Each change of transport state adds its host line to the log.
    logEvent (hostLine (state));
}

void DrovaneEditor::advanceTypewriter()
{
    // Two characters per tick, 60 a second, never past the line's length.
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
    // With source tempo on, the length comes from the BPM, so the BPM box is live and the length
    // knob is locked and captioned [OFF].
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
    // The panel's own refresh runs from this tick while it is visible.
    if (on)
        slicerPanel->timerCallback();

    const auto height = on ? midiModeHeight : standardHeight;
    // Only resized when the height differs, so an unchanged mode does not resize the window each
    // tick.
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
    // Checked in order: a typed tempo, then a tempo from the file name, then a low-confidence
    // estimate below 0.6, otherwise a plain estimate.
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

bool DrovaneEditor::midiModeOn() const
{
    return raw ("midiMode") > 0.5f;
}

void DrovaneEditor::paint (juce::Graphics& g)
{
    // Layers are painted in this order, each over the ones before, with the overlays and the log
    // last.
    g.fillAll (juce::Colour (windowColour));
    paintHeader (g);
    paintPanel (g);
    paintSignal (g);
    paintMarkers (g);
    paintBorderAndBadge (g);
    paintSlices (g);
    paintLoopZone (g);
    paintPlayhead (g);
    paintOverlays (g);
    paintSections (g);
    paintLog (g);
}

void DrovaneEditor::paintHeader (juce::Graphics& g) const
{
    if (logo.isValid())
    {
        g.setOpacity (1.0f);
        // Only the logo's crop rectangle is drawn, scaled into 132 by 53 px.
        g.drawImage (logo, 24, 20, 132, 53, logoBounds.getX(), logoBounds.getY(), logoBounds.getWidth(),
                     logoBounds.getHeight(), false);
    }

    drawText (g, "VANTOR SLICER", 21.0f, terminalLook.textColour, { 181, 20, 490, 30 }, juce::Justification::centredLeft);
    drawText (g, "KORVO AUDIO   /   1.3.1   /   LOCAL SIGNAL SYSTEM", 10.0f, terminalLook.dimColour, { 182, 53, 490, 20 },
              juce::Justification::centredLeft);

    g.setColour (terminalLook.gridColour);
    g.drawHorizontalLine (83, 24.0f, 1144.0f);

    // The lamp pulses only while the host plays with a usable tempo.
    const bool pulsing = animate && processorRef.transportState.load() == 1;
    // 0.08 radians per tick puts one pulse every 78.5 ticks, about 2.6 s at 30 Hz, with alpha
    // between 0.4 and 1.0.
    const auto alpha = pulsing ? 0.7f + 0.3f * std::sin ((float) frameCount * 0.08f) : 0.5f;
    g.setColour (terminalLook.accentColour.withAlpha (alpha));
    g.fillRect (1138, 62, 5, 5);
}

void DrovaneEditor::paintPanel (juce::Graphics& g) const
{
    g.setColour (juce::Colour (panelBackground));
    g.fillRect (waveformPanel);
    g.setColour (terminalLook.gridColour);
    g.drawRect (waveformPanel, 1);
    // Grid lines every 140 px, from x = 164 to 1004.
    for (int x = 164; x <= 1004; x += 140)
        g.drawVerticalLine (x, panelTop, panelBottom);
    g.drawHorizontalLine ((int) centreY, panelLeft, panelLeft + panelWidth);

    // Only the part of the path after its last slash is shown.
    const auto name = preview.path.isEmpty() ? juce::String ("DROP WAV / AIFF HERE")
                                             : preview.path.fromLastOccurrenceOf ("/", false, false);
    drawText (g, "01 / SOURCE  /  " + name, 10.0f, terminalLook.dimColour, { 24, 88, 820, 20 },
              juce::Justification::centredLeft);
    drawText (g, "FINDER + LIVE BROWSER", 10.0f, terminalLook.dimColour, { 900, 88, 244, 20 },
              juce::Justification::centredRight);
}

void DrovaneEditor::paintSignal (juce::Graphics& g) const
{
    const EnvelopeControls controls { raw ("main"), raw ("envelope"), raw ("resolution"), raw ("length"),
                                      raw ("sourceBpm"), raw ("sourceTempo") > 0.5f, raw ("attack"), raw ("decay"),
                                      raw ("focus"), raw ("bed"), processorRef.quarterNotesPerBar.load() };
    const auto gains = envelopeGains (preview, controls);
    const auto& peaks = preview.peaks;
    // Peaks are scaled to the loudest; the floor of 0.0001 keeps a silent file from dividing by
    // zero.
    const auto loudest = juce::jmax (0.0001f, *std::max_element (peaks.begin(), peaks.end()));

    std::array<float, columns> heights;
    for (size_t i = 0; i < heights.size(); ++i)
        heights[i] = juce::jlimit (0.0f, halfHeight, peaks[i] * halfHeight / loudest);

    // waveform is the raw outline, signal the same shape scaled by the envelope gains, signalTop
    // its upper edge alone, and contour the gains by themselves, from y = 276 at gain 0 up to 120
    // at gain 1.
    juce::Path waveform, signal, signalTop, contour;
    for (auto* path : { &waveform, &signal })
        path->preallocateSpace (6 * columns + 8);
    for (auto* path : { &signalTop, &contour })
        path->preallocateSpace (3 * columns + 4);

    waveform.startNewSubPath (columnX (0), centreY - heights[0]);
    signal.startNewSubPath (columnX (0), centreY - heights[0] * gains[0]);
    signalTop.startNewSubPath (columnX (0), centreY - heights[0] * gains[0]);
    contour.startNewSubPath (columnX (0), 276.0f - 156.0f * gains[0]);
    for (int i = 1; i < columns; ++i)
    {
        const auto x = columnX (i);
        const auto h = heights[(size_t) i];
        const auto gain = gains[(size_t) i];
        waveform.lineTo (x, centreY - h);
        signal.lineTo (x, centreY - h * gain);
        signalTop.lineTo (x, centreY - h * gain);
        contour.lineTo (x, 276.0f - 156.0f * gain);
    }
    // Back along the lower edge in reverse, closing shapes mirrored about the centre line.
    for (int i = columns - 1; i >= 0; --i)
    {
        const auto x = columnX (i);
        waveform.lineTo (x, centreY + heights[(size_t) i]);
        signal.lineTo (x, centreY + heights[(size_t) i] * gains[(size_t) i]);
    }
    waveform.closeSubPath();
    signal.closeSubPath();

    g.setColour (juce::Colour (waveformFill).withAlpha (0.35f));
    g.fillPath (waveform);
    g.setColour (juce::Colour (waveformOutline).withAlpha (0.5f));
    g.strokePath (waveform, juce::PathStrokeType (0.7f));

    // A vertical gradient from the accent at the panel top to the darker foot at its bottom.
    g.setGradientFill (juce::ColourGradient (terminalLook.accentColour.brighter (0.12f), 24.0f, panelTop,
                                             juce::Colour (signalFoot), 24.0f, panelBottom, false));
    g.fillPath (signal);

    // The flash from a MAIN change brightens and thickens the contour and the signal's edge.
    g.setColour (terminalLook.accentColour.withAlpha (0.25f + 0.4f * flash));
    g.strokePath (contour, juce::PathStrokeType (1.0f + flash));
    g.setColour (terminalLook.textColour.withAlpha (0.5f + 0.45f * flash));
    g.strokePath (signalTop, juce::PathStrokeType (1.0f + 0.7f * flash));
}

void DrovaneEditor::paintMarkers (juce::Graphics& g) const
{
    const auto accent = terminalLook.accentColour;
    for (const auto position : preview.transientPositions)
    {
        // Each transient gets a faint full-height line and a 2 by 5 px tick at the top.
        const auto x = markerX (position);
        g.setColour (accent.withAlpha (0.12f));
        g.drawVerticalLine (x, panelTop, panelBottom);
        g.setColour (accent.withAlpha (0.65f));
        g.fillRect (x, 114, 2, 5);
    }
}

void DrovaneEditor::paintBorderAndBadge (juce::Graphics& g) const
{
    g.setColour (terminalLook.accentColour.withAlpha (0.2f + 0.7f * flash));
    g.drawRect (waveformPanel.toFloat(), 1.0f + flash);

    if (preview.durationSeconds > 0.0)
    {
        g.setColour (juce::Colour (badgeBox));
        g.fillRect (978, 121, 154, 25);
        // MAIN in percent with one decimal, such as "MAIN // 75.0%".
        drawText (g, "MAIN // " + juce::String (raw ("main") * 0.01f * 100.0f, 1) + "%", 12.0f, terminalLook.textColour,
                  { 985, 121, 140, 25 }, juce::Justification::centredRight);
    }
}

void DrovaneEditor::paintSlices (juce::Graphics& g) const
{
    if (! midiModeOn())
        return;

    const auto accent = terminalLook.accentColour;
    const auto selected = slicerPanel != nullptr ? slicerPanel->selectedSlice : -1;
    for (int j = 0; j < preview.sliceCount; ++j)
    {
        const auto x = wideX (preview.slicePositions[(size_t) j]);
        g.setColour (accent.withAlpha (0.65f));
        g.drawVerticalLine ((int) x, panelTop, panelBottom);
        if (j == selected)
        {
            // The selected slice is shaded up to the next slice's start.
            const auto next = wideX (preview.slicePositions[(size_t) j + 1]);
            g.setColour (accent.withAlpha (0.2f));
            g.fillRect (juce::Rectangle<float> (x, panelTop, next - x, panelBottom - panelTop));
        }
    }

    // No slice reaches past the first 32 seconds.
    const auto duration = (float) preview.durationSeconds;
    // Example: a 64 s file is shaded from half its width, x = 24 + 560 = 584.
    if (duration > slicesFirstSeconds)
    {
        const auto x = wideX (slicesFirstSeconds / duration);
        g.setColour (juce::Colours::black.withAlpha (0.65f));
        g.fillRect (juce::Rectangle<float> (x, panelTop, panelLeft + panelWidth - x, panelBottom - panelTop));
    }
}

void DrovaneEditor::paintLoopZone (juce::Graphics& g) const
{
    const auto start = processorRef.engine.loopStartPosition.load();
    const auto end = processorRef.engine.loopEndPosition.load();
    // Drawn only in MIDI mode and when the engine reports a start before its end; -1 means no held
    // loop.
    if (! midiModeOn() || ! (start >= 0.0f && start < end))
        return;

    const auto x = wideX (start);
    // At least 2 px wide, so a very short loop stays visible.
    const juce::Rectangle<float> zone (x, panelTop, juce::jmax (wideX (end) - x, 2.0f), panelBottom - panelTop);
    g.setColour (terminalLook.accentColour.withAlpha (0.3f));
    g.fillRect (zone);
    g.setColour (terminalLook.textColour);
    g.drawRect (zone, 1.5f);
}

void DrovaneEditor::paintPlayhead (juce::Graphics& g) const
{
    const auto position = processorRef.playheadPosition.load();
    // The transport playhead is drawn only outside MIDI mode and for positions within 0..1.
    if (midiModeOn() || ! (position >= 0.0f && position <= 1.0f))
        return;

    g.setColour (terminalLook.textColour);
    g.drawVerticalLine (markerX (position), panelTop, panelBottom);
}

void DrovaneEditor::paintOverlays (juce::Graphics& g) const
{
    const auto accent = terminalLook.accentColour;
    // The loader's status text saying "Chargement" marks a load in progress.
    const bool loading = preview.status.contains ("Chargement");

    if (loading && ! dragHighlight)
    {
        g.setColour (juce::Colour (loadingVeil));
        g.fillRect (waveformPanel);
        drawText (g, "ANALYSE EN COURS...", 13.0f, accent, waveformPanel, juce::Justification::centred);
        if (animate)
        {
            // Crosses the panel once every 90 ticks.
            g.setColour (accent);
            // The sweep advances 1120 / 90 px per tick, one crossing every 3 s at 30 Hz.
            g.drawVerticalLine ((int) (panelLeft + panelWidth * (float) (frameCount % 90) / 90.0f), 114.0f, 282.0f);
        }
    }

    // The empty prompt shows only with no file loaded, no load running and no drag over the
    // window.
    if (preview.durationSeconds <= 0.0 && ! dragHighlight && ! loading)
        drawText (g, "[ + ]   DEPOSEZ UN SAMPLE", 16.0f, terminalLook.textColour, { 49, 137, 1070, 122 },
                  juce::Justification::centred);

    // A drag over the window covers the panel, hiding any loading veil beneath.
    if (dragHighlight)
    {
        g.setColour (juce::Colour (dropVeil));
        g.fillRect (waveformPanel);
        g.setColour (accent);
        g.drawRect (juce::Rectangle<float> (27.0f, 115.0f, 1114.0f, 166.0f), 1.5f);
        drawText (g, "[ + ]  RELACHER POUR CHARGER", 17.0f, accent, { 70, 157, 1028, 32 }, juce::Justification::centred);
        drawText (g, dragFileName, 11.0f, terminalLook.dimColour, { 70, 194, 1028, 26 }, juce::Justification::centred);
    }
}

void DrovaneEditor::paintSections (juce::Graphics& g) const
{
    const auto dim = terminalLook.dimColour;
    drawText (g, "00:00.00", 10.0f, dim, { 24, 289, 120, 20 }, juce::Justification::centredLeft);
    drawText (g, "SOURCE / GRIS   |   SIGNAL / ROUGE   |   ENV / CONTOUR", 10.0f, dim, { 310, 289, 550, 20 },
              juce::Justification::centred);
    drawText (g, juce::String (preview.durationSeconds, 2) + " SEC", 10.0f, dim, { 1024, 289, 120, 20 },
              juce::Justification::centredRight);

    drawText (g, "MAIN / TRANSIENT ENVELOPE", 21.0f, terminalLook.accentColour, { 185, 323, 900, 28 },
              juce::Justification::centredLeft);
    drawText (g, "0  /  ATTACKS ONLY     <-------------------->     100  /  FULL SAMPLE", 11.0f, dim,
              { 185, 358, 940, 22 }, juce::Justification::centredLeft);

    // The lower block, as it lies on screen below the knob row.
    g.setColour (terminalLook.gridColour);
    // These rules and column lines frame the knob row and the engine block placed in resized.
    g.drawHorizontalLine (420, 24.0f, 1144.0f);
    drawText (g, "02 / PERFORMANCE   /   PUSH BANK 01", 10.0f, dim, { 24, 403, 1000, 18 }, juce::Justification::centredLeft);
    g.setColour (terminalLook.gridColour);
    for (int x = 158; x <= 998; x += 140)
        g.drawVerticalLine (x, 441.0f, 567.0f);
    g.drawHorizontalLine (577, 24.0f, 1144.0f);
    drawText (g, "03 / ENGINE", 10.0f, dim, { 24, 582, 1000, 18 }, juce::Justification::centredLeft);
    g.setColour (terminalLook.gridColour);
    g.drawHorizontalLine (732, 24.0f, 1144.0f);
    drawText (g, "04 / TERMINAL", 10.0f, dim, { 24, 738, 200, 18 }, juce::Justification::centredLeft);
}

void DrovaneEditor::paintLog (juce::Graphics& g) const
{
    const auto newest = logLines.size() - 1;
    for (int j = 0; j < logLines.size(); ++j)
    {
        // One 16 px row per line, from y = 760.
        const juce::Rectangle<int> area (24, 760 + 16 * j, 1120, 17);
        // Older lines are dimmed and shown in full.
        if (j < newest)
        {
            drawText (g, "> " + logLines[j], 10.0f, terminalLook.dimColour.withAlpha (0.65f), area,
                      juce::Justification::centredLeft);
            continue;
        }
        // A blinking cursor behind the line being typed: 19 ticks of every 36.
        const bool cursor = animate && frameCount % 36 <= 18;
        // The newest line shows only its first typedChars characters.
        drawText (g, "> " + logLines[j].substring (0, typedChars) + (cursor ? " _" : ""), 10.0f,
                  terminalLook.accentColour, area, juce::Justification::centredLeft);
    }
}

void DrovaneEditor::resized()
{
    loadButton.setBounds (688, 24, 142, 30);
    pushOrderButton.setBounds (842, 24, 142, 30);
    wholeSampleButton.setBounds (996, 24, 148, 30);
    mainKnob.setBounds (24, 307, 140, 86);
    midiModeButton.setBounds (940, 350, 200, 28);
    // The slicer panel covers the lower blocks, 405..975, within the 1000 px MIDI height.
    slicerPanel->setBounds (24, 405, 1120, 570);

    // The first eight knobs sit in 140 px columns from x = 24, in the order of knobSettings.
    for (int i = 0; i < 8; ++i)
    {
        knobLabels[(size_t) i].setBounds (24 + 140 * i, 436, 132, 21);
        knobs[(size_t) i].setBounds (24 + 140 * i, 461, 132, 105);
    }
    // Grain and overlap sit apart in the engine block.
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
