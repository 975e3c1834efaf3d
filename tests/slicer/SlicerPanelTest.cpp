/*
 * Tests SlicerPanel against a real DrovaneProcessor by finding each control at its exact rectangle
 * and driving it with click, type and drag helpers, while GestureRecorder captures the begin,
 * change and end events that reach the processor. The fixture wraps the panel in a PanelHost that
 * supplies a look-and-feel. Most tests call panel.timerCallback() directly so the periodic refresh
 * runs at known points, and some hide the panel so its own ticks cannot interfere. Later tests
 * paint snapshots and check pixel colours and caption placement. The last test builds and destroys
 * panels while a counting audio thread runs processBlock, and expects no allocations or locks on
 * that thread.
 */
#include "slicer/SampleFiles.h"
#include "slicer/SlicerPanel.h"
#include "slicer/SlicerProcessorProbe.h"
#include "shared/TerminalLookAndFeel.h"
#include "support/CountingAudioThread.h"
#include "support/GuiTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>
#include <vector>

using namespace vantor::test;

namespace
{
// Colours the snapshot tests compare pixels against. The background fills empty areas and is the
// start of every caption blend. The accent draws the rules, the captions and the selected pad's
// outline. The panel colour fills pads, and the grid colour outlines the pads that are not
// selected.
const juce::Colour backgroundColour (0xff100c0d);
const juce::Colour accentColour (0xffff5964);
const juce::Colour panelColour (0xff171113);
const juce::Colour gridColour (0xff42282d);

// The panel inside a parent that carries a look-and-feel, as the editor carries
// the slicer's red terminal look.
class PanelHost : public juce::Component
{
public:
    // The red palette is applied to look even when the plain look is chosen, so both hosts are
    // built the same way. The cast gives both branches of the conditional a common pointer type.
    PanelHost (DrovaneProcessor& processor, bool terminalLook) : panel (processor)
    {
        look.useRedPalette();
        setLookAndFeel (terminalLook ? static_cast<juce::LookAndFeel*> (&look) : &plainLook);
        addAndMakeVisible (panel);
        // 1120 by 570 is the size the snapshot tests assert, and the size every fixed rectangle
        // below is measured in.
        setSize (1120, 570);
        panel.setBounds (getLocalBounds());
    }

    // Clearing the look-and-feel here means no component still refers to look or plainLook when
    // those members are destroyed after this body runs.
    ~PanelHost() override { setLookAndFeel (nullptr); }

    // Both looks are declared before panel, so they are constructed before it and outlive it
    // during destruction.
    TerminalLookAndFeel look;
    juce::LookAndFeel_V4 plainLook;
    SlicerPanel panel;
};

// Expects exactly one begin, change(s), end sequence per parameter, in order.
void expectGestures (DrovaneProcessor& p, const GestureRecorder& recorder,
                     const std::vector<std::pair<juce::String, float>>& writes)
{
    using K = GestureRecorder::Kind;
    // ASSERT returns from this helper on a count mismatch, so the indexing below never reads past
    // the recorded events. Each write must add exactly three events.
    ASSERT_EQ (recorder.events.size(), 3 * writes.size());
    for (size_t i = 0; i < writes.size(); ++i)
    {
        const auto& [id, value] = writes[i];
        auto* parameter = p.apvts.getParameter (id);
        const auto index = parameter->getParameterIndex();
        // Write i owns events 3i to 3i+2, so the gestures must arrive in the same order as writes
        // and must not interleave.
        const auto& begin = recorder.events[3 * i];
        const auto& change = recorder.events[3 * i + 1];
        const auto& end = recorder.events[3 * i + 2];
        EXPECT_EQ (begin.kind, K::begin) << id;
        EXPECT_EQ (begin.index, index) << id;
        EXPECT_EQ (change.kind, K::change) << id;
        EXPECT_EQ (change.index, index) << id;
        // The recorded change value is normalised to 0..1. convertFrom0to1 maps it back into the
        // parameter's own units, for example -3 dB for gain, before it is compared.
        EXPECT_NEAR (parameter->convertFrom0to1 (change.value), value, 1e-4f) << id;
        EXPECT_EQ (end.kind, K::end) << id;
        EXPECT_EQ (end.index, index) << id;
    }
}

// Writes a mono 16-bit file of seconds × sampleRate silent frames, truncated to an int. For
// example, 0.5 s at 44100 Hz gives 22050 frames.
juce::File writeSilence (const TempDirectory& folder, const juce::String& name, double seconds, double sampleRate)
{
    const auto file = folder.file (name);
    writeAudioFile (file, silence (1, (int) (seconds * sampleRate)), sampleRate, 16);
    return file;
}

// Slice lengths of the drum hits below differ from one another.
juce::File writeHits (const TempDirectory& folder)
{
    // Nine onset positions in a 4 s mono file at 44100 Hz. For example, 0.2 s becomes frame 8820.
    // The gaps run 0.25, 0.45, 0.4, 0.4, 0.25, 0.65, 0.15 and 0.75 s, which is why the slices
    // differ in length.
    constexpr double rate = 44100.0;
    std::vector<int> starts;
    for (const double at : { 0.2, 0.45, 0.9, 1.3, 1.7, 1.95, 2.6, 2.75, 3.5 })
        starts.push_back ((int) (at * rate));
    const auto file = folder.file ("hits.wav");
    // No bit depth is given here, unlike writeSilence, so writeAudioFile's default applies.
    writeAudioFile (file, makeHits (1, (int) (4.0 * rate), rate, starts), rate);
    return file;
}

class SlicerPanelTest : public ::testing::Test
{
protected:
    // Members are built in declaration order: processor first, because PanelHost needs it, then
    // host, then panel as a reference into the host. Destruction reverses this, so the panel goes
    // before the processor it reads.
    SlicerPanelTest() : host (std::make_unique<PanelHost> (processor, true)), panel (host->panel) {}

    // Six knobs in two rows of three, 190 px apart from x 540. Rows sit at y 84 or y 192. For
    // example, k = 4 gives x 730 (k % 3 = 1) and y 192.
    juce::Slider& knob (int k) { return at<juce::Slider> (panel, { 540 + 190 * (k % 3), k < 3 ? 84 : 192, 180, 85 }); }
    // Each knob's caption is the 20 px strip directly above it (64 above 84, 172 above 192).
    juce::Label& knobLabel (int k) { return at<juce::Label> (panel, { 540 + 190 * (k % 3), k < 3 ? 64 : 172, 180, 20 }); }
    // Pads run eight to a row, 64 px apart, with rows 31 px apart starting at y 38. For example,
    // pad index 8 is at (0, 69) and index 63 is at (448, 255).
    juce::TextButton& pad (int i) { return at<juce::TextButton> (panel, { (i % 8) * 64, (i / 8) * 31 + 38, 59, 26 }); }
    juce::ToggleButton& localToggle() { return at<juce::ToggleButton> (panel, { 540, 34, 550, 25 }); }
    juce::TextButton& randomizeButton() { return at<juce::TextButton> (panel, { 0, 300, 150, 29 }); }
    juce::Slider& randomDepth() { return at<juce::Slider> (panel, { 165, 300, 300, 29 }); }
    juce::ToggleButton& randomEach() { return at<juce::ToggleButton> (panel, { 480, 300, 270, 29 }); }
    juce::Slider& gain() { return at<juce::Slider> (panel, { 790, 300, 320, 29 }); }
    juce::Label& infoLine() { return at<juce::Label> (panel, { 0, 0, 1118, 28 }); }
    juce::ToggleButton& endless() { return at<juce::ToggleButton> (panel, { 0, 400, 160, 28 }); }
    juce::ToggleButton& loopWhole() { return at<juce::ToggleButton> (panel, { 180, 400, 190, 28 }); }
    juce::ComboBox& loopEnd() { return at<juce::ComboBox> (panel, { 385, 400, 220, 28 }); }
    juce::TextButton& stopLoop() { return at<juce::TextButton> (panel, { 970, 400, 140, 28 }); }
    juce::Slider& loopSize() { return at<juce::Slider> (panel, { 0, 440, 350, 28 }); }
    juce::Slider& loopPoint() { return at<juce::Slider> (panel, { 380, 440, 350, 28 }); }
    juce::Slider& loopCrossfade() { return at<juce::Slider> (panel, { 760, 440, 350, 28 }); }
    juce::Slider& loopIn() { return at<juce::Slider> (panel, { 0, 502, 350, 28 }); }
    juce::Slider& loopOut() { return at<juce::Slider> (panel, { 380, 502, 350, 28 }); }
    juce::Slider& zoneLength() { return at<juce::Slider> (panel, { 760, 502, 350, 28 }); }

    // attach() rebinds the knobs at once, so a test can change the selection without waiting for a
    // tick.
    void select (int slice)
    {
        panel.selectedSlice = slice;
        panel.attach();
    }

    // Each knob follows its parameter for the slice (or the globals, slice -1) and
    // ignores the other side of the selected slice.
    void expectKnobsBoundTo (int slice)
    {
        // A distinct probe per knob shows which knob moved. The +5 write to the other side must
        // leave the knob where the probe put it.
        constexpr float probes[] = { 37.0f, 41.0f, 23.0f, 211.0f, 13.0f, 17.0f };
        for (size_t k = 0; k < 6; ++k)
        {
            const juce::String key (MidiSliceEngine::keys[k]);
            // With slice -1 the "other" side is the panel's currently selected slice. Otherwise it
            // is the given slice.
            const auto sliceId = MidiSliceEngine::id (slice < 0 ? panel.selectedSlice : slice, key);
            // Bound is the global key when slice is -1, and the slice's own id otherwise. Other is
            // the opposite one.
            const auto bound = slice < 0 ? key : sliceId;
            const auto other = slice < 0 ? sliceId : key;
            // The knob is read straight after setParameter with no tick in between, so the binding
            // must follow parameter changes synchronously.
            setParameter (processor, bound, probes[k]);
            EXPECT_NEAR (knob ((int) k).getValue(), probes[k], 1e-3) << bound;
            setParameter (processor, other, probes[k] + 5.0f);
            EXPECT_NEAR (knob ((int) k).getValue(), probes[k], 1e-3) << other << " moved the knob";
            // The knob's range must also come from the bound parameter, not from the other side.
            EXPECT_DOUBLE_EQ (knob ((int) k).getMaximum(), processor.apvts.getParameterRange (bound).end);
        }
    }

    DrovaneProcessor processor;
    std::unique_ptr<PanelHost> host;
    SlicerPanel& panel;
};
} // namespace

TEST_F (SlicerPanelTest, ControlsSitAtTheirFixedRectanglesWhateverThePanelSize)
{
    // A rectangle plus a predicate that recognises the control expected there.
    struct Place
    {
        juce::Rectangle<int> bounds;
        std::function<bool (juce::Component&)> is;
    };
    // Matches a ToggleButton by its exact text. The TextButton matcher below takes a juce::String
    // so the pad numbers built with juce::String (i + 1) fit too.
    const auto toggle = [] (const char* text)
    {
        return [text] (juce::Component& c)
        {
            auto* b = dynamic_cast<juce::ToggleButton*> (&c);
            return b != nullptr && b->getButtonText() == text;
        };
    };
    const auto textButton = [] (const juce::String& text)
    {
        return [text] (juce::Component& c)
        {
            auto* b = dynamic_cast<juce::TextButton*> (&c);
            return b != nullptr && b->getButtonText() == text;
        };
    };
    const auto slider = [] (juce::Component& c) { return dynamic_cast<juce::Slider*> (&c) != nullptr; };
    const auto combo = [] (juce::Component& c) { return dynamic_cast<juce::ComboBox*> (&c) != nullptr; };
    const auto label = [] (const char* text)
    {
        return [text] (juce::Component& c)
        {
            auto* l = dynamic_cast<juce::Label*> (&c);
            return l != nullptr && l->getText() == text;
        };
    };

    // Twenty-two fixed controls. With the six knobs and 64 pads added below, 92 children are
    // expected.
    std::vector<Place> places = {
        { { 540, 34, 550, 25 }, toggle ("Enveloppe locale") },
        { { 540, 64, 180, 20 }, label ("MAIN GLOBAL / %") },
        { { 730, 64, 180, 20 }, label ("DUREE / %") },
        { { 920, 64, 180, 20 }, label ("ATTAQUE / ms") },
        { { 540, 172, 180, 20 }, label ("DECAY / ms") },
        { { 730, 172, 180, 20 }, label ("FOCUS / %") },
        { { 920, 172, 180, 20 }, label ("FOND / %") },
        { { 0, 300, 150, 29 }, textButton ("Randomize [*]") },
        { { 165, 300, 300, 29 }, slider },
        { { 480, 300, 270, 29 }, toggle ("Random a chaque note") },
        { { 790, 300, 320, 29 }, slider },
        { { 0, 400, 160, 28 }, toggle ("ENDLESS") },
        { { 180, 400, 190, 28 }, toggle ("Sample entier") },
        { { 385, 400, 220, 28 }, combo },
        { { 970, 400, 140, 28 }, textButton ("Stop loop [x]") },
        { { 0, 440, 350, 28 }, slider },
        { { 380, 440, 350, 28 }, slider },
        { { 760, 440, 350, 28 }, slider },
        { { 0, 502, 350, 28 }, slider },
        { { 380, 502, 350, 28 }, slider },
        { { 760, 502, 350, 28 }, slider },
        { { 0, 0, 1118, 28 }, [] (juce::Component& c) { return dynamic_cast<juce::Label*> (&c) != nullptr; } },
    };
    // Knob rectangles use the same formula as knob() in the fixture.
    for (int k = 0; k < 6; ++k)
        places.push_back ({ { 540 + 190 * (k % 3), k < 3 ? 84 : 192, 180, 85 }, slider });
    // Eight columns of eight, pad 1 at the top left.
    for (int i = 0; i < 64; ++i)
        places.push_back ({ { 64 * (i % 8), 38 + 31 * (i / 8), 59, 26 }, textButton (juce::String (i + 1)) });

    // The second size is far smaller than the layout, yet the same rectangles are expected. The
    // layout therefore must not scale or reflow with the panel's bounds.
    for (const auto size : { juce::Rectangle<int> (0, 0, 1120, 570), juce::Rectangle<int> (0, 0, 600, 200) })
    {
        panel.setBounds (size);
        // The child count must equal places.size(), so an extra, unlisted child fails here.
        EXPECT_EQ (panel.getNumChildComponents(), (int) places.size());
        for (const auto& place : places)
        {
            // Exactly one child must match each place. Two controls stacked on one rectangle with
            // the same kind would count as 2.
            int matches = 0;
            for (auto* child : panel.getChildren())
                if (child->getBounds() == place.bounds && place.is (*child))
                {
                    ++matches;
                    EXPECT_TRUE (child->isVisible()) << place.bounds.toString();
                }
            EXPECT_EQ (matches, 1) << place.bounds.toString() << " at panel size " << size.toString();
        }
    }
}

TEST_F (SlicerPanelTest, SlidersHaveTheirStylesTextBoxesRangesAndTooltips)
{
    // A null parameter marks a slider that is not attached to any parameter. Only zone length is
    // like that, and its range is checked separately below.
    struct Case
    {
        juce::Slider* slider;
        const char* parameter;
        juce::Slider::SliderStyle style;
        juce::Slider::TextEntryBoxPosition box;
        int boxWidth, boxHeight;
        const char* tooltip;
    };
    constexpr auto linear = juce::Slider::LinearHorizontal;
    constexpr auto right = juce::Slider::TextBoxRight;
    std::vector<Case> cases = {
        { &randomDepth(), "randomDepth", linear, right, 65, 22,
          "Intensite du hasard : 0% ne change rien. Pas de pitch ni de volume aleatoire." },
        { &gain(), "gain", linear, right, 65, 22, "Sortie globale (dB). Baisser si plusieurs tranches se superposent." },
        { &loopSize(), "loopSize", linear, right, 85, 23,
          "100% = toute la zone disponible ; 0% = 2 ms. Automatiser vers le bas pour une montee." },
        { &loopPoint(), "loopPoint", linear, right, 85, 23,
          "Position du point vers l'interieur depuis le bord choisi (debut ou fin). 0% = ce bord." },
        { &loopCrossfade(), "loopCrossfade", linear, right, 85, 23,
          "Raccord entre repetitions, limite a 25% de la boucle pour les tailles tres courtes." },
        { &loopIn(), "loopInSeconds", linear, right, 100, 24,
          "Debut de la zone en secondes, depuis le debut du sample ou de la slice jouee." },
        { &loopOut(), "loopOutSeconds", linear, right, 100, 24,
          "Fin de la zone en secondes. La valeur 32 s est bornee a la fin du sample/slice." },
        { &zoneLength(), nullptr, linear, right, 100, 24,
          "Choisir directement la duree de la zone : deplace OUT en gardant IN fixe. Pour automatiser, utiliser OUT." },
    };
    // The six knobs share one style: rotary drag, a 110 by 22 text box below, and no tooltip.
    for (int k = 0; k < 6; ++k)
        cases.push_back ({ &knob (k), MidiSliceEngine::keys[k], juce::Slider::RotaryHorizontalVerticalDrag,
                           juce::Slider::TextBoxBelow, 110, 22, "" });

    for (const auto& c : cases)
    {
        const juce::String name = c.parameter != nullptr ? c.parameter : "zone length";
        EXPECT_EQ (c.slider->getSliderStyle(), c.style) << name;
        EXPECT_EQ (c.slider->getTextBoxPosition(), c.box) << name;
        EXPECT_EQ (c.slider->getTextBoxWidth(), c.boxWidth) << name;
        EXPECT_EQ (c.slider->getTextBoxHeight(), c.boxHeight) << name;
        EXPECT_TRUE (c.slider->isTextBoxEditable()) << name;
        EXPECT_EQ (c.slider->getTooltip(), juce::String (c.tooltip)) << name;
        // Minimum, maximum and skew are compared only for sliders backed by a parameter, because
        // each must mirror that parameter's range exactly.
        if (c.parameter != nullptr)
        {
            const auto range = processor.apvts.getParameterRange (c.parameter);
            EXPECT_DOUBLE_EQ (c.slider->getMinimum(), range.start) << name;
            EXPECT_DOUBLE_EQ (c.slider->getMaximum(), range.end) << name;
            EXPECT_NEAR (c.slider->getSkewFactor(), range.skew, 1e-6) << name;
        }
    }

    // Zone length has its own range: 2 ms to 32 s in 1 ms steps. That matches the "0.002 s" and
    // "32.000 s" texts in later tests.
    auto& zone = zoneLength();
    EXPECT_EQ (zone.getName(), "Endless Zone Length");
    EXPECT_DOUBLE_EQ (zone.getMinimum(), 0.002);
    EXPECT_DOUBLE_EQ (zone.getMaximum(), 32.0);
    EXPECT_DOUBLE_EQ (zone.getInterval(), 0.001);
}

TEST_F (SlicerPanelTest, ButtonsBoxAndPadsCarryTheirTooltips)
{
    EXPECT_EQ (loopWhole().getTooltip(), "Decoche : slice jouee. Coche : les 32 premieres secondes maximum du sample.");
    EXPECT_EQ (loopEnd().getTooltip(), "Fixer IN : Taille ramene OUT vers IN. Fixer OUT : Taille avance IN vers OUT. "
                                       "Ce choix ne renverse pas le son.");
    // A list of Button pointers lets toggles and text buttons share one loop. Each of these must
    // have an empty tooltip.
    for (juce::Button* untipped : std::initializer_list<juce::Button*> { &endless(), &stopLoop(), &localToggle(),
                                                                         &randomEach(), &randomizeButton() })
        EXPECT_EQ (untipped->getTooltip(), "") << untipped->getButtonText();

    // Middle C is C3, so note 36 is C1.
    const std::pair<int, const char*> named[] = { { 0, "MIDI 36 / C1" }, { 1, "MIDI 37 / C#1" }, { 12, "MIDI 48 / C2" },
                                                  { 24, "MIDI 60 / C3" }, { 63, "MIDI 99 / D#6" } };
    // Spot checks of note names. Pad index 24 is MIDI 60, which this panel names C3.
    for (const auto& [index, tooltip] : named)
        EXPECT_EQ (pad (index).getTooltip(), tooltip) << index;
    // Pad i plays MIDI note 36 + i. For example, the last pad, index 63, plays 99.
    for (int i = 0; i < 64; ++i)
        EXPECT_TRUE (pad (i).getTooltip().startsWith ("MIDI " + juce::String (36 + i) + " / ")) << i;
}

TEST_F (SlicerPanelTest, ValueTextsCarryTheirUnitsAndTypedTextIsAPlainNumber)
{
    // Typed is the text entered, stored is the parameter value after parsing and clamping, and
    // shown is the text box afterwards.
    struct Case
    {
        std::function<juce::Slider&()> slider;
        const char* parameter;
        const char* typed;
        float stored;
        const char* shown;
    };
    // These cases cover unit suffixes that are accepted or left out, as with "70 %" and "55.55".
    // They cover clamping: decay "0.2" stores 1.0 and bed "150" stores 100. They cover display
    // rounding: 55.55 is kept but shown as "55.5 %", and 1.2344 s is shown with three decimals as
    // "1.234 s".
    const Case cases[] = {
        { [&]() -> juce::Slider& { return knob (0); }, "main", "55.55", 55.55f, "55.5 %" },
        { [&]() -> juce::Slider& { return knob (1); }, "envelope", "70 %", 70.0f, "70.0 %" },
        { [&]() -> juce::Slider& { return knob (2); }, "attack", "12.5 ms", 12.5f, "12.5 ms" },
        { [&]() -> juce::Slider& { return knob (3); }, "decay", "0.2", 1.0f, "1.0 ms" },  // below its range
        { [&]() -> juce::Slider& { return knob (4); }, "focus", "33", 33.0f, "33.0 %" },
        { [&]() -> juce::Slider& { return knob (5); }, "bed", "150", 100.0f, "100.0 %" },  // above its range
        { [&]() -> juce::Slider& { return randomDepth(); }, "randomDepth", "42", 42.0f, "42.0 %" },
        { [&]() -> juce::Slider& { return gain(); }, "gain", "-3 dB", -3.0f, "-3.0 dB" },
        { [&]() -> juce::Slider& { return loopSize(); }, "loopSize", "12.34", 12.34f, "12.3 %" },
        { [&]() -> juce::Slider& { return loopPoint(); }, "loopPoint", "50 %", 50.0f, "50.0 %" },
        { [&]() -> juce::Slider& { return loopCrossfade(); }, "loopCrossfade", "0.01", 0.1f, "0.1 ms" },
        { [&]() -> juce::Slider& { return loopCrossfade(); }, "loopCrossfade", "7.26 ms", 7.26f, "7.3 ms" },
        { [&]() -> juce::Slider& { return loopIn(); }, "loopInSeconds", "1.2344 s", 1.2344f, "1.234 s" },
        { [&]() -> juce::Slider& { return loopOut(); }, "loopOutSeconds", "20", 20.0f, "20.000 s" },
    };

    for (const auto& c : cases)
    {
        // A fresh recorder per case, so each typed entry must produce its own single gesture.
        GestureRecorder recorder (processor);
        type (c.slider(), c.typed);
        EXPECT_NEAR (parameterValue (processor, c.parameter), c.stored, 1e-3f) << c.typed;
        EXPECT_EQ (textBox (c.slider()).getText(), juce::String (c.shown)) << c.typed;
        // The expected value is read back from the parameter, so the clamped value, not the typed
        // one, must travel in the change event.
        expectGestures (processor, recorder, { { c.parameter, parameterValue (processor, c.parameter) } });
    }

    // The defaults as first shown.
    DrovaneProcessor fresh;
    PanelHost other (fresh, true);
    // In order: main knob, attack knob, decay knob, random depth, gain, loop size, and crossfade,
    // each as first shown on construction with no tick.
    const std::pair<juce::Rectangle<int>, const char*> defaults[] = {
        { { 540, 84, 180, 85 }, "100.0 %" }, { { 920, 84, 180, 85 }, "4.0 ms" }, { { 540, 192, 180, 85 }, "80.0 ms" },
        { { 165, 300, 300, 29 }, "30.0 %" }, { { 790, 300, 320, 29 }, "-6.0 dB" }, { { 0, 440, 350, 28 }, "100.0 %" },
        { { 760, 440, 350, 28 }, "5.0 ms" },
    };
    for (const auto& [bounds, shown] : defaults)
        EXPECT_EQ (textBox (at<juce::Slider> (other.panel, bounds)).getText(), shown) << bounds.toString();
}

TEST_F (SlicerPanelTest, DraggingIsOneGestureAndChangesFromElsewhereMoveTheControls)
{
    struct Case
    {
        std::function<juce::Slider&()> slider;
        const char* parameter;
        juce::Point<float> from, to;
    };
    // Points are the drag's start and end. The decay knob is dragged 30 px up, gain to the right,
    // and OUT to the left, so each value must change.
    const Case cases[] = {
        { [&]() -> juce::Slider& { return knob (3); }, "decay", { 90, 40 }, { 90, 10 } },
        { [&]() -> juce::Slider& { return gain(); }, "gain", { 60, 14 }, { 150, 14 } },
        { [&]() -> juce::Slider& { return loopOut(); }, "loopOutSeconds", { 200, 14 }, { 40, 14 } },
    };

    for (const auto& c : cases)
    {
        auto& slider = c.slider();
        const auto before = parameterValue (processor, c.parameter);
        GestureRecorder recorder (processor);
        drag (slider, c.from, c.to);

        const auto index = parameterIndex (processor, c.parameter);
        // At least a begin, one change and an end. The drag may emit many changes in between.
        ASSERT_GE (recorder.events.size(), 3u) << c.parameter;
        EXPECT_EQ (recorder.events.front().kind, GestureRecorder::Kind::begin) << c.parameter;
        EXPECT_EQ (recorder.events.back().kind, GestureRecorder::Kind::end) << c.parameter;
        // Every event of the drag must belong to this one parameter.
        for (const auto& event : recorder.events)
            EXPECT_EQ (event.index, index) << c.parameter;
        EXPECT_NE (parameterValue (processor, c.parameter), before) << c.parameter;
        // After the drag, the slider and the stored parameter must agree.
        EXPECT_NEAR (parameterValue (processor, c.parameter), slider.getValue(), 1e-4) << c.parameter;
    }

    // Automation arrives on the host's own thread; the controls follow on the message thread.
    const std::pair<const char*, float> automated[] = { { "decay", 321.0f }, { "gain", -20.0f }, { "loopOutSeconds", 9.5f } };
    // Writes from a separate std::thread. The controls are then polled through pumpUntil, so they
    // may update asynchronously on the message thread rather than inside setParameter.
    std::thread hostThread ([&] {
        for (const auto& [id, value] : automated)
            setParameter (processor, id, value);
    });
    hostThread.join();
    EXPECT_TRUE (pumpUntil ([&] {
        return std::abs (knob (3).getValue() - 321.0) < 1e-3 && std::abs (gain().getValue() + 20.0) < 1e-3
               && std::abs (loopOut().getValue() - 9.5) < 1e-3;
    }));
}

TEST_F (SlicerPanelTest, TogglesAndTheFixedEdgeBoxStoreTheirParameters)
{
    struct Case
    {
        std::function<juce::ToggleButton&()> button;
        const char* parameter;
    };
    const Case cases[] = {
        { [&]() -> juce::ToggleButton& { return endless(); }, "endless" },
        { [&]() -> juce::ToggleButton& { return loopWhole(); }, "loopWhole" },
        { [&]() -> juce::ToggleButton& { return randomEach(); }, "randomEach" },
    };
    for (const auto& c : cases)
    {
        // Loop controls take clicks only once the panel's tick has seen endless
        // on (it is from the second case on); its own timer may have ticked
        // while endless was off.
        panel.timerCallback();
        // The first click turns the parameter on and the second turns it off. Each click must be
        // exactly one gesture.
        for (const float expected : { 1.0f, 0.0f })
        {
            GestureRecorder recorder (processor);
            click (c.button());
            EXPECT_EQ (parameterValue (processor, c.parameter), expected) << c.parameter;
            expectGestures (processor, recorder, { { c.parameter, expected } });
        }
        // After the endless case this leaves endless on, which is what lets the later loop toggles
        // accept clicks.
        setParameter (processor, c.parameter, 1.0f);
        // Read without a tick, so the toggle must follow the host write synchronously.
        EXPECT_TRUE (c.button().getToggleState()) << c.parameter << " follows the host";
    }

    auto& box = loopEnd();
    EXPECT_EQ (box.getName(), "Endless Fixed Edge");
    // Item id is the stored value plus one: id 1 is 0 (IN fixed) and id 2 is 1 (OUT fixed).
    ASSERT_EQ (box.getNumItems(), 2);
    EXPECT_EQ (box.getItemText (0), "Fixer IN / debut");
    EXPECT_EQ (box.getItemId (0), 1);
    EXPECT_EQ (box.getItemText (1), "Fixer OUT / fin");
    EXPECT_EQ (box.getItemId (1), 2);
    EXPECT_EQ (box.getSelectedId(), 1) << "loopEnd starts off";

    for (const auto& [id, stored] : { std::pair<int, float> { 2, 1.0f }, { 1, 0.0f } })
    {
        GestureRecorder recorder (processor);
        // The synchronous notification makes the write happen before the next line checks it.
        box.setSelectedId (id, juce::sendNotificationSync);
        EXPECT_EQ (parameterValue (processor, "loopEnd"), stored) << id;
        expectGestures (processor, recorder, { { "loopEnd", stored } });
    }
    setParameter (processor, "loopEnd", 1.0f);
    EXPECT_EQ (box.getSelectedId(), 2);
}

TEST_F (SlicerPanelTest, PadClickSelectsTheSliceAndAsksForItToBePlayedOnce)
{
    // Sixteen slices, so pad 4 is enabled once the tick below has seen the count.
    processor.currentSliceCount = 16;
    // MidiSliceEngine::id (4, ...) names the slice5_ parameters, as the expectations in the
    // local-envelope test show. Here it turns on slice index 4's local flag.
    setParameter (processor, MidiSliceEngine::id (4, "local"), 1.0f);
    panel.timerCallback();

    // Hidden, the panel's own ticks do nothing, so what the click alone does shows.
    panel.setVisible (false);
    click (pad (4));
    EXPECT_EQ (panel.selectedSlice, 4);
    // The click stores the slice index as a one-shot request for the audio side.
    EXPECT_EQ (processor.auditionSlice.load(), 4);
    // The pad's highlight comes from the tick, not the click, as the check after the next tick
    // shows.
    EXPECT_FALSE (pad (4).getToggleState()) << "a click does not toggle a pad";
    // The knobs switch to the slice's own parameters at once, because its local flag is on.
    EXPECT_EQ (knobLabel (0).getText(), "MAIN LOCAL / %");
    expectKnobsBoundTo (4);

    panel.setVisible (true);
    panel.timerCallback();
    // After a visible tick only the selected pad is toggled.
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ (pad (i).getToggleState(), i == 4) << i;

    // The audio thread takes the request; a second click asks again.
    processor.auditionSlice = -1;
    click (pad (4));
    EXPECT_EQ (processor.auditionSlice.load(), 4);

    // A pad past the slice count is disabled: its click changes nothing.
    processor.auditionSlice = -1;
    // Pad index 20 is past the 16 slices, so it is disabled: neither the request nor the selection
    // change.
    click (pad (20));
    EXPECT_EQ (processor.auditionSlice.load(), -1);
    EXPECT_EQ (panel.selectedSlice, 4);
}

TEST_F (SlicerPanelTest, PadsFollowTheSliceCountTheSelectionAndTheLastSlice)
{
    struct Case
    {
        int count, selected, last;
    };
    // The cases cover an empty sample, a selection past the count, a last slice past the count,
    // the last pad, and the first pad played. Case {16, 20, 5} expects pad 21 toggled while
    // disabled, and pad 6 labelled "6 >".
    const Case cases[] = { { 0, 0, -1 }, { 0, 40, -1 }, { 16, 3, -1 }, { 16, 20, 5 }, { 64, 63, 63 }, { 64, 0, 0 } };

    for (const auto& c : cases)
    {
        processor.currentSliceCount = c.count;
        processor.engine.lastSlice = c.last;
        select (c.selected);
        panel.timerCallback();
        for (int i = 0; i < 64; ++i)
        {
            auto& p = pad (i);
            const auto label = juce::String (c.count) + " slices, pad " + juce::String (i + 1);
            EXPECT_EQ (p.isEnabled(), i < c.count) << label;
            // Disabled pads are drawn at quarter alpha. The tolerance is one 1/255 step.
            EXPECT_NEAR (p.getAlpha(), i < c.count ? 1.0f : 0.25f, 1.0f / 255.0f) << label;
            // Selection shows even on a disabled pad, as with index 40 and no slices.
            EXPECT_EQ (p.getToggleState(), i == c.selected) << label;
            // Only the last-played pad gets the " >" suffix. With last -1 no pad has it.
            EXPECT_EQ (p.getButtonText(), juce::String (i + 1) + (i == c.last ? " >" : "")) << label;
        }
    }
}

TEST_F (SlicerPanelTest, InfoLineNamesTheCountTheEditedSliceAndThePlayableNotes)
{
    struct Case
    {
        int count, selected;
        bool local;
        const char* text;
    };
    // The note range is 36 to 35 + count, so zero slices prints the empty range "36-35" and 16
    // slices print "36-51". EDIT shows the selected index plus one, even when it is past the
    // count, as with 31 of 8.
    const Case cases[] = {
        { 0, 0, false, "MIDI / 0 SLICES  //  EDIT : 1 / GLOBAL  //  JOUER : MIDI 36-35" },
        { 16, 4, false, "MIDI / 16 SLICES  //  EDIT : 5 / GLOBAL  //  JOUER : MIDI 36-51" },
        { 16, 4, true, "MIDI / 16 SLICES  //  EDIT : 5 / LOCAL  //  JOUER : MIDI 36-51" },
        { 64, 63, true, "MIDI / 64 SLICES  //  EDIT : 64 / LOCAL  //  JOUER : MIDI 36-99" },
        { 8, 30, false, "MIDI / 8 SLICES  //  EDIT : 31 / GLOBAL  //  JOUER : MIDI 36-43" },
    };
    for (const auto& c : cases)
    {
        processor.currentSliceCount = c.count;
        // The flag is written before select() so that attach() sees it.
        setParameter (processor, MidiSliceEngine::id (c.selected, "local"), c.local ? 1.0f : 0.0f);
        select (c.selected);
        panel.timerCallback();
        EXPECT_EQ (infoLine().getText(), c.text);
    }
}

TEST_F (SlicerPanelTest, LocalEnvelopeStartsFromTheGlobalSoundAndOffOnlyClearsTheFlag)
{
    // Distinct global values, so the copy into the slice can be traced key by key.
    const std::pair<const char*, float> globals[] = { { "envelope", 70.0f }, { "attack", 12.0f }, { "decay", 150.0f },
                                                      { "focus", 20.0f }, { "bed", 10.0f }, { "main", 60.0f } };
    for (const auto& [id, value] : globals)
        setParameter (processor, id, value);
    // Slice index 4 starts with 3.0 everywhere. Seeing 12 on the attack knob later proves the
    // globals were copied in.
    for (const auto* key : MidiSliceEngine::keys)
        setParameter (processor, MidiSliceEngine::id (4, key), 3.0f);
    processor.currentSliceCount = 16;
    select (4);
    panel.timerCallback();
    EXPECT_EQ (knobLabel (0).getText(), "MAIN GLOBAL / %");
    EXPECT_FALSE (localToggle().getToggleState());

    GestureRecorder on (processor);
    click (localToggle());
    // Turning local on writes seven separate gestures in this order. Main is set to 100 instead of
    // the global 60. The other five globals are copied (envelope 70, attack 12, decay 150, focus
    // 20, bed 10). The flag is raised last.
    expectGestures (processor, on,
                    { { "slice5_main", 100.0f }, { "slice5_envelope", 70.0f }, { "slice5_attack", 12.0f },
                      { "slice5_decay", 150.0f }, { "slice5_focus", 20.0f }, { "slice5_bed", 10.0f }, { "slice5_local", 1.0f } });
    EXPECT_TRUE (localToggle().getToggleState());
    EXPECT_EQ (knobLabel (0).getText(), "MAIN LOCAL / %");
    // The info line changes only at a tick, unlike the knob caption.
    panel.timerCallback();
    EXPECT_TRUE (infoLine().getText().contains ("EDIT : 5 / LOCAL"));
    EXPECT_NEAR (knob (2).getValue(), 12.0, 1e-4) << "the knob shows the slice's copy";
    EXPECT_EQ (textBox (knob (2)).getText(), "12.0 ms");
    expectKnobsBoundTo (4);

    // Turning local off writes only the flag. The slice's copied values stay for the next time it
    // is switched on.
    const auto keptAttack = parameterValue (processor, "slice5_attack");
    GestureRecorder off (processor);
    click (localToggle());
    expectGestures (processor, off, { { "slice5_local", 0.0f } });
    EXPECT_EQ (knobLabel (0).getText(), "MAIN GLOBAL / %");
    EXPECT_EQ (parameterValue (processor, "slice5_attack"), keptAttack) << "the slice keeps its values";
    expectKnobsBoundTo (-1);
}

TEST_F (SlicerPanelTest, OnlyTheSelectedSlicesFlagRebindsTheKnobsAtTheNextTick)
{
    // Index 3 is selected, so its flag is slice4_local.
    select (3);
    panel.timerCallback();

    setParameter (processor, "slice4_local", 1.0f);
    // The knobs rebind from a flag change only at the next tick.
    EXPECT_EQ (knobLabel (0).getText(), "MAIN GLOBAL / %") << "not before the tick";
    panel.timerCallback();
    EXPECT_TRUE (localToggle().getToggleState());
    EXPECT_EQ (knobLabel (0).getText(), "MAIN LOCAL / %");
    EXPECT_TRUE (infoLine().getText().contains (" / LOCAL"));
    expectKnobsBoundTo (3);

    // Flags of slices that are not selected (indices 9 and 2) must not change the binding.
    setParameter (processor, "slice10_local", 1.0f);
    setParameter (processor, "slice3_local", 1.0f);
    panel.timerCallback();
    expectKnobsBoundTo (3);

    setParameter (processor, "slice4_local", 0.0f);
    panel.timerCallback();
    EXPECT_FALSE (localToggle().getToggleState());
    EXPECT_EQ (knobLabel (0).getText(), "MAIN GLOBAL / %");
    expectKnobsBoundTo (-1);
}

TEST_F (SlicerPanelTest, RandomizeRebindsTheKnobsEvenWhenItChangesNothing)
{
    // Hidden: no tick of the panel's own can rebind the knobs in its place.
    panel.setVisible (false);
    processor.currentSliceCount = 16;
    // Depth 0 must leave every parameter as it is. Slice index 0's flag is raised so the click has
    // a local slice to bind to.
    setParameter (processor, "randomDepth", 0.0f);
    setParameter (processor, "slice1_local", 1.0f);
    {
        GestureRecorder recorder (processor);
        click (randomizeButton());
        EXPECT_TRUE (recorder.events.empty()) << "depth 0 changes no parameter";
    }
    // The knobs must be on slice index 0's own parameters after the click, though no parameter
    // changed and the hidden panel cannot tick.
    EXPECT_EQ (knobLabel (0).getText(), "MAIN LOCAL / %");
    expectKnobsBoundTo (0);

    setParameter (processor, "slice1_local", 0.0f);
    select (2);
    // Select index 2, whose flag is slice3_local, then randomize at depth 50.
    setParameter (processor, "randomDepth", 50.0f);
    click (randomizeButton());
    // Randomizing raises the selected slice's local flag, and the knobs must show the slice's new
    // values at once.
    EXPECT_EQ (parameterValue (processor, "slice3_local"), 1.0f);
    EXPECT_EQ (knobLabel (0).getText(), "MAIN LOCAL / %");
    for (int k = 0; k < 6; ++k)
        EXPECT_NEAR (knob (k).getValue(), parameterValue (processor, MidiSliceEngine::id (2, MidiSliceEngine::keys[k])), 1e-3) << k;
}

TEST_F (SlicerPanelTest, StopLoopAsksForTheReleaseWithOrWithoutTheEndlessLoop)
{
    // The release request must be raised whether endless is off or on.
    for (const float on : { 0.0f, 1.0f })
    {
        setParameter (processor, "endless", on);
        processor.releaseRequest = false;
        click (stopLoop());
        EXPECT_TRUE (processor.releaseRequest.load()) << on;
    }
}

TEST_F (SlicerPanelTest, EndlessSwitchEnablesTheLoopControlsWhichAlwaysShowTheirValues)
{
    // Eight controls whose enabled state follows endless. The endless toggle and Stop loop are
    // checked separately, because they stay enabled.
    std::vector<juce::Component*> followers = { &loopSize(), &loopPoint(), &loopCrossfade(), &loopEnd(),
                                                &loopWhole(), &loopIn(), &loopOut(), &zoneLength() };
    // Off, on, then off again checks both transitions.
    for (const bool on : { false, true, false })
    {
        setParameter (processor, "endless", on ? 1.0f : 0.0f);
        panel.timerCallback();
        for (auto* control : followers)
            EXPECT_EQ (control->isEnabled(), on) << control->getBounds().toString();
        EXPECT_TRUE (endless().isEnabled());
        EXPECT_TRUE (stopLoop().isEnabled());
        // The values stay visible while the controls are disabled.
        EXPECT_EQ (textBox (loopSize()).getText(), "100.0 %");
        EXPECT_EQ (textBox (loopOut()).getText(), "32.000 s");
        EXPECT_EQ (textBox (zoneLength()).getText(), "32.000 s");
    }

    // The panel does nothing while hidden.
    setParameter (processor, "endless", 1.0f);
    panel.setVisible (false);
    panel.timerCallback();
    EXPECT_FALSE (loopSize().isEnabled());
}

TEST_F (SlicerPanelTest, ZoneWindowIsThePlayedOrSelectedSliceOrTheWholeSample)
{
    const TempDirectory folder;
    // Three silent files: 0.5 s at 44100 Hz, 10 s at 8000 Hz and 60 s at 8000 Hz.
    const auto half = writeSilence (folder, "half.wav", 0.5, 44100.0);
    const auto ten = writeSilence (folder, "ten.wav", 10.0, 8000.0);
    const auto sixty = writeSilence (folder, "sixty.wav", 60.0, 8000.0);
    const auto hits = writeHits (folder);

    struct Case
    {
        juce::File sample;
        bool whole;
        int last, selected;
        const char* out;
    };
    // The window is the whole sample when loopWhole is on, capped at 32 s. Otherwise it is the
    // played or selected slice. A slice past the count, a missing slice, or a slice of a long
    // sample gives 32 s, and no sample at all in whole mode gives 2 ms.
    const Case cases[] = {
        { {}, false, -1, 0, "32.000 s" },      // no slice: the 32 s default
        { {}, true, -1, 0, "0.002 s" },        // no sample at all: the shortest zone
        { half, false, -1, 0, "0.500 s" },
        { half, false, -1, 1, "32.000 s" },    // past the slice count
        { half, false, 70, 0, "32.000 s" },    // a played index past the count
        { half, true, -1, 5, "0.500 s" },
        { ten, true, -1, 0, "10.000 s" },
        { sixty, true, -1, 0, "32.000 s" },
        { sixty, false, -1, 0, "32.000 s" },   // slices stop at 32 s
    };

    for (const auto& c : cases)
    {
        // An empty path restores the processor with no sample. The assertion checks the returned
        // preview took the requested path.
        const auto preview = restoreWithSample (processor, c.sample.getFullPathName());
        ASSERT_EQ (preview.path, c.sample.getFullPathName());
        setParameter (processor, "loopWhole", c.whole ? 1.0f : 0.0f);
        processor.engine.lastSlice = c.last;
        select (c.selected);
        panel.timerCallback();
        const auto label = c.sample.getFileName() + (c.whole ? " whole" : " slice");
        EXPECT_EQ (textBox (loopOut()).getText(), c.out) << label;
        // IN is 0 here, so the zone length equals OUT.
        EXPECT_EQ (textBox (zoneLength()).getText(), c.out) << label << ": IN 0 to OUT";
    }

    // Uneven slices: the slice that played last wins over the selected one.
    const auto preview = restoreWithSample (processor, hits.getFullPathName());
    ASSERT_GE (preview.sliceCount, 8);
    const auto length = [&] (int slice)
    {
        // Slice positions are fractions of the sample, so the length in seconds is their
        // difference times the duration.
        return preview.durationSeconds * (double) (preview.slicePositions[(size_t) slice + 1] - preview.slicePositions[(size_t) slice]);
    };
    // Slices 3 and 7 must differ by more than 10 ms, so the shown length tells which slice won.
    ASSERT_GT (std::abs (length (3) - length (7)), 0.01);
    setParameter (processor, "loopWhole", 0.0f);
    // Pairs of last played and selected. A last slice of -1 falls back to the selected one.
    const std::pair<int, int> played[] = { { 3, 7 }, { -1, 7 }, { -1, 3 }, { 7, 3 } };
    for (const auto& [last, selected] : played)
    {
        processor.engine.lastSlice = last;
        select (selected);
        panel.timerCallback();
        // juce::String (double, 3) gives three decimals, matching the panel's "x.xxx s" text.
        EXPECT_EQ (textBox (loopOut()).getText(), juce::String (length (last >= 0 ? last : selected), 3) + " s")
            << last << " " << selected;
    }
}

TEST_F (SlicerPanelTest, InAndOutShowTheZoneInsideTheWindowAndKeepTheirValues)
{
    const TempDirectory folder;
    // The half-second file yields exactly one slice, so slice index 0 is a 0.5 s window.
    ASSERT_EQ (restoreWithSample (processor, writeSilence (folder, "half.wav", 0.5, 44100.0).getFullPathName()).sliceCount, 1);

    struct Case
    {
        float in, out;
        const char* inText;
        const char* outText;
        double zone;
    };
    // A 0.5 s slice: OUT stops at its end, IN at least 2 ms before OUT.
    const Case cases[] = {
        { 0.0f, 32.0f, "0.000 s", "0.500 s", 0.5 },
        { 0.4f, 32.0f, "0.400 s", "0.500 s", 0.1 },
        { 0.6f, 32.0f, "0.498 s", "0.500 s", 0.002 },
        { 0.1f, 0.3f, "0.100 s", "0.300 s", 0.2 },
        { 0.3f, 0.002f, "0.000 s", "0.002 s", 0.002 },
    };
    for (const auto& c : cases)
    {
        setParameter (processor, "loopInSeconds", c.in);
        setParameter (processor, "loopOutSeconds", c.out);
        panel.timerCallback();
        EXPECT_EQ (textBox (loopIn()).getText(), c.inText) << c.in << " " << c.out;
        EXPECT_EQ (textBox (loopOut()).getText(), c.outText) << c.in << " " << c.out;
        EXPECT_NEAR (zoneLength().getValue(), c.zone, 1e-6) << c.in << " " << c.out;
        // Only the displayed text is clamped. The stored parameter keeps the value written.
        EXPECT_NEAR (parameterValue (processor, "loopInSeconds"), c.in, 1e-6f) << "only the text is held back";
    }

    // A longer window gives the stored zone back.
    setParameter (processor, "loopInSeconds", 0.6f);
    setParameter (processor, "loopOutSeconds", 32.0f);
    // Index 1 is past the one slice, so the window is 32 s and the stored 0.6 and 32 show
    // unclamped.
    select (1);
    panel.timerCallback();
    EXPECT_EQ (textBox (loopIn()).getText(), "0.600 s");
    EXPECT_EQ (textBox (loopOut()).getText(), "32.000 s");
}

TEST_F (SlicerPanelTest, ZoneLengthMovesOutAndKeepsInAndTheTickWritesNothing)
{
    const TempDirectory folder;
    const auto half = writeSilence (folder, "half.wav", 0.5, 44100.0);

    struct Case
    {
        juce::File sample;
        bool whole;
        float in;
        const char* length;
        float newIn, newOut;
    };
    // Typing a length keeps IN and sets OUT to IN plus the length, within the window. For example,
    // 0.4 + 0.3 is cut to 0.5. IN 0.7 is first held at 0.498. "100" is limited to 32 s and then to
    // the 0.5 s window. With no sample in whole mode the window is 2 ms.
    const Case cases[] = {
        { half, false, 0.4f, "0.3", 0.4f, 0.5f },
        { half, false, 0.1f, "0.3", 0.1f, 0.4f },
        { half, false, 0.7f, "0.1", 0.498f, 0.5f },   // IN held 2 ms inside the window
        { half, false, 0.0f, "100", 0.0f, 0.5f },     // the length stops at 32 s, OUT at the window
        { {}, true, 0.3f, "1", 0.0f, 0.002f },        // a 2 ms window
    };
    for (const auto& c : cases)
    {
        restoreWithSample (processor, c.sample.getFullPathName());
        setParameter (processor, "loopWhole", c.whole ? 1.0f : 0.0f);
        setParameter (processor, "loopInSeconds", c.in);
        setParameter (processor, "loopOutSeconds", 32.0f);
        select (0);
        {
            GestureRecorder recorder (processor);
            // Three ticks under a recorder must produce no events, even though the stored IN may
            // lie outside the window.
            for (int tick = 0; tick < 3; ++tick)
                panel.timerCallback();
            EXPECT_TRUE (recorder.events.empty()) << "a tick never writes a parameter";
        }

        GestureRecorder recorder (processor);
        type (zoneLength(), c.length);
        // Two gestures, IN then OUT, are written even when IN keeps its value.
        expectGestures (processor, recorder, { { "loopInSeconds", c.newIn }, { "loopOutSeconds", c.newOut } });
        EXPECT_NEAR (parameterValue (processor, "loopInSeconds"), c.newIn, 1e-5f) << c.in << " + " << c.length;
        EXPECT_NEAR (parameterValue (processor, "loopOutSeconds"), c.newOut, 1e-5f) << c.in << " + " << c.length;
    }
}

TEST_F (SlicerPanelTest, TickLeavesTheControlUnderTheUsersHandAlone)
{
    // A desktop window gives the host a real peer, which keyboard focus and the synthetic mouse
    // events below need.
    host->addToDesktop (0);
    host->setVisible (true);
    setParameter (processor, "endless", 1.0f);
    setParameter (processor, "loopInSeconds", 0.3f);
    panel.timerCallback();
    ASSERT_EQ (textBox (loopIn()).getText(), "0.300 s");

    // Typing into IN: its text stays while it has the focus, and catches up after.
    // The X server's focus is shared with other test programs: ask again until it comes.
    auto& box = textBox (loopIn());
    // Retries opening the editor and grabbing focus until the IN slider holds keyboard focus.
    ASSERT_TRUE (pumpUntil ([&] {
        if (box.getCurrentTextEditor() == nullptr)
            box.showEditor();
        if (auto* field = box.getCurrentTextEditor(); field != nullptr && ! field->hasKeyboardFocus (false))
            field->grabKeyboardFocus();
        return loopIn().hasKeyboardFocus (true);
    }));
    // With OUT at 0.1 the window would show IN as 0.098, but the tick must leave the text of the
    // focused box alone.
    setParameter (processor, "loopOutSeconds", 0.1f);
    panel.timerCallback();
    EXPECT_EQ (box.getText(), "0.300 s");
    // True discards the editor's contents, so nothing is committed and the next tick may show the
    // clamped IN.
    box.hideEditor (true);
    panel.timerCallback();
    EXPECT_EQ (box.getText(), "0.098 s");

    // Holding the zone length down: the tick leaves its value until release.
    auto* peer = host->getPeer();
    ASSERT_NE (peer, nullptr);
    // Host coordinates. The host and panel share an origin, so this point lies inside the zone
    // length slider at {760, 502, 350, 28}.
    const juce::Point<float> onSlider (800.0f, 515.0f);
    const auto mouse = [&] (juce::ModifierKeys buttons)
    {
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, onSlider, buttons,
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                juce::Time::currentTimeMillis());
    };
    mouse (juce::ModifierKeys::leftButtonModifier);
    ASSERT_TRUE (zoneLength().isMouseButtonDown());
    const auto held = zoneLength().getValue();
    setParameter (processor, "loopInSeconds", 0.0f);
    setParameter (processor, "loopOutSeconds", 20.0f);
    panel.timerCallback();
    // While the mouse button is down, the tick must not move the slider, though IN and OUT
    // changed.
    EXPECT_EQ (zoneLength().getValue(), held);
    // Release, with no buttons held.
    mouse ({});
    // The click left the keyboard focus on the slider's text box, which is not typing.
    ASSERT_TRUE (zoneLength().hasKeyboardFocus (true));
    panel.timerCallback();
    // After release the tick sets IN 0 to OUT 20, which fits the 32 s window of no sample.
    EXPECT_NEAR (zoneLength().getValue(), 20.0, 1e-6);
    host->removeFromDesktop();
}

namespace
{
// Whether a pixel lies on the blend from the background to the ink colour, as
// antialiased text in that colour does.
bool onBlend (juce::Colour pixel, juce::Colour ink)
{
    // The share of ink in the pixel is estimated from the red channel alone. For example, a red
    // value halfway between background and ink gives 0.5. The whole pixel must then be within 4 of
    // that blend, with 2% slack at either end.
    const auto amount = (float) (pixel.getRed() - backgroundColour.getRed()) / (float) (ink.getRed() - backgroundColour.getRed());
    return amount >= -0.02f && amount <= 1.02f
        && near (pixel, backgroundColour.interpolatedWith (ink, juce::jlimit (0.0f, 1.0f, amount)), 4);
}

// Bounds is the box around every pixel that is not background. offBlend counts those pixels not on
// the background-to-ink blend.
struct Ink
{
    juce::Rectangle<int> bounds;
    int offBlend = 0;
};

Ink inkIn (const juce::Image& image, juce::Rectangle<int> area, juce::Colour ink)
{
    Ink result;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto pixel = image.getPixelAt (x, y);
            // Pixels within 1 of the background count as empty.
            if (near (pixel, backgroundColour, 1))
                continue;
            // The first ink pixel starts the box, and later ones grow it by union.
            result.bounds = result.bounds.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1)
                                                    : result.bounds.getUnion ({ x, y, 1, 1 });
            if (! onBlend (pixel, ink))
                ++result.offBlend;
        }
    return result;
}

void checkPaintedTexts (const juce::Image& image, juce::Colour ink, const juce::String& status, const juce::String& label)
{
    // The expected widths come from the 11 pt mono font of TerminalLookAndFeel.
    const auto font = TerminalLookAndFeel::mono (11.0f);
    // Each caption's text and the 20-row area it must be drawn in.
    const std::pair<const char*, juce::Rectangle<int>> captions[] = {
        { "RANDOMIZE", { 0, 337, 150, 20 } },
        { "INTENSITE / %", { 165, 337, 270, 20 } },
        { "SORTIE / dB", { 790, 337, 320, 20 } },
        { "C1 = MIDI 36 // ONE-SHOT / ENDLESS MONO // FENETRE : 32 PREMIERES SECONDES", { 0, 369, 1118, 20 } },
        { "TAILLE / 100% -> 2 ms", { 0, 471, 340, 20 } },
        { "DECALAGE / DEPUIS IN OU OUT", { 380, 471, 340, 20 } },
        { "CROSSFADE", { 760, 471, 340, 20 } },
        { "IN / DEBUT DE ZONE", { 0, 534, 340, 20 } },
        { "OUT / FIN DE ZONE", { 380, 534, 340, 20 } },
        { "LONGUEUR DE ZONE / s", { 760, 534, 340, 20 } },
    };
    for (const auto& [text, area] : captions)
    {
        const auto drawn = inkIn (image, area, ink);
        // ASSERT leaves only this helper, so the remaining captions of the same snapshot are not
        // checked once one is blank.
        ASSERT_FALSE (drawn.bounds.isEmpty()) << text << " " << label;
        EXPECT_EQ (drawn.offBlend, 0) << text << " " << label;
        // Left-justified: the ink starts within 2 px of the area's left edge.
        EXPECT_LE (drawn.bounds.getX() - area.getX(), 2) << text << ": left-justified";
        // A drawn width within 3 px of the font's string width shows the whole caption was drawn
        // on one line, without truncation.
        EXPECT_NEAR ((float) drawn.bounds.getWidth(), font.getStringWidthFloat (text), 3.0f) << text;
        // Vertically centred in its 20 rows.
        EXPECT_NEAR ((float) (drawn.bounds.getY() + drawn.bounds.getBottom()) / 2.0f, (float) area.getCentreY(), 3.0f) << text;
    }

    // The endless status shares the row with the loop buttons and ends at the area's right edge.
    const juce::Rectangle<int> statusArea (610, 402, 350, 24);
    const auto statusInk = inkIn (image, statusArea, ink);
    EXPECT_EQ (statusInk.offBlend, 0) << label;
    EXPECT_GE (statusInk.bounds.getRight(), statusArea.getRight() - 3) << status << ": right-justified";
    EXPECT_NEAR ((float) statusInk.bounds.getWidth(), font.getStringWidthFloat (status), 3.0f) << status;
}
} // namespace

TEST_F (SlicerPanelTest, SnapshotsShowTheBackgroundRulesCaptionsPadsAndEndlessStatus)
{
    const TempDirectory folder;
    struct Case
    {
        bool sample, endless;
        float cycleMs;
        const char* status;
        const char* file;
    };
    // The cycle time replaces the prompt only with a sample loaded, endless on and a nonzero cycle
    // length, as the fourth case shows.
    const Case cases[] = {
        { false, false, 0.0f, "ENDLESS // JOUER UN PAD POUR LANCER", "slicer_panel_empty.png" },
        { false, true, 0.0f, "ENDLESS // JOUER UN PAD POUR LANCER", "slicer_panel_empty_endless.png" },
        { true, false, 0.0f, "ENDLESS // JOUER UN PAD POUR LANCER", "slicer_panel_sample.png" },
        { true, true, 250.0f, "ENDLESS // 250.0 ms / cycle", "slicer_panel_sample_endless.png" },
    };

    for (const auto& c : cases)
    {
        // Each case restores either a fresh hits file or no sample, and the slice count is taken
        // from what the restore reports.
        const auto preview = restoreWithSample (processor, c.sample ? writeHits (folder).getFullPathName() : juce::String());
        processor.currentSliceCount = preview.sliceCount;
        processor.engine.loopLengthMs = c.cycleMs;
        processor.engine.lastSlice = c.sample ? 2 : -1;
        setParameter (processor, "endless", c.endless ? 1.0f : 0.0f);
        select (c.sample ? 1 : 0);
        panel.timerCallback();

        // The snapshot is written to a PNG for inspection and then checked pixel by pixel.
        const auto image = panel.createComponentSnapshot (panel.getLocalBounds(), false);
        writePng (image, c.file);
        ASSERT_EQ (image.getWidth(), 1120);
        ASSERT_EQ (image.getHeight(), 570);

        // Points away from every control and caption must be pure background.
        for (const juce::Point<int> p : { juce::Point<int> (520, 150), { 1115, 30 }, { 600, 280 }, { 5, 290 },
                                          { 1115, 565 }, { 300, 395 }, { 1000, 480 } })
            EXPECT_EQ (image.getPixelAt (p.x, p.y), backgroundColour) << p.toString() << " " << c.file;
        // The rule under the info line at row 29 is the accent at 40% over the background. The
        // rule at row 394 is solid accent.
        const auto faintRule = backgroundColour.overlaidWith (accentColour.withAlpha (0.4f));
        for (int x = 0; x < 1120; ++x)
        {
            ASSERT_TRUE (near (image.getPixelAt (x, 29), faintRule, 2)) << x << " " << c.file;
            ASSERT_EQ (image.getPixelAt (x, 394), accentColour) << x << " " << c.file;
        }
        checkPaintedTexts (image, accentColour, c.status, c.file);

        // Pads: a playable pad is filled with the panel colour, the others show
        // at a quarter; the selected one has the accent outline.
        for (int i = 0; i < 64; ++i)
        {
            // Row y is the middle row of pad i (26 px tall). The pixel at x + 3 is the fill and
            // the pixel at x + 1 is on the outline.
            const int x = 64 * (i % 8), y = 38 + 31 * (i / 8) + 13;
            const auto playable = i < preview.sliceCount;
            // Only the selected pad's outline uses the accent. The others use the grid colour.
            const auto outline = i == panel.selectedSlice ? accentColour : gridColour;
            // Unplayable pads appear at a quarter of their colour over the background, in line
            // with the 0.25 alpha.
            const auto seen = [&] (juce::Colour full) { return playable ? full : backgroundColour.interpolatedWith (full, 0.25f); };
            EXPECT_TRUE (near (image.getPixelAt (x + 3, y), seen (panelColour), 2)) << "pad " << i + 1 << " " << c.file;
            // The outline pixel is expected halfway between fill and outline colour.
            EXPECT_TRUE (near (image.getPixelAt (x + 1, y), seen (panelColour.interpolatedWith (outline, 0.5f)), 4))
                << "pad outline " << i + 1 << " " << c.file;
        }
    }
}

TEST_F (SlicerPanelTest, WithAnotherLookAndFeelThePaintedPartsAreRed)
{
    // The host uses plainLook instead of the terminal look, and the same layout is painted with
    // juce::Colours::red where the accent was.
    PanelHost plain (processor, false);
    // One tick sets the status before the snapshot, so the status row can be checked.
    plain.panel.timerCallback();
    const auto image = plain.panel.createComponentSnapshot (plain.panel.getLocalBounds(), false);
    writePng (image, "slicer_panel_plain_look.png");

    const juce::Colour red (juce::Colours::red);
    for (int x = 0; x < 1120; ++x)
    {
        ASSERT_TRUE (near (image.getPixelAt (x, 29), backgroundColour.overlaidWith (red.withAlpha (0.4f)), 2)) << x;
        ASSERT_EQ (image.getPixelAt (x, 394), red) << x;
    }
    checkPaintedTexts (image, red, "ENDLESS // JOUER UN PAD POUR LANCER", "plain look");
}

TEST_F (SlicerPanelTest, BuildingAndDestroyingWhileAudioRunsLeavesTheAudioThreadAlone)
{
    const TempDirectory folder;
    const auto hits = writeHits (folder);
    // Prepared at 48 kHz with 512-sample blocks, matching the buffer below.
    processor.prepareToPlay (48000.0, 512);
    // Destroys the fixture's own panel, so only the panels built in the loop coexist with the
    // audio thread.
    host.reset();

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    // The first callback runs processBlock. The second receives the block number and publishes
    // state the panel reads.
    CountingAudioThread audio ([&] { processor.processBlock (buffer, midi); },
                               [&] (std::int64_t block)
                               {
                                   // What the block code publishes for the panel.
                                   processor.currentSliceCount.store ((int) (block % 65), std::memory_order_relaxed);
                                   processor.engine.lastSlice.store ((int) (block % 64) - 1, std::memory_order_relaxed);
                                   processor.engine.loopLengthMs.store ((float) (block % 300), std::memory_order_relaxed);
                               });

    // Every fifth round requests a load: rounds 0 and 10 load the hits file, and rounds 5 and 15
    // load an empty path.
    for (int round = 0; round < 20; ++round)
    {
        // Loads come and go while panels copy the preview.
        if (round % 5 == 0)
            processor.loader.request (round % 10 == 0 ? hits.getFullPathName() : juce::String());
        auto window = std::make_unique<PanelHost> (processor, true);
        window->addToDesktop (0);
        window->setVisible (true);
        // The selection changes per round. For example, round 7 gives 21 and round 22 would wrap
        // past 64.
        window->panel.selectedSlice = round * 3 % 64;
        window->panel.attach();
        const auto before = audio.blocks();
        // Keep ticking and painting until at least four more blocks have run, so panel work
        // overlaps audio blocks.
        EXPECT_TRUE (pumpUntil ([&] {
            window->panel.timerCallback();
            window->panel.createComponentSnapshot ({ 0, 0, 1120, 570 });
            return audio.blocks() >= before + 4;
        })) << "round " << round;
        window->removeFromDesktop();
        window.reset();
    }

    // Stop the audio thread before reading its counters. Neither an allocation nor a lock may have
    // happened on it.
    audio.stop();
    EXPECT_EQ (audio.allocations(), 0);
    EXPECT_EQ (audio.locks(), 0);
}
