/*
 * Tests the slicer editor against a live processor: which controls each mode shows and at what
 * size, where each control sits, how knobs, buttons and boxes bind to parameters and report user
 * edits as host gestures, and how the event log and status labels follow the processor. The
 * editor's timer is driven by hand through Access::tick and ticks, with the constructor's own tick
 * counted as the first, so work done on every tick and on every fourth tick can be checked
 * exactly. GestureRecorder captures what the host would see, and completeGestures reduces that to
 * one id and value per begin, change, end triple. Samples are written into a temporary folder and
 * loaded through restoreWithSample or through the editor's accept, drop and dialog paths.
 */
#include "slicer/DrovaneEditorTestSupport.h"
#include "support/CountingAudioThread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <memory>
#include <thread>
#include <vector>

using namespace vantor::test;
using Access = DrovaneEditorTestAccess;

namespace
{
const juce::String readyLine ("KORVO / Vantor ready / audio engine linked");
const juce::String stoppedLine ("HOST / transport stopped / awaiting play");
const juce::String linkedLine ("HOST / transport linked / PPQ clock online");
const juce::String noClockLine ("HOST / missing PPQ or BPM / output muted");

// Changes midiMode only through a saved state: the state is serialised, its midiMode PARAM
// rewritten and restored, so the editor has to follow a restore and not just a parameter change.
void restoreMidiMode (DrovaneProcessor& processor, bool on)
{
    auto xml = stateXml (processor);
    ASSERT_NE (xml, nullptr);
    for (auto* child : xml->getChildWithTagNameIterator ("PARAM"))
        if (child->getStringAttribute ("id") == "midiMode")
            child->setAttribute ("value", on ? 1.0 : 0.0);
    restoreState (processor, *xml);
}

// One parameter write as the host saw it: begin, change and end on one parameter.
struct Write
{
    juce::String id;
    float value;
};

// Walks events three at a time and expects each triple to be begin, change, end on one parameter
// index; the recorded change value is normalised, so convertFrom0to1 turns it back into the
// parameter's own units.
std::vector<Write> completeGestures (const GestureRecorder& recorder, DrovaneProcessor& processor)
{
    using K = GestureRecorder::Kind;
    std::vector<Write> writes;
    const auto& events = recorder.events;
    EXPECT_EQ (events.size() % 3, 0u) << "only whole gestures";
    // A trailing incomplete triple fails the size check above and is left out of the result.
    for (size_t i = 0; i + 2 < events.size(); i += 3)
    {
        EXPECT_EQ (events[i].kind, K::begin) << i;
        EXPECT_EQ (events[i + 1].kind, K::change) << i;
        EXPECT_EQ (events[i + 2].kind, K::end) << i;
        EXPECT_EQ (events[i + 1].index, events[i].index) << i;
        EXPECT_EQ (events[i + 2].index, events[i].index) << i;
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[events[i].index]);
        writes.push_back ({ parameter->getParameterID(), parameter->convertFrom0to1 (events[i + 1].value) });
    }
    return writes;
}

// Order counts as well as content, and values may differ by up to 1e-3 to absorb the normalisation
// round trip.
void expectWrites (const std::vector<Write>& writes, const std::vector<Write>& expected)
{
    ASSERT_EQ (writes.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ (writes[i].id, expected[i].id) << "write " << i;
        EXPECT_NEAR (writes[i].value, expected[i].value, 1e-3f) << expected[i].id;
    }
}

// The controls that give way to the slicer panel in MIDI slicer mode.
std::vector<juce::Component*> standardFaceControls (DrovaneEditor& editor)
{
    std::vector<juce::Component*> controls;
    // The ten numbered knobs with their captions: indices 0 to 7 form the first row, 8 and 9 sit
    // below it.
    for (int i = 0; i < 10; ++i)
    {
        controls.push_back (&Access::knob (editor, i));
        controls.push_back (&Access::knobLabel (editor, i));
    }
    for (juce::Component* c : std::initializer_list<juce::Component*> {
             &Access::pitchLockButton (editor), &Access::sourceTempoButton (editor), &Access::sourceBpmBox (editor),
             &Access::autoButton (editor), &Access::halfButton (editor), &Access::doubleButton (editor),
             &Access::tempoStatusLabel (editor), &Access::playbackBox (editor), &Access::playbackLabel (editor),
             &Access::modeBox (editor), &Access::modeLabel (editor), &Access::hostStatusLabel (editor),
             &Access::animButton (editor) })
        controls.push_back (c);
    return controls;
}

std::vector<juce::Component*> alwaysShownControls (DrovaneEditor& editor)
{
    // Controls that stay visible in both modes.
    return { &Access::mainKnob (editor), &Access::midiModeButton (editor), &Access::loadButton (editor),
             &Access::pushOrderButton (editor), &Access::wholeSampleButton (editor) };
}

// The width is fixed at 1168; the height is 842 in transport mode and 1000 in MIDI slicer mode,
// where the panel appears and the standard controls are hidden.
void expectFace (DrovaneEditor& editor, bool midiMode, const juce::String& context)
{
    EXPECT_EQ (editor.getWidth(), 1168) << context;
    EXPECT_EQ (editor.getHeight(), midiMode ? 1000 : 842) << context;
    EXPECT_EQ (Access::panel (editor).isVisible(), midiMode) << context;
    for (auto* control : standardFaceControls (editor))
        EXPECT_EQ (control->isVisible(), ! midiMode) << context;
    for (auto* control : alwaysShownControls (editor))
        EXPECT_TRUE (control->isVisible()) << context;
}

class DrovaneEditorTest : public ::testing::Test
{
protected:
    DrovaneProcessor processor;
    TempDirectory folder;
};

// Counts the editor's own resizes.
struct ResizeCounter : juce::ComponentListener
{
    // Counts only calls where the size changed, so moves alone are ignored; tests compare the
    // count before and after a change.
    void componentMovedOrResized (juce::Component&, bool, bool wasResized) override { resizes += wasResized ? 1 : 0; }
    int resizes = 0;
};
} // namespace

TEST_F (DrovaneEditorTest, ProcessorCreatesTheSlicerWindowAtTheHeightOfItsMode)
{
    for (const bool midiMode : { false, true })
    {
        setParameter (processor, "midiMode", midiMode ? 1.0f : 0.0f);
        auto editor = openEditor (processor);
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (processor.getActiveEditor(), editor.get());
        EXPECT_FALSE (editor->isResizable());
        EXPECT_TRUE (editor->isOpaque());
        expectFace (*editor, midiMode, midiMode ? "MIDI slicer" : "transport");
        // The panel keeps the same rectangle in both modes; only its visibility follows the mode.
        EXPECT_EQ (Access::panel (*editor).getBounds(), juce::Rectangle<int> (24, 405, 1120, 570));

        // Destroying the editor must clear the processor's active editor.
        editor.reset();
        EXPECT_EQ (processor.getActiveEditor(), nullptr);
    }
}

TEST_F (DrovaneEditorTest, FaceFollowsMidiModeFromTheHostTheToggleAndARestoredState)
{
    auto editor = openEditor (processor);
    ResizeCounter counter;
    editor->addComponentListener (&counter);

    const struct
    {
        const char* source;
        std::function<void (bool)> setMode;
    } sources[] = {
        { "host", [&] (bool on) { setParameter (processor, "midiMode", on ? 1.0f : 0.0f); } },
        { "toggle", [&] (bool on)
          {
              auto& toggle = Access::midiModeButton (*editor);
              // The toggle must show the opposite state first, so a single click moves it to the
              // wanted one.
              ASSERT_NE (toggle.getToggleState(), on);
              toggle.triggerClick();
              // The click reaches the parameter only through the message loop, so it is pumped
              // until midiMode follows.
              ASSERT_TRUE (pumpUntil ([&] { return (parameterValue (processor, "midiMode") > 0.5f) == on; }));
          } },
        { "restored state", [&] (bool on) { restoreMidiMode (processor, on); } },
    };

    for (const auto& source : sources)
        for (const bool on : { true, false })
        {
            // Pumping for the toggle may let the editor's own timer follow first.
            const auto before = counter.resizes;
            source.setMode (on);
            // One tick after each change must be enough to switch the face, set the toggle and
            // resize exactly once.
            Access::tick (*editor);
            expectFace (*editor, on, juce::String (source.source) + (on ? " on" : " off"));
            EXPECT_EQ (Access::midiModeButton (*editor).getToggleState(), on) << source.source;
            EXPECT_EQ (counter.resizes, before + 1) << source.source;

            // Further ticks at the new height must not resize again.
            ticks (*editor, 3);
            EXPECT_EQ (counter.resizes, before + 1) << "no size is set while the height matches";
        }

    editor->removeComponentListener (&counter);
}

TEST_F (DrovaneEditorTest, ControlsSitAtTheirFixedRectangles)
{
    auto editor = openEditor (processor);
    auto& e = *editor;
    const struct
    {
        juce::Component& control;
        juce::Rectangle<int> bounds;
    } layout[] = {
        { Access::loadButton (e), { 688, 24, 142, 30 } },
        { Access::pushOrderButton (e), { 842, 24, 142, 30 } },
        { Access::wholeSampleButton (e), { 996, 24, 148, 30 } },
        { Access::mainKnob (e), { 24, 307, 140, 86 } },
        { Access::midiModeButton (e), { 940, 350, 200, 28 } },
        { Access::panel (e), { 24, 405, 1120, 570 } },
        { Access::knobLabel (e, 8), { 24, 611, 132, 21 } },
        { Access::knob (e, 8), { 24, 635, 132, 91 } },
        { Access::knobLabel (e, 9), { 164, 611, 132, 21 } },
        { Access::knob (e, 9), { 164, 635, 132, 91 } },
        { Access::playbackLabel (e), { 340, 622, 60, 25 } },
        { Access::playbackBox (e), { 400, 622, 150, 27 } },
        { Access::modeLabel (e), { 580, 622, 60, 25 } },
        { Access::modeBox (e), { 640, 622, 185, 27 } },
        { Access::pitchLockButton (e), { 852, 622, 180, 27 } },
        { Access::sourceTempoButton (e), { 340, 666, 130, 27 } },
        { Access::sourceBpmBox (e), { 475, 666, 176, 27 } },
        { Access::autoButton (e), { 665, 666, 55, 27 } },
        { Access::halfButton (e), { 730, 666, 42, 27 } },
        { Access::doubleButton (e), { 781, 666, 42, 27 } },
        { Access::tempoStatusLabel (e), { 840, 666, 142, 27 } },
        { Access::animButton (e), { 996, 681, 148, 28 } },
        { Access::hostStatusLabel (e), { 340, 705, 640, 25 } },
    };
    for (const auto& item : layout)
        EXPECT_EQ (item.control.getBounds(), item.bounds) << item.bounds.toString();

    // The first row of eight knobs steps 140 pixels from x 24: the last starts at 24 + 7 × 140 =
    // 1004.
    const int rowX[] = { 24, 164, 304, 444, 584, 724, 864, 1004 };
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ (Access::knobLabel (e, i).getBounds(), juce::Rectangle<int> (rowX[i], 436, 132, 21)) << i;
        EXPECT_EQ (Access::knob (e, i).getBounds(), juce::Rectangle<int> (rowX[i], 461, 132, 105)) << i;
    }

    // The panel lies above every other child.
    EXPECT_EQ (editor->getChildren().getLast(), &Access::panel (e));
}

TEST_F (DrovaneEditorTest, NumberedKnobsAreBoundWithTheirCaptionsValueTextsAndTooltips)
{
    const struct
    {
        const char* parameter;
        const char* caption;
        float value;
        const char* shown;
        const char* tooltip;
    } knobs[] = {
        { "envelope", "01 DUREE", 55.5f, "55.5 %",
          "100% : tout le segment ; baisser pour couper la queue ; 0% : environ 2 ms d'attaque" },
        { "attack", "02 ATTAQUE", 4.0f, "4.0 ms", "" },
        { "decay", "03 DECAY", 123.46f, "123.5 ms", "" },
        { "focus", "04 FOCUS", 20.0f, "20.0 %",
          "Privilegie les attaques les plus fortes. Ne separe pas un reese qui joue en meme temps qu'un stab." },
        { "bed", "05 FOND", 7.26f, "7.3 %",
          "Niveau residuel entre les attaques : 0% = silence, plus haut = transition moins creuse." },
        { "length", "06 LONGUEUR", 6.0f, "6.00 qn", "" },
        { "resolution", "07 RESOLUTION", 0.5f, "50.0 %",
          "0 = 1 mesure ; 0-85% : grille continue ; 85-100% : morph vers les transitoires" },
        { "gain", "08 SORTIE", -6.0f, "-6.00 dB", "" },
        { "grain", "GRAIN / ms", 60.0f, "60.0 ms", "" },
        { "overlap", "OVERLAP / x", 2.5f, "2.50 x", "" },
    };

    // With the source tempo off the length caption carries no [OFF].
    setParameter (processor, "sourceTempo", 0.0f);
    auto editor = openEditor (processor);
    // Row i of the table belongs to knob i, so the table order is the knob order.
    for (int i = 0; i < 10; ++i)
    {
        const auto& k = knobs[i];
        auto& knob = Access::knob (*editor, i);
        auto& label = Access::knobLabel (*editor, i);
        EXPECT_EQ (label.getText(), juce::String (k.caption));
        EXPECT_EQ (label.getJustificationType(), juce::Justification::centred) << k.caption;
        EXPECT_EQ (knob.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag) << k.caption;
        EXPECT_EQ (knob.getTextBoxPosition(), juce::Slider::TextBoxBelow) << k.caption;
        EXPECT_TRUE (knob.isTextBoxEditable()) << k.caption;
        EXPECT_EQ (knob.getTextBoxWidth(), 126) << k.caption;
        EXPECT_EQ (knob.getTextBoxHeight(), 24) << k.caption;
        EXPECT_EQ (knob.getTooltip(), juce::String (k.tooltip)) << k.caption;

        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (processor.apvts.getParameter (k.parameter));
        const auto range = parameter->getNormalisableRange();
        EXPECT_DOUBLE_EQ (knob.getMinimum(), range.start) << k.caption;
        EXPECT_DOUBLE_EQ (knob.getMaximum(), range.end) << k.caption;
        // The default value is stored normalised, so it is converted into the knob's units before
        // it is compared with the double-click value.
        EXPECT_NEAR (knob.getDoubleClickReturnValue(), parameter->convertFrom0to1 (parameter->getDefaultValue()), 1e-4)
            << k.caption << ": the double-click value is the default";

        // Host automation moves the knob, and its text box shows the editor's text.
        setParameter (processor, k.parameter, k.value);
        EXPECT_NEAR (knob.getValue(), k.value, 1e-3) << k.caption;
        // The text box uses the editor's formatting: 123.46 ms shows as 123.5 ms and 7.26 % as 7.3
        // %, while length, overlap and gain use two decimals.
        EXPECT_EQ (textBox (knob).getText(), juce::String (k.shown)) << k.caption;
    }
}

TEST_F (DrovaneEditorTest, OtherControlsCarryTheirSettingsItemsAndTooltips)
{
    auto editor = openEditor (processor);
    auto& e = *editor;

    auto& main = Access::mainKnob (e);
    EXPECT_EQ (main.getName(), "MAIN Envelope");
    EXPECT_EQ (main.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
    EXPECT_EQ (main.getTextBoxPosition(), juce::Slider::TextBoxBelow);
    EXPECT_TRUE (main.isTextBoxEditable());
    EXPECT_EQ (main.getTextBoxWidth(), 120);
    EXPECT_EQ (main.getTextBoxHeight(), 22);
    // A double-click returns the main knob to 100, the whole-sample setting its tooltip describes.
    EXPECT_DOUBLE_EQ (main.getDoubleClickReturnValue(), 100.0);
    EXPECT_EQ (main.getTooltip(), "100 : sample entier. Baisser : decroissance progressive apres chaque transitoire. "
                                  "Duree 100 pour utiliser MAIN seul.");
    EXPECT_EQ (textBox (main).getText(), "100.0 %");

    auto& bpm = Access::sourceBpmBox (e);
    EXPECT_EQ (bpm.getName(), "BPM du sample");
    EXPECT_EQ (bpm.getSliderStyle(), juce::Slider::IncDecButtons);
    EXPECT_EQ (bpm.getTextBoxPosition(), juce::Slider::TextBoxLeft);
    EXPECT_TRUE (bpm.isTextBoxEditable());
    EXPECT_EQ (bpm.getTextBoxWidth(), 132);
    EXPECT_EQ (bpm.getTextBoxHeight(), 27);
    // A double-click on the BPM box returns 0, the value that hands the tempo to the estimate.
    EXPECT_DOUBLE_EQ (bpm.getDoubleClickReturnValue(), 0.0);
    EXPECT_DOUBLE_EQ (bpm.getMaximum(), 400.0);
    EXPECT_EQ (bpm.getTooltip(), "Entrer le tempo ORIGINAL du sample, pas celui de Live. 0 = estimation Auto.");

    EXPECT_EQ (Access::sourceTempoButton (e).getButtonText(), "BPM source");
    EXPECT_EQ (Access::sourceTempoButton (e).getTooltip(),
               "Actif : duree musicale deduite du BPM source. Inactif : reglage manuel Longueur.");
    EXPECT_EQ (Access::pitchLockButton (e).getButtonText(), "Pitch fixe");
    EXPECT_EQ (Access::pitchLockButton (e).getTooltip(),
               "Actif : conserve la hauteur en lecture Synchronisee ou Granulaire. "
               "Inactif : lecture Synchronisee en Re-Pitch ; Granulaire devient une texture libre.");
    EXPECT_EQ (Access::pushOrderButton (e).getButtonText(), "Ordre Push");
    EXPECT_EQ (Access::pushOrderButton (e).getTooltip(),
               "Dans Live : Configure, vider les parametres non automatises, puis cliquer ici. "
               "Ordre voulu : les 8 cadrans numerotes, puis les options.");

    const struct
    {
        juce::Button& button;
        const char* text;
    } untipped[] = {
        { Access::midiModeButton (e), "MIDI SLICER" }, { Access::loadButton (e), "Charger [+]" },
        { Access::animButton (e), "Anim // ON" },      { Access::autoButton (e), "Auto" },
        { Access::halfButton (e), "/2" },              { Access::doubleButton (e), "x2" },
        { Access::wholeSampleButton (e), "Sample entier" },
    };
    for (const auto& b : untipped)
    {
        EXPECT_EQ (b.button.getButtonText(), juce::String (b.text));
        EXPECT_EQ (b.button.getTooltip(), "") << b.text;
    }

    EXPECT_EQ (Access::modeLabel (e).getText(), "Boucle");
    EXPECT_EQ (Access::playbackLabel (e).getText(), "Lecture");
    EXPECT_EQ (Access::modeBox (e).getTooltip(), "");
    EXPECT_EQ (Access::playbackBox (e).getTooltip(), "");
    EXPECT_EQ (Access::hostStatusLabel (e).findColour (juce::Label::textColourId), juce::Colour (0xffa58c8e))
        << "the red palette's dim colour";

    // Items by position stand for the parameter's choices by index.
    const struct
    {
        juce::ComboBox& box;
        const char* parameter;
        juce::StringArray items;
    } boxes[] = {
        { Access::modeBox (e), "mode", { "Off", "Forward", "Back-and-Forth" } },
        { Access::playbackBox (e), "playback", { "Synchronisee", "Granulaire" } },
    };
    for (const auto& b : boxes)
    {
        ASSERT_EQ (b.box.getNumItems(), b.items.size()) << b.parameter;
        for (int i = 0; i < b.items.size(); ++i)
        {
            EXPECT_EQ (b.box.getItemText (i), b.items[i]);
            // Item ids start at 1, so id i + 1 selects choice index i; mode id 3 therefore means
            // the value 2.
            EXPECT_EQ (b.box.getItemId (i), i + 1);
        }
        for (int i = b.items.size() - 1; i >= 0; --i)
        {
            // Each selection must reach the parameter synchronously and store the item's index as
            // the choice value.
            b.box.setSelectedItemIndex (i, juce::sendNotificationSync);
            EXPECT_EQ (parameterValue (processor, b.parameter), (float) i) << b.items[i];
        }
        // A host value of 1 selects choice index 1, the second item of each box.
        setParameter (processor, b.parameter, 1.0f);
        EXPECT_EQ (b.box.getText(), b.items[1]) << "host automation moves the box";
    }
}

TEST_F (DrovaneEditorTest, UserEditsReachTheHostAsGestures)
{
    auto editor = openEditor (processor);
    auto& e = *editor;
    using K = GestureRecorder::Kind;

    // Turning a knob: one gesture around every change it makes.
    const struct
    {
        juce::Slider& slider;
        const char* parameter;
    } sliders[] = { { Access::mainKnob (e), "main" }, { Access::knob (e, 1), "attack" }, { Access::knob (e, 7), "gain" } };
    for (const auto& s : sliders)
    {
        // Starting at the bottom of the range means an upward drag can only raise the value, which
        // the last check in this loop relies on.
        setParameter (processor, s.parameter, processor.apvts.getParameterRange (s.parameter).start);
        GestureRecorder recorder (processor);
        // Upwards by 60 pixels, as a user turns a knob.
        drag (s.slider, { 40.0f, 40.0f }, { 40.0f, -20.0f });
        ASSERT_GE (recorder.events.size(), 3u) << s.parameter;
        EXPECT_EQ (recorder.events.front().kind, K::begin) << s.parameter;
        EXPECT_EQ (recorder.events.back().kind, K::end) << s.parameter;
        // Every event between the first begin and the last end must be a change, so one drag
        // yields exactly one gesture.
        for (size_t i = 1; i + 1 < recorder.events.size(); ++i)
            EXPECT_EQ (recorder.events[i].kind, K::change) << s.parameter;
        for (const auto& event : recorder.events)
            EXPECT_EQ (event.index, parameterIndex (processor, s.parameter)) << s.parameter;
        EXPECT_NEAR (parameterValue (processor, s.parameter), (float) s.slider.getValue(), 1e-3f);
        EXPECT_GT (s.slider.getValue(), s.slider.getMinimum()) << s.parameter;
    }

    // Toggles and boxes: one whole gesture each.
    const struct
    {
        const char* parameter;
        std::function<void()> edit;
        float expected;
    } edits[] = {
        { "pitchLock", [&] { Access::pitchLockButton (e).setToggleState (false, juce::sendNotificationSync); }, 0.0f },
        { "sourceTempo", [&] { Access::sourceTempoButton (e).setToggleState (false, juce::sendNotificationSync); }, 0.0f },
        { "midiMode", [&] { Access::midiModeButton (e).setToggleState (true, juce::sendNotificationSync); }, 1.0f },
        { "mode", [&] { Access::modeBox (e).setSelectedId (3, juce::sendNotificationSync); }, 2.0f },
        { "playback", [&] { Access::playbackBox (e).setSelectedId (2, juce::sendNotificationSync); }, 1.0f },
    };
    for (const auto& edit : edits)
    {
        GestureRecorder recorder (processor);
        edit.edit();
        expectWrites (completeGestures (recorder, processor), { { edit.parameter, edit.expected } });
        EXPECT_EQ (parameterValue (processor, edit.parameter), edit.expected);
    }

    // Automation from another thread reaches the controls through the message loop.
    std::thread automation ([&] {
        // Set from a thread other than the message thread; the controls may only catch up once the
        // message loop runs.
        setParameter (processor, "decay", 250.0f);
        setParameter (processor, "pitchLock", 1.0f);
        setParameter (processor, "mode", 0.0f);
    });
    automation.join();
    // Waits until all three controls follow: decay at 250, the pitch lock on, and mode 0 shown as
    // item id 1.
    EXPECT_TRUE (pumpUntil ([&] {
        return std::abs (Access::knob (e, 2).getValue() - 250.0) < 1e-3 && Access::pitchLockButton (e).getToggleState()
               && Access::modeBox (e).getSelectedId() == 1;
    }));
}

TEST_F (DrovaneEditorTest, TypedTextsAndValueTextsFollowTheirRules)
{
    auto editor = openEditor (processor);
    auto& e = *editor;
    const struct
    {
        juce::Slider& slider;
        const char* parameter;
        const char* typed;
        float expected;
        const char* shown;
    } cases[] = {
        { Access::knob (e, 6), "resolution", "Transitoires", 1.0f, "TRANSIENTS" },
        { Access::knob (e, 6), "resolution", "-3", 0.0f, "0.0 %" },
        { Access::knob (e, 6), "resolution", "50", 0.5f, "50.0 %" },
        { Access::knob (e, 6), "resolution", "150", 1.0f, "TRANSIENTS" },
        { Access::knob (e, 6), "resolution", "99.8", 0.998f, "99.8 %" },
        { Access::knob (e, 6), "resolution", "99.9", 0.999f, "TRANSIENTS" },
        { Access::knob (e, 6), "resolution", "TRANS", 1.0f, "TRANSIENTS" },
        { Access::sourceBpmBox (e), "sourceBpm", "133.3", 133.3f, "133.3 BPM" },
        { Access::sourceBpmBox (e), "sourceBpm", "0", 1.0f, "1.0 BPM" },
        { Access::sourceBpmBox (e), "sourceBpm", "AUTO", 0.0f, "Auto 120.0" },
        { Access::sourceBpmBox (e), "sourceBpm", "500", 400.0f, "400.0 BPM" },
        { Access::sourceBpmBox (e), "sourceBpm", "auto 90", 0.0f, "Auto 120.0" },
        { Access::sourceBpmBox (e), "sourceBpm", "90 auto", 90.0f, "90.0 BPM" },
        { Access::mainKnob (e), "main", "42.5 %", 42.5f, "42.5 %" },
        { Access::knob (e, 1), "attack", "12 ms", 12.0f, "12.0 ms" },
        { Access::knob (e, 7), "gain", "-12.5", -12.5f, "-12.50 dB" },
        { Access::knob (e, 3), "focus", "150", 100.0f, "100.0 %" },
    };
    for (const auto& c : cases)
    {
        // Resolution is typed in percent and clamped: -3 gives 0, 150 gives 1, and both
        // Transitoires and TRANS give 1; from 0.999 up it shows TRANSIENTS while 0.998 still shows
        // a percentage. The source BPM box raises 0 to 1, caps 500 at 400, and reads text starting
        // with auto as 0, the estimate, while 90 auto is read as 90.
        type (c.slider, c.typed);
        EXPECT_NEAR (parameterValue (processor, c.parameter), c.expected, 1e-4f) << c.typed;
        EXPECT_EQ (textBox (c.slider).getText(), juce::String (c.shown)) << c.typed;
    }
}

TEST_F (DrovaneEditorTest, TempoButtonsSwitchToTheSourceTempoAndScaleIt)
{
    const struct
    {
        const char* button;
        float sourceBpm;
        float expected;
    } cases[] = {
        { "/2", 0.0f, 60.0f },     // from the estimate, 120 without a sample
        { "x2", 0.0f, 240.0f },
        { "x2", 0.5f, 240.0f },    // below 1 the estimate is in use
        { "x2", 300.0f, 400.0f },
        { "/2", 1.5f, 1.0f },
        { "/2", 133.0f, 66.5f },
        { "Auto", 133.0f, 0.0f },
    };

    auto editor = openEditor (processor);
    auto& e = *editor;
    // Calls onClick directly, so each button's action runs synchronously while the recorder
    // listens.
    const auto click = [&] (const juce::String& text) {
        auto& b = text == "/2" ? Access::halfButton (e) : text == "x2" ? Access::doubleButton (e) : Access::autoButton (e);
        b.onClick();
    };
    for (const auto& c : cases)
    {
        setParameter (processor, "sourceBpm", c.sourceBpm);
        // The source tempo is switched off before each click, so every button must turn it on
        // again, and its write must come before the sourceBpm write.
        setParameter (processor, "sourceTempo", 0.0f);
        GestureRecorder recorder (processor);
        click (c.button);
        // Values below 1 start from the estimate, 120 with no sample: /2 gives 60. Results are
        // clamped to 1..400: x2 at 300 would give 600 and writes 400, /2 at 1.5 would give 0.75
        // and writes 1.
        expectWrites (completeGestures (recorder, processor), { { "sourceTempo", 1.0f }, { "sourceBpm", c.expected } });
        EXPECT_NEAR (parameterValue (processor, "sourceBpm"), c.expected, 1e-3f) << c.button << " at " << c.sourceBpm;
    }
}

TEST_F (DrovaneEditorTest, TempoArrowsStepOneBpmFromTheTypedTempoOrTheEstimate)
{
    const struct
    {
        float sourceBpm;
        int direction;
        float expected;
        const char* shown;
    } cases[] = {
        { 133.3f, 1, 134.3f, "134.3 BPM" },
        { 133.3f, -1, 132.3f, "132.3 BPM" },
        { 0.0f, 1, 121.0f, "121.0 BPM" },   // "Auto 120.0": the estimate, 120 without a sample
        { 0.0f, -1, 119.0f, "119.0 BPM" },
        { 0.5f, 1, 121.0f, "121.0 BPM" },   // below 1 the estimate is in use
        { 400.0f, 1, 400.0f, "400.0 BPM" },
        { 1.5f, -1, 1.0f, "1.0 BPM" },
    };

    auto editor = openEditor (processor);
    auto& box = Access::sourceBpmBox (*editor);
    // The arrows as the user sees them, down on the left, up on the right.
    std::vector<juce::Button*> arrows;
    // The box's two arrow buttons are sorted by x, so index 0 is the down arrow and index 1 the up
    // arrow.
    for (auto* child : box.getChildren())
        if (auto* arrow = dynamic_cast<juce::Button*> (child))
            arrows.push_back (arrow);
    ASSERT_EQ (arrows.size(), 2u);
    std::sort (arrows.begin(), arrows.end(), [] (auto* a, auto* b) { return a->getX() < b->getX(); });
    ASSERT_TRUE (box.isEnabled()) << "the source tempo is on";

    for (const auto& c : cases)
    {
        setParameter (processor, "sourceBpm", c.sourceBpm);
        GestureRecorder recorder (processor);
        click (*arrows[c.direction > 0 ? 1 : 0]);
        // Steps of one BPM are clamped like the tempo buttons: 400 + 1 stays 400, and 1.5 - 1 =
        // 0.5 is raised to 1.
        expectWrites (completeGestures (recorder, processor), { { "sourceBpm", c.expected } });
        EXPECT_NEAR (parameterValue (processor, "sourceBpm"), c.expected, 1e-3f) << c.sourceBpm << " " << c.direction;
        EXPECT_EQ (textBox (box).getText(), juce::String (c.shown));
    }

    // From "Auto" the estimate of the loaded sample is the base.
    restoreWithSample (processor, writeSample (folder, "loop_90bpm.wav", 3.0).getFullPathName());
    ASSERT_EQ (processor.loader.getPreview().bpm, 90.0);
    for (const auto& [direction, expected] : { std::pair { 1, 91.0f }, std::pair { -1, 89.0f } })
    {
        setParameter (processor, "sourceBpm", 0.0f);
        ticks (*editor, 4);   // the editor copies the preview every fourth tick
        // The box shows the estimate that the arrows will step from.
        ASSERT_EQ (textBox (box).getText(), "Auto 90.0");
        click (*arrows[direction > 0 ? 1 : 0]);
        EXPECT_NEAR (parameterValue (processor, "sourceBpm"), expected, 1e-3f) << direction;
    }
}

TEST_F (DrovaneEditorTest, HalvingTheEstimateUsesTheLoadedSamplesTempo)
{
    restoreWithSample (processor, writeSample (folder, "loop_90bpm.wav", 3.0).getFullPathName());
    ASSERT_EQ (processor.loader.getPreview().bpm, 90.0);
    auto editor = openEditor (processor);
    EXPECT_EQ (textBox (Access::sourceBpmBox (*editor)).getText(), "Auto 90.0");

    // Halving starts from the loaded sample's estimate of 90, giving 45, not from the 120 used
    // without a sample.
    Access::halfButton (*editor).onClick();
    EXPECT_NEAR (parameterValue (processor, "sourceBpm"), 45.0f, 1e-3f);
}

TEST_F (DrovaneEditorTest, WholeSamplePlaysTheSampleAsOneLoopAtTheHostTempo)
{
    const struct
    {
        double seconds;   // 0: no sample
        float hostBpm;
        bool midiMode;
        // The expected length is seconds × host BPM / 60: 3 s at 120 BPM gives 6 quarter notes and
        // at 100 BPM gives 5, while 40 s at 120 BPM would give 80 and is expected as 64.
        float length;     // expected; 10 is the value set before
    } cases[] = {
        { 0.0, 120.0f, false, 10.0f },
        { 3.0, 120.0f, false, 6.0f },
        { 3.0, 100.0f, false, 5.0f },
        { 40.0, 120.0f, false, 64.0f },
        { 3.0, 120.0f, true, 6.0f },
    };

    for (const auto& c : cases)
    {
        DrovaneProcessor slicer;
        if (c.seconds > 0.0)
            restoreWithSample (slicer,
                               writeSample (folder, "whole_" + juce::String ((int) c.seconds) + "s.wav", c.seconds).getFullPathName());
        // Every parameter the button writes is first moved away from the value it will receive, so
        // the final values show the writes took effect.
        const std::pair<const char*, float> moved[] = {
            { "length", 10.0f }, { "sourceBpm", 77.0f }, { "sourceTempo", 0.0f }, { "pitchLock", 0.0f },
            { "main", 30.0f }, { "playback", 1.0f }, { "envelope", 40.0f }, { "resolution", 0.3f }, { "mode", 2.0f },
            { "gain", -20.0f }, { "attack", 30.0f }, { "decay", 300.0f }, { "focus", 50.0f }, { "bed", 20.0f },
            { "midiMode", c.midiMode ? 1.0f : 0.0f }, { "slice1_local", 1.0f }, { "slice64_local", 1.0f },
        };
        for (const auto& [id, value] : moved)
            setParameter (slicer, id, value);
        slicer.hostBpm = c.hostBpm;

        auto editor = openEditor (slicer);
        GestureRecorder recorder (slicer);
        Access::wholeSampleButton (*editor).onClick();

        std::vector<Write> expected;
        // In MIDI slicer mode the 64 local flags are cleared first, in slice order, before any
        // other write.
        if (c.midiMode)
            for (int i = 0; i < 64; ++i)
                expected.push_back ({ MidiSliceEngine::id (i, "local"), 0.0f });
        // Without a sample the length is not written and keeps the 10 set above.
        if (c.seconds > 0.0)
            expected.push_back ({ "length", c.length });
        expected.insert (expected.end(), { { "sourceBpm", c.hostBpm }, { "sourceTempo", 1.0f }, { "pitchLock", 1.0f },
                                           { "main", 100.0f }, { "playback", 0.0f }, { "envelope", 100.0f },
                                           { "resolution", 1.0f }, { "mode", 1.0f }, { "gain", 0.0f },
                                           { "attack", 4.0f }, { "decay", 80.0f }, { "focus", 0.0f }, { "bed", 0.0f } });
        SCOPED_TRACE (juce::String (c.seconds) + " s at " + juce::String (c.hostBpm) + (c.midiMode ? " in MIDI mode" : ""));
        expectWrites (completeGestures (recorder, slicer), expected);
        EXPECT_NEAR (parameterValue (slicer, "length"), c.length, 1e-3f);
        // In transport mode the local flags are left as they were.
        EXPECT_EQ (parameterValue (slicer, "slice1_local"), c.midiMode ? 0.0f : 1.0f);
    }
}

TEST_F (DrovaneEditorTest, OrdrePushTouchesSixteenParametersInPushOrderWithoutChangingThem)
{
    for (const auto& [id, value] : { std::pair<const char*, float> { "attack", 17.0f }, { "mode", 2.0f },
                                     { "sourceBpm", 99.0f }, { "pitchLock", 0.0f } })
        setParameter (processor, id, value);
    // All values are taken before the click, to prove afterwards that nothing changed.
    const auto before = allValues (processor);

    auto editor = openEditor (processor);
    GestureRecorder recorder (processor);
    Access::pushOrderButton (*editor).onClick();

    const char* order[] = { "envelope", "attack", "decay", "focus", "bed", "length", "resolution", "gain",
                            "grain", "overlap", "mode", "playback", "main", "pitchLock", "sourceBpm", "sourceTempo" };
    std::vector<Write> expected;
    // Each write is expected to carry the parameter's current value, in the order listed, so the
    // host sees a touch without a change.
    for (const auto* id : order)
        expected.push_back ({ id, parameterValue (processor, id) });
    expectWrites (completeGestures (recorder, processor), expected);

    // Written back as they were; a skewed range gives its value back to within rounding.
    const auto after = allValues (processor);
    ASSERT_EQ (after.size(), before.size());
    // 1e-4 allows for skewed ranges, whose normalised round trip is not exact.
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_NEAR (after[i], before[i], 1e-4f) << processor.getParameters()[(int) i]->getName (100);
}

TEST_F (DrovaneEditorTest, LogOpensWithTheReadySourceAndHostLines)
{
    const struct
    {
        int transportState;
        const char* hostLine;
    } cases[] = { { 0, "HOST / transport stopped / awaiting play" }, { 1, "HOST / transport linked / PPQ clock online" },
                  { 2, "HOST / missing PPQ or BPM / output muted" } };
    for (const auto& c : cases)
    {
        // Set before opening, so the constructor's own tick logs the matching host line: 0
        // stopped, 1 linked, 2 no clock.
        processor.transportState = c.transportState;
        auto editor = openEditor (processor);
        EXPECT_EQ (Access::log (*editor),
                   juce::StringArray (readyLine, "SRC / Deposez un WAV / AIFF", juce::String (c.hostLine)));
        EXPECT_EQ (Access::frameCount (*editor), 1) << "the constructor's own tick";
    }
}

TEST_F (DrovaneEditorTest, LogKeepsFourLinesAndDropsOnlyImmediateRepeats)
{
    const struct
    {
        std::vector<const char*> events;
        juce::StringArray expected;
    } cases[] = {
        { { "A", "A" }, { "A" } },
        { { "A", "B", "A" }, { "A", "B", "A" } },
        { { "A", "B", "C", "D", "E" }, { "B", "C", "D", "E" } },
        { { "A", "B", "C", "D", "D", "E", "E" }, { "B", "C", "D", "E" } },
    };

    auto editor = openEditor (processor);
    for (const auto& c : cases)
    {
        // Pushes the opening lines out and leaves a line no case starts with.
        for (const auto* filler : { "1", "2", "3", "4" })
            editor->logEvent (filler);
        for (const auto* event : c.events)
            editor->logEvent (event);
        const auto& log = Access::log (*editor);
        juce::StringArray tail;
        // Only the last entries are compared, as many as the case expects; the log itself always
        // holds four lines here.
        for (int i = juce::jmax (0, log.size() - c.expected.size()); i < log.size(); ++i)
            tail.add (log[i]);
        // With fillers 1 to 4 followed by A B C D D E E the repeated D and E are dropped, leaving
        // A B C D E, of which the last four, B C D E, remain.
        EXPECT_EQ (tail, c.expected) << c.events.size() << " events";
        EXPECT_EQ (log.size(), 4);
    }
}

TEST_F (DrovaneEditorTest, TypewriterRevealsTwoCharactersPerTick)
{
    auto editor = openEditor (processor);
    auto& e = *editor;
    // Forty ticks reveal up to 80 characters, enough to finish the opening host line.
    ticks (e, 40);
    ASSERT_EQ (Access::typedChars (e), stoppedLine.length());

    // A 42-character line logged by the timer: 2 on its own tick, then 2 per tick.
    ASSERT_EQ (linkedLine.length(), 42);
    processor.transportState = 1;
    // The timer logs the new transport line and reveals 2 characters on the same tick; 19 more
    // ticks make 2 + 38 = 40, one more makes 42, and the count then stays at the line's length.
    Access::tick (e);
    EXPECT_EQ (lastLine (e), linkedLine);
    EXPECT_EQ (Access::typedChars (e), 2);
    ticks (e, 19);
    EXPECT_EQ (Access::typedChars (e), 40);
    Access::tick (e);
    EXPECT_EQ (Access::typedChars (e), 42);
    Access::tick (e);
    EXPECT_EQ (Access::typedChars (e), 42);

    // A line logged between ticks starts from nothing.
    e.logEvent ("LOAD / between.wav");
    EXPECT_EQ (Access::typedChars (e), 0);
    Access::tick (e);
    EXPECT_EQ (Access::typedChars (e), 2);

    // Switching the animation off shows the line whole; on again leaves the count alone.
    auto& anim = Access::animButton (e);
    // Turning the animation off reveals the current line whole at once.
    anim.onClick();
    EXPECT_EQ (anim.getButtonText(), "Anim // OFF");
    EXPECT_FALSE (Access::animates (e));
    EXPECT_EQ (Access::typedChars (e), juce::String ("LOAD / between.wav").length());
    processor.transportState = 2;
    Access::tick (e);
    EXPECT_EQ (lastLine (e), noClockLine);
    EXPECT_EQ (Access::typedChars (e), noClockLine.length()) << "new lines appear whole";

    e.logEvent ("X");
    // Turning it back on keeps the count at the whole current line, 1 for X, instead of starting
    // again.
    anim.onClick();
    EXPECT_EQ (anim.getButtonText(), "Anim // ON");
    EXPECT_EQ (Access::typedChars (e), 1);
    e.logEvent ("half typed line");
    // This tick reveals 2 characters, and switching off then shows all 15.
    Access::tick (e);
    anim.onClick();
    EXPECT_EQ (Access::typedChars (e), juce::String ("half typed line").length());
}

TEST_F (DrovaneEditorTest, SourceLinesFollowTheLoaderOnEveryFourthTick)
{
    auto editor = openEditor (processor);
    auto& e = *editor;
    // The constructor's tick is the first, so the first tick driven here is number 2.
    ASSERT_EQ (Access::frameCount (e), 1);

    auto preview = processor.loader.getPreview();
    preview.status = "status one";
    SampleLoaderTestAccess::setPreview (processor.loader, preview);
    ticks (e, 2);   // ticks 2 and 3 do not look
    EXPECT_EQ (lastLine (e), stoppedLine);
    Access::tick (e);   // tick 4
    EXPECT_EQ (lastLine (e), "SRC / status one");

    // A status change and a transport change on one tick: the source line comes first.
    preview.status = "status two";
    SampleLoaderTestAccess::setPreview (processor.loader, preview);
    processor.transportState = 1;
    // The transport is read on every tick but the loader only on every fourth, so status two is
    // never logged and the linked line arrives alone.
    ticks (e, 3);   // ticks 5 to 7: only the transport is seen
    EXPECT_EQ (Access::log (e), juce::StringArray ("SRC / Deposez un WAV / AIFF", stoppedLine, "SRC / status one", linkedLine));
    preview.status = "status three";
    SampleLoaderTestAccess::setPreview (processor.loader, preview);
    processor.transportState = 2;
    // On tick 8 both changed: the source line is logged before the host line, and with four lines
    // kept the earlier ones fall out.
    Access::tick (e);   // tick 8
    EXPECT_EQ (Access::log (e), juce::StringArray ("SRC / status one", linkedLine, "SRC / status three", noClockLine));

    // The same status again logs nothing; any other transport state reads as stopped.
    processor.transportState = 7;
    ticks (e, 4);
    EXPECT_EQ (Access::log (e), juce::StringArray (linkedLine, "SRC / status three", noClockLine, stoppedLine));
}

TEST_F (DrovaneEditorTest, LoadedAndRefusedSamplesReachTheLogAsSourceLines)
{
    const auto missing = folder.file ("missing.wav").getFullPathName();
    const struct
    {
        juce::String path;
        juce::String start;
    } cases[] = {
        { writeSample (folder, "hits.wav", 3.0).getFullPathName(), "SRC / hits.wav | " },
        { missing, "SRC / Fichier introuvable : " + missing },
        { "", "SRC / Aucun sample | 0 transitoires" },
    };

    auto editor = openEditor (processor);
    for (const auto& c : cases)
    {
        // An empty path gives the no-sample status with zero transients.
        restoreWithSample (processor, c.path);
        ticks (*editor, 4);
        EXPECT_TRUE (lastLine (*editor).startsWith (c.start)) << lastLine (*editor);
        // For a loaded sample the line also ends with a transient count.
        if (c.start.endsWith (" | "))
            EXPECT_TRUE (lastLine (*editor).endsWith (" transitoires")) << lastLine (*editor);
    }
}

TEST_F (DrovaneEditorTest, HostStatusLineShowsTheTemposLengthAndState)
{
    const struct
    {
        float host, source, length;
        int state;
        const char* text;
    } cases[] = {
        { 120.0f, 120.0f, 4.0f, 0, "HOST 120.0 BPM / SOURCE 120.0 / 4.00 QN / IDLE" },
        { 128.3f, 97.5f, 8.5f, 1, "HOST 128.3 BPM / SOURCE 97.5 / 8.50 QN / RUN" },
        { 90.0f, 174.0f, 0.25f, 2, "HOST 90.0 BPM / SOURCE 174.0 / 0.25 QN / NO CLOCK" },
        { 60.0f, 60.0f, 64.0f, 3, "HOST 60.0 BPM / SOURCE 60.0 / 64.00 QN / IDLE" },
    };
    auto editor = openEditor (processor);
    for (const auto& c : cases)
    {
        // The displayed fields are written directly; one tick refreshes the label, showing the
        // length with two decimals and state 3 as IDLE, like 0.
        processor.hostBpm = c.host;
        processor.effectiveSourceBpm = c.source;
        processor.effectiveLengthBeats = c.length;
        processor.transportState = c.state;
        Access::tick (*editor);
        EXPECT_EQ (Access::hostStatusLabel (*editor).getText(), juce::String (c.text));
    }
}

TEST_F (DrovaneEditorTest, TempoStatusWordFollowsTheSourceTempoAndTheEstimate)
{
    const struct
    {
        float sourceBpm;
        const char* tempoSource;
        float confidence;
        const char* word;
    } cases[] = {
        { 120.0f, "Nom du fichier", 0.95f, "MANUEL" },
        { 1.0f, "A verifier", 0.0f, "MANUEL" },
        { 0.5f, "Nom du fichier", 0.8f, "NOM FICHIER" },
        { 0.0f, "Analyse / a verifier", 0.59f, "A VERIFIER" },
        { 0.0f, "Analyse / a verifier", 0.6f, "ESTIME" },
        { 0.0f, "nom du fichier", 0.3f, "A VERIFIER" },
        { 0.0f, "nom du fichier", 0.9f, "ESTIME" },
    };
    auto editor = openEditor (processor);
    for (const auto& c : cases)
    {
        auto preview = processor.loader.getPreview();
        preview.tempoSource = c.tempoSource;
        preview.tempoConfidence = c.confidence;
        SampleLoaderTestAccess::setPreview (processor.loader, preview);
        // A source BPM of 1 or more gives MANUEL whatever the estimate. Below 1 the estimate is in
        // use: a tempo source exactly equal to Nom du fichier gives NOM FICHIER, otherwise a
        // confidence of 0.6 or more gives ESTIME and less gives A VERIFIER. The lowercase source
        // takes the confidence rule, so the comparison is case-sensitive.
        setParameter (processor, "sourceBpm", c.sourceBpm);
        ticks (*editor, 4);
        EXPECT_EQ (Access::tempoStatusLabel (*editor).getText(), juce::String (c.word))
            << c.sourceBpm << " " << c.tempoSource << " " << c.confidence;
        // The tooltip always carries the tempo source text as given.
        EXPECT_EQ (Access::tempoStatusLabel (*editor).getTooltip(), juce::String (c.tempoSource));
    }
}

TEST_F (DrovaneEditorTest, TempoStatusOfARealSampleNamedWithItsTempo)
{
    restoreWithSample (processor, writeSample (folder, "kick_120bpm.wav", 3.0).getFullPathName());
    auto editor = openEditor (processor);
    // No tick is driven here, so the constructor's own tick must already have read the loaded
    // sample's preview.
    EXPECT_EQ (Access::tempoStatusLabel (*editor).getText(), "NOM FICHIER");
    EXPECT_EQ (Access::tempoStatusLabel (*editor).getTooltip(), "Nom du fichier");
}

TEST_F (DrovaneEditorTest, SourceTempoAndPlaybackEnableTheirControls)
{
    auto editor = openEditor (processor);
    auto& e = *editor;
    for (const bool fromSource : { true, false, true })
    {
        // Source tempo on enables the BPM box and disables the length knob, whose caption gains
        // [OFF]; off reverses both.
        setParameter (processor, "sourceTempo", fromSource ? 1.0f : 0.0f);
        Access::tick (e);
        EXPECT_EQ (Access::sourceBpmBox (e).isEnabled(), fromSource);
        EXPECT_EQ (Access::knob (e, 5).isEnabled(), ! fromSource);
        EXPECT_EQ (Access::knobLabel (e, 5).getText(), fromSource ? "06 LONGUEUR [OFF]" : "06 LONGUEUR");
    }
    for (const bool granular : { false, true, false })
    {
        // Only the grain and overlap knobs, 8 and 9, follow granular playback; the others stay
        // enabled.
        setParameter (processor, "playback", granular ? 1.0f : 0.0f);
        Access::tick (e);
        EXPECT_EQ (Access::knob (e, 8).isEnabled(), granular);
        EXPECT_EQ (Access::knob (e, 9).isEnabled(), granular);
        for (const int other : { 0, 6, 7 })
            EXPECT_TRUE (Access::knob (e, other).isEnabled());
    }
}

TEST_F (DrovaneEditorTest, MainHighlightLightsOnlyOnAMoveAboveItsThreshold)
{
    setParameter (processor, "main", 50.0f);
    auto editor = openEditor (processor);
    auto& e = *editor;
    EXPECT_EQ (Access::flash (e), 0.0f) << "the first tick only decays";

    // Moves of 0.004 leave the highlight dark while 0.007 lights it, so the threshold lies between
    // them.
    setParameter (processor, "main", 50.004f);
    Access::tick (e);
    EXPECT_EQ (Access::flash (e), 0.0f) << "a move of 0.004";

    setParameter (processor, "main", 50.011f);
    Access::tick (e);
    EXPECT_EQ (Access::flash (e), 1.0f) << "a move of 0.007";
    Access::tick (e);
    // After lighting at 1, the highlight decays by a factor of 0.86 per tick.
    EXPECT_FLOAT_EQ (Access::flash (e), 0.86f);
    Access::tick (e);
    EXPECT_FLOAT_EQ (Access::flash (e), 0.86f * 0.86f);

    Access::animButton (e).onClick();
    // With the animation off even a large move leaves the highlight at 0.
    setParameter (processor, "main", 20.0f);
    Access::tick (e);
    EXPECT_EQ (Access::flash (e), 0.0f) << "with the animation off";
}

TEST_F (DrovaneEditorTest, SourceBpmBoxFollowsTheEstimateOfANewSample)
{
    auto editor = openEditor (processor);
    EXPECT_EQ (textBox (Access::sourceBpmBox (*editor)).getText(), "Auto 120.0");

    restoreWithSample (processor, writeSample (folder, "break_87bpm.wav", 3.0).getFullPathName());
    // The box shows the estimate after the fourth tick copies the new preview: 120 without a
    // sample, 87 for this one.
    ticks (*editor, 4);
    EXPECT_EQ (textBox (Access::sourceBpmBox (*editor)).getText(), "Auto 87.0");
}

TEST_F (DrovaneEditorTest, LoadButtonOpensOneDialogWhoseChoiceIsLoggedAndLoaded)
{
    const auto sample = writeSample (folder, "chosen.wav", 3.0);
    auto editor = openEditor (processor);
    auto& e = *editor;
    auto& load = Access::loadButton (e);

    // A second click while the dialog is open opens nothing more.
    load.onClick();
    load.onClick();
    auto dialogs = openDialogs();
    ASSERT_EQ (dialogs.size(), 1u);
    EXPECT_EQ (dialogs[0]->getName(), "Charger un sample WAV / AIFF");

    // Cancelling loads nothing and logs nothing; the button then works again.
    const auto logBefore = Access::log (e);
    // Code 0 cancels; the log, the loader and the button must all be as before.
    dialogs[0]->exitModalState (0);
    ASSERT_TRUE (pumpUntil ([&] { return ! Access::dialogOpen (e); }));
    EXPECT_TRUE (openDialogs().empty());
    EXPECT_EQ (Access::log (e), logBefore);
    EXPECT_EQ (processor.loader.getPreview().path, "");

    load.onClick();
    dialogs = openDialogs();
    ASSERT_EQ (dialogs.size(), 1u);
    auto* browser = findDescendant<juce::FileBrowserComponent> (*dialogs[0]);
    ASSERT_NE (browser, nullptr);
    // Choosing the file through the browser, then closing with code 1, accepts it as a user would.
    browser->setRoot (sample.getParentDirectory());
    browser->setFileName (sample.getFileName());
    GestureRecorder recorder (processor);
    dialogs[0]->exitModalState (1);
    ASSERT_TRUE (pumpUntil ([&] { return ! Access::dialogOpen (e); }));

    // The editor's own timer may have logged the loader's status after it.
    const auto& log = Access::log (e);
    const auto loadLine = log.indexOf ("LOAD / chosen.wav");
    ASSERT_GE (loadLine, 0) << log.joinIntoString (" // ");
    // Only SRC lines may follow the LOAD line, since the timer can run while the loop is pumped.
    for (int i = loadLine + 1; i < log.size(); ++i)
        EXPECT_TRUE (log[i].startsWith ("SRC / ")) << log[i];
    EXPECT_EQ (processor.loader.getPreview().path, sample.getFullPathName());
    // Loading from the dialog sets sourceBpm to 0 and turns sourceTempo on, in that order.
    expectWrites (completeGestures (recorder, processor), { { "sourceBpm", 0.0f }, { "sourceTempo", 1.0f } });

    // Closing the window with a dialog open takes the dialog with it.
    load.onClick();
    ASSERT_EQ (openDialogs().size(), 1u);
    // Destroying the editor must close the dialog it opened.
    editor.reset();
    EXPECT_TRUE (openDialogs().empty());
}

TEST_F (DrovaneEditorTest, AcceptingAFileLogsAndLoadsIt)
{
    const auto sample = writeSample (folder, "given.wav", 3.0);
    auto editor = openEditor (processor);

    editor->accept (sample);
    EXPECT_EQ (lastLine (*editor), "LOAD / given.wav");
    EXPECT_EQ (processor.loader.getPreview().path, sample.getFullPathName());

    // An empty File counts as a refused drop: the refusal is logged and the earlier sample stays
    // loaded.
    editor->accept (juce::File());
    EXPECT_EQ (lastLine (*editor), "DROP / format refuse / WAV ou AIFF attendu");
    EXPECT_EQ (processor.loader.getPreview().path, sample.getFullPathName()) << "nothing more loaded";
}

TEST_F (DrovaneEditorTest, SnapshotsInBothModesWithAndWithoutASample)
{
    const auto sample = writeSample (folder, "snapshot_124bpm.wav", 3.0);
    for (const bool withSample : { false, true })
        for (const bool midiMode : { false, true })
        {
            DrovaneProcessor slicer;
            if (withSample)
                restoreWithSample (slicer, sample.getFullPathName());
            setParameter (slicer, "midiMode", midiMode ? 1.0f : 0.0f);
            auto editor = openEditor (slicer);
            const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), false);
            const auto name = juce::String ("vantor_slicer_editor_") + (midiMode ? "midi" : "transport")
                              + (withSample ? "_sample" : "_empty") + ".png";
            // Each face is written out as a PNG named after its mode and sample state.
            writePng (image, name);
            SCOPED_TRACE (name);

            const auto height = midiMode ? 1000 : 842;
            ASSERT_EQ (image.getWidth(), 1168);
            ASSERT_EQ (image.getHeight(), height);

            // The margins left and right of everything drawn show the window colour.
            for (int y = 0; y < height; y += 3)
                for (const int x : { 0, 10, 23, 1145, 1160, 1167 })
                    ASSERT_EQ (image.getPixelAt (x, y), windowColour) << x << "," << y;

            // Buttons in the red terminal look: panel-coloured inside.
            for (const juce::Point<int> p : { juce::Point<int> (692, 50), { 846, 50 }, { 1000, 50 } })
                EXPECT_EQ (image.getPixelAt (p.x, p.y), panelColour) << p.toString();

            // The main knob at 100 lights all its ticks in the red accent, in both faces.
            EXPECT_GT (pixelsNear (image, { 24, 307, 140, 86 }, accentColour), 30);
            // The MIDI SLICER toggle shows its tick in the accent colour only when on.
            const auto ticked = pixelsNear (image, { 940, 350, 30, 28 }, accentColour);
            EXPECT_EQ (ticked > 0, midiMode) << ticked;

            if (midiMode)
            {
                // Below the slicer panel nothing is drawn.
                for (int y = 976; y < 1000; ++y)
                    for (int x = 24; x < 1144; x += 5)
                        ASSERT_EQ (image.getPixelAt (x, y), windowColour) << x << "," << y;
            }
            else
            {
                // The duration knob at 100 % lights its ticks too.
                EXPECT_GT (pixelsNear (image, { 24, 461, 132, 105 }, accentColour), 30);
            }
        }
}

TEST_F (DrovaneEditorTest, OpeningAndClosingWhileAudioRunsLeavesNothingBehind)
{
    processor.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    auto* midiMode = processor.apvts.getParameter ("midiMode");
    // The audio thread runs processBlock without pause and flips midiMode on every 64th block, so
    // mode changes arrive from automation while editors open and close.
    CountingAudioThread audio ([&] { processor.processBlock (buffer, midi); },
                               [&] (std::int64_t blocks)
                               {
                                   // Host automation of the mode arrives on this thread too.
                                   if (blocks % 64 == 0)
                                       midiMode->setValueNotifyingHost (midiMode->getValue() < 0.5f ? 1.0f : 0.0f);
                               });

    for (int round = 0; round < 20; ++round)
    {
        auto editor = openEditor (processor);
        editor->addToDesktop (0);
        editor->setVisible (true);
        const auto before = audio.blocks();
        // Its own timer ticks and it paints while audio is processed.
        EXPECT_TRUE (pumpUntil ([&] {
            editor->createComponentSnapshot ({ 0, 300, 1168, 200 });
            return audio.blocks() >= before + 32 && Access::frameCount (*editor) >= 4;
        })) << "round " << round;
        editor->removeFromDesktop();
        editor.reset();
        EXPECT_EQ (processor.getActiveEditor(), nullptr);
    }

    audio.stop();
    // Across all 20 rounds both the allocation count and the lock count reported by the audio
    // helper must stay at zero.
    EXPECT_EQ (audio.allocations(), 0);
    EXPECT_EQ (audio.locks(), 0);
}
