/*
 * Runs the effect's editor in-process against a prepared VantorAudioProcessor: it finds the
 * editor's knobs, labels, combo box and buttons by caption or text, drives them directly, and
 * checks parameter values, host gesture callbacks, timer-driven animation and rendered pixels. A
 * seeded drum pattern fed through processBlock fills the engine's history ring. plotPoints turns
 * that ring back into plot coordinates, and checkPanel predicts each pixel of the history panel
 * from those points. The fixture prepares the processor before every test, and each editor lives
 * in a unique_ptr, so closing an editor means resetting that pointer. The last test opens and
 * closes the editor while a counting audio thread processes blocks, and expects that thread's
 * reported allocation and lock counts to stay at zero.
 */
#include "effect/AudioEffectEditor.h"
#include "effect/AudioEffectProcessor.h"
#include "shared/TerminalLookAndFeel.h"
#include "support/CountingAudioThread.h"
#include "support/GuiTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

using vantor::test::near;
using vantor::test::writePng;

namespace
{
// These are shared by the fixture's prepareToPlay, the drum timing and runDrums, so the drums'
// sample counts match the rate and block size the processor was prepared for.
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// These are the expected paint colours. Snapshot pixels are compared against them either exactly
// or within a tolerance through near, so they must match the editor's palette.
const juce::Colour windowColour (0xff0c100e);
const juce::Colour panelColour (0xff111713);
const juce::Colour gridColour (0xff2b3930);
const juce::Colour dimColour (0xff8a9b8e);
const juce::Colour accentColour (0xffbad9b1);

// Kick on every beat, snare on 2 and 4, closed hat on the off-beats, at 120 BPM.
class DrumMachine
{
public:
    // The level scales every sample. The snapshot test uses 1.0 for its full runs and 0.02 for its
    // quiet run.
    explicit DrumMachine (double levelToUse = 1.0) : level (levelToUse) {}

    // The same sample goes to every channel. position persists across calls, so consecutive blocks
    // continue the pattern instead of restarting it.
    void render (juce::AudioBuffer<float>& buffer)
    {
        for (int i = 0; i < buffer.getNumSamples(); ++i, ++position)
        {
            // eighth is the index of the current eighth note and t is the time in seconds since
            // that eighth began. For example, position 30000 gives eighth 2 and t = 6000 / 48000 =
            // 0.125 s.
            const auto eighth = position / eighthLength;
            const auto t = (double) (position % eighthLength) / sampleRate;
            double s = 0.0;
            // The kick fires on even eighths. Its phase 50t + 60(1 - e^(-30t))/30 gives an
            // instantaneous frequency of 50 + 60e^(-30t) Hz: 110 Hz at the hit, falling toward 50
            // Hz. Its amplitude decays with a 0.12 s time constant.
            if (eighth % 2 == 0)
                s += 0.9 * std::sin (juce::MathConstants<double>::twoPi * (50.0 * t + 60.0 * (1.0 - std::exp (-t * 30.0)) / 30.0))
                     * std::exp (-t / 0.12);
            // eighth % 4 == 2 selects eighths 2, 6, 10 and so on, where noise with a 0.07 s decay
            // lands on top of the kick.
            if (eighth % 4 == 2)
                s += 0.5 * (random.nextDouble() * 2.0 - 1.0) * std::exp (-t / 0.07);
            // On odd eighths there is a short, quiet noise burst with a 0.015 s decay.
            if (eighth % 2 == 1)
                s += 0.15 * (random.nextDouble() * 2.0 - 1.0) * std::exp (-t / 0.015);
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                buffer.setSample (ch, i, (float) (level * s));
        }
    }

private:
    // At 48 kHz this is 12000 samples, a quarter second.
    static constexpr juce::int64 eighthLength = (juce::int64) (sampleRate * 0.25);
    double level;
    // This counts every sample the instance has rendered and is never reset, so a fresh
    // DrumMachine is the only way to restart the pattern.
    juce::int64 position = 0;
    // The fixed seed makes each instance produce the same noise, so every run of a test sees
    // identical audio.
    juce::Random random { 1234 };
};

// The value is given in the parameter's own units and converted to the normalised range before
// being set with host notification, so the editor's controls see it the way they would see host
// automation. The id must name an existing parameter.
void setParameter (VantorAudioProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.apvts.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

float rawValue (VantorAudioProcessor& processor, const char* id)
{
    // This reads the plain-unit atomic value rather than the normalised one, so results compare
    // directly with values such as 250 ms or -12.5 dB.
    return processor.apvts.getRawParameterValue (id)->load();
}

// Returns the number of frames processed (whole blocks).
int runDrums (VantorAudioProcessor& processor, double seconds, double level = 1.0)
{
    // A new DrumMachine per call means each run starts on the first kick.
    DrumMachine drums (level);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    int done = 0;
    // The loop processes whole blocks until done reaches the requested length, rounding up. For 2
    // s, 187 blocks reach 95744 frames, still under 96000, so a 188th block runs and 96256 is
    // returned.
    for (; done < (int) (seconds * sampleRate); done += blockSize)
    {
        drums.render (buffer);
        // One buffer is reused for every block: render overwrites it completely, then processBlock
        // processes it in place.
        processor.processBlock (buffer, midi);
    }
    return done;
}

std::unique_ptr<VantorAudioEditor> openEditor (VantorAudioProcessor& processor)
{
    // createEditorIfNeeded either returns the active editor or creates one. Handing it to a
    // unique_ptr makes the test the owner, and destroying it is what clears getActiveEditor, as
    // the first test checks.
    auto* editor = dynamic_cast<VantorAudioEditor*> (processor.createEditorIfNeeded());
    EXPECT_NE (editor, nullptr);
    return std::unique_ptr<VantorAudioEditor> (editor);
}

template <typename Type>
Type* findChild (juce::Component& parent, std::function<bool (Type&)> matches)
{
    // Only direct children are searched, and the first match in child order wins. A knob's own
    // text box is therefore found by searching the slider rather than the editor.
    for (auto* child : parent.getChildren())
        if (auto* typed = dynamic_cast<Type*> (child))
            if (matches (*typed))
                return typed;
    return nullptr;
}

juce::Slider& knob (juce::Component& editor, const juce::String& caption)
{
    // Knobs are matched on the slider's name. Throwing instead of returning null lets gtest report
    // a missing control as a failure with the caption in the message.
    auto* slider = findChild<juce::Slider> (editor, [&] (juce::Slider& s) { return s.getName() == caption; });
    if (slider == nullptr)
        throw std::runtime_error (("no knob " + caption).toStdString());
    return *slider;
}

juce::TextButton& button (juce::Component& editor, const juce::String& text)
{
    // Buttons are matched on their current text. The animation button reads "Anim // ON" only
    // while animation is on, so it must be looked up before it is toggled.
    auto* b = findChild<juce::TextButton> (editor, [&] (juce::TextButton& t) { return t.getButtonText() == text; });
    if (b == nullptr)
        throw std::runtime_error (("no button " + text).toStdString());
    return *b;
}

// One history point as the plot places it.
struct PlotPoint
{
    // x is the column in editor pixels, in and out are linear peak levels, and envelopeY is the
    // row the envelope line passes through.
    float x, in, out, envelopeY;
    bool trigger;
};

std::vector<PlotPoint> plotPoints (const AudioEffectEngine& engine)
{
    // historyWritten is read once, so the range of entries taken stays fixed for this call.
    const auto written = engine.historyWritten.load();
    const auto n = juce::jmin<juce::int64> (written, 1500);
    std::vector<PlotPoint> points;
    // number counts absolute history entries, and the ring slot is that count modulo historySize.
    // Only the newest 1500 entries are taken.
    for (auto number = written - n; number < written; ++number)
    {
        const auto& h = engine.history[(size_t) (number % AudioEffectEngine::historySize)];
        // The newest point sits at 1144 - 1120 / 1500 ≈ 1143.25 and the 1500th oldest at 24, so
        // each point is about 0.75 px wide. The envelope row runs from 279 at 0 to 124 at 1. A
        // trigger counts when its stored value exceeds 0.5.
        points.push_back ({ 1144.0f - 1120.0f * (float) (written - number) / 1500.0f, h.inPeak.load(), h.outPeak.load(),
                            279.0f - 155.0f * h.envelope.load(), h.trigger.load() > 0.5f });
    }
    return points;
}

bool isGridColumn (int x)
{
    // This gives the seven vertical grid lines at 164, 304, 444, 584, 724, 864 and 1004.
    return x >= 164 && x <= 1004 && (x - 164) % 140 == 0;
}

// The leftmost or rightmost pixel in a rectangle that differs from the window colour.
int inkedEdge (const juce::Image& image, juce::Rectangle<int> area, bool fromLeft)
{
    // The starting edge lies just outside the area on the far side. If no pixel differs from the
    // window colour (tolerance 8), the result is getRight() when scanning from the left and getX()
    // - 1 when scanning from the right.
    int edge = fromLeft ? area.getRight() : area.getX() - 1;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (! near (image.getPixelAt (x, y), windowColour, 8))
                edge = fromLeft ? juce::jmin (edge, x) : juce::jmax (edge, x);
    return edge;
}

class VantorAudioEditorTest : public ::testing::Test
{
protected:
    // Preparing in SetUp means every test processes at 48 kHz with 512-sample blocks.
    void SetUp() override { processor.prepareToPlay (sampleRate, blockSize); }

    VantorAudioProcessor processor;
};

// Checks every pixel of the panel's inside against what the history puts there:
// grid lines and the centre line under trigger marks, the grey input band and the
// green output band; pixels on a band edge or near the envelope line are skipped.
struct PanelCheck
{
    // Matching pixels are counted by the bands covering them; the else branch counts panel pixels
    // and output-only pixels together. envelopeColumns counts the columns where the envelope line
    // was tested, and envelopeMisses counts those where it was too faint.
    int panelOnly = 0, inputOnly = 0, inputAndOutput = 0, mismatches = 0, envelopeColumns = 0, envelopeMisses = 0;
};

PanelCheck checkPanel (const juce::Image& image, const std::vector<PlotPoint>& points)
{
    PanelCheck result;
    float loudest = 0.0f;
    for (const auto& p : points)
        loudest = juce::jmax (loudest, p.in);
    // The loudest input reaches 76 px from the centre row. The 0.04 floor stops quiet history from
    // being enlarged further: loudest 0.5 gives a scale of 152, so a 0.25 peak spans 38 px, while
    // loudest 0.01 gives 1900 and 19 px.
    const auto scale = 76.0f / juce::jmax (0.04f, loudest);
    // An empty history yields 2000, which lies outside every scanned column, so nothing is
    // skipped. Otherwise, columns within 4 px of the plot's ragged left end are left unchecked.
    const auto oldestColumn = points.empty() ? 2000 : (int) std::floor (points.front().x);
    // This is the area of the MAIN readout, which is not part of the plot and is skipped.
    const juce::Rectangle<int> mainText (918, 119, 214, 20);

    // Columns 25 to 1141 lie inside the panel outline at 24 and 1143.
    for (int x = 25; x < 1142; ++x)
    {
        if (std::abs (x - oldestColumn) <= 4)
            continue;

        // The sentinels let the first contributing point set each range. The band maxima start at
        // 0 because heights are never negative.
        float minIn = 1e9f, maxIn = 0.0f, minOut = 1e9f, maxOut = 0.0f, minEnv = 1e9f, maxEnv = -1e9f;
        float lowestLine = 1e9f, highestLine = -1e9f;
        bool any = false, trigger = false;
        for (const auto& p : points)
        {
            // A trigger mark belongs to a column when a point's truncated x falls on it.
            if ((int) p.x == x && p.trigger)
                trigger = true;
            // The envelope line's mitred corners reach several pixels past its points.
            if (p.x >= (float) x - 6.0f && p.x <= (float) x + 7.0f)
            {
                minEnv = juce::jmin (minEnv, p.envelopeY);
                maxEnv = juce::jmax (maxEnv, p.envelopeY);
            }
            // This uses the same window as the bands, narrow enough to decide whether the envelope
            // line is flat within the column.
            if (p.x >= (float) x - 1.0f && p.x <= (float) x + 2.0f)
            {
                lowestLine = juce::jmin (lowestLine, p.envelopeY);
                highestLine = juce::jmax (highestLine, p.envelopeY);
            }
            // The band edges crossing this column run between these points.
            if (p.x < (float) x - 1.0f || p.x > (float) x + 2.0f)
                continue;
            // The band maxima use the same window as the bands themselves.
            any = true;
            minIn = juce::jmin (minIn, p.in * scale);
            maxIn = juce::jmax (maxIn, p.in * scale);
            minOut = juce::jmin (minOut, p.out * scale);
            maxOut = juce::jmax (maxOut, p.out * scale);
        }
        // A column with no nearby points has zero-height bands, so only the panel and grid are
        // expected there.
        if (! any)
            minIn = maxIn = minOut = maxOut = 0.0f;

        // Rows 113 to 282 lie inside the outline at 112 and 283, and row 198 is the centre line
        // the bands grow from.
        for (int y = 113; y < 283; ++y)
        {
            if (mainText.contains (x, y))
                continue;
            // Rows within 4 px of the envelope's range are skipped, since the line's antialiasing
            // can tint them. A row y covers y to y + 1, hence the + 1.
            if (minEnv <= maxEnv && (float) y + 1.0f >= minEnv - 4.0f && (float) y <= maxEnv + 4.0f)
                continue;

            // dLo and dHi are the distances of the row's near and far edges from the centre,
            // taking the boundary between rows 197 and 198 as the centre. For example, y = 190
            // gives 7 and 8, and y = 200 gives 2 and 3.
            const auto dLo = y < 198 ? 197.0f - (float) y : (float) y - 198.0f;
            const auto dHi = dLo + 1.0f;
            // The result is 1 when the whole row lies at least 1 px inside the band's smallest
            // height, 0 when it lies at least 1 px beyond the largest height, and -1 on the edge
            // between them. For example, with minIn 20 and maxIn 25, dHi 8 is inside, dLo 26 is
            // outside and dLo 21 is skipped.
            const auto inside = [&] (float lo, float hi) { return dHi <= lo - 1.0f ? 1 : dLo >= hi + 1.0f ? 0 : -1; };
            const auto inBand = inside (minIn, maxIn);
            const auto outBand = inside (minOut, maxOut);
            if (inBand < 0 || outBand < 0)
                continue;

            // Layers are applied in paint order: grid or panel first, then the trigger tint, the
            // grey input band and the green output band. overlaidWith depends on that order.
            auto expected = isGridColumn (x) || y == 198 ? gridColour : panelColour;
            if (trigger)
                expected = expected.overlaidWith (accentColour.withAlpha (0.15f));
            if (inBand)
                expected = expected.overlaidWith (dimColour.withAlpha (0.32f));
            if (outBand)
                expected = expected.overlaidWith (accentColour.withAlpha (0.65f));

            if (! near (image.getPixelAt (x, y), expected))
                ++result.mismatches;
            else if (inBand && outBand)
                ++result.inputAndOutput;
            else if (inBand)
                ++result.inputOnly;
            else
                ++result.panelOnly;
        }

        // Where the envelope is flat and clear of both bands, its line must show.
        const auto envelopeRow = 0.5f * (lowestLine + highestLine);
        // The line is required only where it is flat within half a pixel, lies more than 3 px
        // outside the tallest input band, and is not under a trigger, a grid column or the
        // readout, so that no other layer can explain its colour.
        const auto distance = std::abs (envelopeRow - 198.0f);
        if (any && highestLine - lowestLine < 0.5f && distance > maxIn + 3.0f && ! trigger && ! isGridColumn (x)
            && ! mainText.expanded (0, 4).contains (x, (int) envelopeRow))
        {
            ++result.envelopeColumns;
            int strongest = 0;
            // The line is looked for in the three rows around its centre, and the brightest green
            // among them is kept.
            for (int y = (int) std::floor (envelopeRow - 1.0f); y <= (int) std::floor (envelopeRow + 1.0f); ++y)
                strongest = juce::jmax (strongest, (int) image.getPixelAt (x, y).getGreen());
            // The line must reach at least 35 % of the way from the panel's green toward the
            // accent's green.
            const auto wanted = panelColour.getGreen() + 0.35f * (accentColour.getGreen() - panelColour.getGreen());
            if ((float) strongest < wanted)
                ++result.envelopeMisses;
        }
    }
    return result;
}
} // namespace

TEST_F (VantorAudioEditorTest, OpensFromTheProcessorAtItsFixedSize)
{
    // The editor must open from the processor itself at 1168 x 680 at the origin and must not be
    // resizable.
    ASSERT_TRUE (processor.hasEditor());
    auto editor = openEditor (processor);
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (processor.getActiveEditor(), editor.get());
    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 1168, 680));
    EXPECT_FALSE (editor->isResizable());

    // Destroying the only owner of the editor must leave the processor without an active editor.
    editor.reset();
    EXPECT_EQ (processor.getActiveEditor(), nullptr);
}

TEST_F (VantorAudioEditorTest, HeaderStretchesTheCroppedLogoOverItsSlot)
{
    auto editor = openEditor (processor);
    const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), false);

    // The crop is the artwork's bounding box, so bright pixels reach every edge
    // of the 132 x 53 slot at (24, 20) and none fall outside it (up to the
    // title on the right and the header rule below).
    juce::Rectangle<int> bright;
    // Every pixel brighter than 0.5 in the top-left 178 x 83 area is merged into one bounding box,
    // which must fill the 132 x 53 slot to within 1 px on each side.
    for (int y = 0; y < 83; ++y)
        for (int x = 0; x < 178; ++x)
            if (image.getPixelAt (x, y).getBrightness() > 0.5f)
                bright = bright.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1)
                                          : bright.getUnion (juce::Rectangle<int> (x, y, 1, 1));
    EXPECT_NEAR (bright.getX(), 24, 1);
    EXPECT_NEAR (bright.getY(), 20, 1);
    EXPECT_NEAR (bright.getRight(), 24 + 132, 1);
    EXPECT_NEAR (bright.getBottom(), 20 + 53, 1);
}

TEST_F (VantorAudioEditorTest, ControlsCarryTheirCaptionsTooltipsAndBounds)
{
    struct Knob
    {
        const char* caption;
        const char* parameter;
        juce::Rectangle<int> bounds;
        const char* tooltip;
    };
    // Each entry holds a caption, its parameter id, the expected slider bounds and the expected
    // tooltip.
    const Knob knobs[] = {
        { "MAIN", "main", { 24, 310, 140, 106 }, "100 % : signal intact. Baisser resserre les queues apres les attaques." },
        { "02 ATTAQUE", "attack", { 24, 489, 154, 100 }, "Adoucit la reouverture apres une attaque. 2 ms = point de depart." },
        { "03 DECAY", "decay", { 184, 489, 154, 100 }, "80 ms = courbe MAIN de reference. Augmenter conserve davantage de queue." },
        { "04 FOCUS", "focus", { 344, 489, 154, 100 }, "Reduit les reouvertures sur les attaques plus faibles. Ne separe pas les instruments." },
        { "05 FOND", "bed", { 504, 489, 154, 100 }, "Niveau minimum conserve entre les coups." },
        { "06 DETECTION", "sensitivity", { 664, 489, 154, 100 },
          "50 % = detection normale. Baisser si des bruits de fond rouvrent l'enveloppe ; monter pour les petits coups." },
        { "07 MIX", "mix", { 824, 489, 154, 100 }, "Melange du signal traite et du signal intact, tous deux alignes." },
        { "08 SORTIE", "gain", { 984, 489, 154, 100 }, "Gain de sortie." },
    };

    auto editor = openEditor (processor);
    for (const auto& k : knobs)
    {
        auto& slider = knob (*editor, k.caption);
        EXPECT_EQ (slider.getBounds(), k.bounds) << k.caption;
        EXPECT_EQ (slider.getTooltip(), juce::String (k.tooltip)) << k.caption;
        EXPECT_EQ (slider.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
        EXPECT_EQ (slider.getTextBoxPosition(), juce::Slider::TextBoxBelow);
        EXPECT_TRUE (slider.isTextBoxEditable());
        EXPECT_EQ (slider.getTextBoxWidth(), 128);
        EXPECT_EQ (slider.getTextBoxHeight(), 24);

        // Bound to its parameter: the knob's range is the parameter's.
        const auto range = processor.apvts.getParameterRange (k.parameter);
        EXPECT_DOUBLE_EQ (slider.getMinimum(), range.start) << k.caption;
        EXPECT_DOUBLE_EQ (slider.getMaximum(), range.end) << k.caption;

        // Labels are separate children of the editor, found by their text. MAIN's label is
        // expected at y 308 with zero height, while each numbered label sits at y 464 with height
        // 22, above its knob and sharing its x and width.
        auto* label = findChild<juce::Label> (*editor, [&] (juce::Label& l) { return l.getText() == k.caption; });
        ASSERT_NE (label, nullptr) << k.caption;
        EXPECT_EQ (label->getJustificationType(), juce::Justification::centred);
        if (juce::String (k.caption) == "MAIN")
            EXPECT_EQ (label->getBounds(), juce::Rectangle<int> (24, 308, 140, 0));
        else
            EXPECT_EQ (label->getBounds(), k.bounds.withY (464).withHeight (22)) << k.caption;
    }

    // The first combo box child is taken, since the editor is expected to have only one.
    auto* box = findChild<juce::ComboBox> (*editor, [] (juce::ComboBox&) { return true; });
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getBounds(), juce::Rectangle<int> (137, 615, 190, 26));
    // Item ids run from 1 to 7, each one above its index. The resolution parameter's value is the
    // id minus one.
    const juce::StringArray items { "Transitoires", "1 mesure", "1/2", "1/4", "1/8", "1/16", "1/32" };
    ASSERT_EQ (box->getNumItems(), items.size());
    for (int i = 0; i < items.size(); ++i)
    {
        EXPECT_EQ (box->getItemText (i), items[i]);
        EXPECT_EQ (box->getItemId (i), i + 1);
    }
    EXPECT_EQ (box->getTooltip(), juce::String ("Transitoires : suit les attaques. Les grilles suivent le transport de "
                                                "l'hote ; sans horloge, 120 BPM libre."));

    EXPECT_EQ (button (*editor, "Neutre").getBounds(), juce::Rectangle<int> (842, 24, 142, 30));
    EXPECT_EQ (button (*editor, "Anim // ON").getBounds(), juce::Rectangle<int> (997, 24, 147, 30));
}

TEST_F (VantorAudioEditorTest, ChoiceBoxFollowsAndSetsTheResolution)
{
    auto editor = openEditor (processor);
    auto* box = findChild<juce::ComboBox> (*editor, [] (juce::ComboBox&) { return true; });
    ASSERT_NE (box, nullptr);
    // Id 1 corresponds to resolution 0 (Transitoires).
    EXPECT_EQ (box->getSelectedId(), 1);

    // Resolution 4 must show as id 5, "1/8", so the box follows parameter changes.
    setParameter (processor, "resolution", 4.0f);
    EXPECT_EQ (box->getText(), "1/8");

    // A synchronous selection of id 7 must write 6 back to the parameter.
    box->setSelectedId (7, juce::sendNotificationSync);
    EXPECT_EQ (rawValue (processor, "resolution"), 6.0f);
}

TEST_F (VantorAudioEditorTest, KnobsShowOneDecimalAndTheirUnit)
{
    struct Case
    {
        const char* caption;
        const char* parameter;
        float value;
        const char* text;
    };
    const Case cases[] = {
        { "MAIN", "main", 37.34f, "37.3 %" },
        { "02 ATTAQUE", "attack", 12.36f, "12.4 ms" },
        { "03 DECAY", "decay", 250.0f, "250.0 ms" },
        { "04 FOCUS", "focus", 5.0f, "5.0 %" },
        { "05 FOND", "bed", 99.96f, "100.0 %" },
        { "06 DETECTION", "sensitivity", 50.0f, "50.0 %" },
        { "07 MIX", "mix", 0.0f, "0.0 %" },
        { "08 SORTIE", "gain", -6.5f, "-6.5 dB" },
    };
    auto editor = openEditor (processor);
    for (const auto& c : cases)
    {
        // The slider's text comes from the value it received through the parameter. For example,
        // 37.34 is shown rounded to "37.3 %" and 99.96 to "100.0 %".
        setParameter (processor, c.parameter, c.value);
        auto& slider = knob (*editor, c.caption);
        EXPECT_EQ (slider.getTextFromValue (slider.getValue()), juce::String (c.text)) << c.caption;
    }
}

TEST_F (VantorAudioEditorTest, TypedValuesReadTheLeadingNumber)
{
    struct Case
    {
        const char* caption;
        const char* parameter;
        const char* typed;
        float expected;
        const char* shown;
    };
    const Case cases[] = {
        { "02 ATTAQUE", "attack", "12 ms", 12.0f, "12.0 ms" },
        { "03 DECAY", "decay", "250", 250.0f, "250.0 ms" },
        { "08 SORTIE", "gain", "-12.5 dB", -12.5f, "-12.5 dB" },
        { "MAIN", "main", "45 %", 45.0f, "45.0 %" },
        { "03 DECAY", "decay", "0.2 ms", 1.0f, "1.0 ms" },    // below the range: its minimum
        { "07 MIX", "mix", "150 %", 100.0f, "100.0 %" },      // above the range: its maximum
    };

    auto editor = openEditor (processor);
    for (const auto& c : cases)
    {
        auto& slider = knob (*editor, c.caption);
        // The slider's text box is its first Label child.
        auto* box = findChild<juce::Label> (slider, [] (juce::Label&) { return true; });
        ASSERT_NE (box, nullptr);
        // The typed text is set without notification, and hideEditor(false) keeps it rather than
        // discarding it. That commit is what parses the text into the slider and the parameter.
        box->showEditor();
        auto* field = box->getCurrentTextEditor();
        ASSERT_NE (field, nullptr);
        field->setText (c.typed, juce::dontSendNotification);
        box->hideEditor (false);

        // The leading number is read whether or not a unit follows, and values outside the range
        // are clamped: 0.2 ms of decay becomes 1 ms and 150 % of mix becomes 100 %.
        EXPECT_NEAR (rawValue (processor, c.parameter), c.expected, 1e-3f) << c.typed;
        EXPECT_EQ (box->getText(), juce::String (c.shown)) << c.typed;
    }
}

TEST_F (VantorAudioEditorTest, DoubleClickReturnsMainToFullAndOthersToTheirDefaults)
{
    struct Case
    {
        const char* caption;
        const char* parameter;
        float moved;
        float expected;
    };
    const Case cases[] = {
        { "MAIN", "main", 20.0f, 100.0f },
        { "02 ATTAQUE", "attack", 40.0f, 2.0f },
        { "03 DECAY", "decay", 400.0f, 80.0f },
        { "06 DETECTION", "sensitivity", 90.0f, 50.0f },
        { "07 MIX", "mix", 10.0f, 100.0f },
        { "08 SORTIE", "gain", -30.0f, 0.0f },
    };

    auto editor = openEditor (processor);
    // A MouseEvent needs a mouse source. The event is built by hand with a click count of 2 and
    // passed straight to mouseDoubleClick, so no real mouse is involved.
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    for (const auto& c : cases)
    {
        setParameter (processor, c.parameter, c.moved);
        auto& slider = knob (*editor, c.caption);
        const auto now = juce::Time::getCurrentTime();
        const juce::MouseEvent click (source, { 20.0f, 20.0f }, {}, juce::MouseInputSource::defaultPressure, 0.0f, 0.0f,
                                      0.0f, 0.0f, &slider, &slider, now, { 20.0f, 20.0f }, now, 2, false);
        slider.mouseDoubleClick (click);
        // MAIN returns to 100 and the others to the defaults that the Neutre test also expects.
        EXPECT_NEAR (rawValue (processor, c.parameter), c.expected, 1e-3f) << c.caption;
    }
}

namespace
{
// Records what a host sees of the parameters.
struct GestureRecorder : juce::AudioProcessorListener
{
    // Each callback is stored in the order it arrives, as 'v' for a value, 'b' for a gesture begin
    // or 'e' for a gesture end, together with the parameter index.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        events.push_back ({ 'v', index, value });
    }
    // Non-parameter changes are ignored, so they cannot disturb the event count.
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        events.push_back ({ 'b', index, 0.0f });
    }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        events.push_back ({ 'e', index, 0.0f });
    }

    struct Event
    {
        char kind;
        int index;
        float value;
    };
    std::vector<Event> events;
};
} // namespace

TEST_F (VantorAudioEditorTest, NeutreSendsOneGesturePerParameterInOrder)
{
    const std::pair<const char*, float> moved[] = { { "main", 10.0f }, { "attack", 30.0f }, { "decay", 300.0f },
                                                    { "focus", 60.0f }, { "bed", 20.0f }, { "sensitivity", 80.0f },
                                                    { "mix", 40.0f }, { "gain", -20.0f }, { "resolution", 3.0f } };
    // Every parameter is first moved away from its default, so Neutre has a real change to send
    // for each one.
    for (const auto& [id, value] : moved)
        setParameter (processor, id, value);

    auto editor = openEditor (processor);
    GestureRecorder recorder;
    // The listener is attached only around the click, so the setup changes above are not recorded.
    processor.addListener (&recorder);
    button (*editor, "Neutre").onClick();
    processor.removeListener (&recorder);

    const std::pair<const char*, float> defaults[] = { { "main", 100.0f }, { "attack", 2.0f }, { "decay", 80.0f },
                                                       { "focus", 0.0f }, { "bed", 0.0f }, { "sensitivity", 50.0f },
                                                       { "mix", 100.0f }, { "gain", 0.0f }, { "resolution", 0.0f } };
    // There must be exactly three events per parameter, 27 in all: begin, value, end, with the
    // parameters in the order of the table.
    ASSERT_EQ (recorder.events.size(), 3u * std::size (defaults));
    for (size_t i = 0; i < std::size (defaults); ++i)
    {
        auto* parameter = processor.apvts.getParameter (defaults[i].first);
        const auto index = parameter->getParameterIndex();
        const auto& begin = recorder.events[3 * i];
        const auto& change = recorder.events[3 * i + 1];
        const auto& end = recorder.events[3 * i + 2];
        EXPECT_EQ (begin.kind, 'b');
        EXPECT_EQ (begin.index, index) << defaults[i].first;
        EXPECT_EQ (change.kind, 'v');
        EXPECT_EQ (change.index, index);
        // Hosts receive normalised values, so the default is converted before comparing.
        EXPECT_FLOAT_EQ (change.value, parameter->convertTo0to1 (defaults[i].second)) << defaults[i].first;
        EXPECT_EQ (end.kind, 'e');
        EXPECT_EQ (end.index, index);
        EXPECT_FLOAT_EQ (rawValue (processor, defaults[i].first), defaults[i].second);
    }
}

TEST_F (VantorAudioEditorTest, MainFlashFollowsTheTimer)
{
    setParameter (processor, "main", 50.0f);
    // MAIN is moved before opening, so the editor's first tick sees no change and does not flash.
    auto editor = openEditor (processor);
    // A pixel on the panel's inner edge, which only the 2 px flash outline reaches.
    const auto edgePixel = [&] { return editor->createComponentSnapshot ({ 25, 150, 1, 1 }, false).getPixelAt (0, 0); };

    editor->timerCallback();
    EXPECT_EQ (edgePixel(), panelColour);

    setParameter (processor, "main", 50.005f);
    editor->timerCallback();
    EXPECT_EQ (edgePixel(), panelColour) << "a change of 0.005 does not flash";

    setParameter (processor, "main", 50.5f);
    editor->timerCallback();
    // The flash threshold lies between moves of 0.005 and 0.5.
    EXPECT_FALSE (near (edgePixel(), panelColour, 20)) << "a move of 0.5 flashes";
    // The flash fades by 0.85 per tick and is drawn while above 0.01: 28 ticks in all.
    for (int tick = 1; tick < 28; ++tick)
    {
        // Each further tick must still leave the edge pixel tinted until the tick after the loop.
        editor->timerCallback();
        EXPECT_NE (edgePixel(), panelColour) << "tick " << tick;
    }
    editor->timerCallback();
    EXPECT_EQ (edgePixel(), panelColour);

    // With the animation switch off a move still sets the flash but it is not drawn.
    auto& anim = button (*editor, "Anim // ON");
    anim.onClick();
    EXPECT_EQ (anim.getButtonText(), "Anim // OFF");
    setParameter (processor, "main", 70.0f);
    editor->timerCallback();
    EXPECT_EQ (edgePixel(), panelColour);
    anim.onClick();
    EXPECT_EQ (anim.getButtonText(), "Anim // ON");
    // The flash level set while animation was off is drawn as soon as animation is back on,
    // without another tick.
    EXPECT_NE (edgePixel(), panelColour);
}

TEST_F (VantorAudioEditorTest, FooterTypesTwoCharactersPerTickAndRestartsEvery500)
{
    // The count is stored before the editor opens, so it appears in the footer text.
    processor.engine.detectedCount.store (1234);
    auto editor = openEditor (processor);
    // This text is 44 characters, so 8 shown plus 2 per tick completes it after 18 ticks.
    const juce::String full = "> KORVO / AUDIO ENGINE ACTIVE / 1234 ATTACKS";

    struct Case
    {
        int ticks;
        int shown;
    };
    // At 500 ticks the typing restarts from 8 characters, so the cycle is 500 ticks long.
    const Case cases[] = { { 0, 8 }, { 1, 10 }, { 10, 28 }, { 18, full.length() }, { 499, full.length() }, { 500, 8 }, { 501, 10 } };
    int ticks = 0;
    for (const auto& c : cases)
    {
        // ticks carries over between cases, so each case adds only the ticks it still needs.
        for (; ticks < c.ticks; ++ticks)
            editor->timerCallback();
        EXPECT_EQ (editor->visibleFooter(), full.substring (0, c.shown)) << c.ticks << " ticks";
    }

    // What is drawn follows the text: its right end moves by the advance of the
    // characters added (the font is monospaced).
    const auto footer = juce::Rectangle<int> (24, 650, 1120, 18);
    // The advance per character is measured over ten digits in the footer's font.
    const auto advance = TerminalLookAndFeel::mono (10.0f).getStringWidthFloat ("0123456789") / 10.0f;
    // After 501 ticks, 10 characters are shown. Ten more ticks add 20 characters, so the rightmost
    // inked pixel must move about 20 advances, within 3 px.
    const auto shortEnd = inkedEdge (editor->createComponentSnapshot (editor->getLocalBounds()), footer, false);
    for (int i = 0; i < 10; ++i)
        editor->timerCallback();
    const auto longEnd = inkedEdge (editor->createComponentSnapshot (editor->getLocalBounds()), footer, false);
    EXPECT_NEAR ((float) (longEnd - shortEnd), 20.0f * advance, 3.0f);

    button (*editor, "Anim // ON").onClick();
    // Switching animation off shows the whole footer at once.
    EXPECT_EQ (editor->visibleFooter(), full);
}

TEST_F (VantorAudioEditorTest, StatusLineShowsTheHostTempoOrTheFreeClock)
{
    auto editor = openEditor (processor);
    const juce::Rectangle<int> status (350, 615, 794, 25);
    const auto font = TerminalLookAndFeel::mono (11.0f);
    const juce::String tail = "  /  ANTICIPATION 128 MS / COMPENSEE PAR L'HOTE";

    struct Case
    {
        bool synced;
        juce::String text;
    };
    const Case cases[] = { { false, "TRANSIENTS LIBRES / GRILLE 120 BPM" + tail }, { true, "HOST 128.3 BPM" + tail } };
    for (const auto& c : cases)
    {
        // The host-sync flag and tempo are set directly on the processor. displayBpm is 128.3 in
        // both cases, so the free case also shows that the free clock ignores it and shows 120
        // BPM.
        processor.hostSynced.store (c.synced);
        processor.displayBpm.store (128.3f);
        const auto image = editor->createComponentSnapshot (editor->getLocalBounds());
        // Right-aligned: the text starts its own width left of the right edge.
        EXPECT_NEAR ((float) inkedEdge (image, status, true), 1144.0f - font.getStringWidthFloat (c.text), 3.0f) << c.text;
        EXPECT_LE (inkedEdge (image, status, false), 1144);
    }
}

TEST_F (VantorAudioEditorTest, SnapshotOfARunningEngineShowsTheHistory)
{
    struct Case
    {
        double seconds;
        float main, gain;
        double level;
        const char* file;
    };
    // Two seconds fill a third of the plot from the right; seven fill all of it.
    // At MAIN 100 the envelope line lies flat at the top and the output band is
    // the input's at a quarter (-12 dB), which leaves most of the bands to check;
    // MAIN 30 is the everyday picture, kept for whoever looks at the PNG. The
    // quiet run peaks below 0.04, where the plot stops enlarging the input.
    const Case cases[] = {
        { 2.0, 100.0f, -12.0f, 1.0, "vantor_audio_editor_2s.png" },
        { 7.0, 100.0f, -12.0f, 1.0, "vantor_audio_editor_flat.png" },
        { 7.0, 30.0f, 0.0f, 1.0, "vantor_audio_editor.png" },
        { 7.0, 100.0f, -12.0f, 0.02, "vantor_audio_editor_quiet.png" },
    };
    for (const auto& c : cases)
    {
        // The parameters are set before reset, and reset empties the history (historyWritten is
        // zero afterwards), so each case plots only its own run.
        setParameter (processor, "main", c.main);
        setParameter (processor, "gain", c.gain);
        processor.reset();
        const auto frames = runDrums (processor, c.seconds, c.level);
        auto editor = openEditor (processor);
        const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), false);
        writePng (image, c.file);
        ASSERT_EQ (image.getWidth(), 1168);
        ASSERT_EQ (image.getHeight(), 680);

        const auto points = plotPoints (processor.engine);
        // A point is taken every 192 frames. For 2 s, 96256 frames give 501 points; for 7 s,
        // 336384 frames give 1752, capped at 1500.
        EXPECT_EQ ((int) points.size(), juce::jmin (1500, frames / 192)) << "one point every 4 ms";
        // With 501 points the oldest sits at 1144 - 1120 × 501 / 1500 ≈ 769.9, a third of the
        // width from the right.
        EXPECT_NEAR (points.front().x, 1144.0f - 1120.0f * (float) points.size() / 1500.0f, 1e-3f);
        const auto loudest = std::max_element (points.begin(), points.end(),
                                               [] (const PlotPoint& a, const PlotPoint& b) { return a.in < b.in; })->in;
        // Only the 0.02-level run may peak below the 0.04 floor of the scale.
        EXPECT_EQ (loudest < 0.04f, c.level < 1.0) << c.file;
        const auto triggers = std::count_if (points.begin(), points.end(), [] (const PlotPoint& p) { return p.trigger; });
        // At least two detected triggers are required per second of drums: 4 for 2 s and 14 for 7
        // s.
        EXPECT_GE (triggers, (long) (c.seconds * 2.0)) << "the drums must be detected";

        // These points lie outside the panel and beyond the ends of the header rule, where only
        // the window colour may show.
        for (const juce::Point<int> p : { juce::Point<int> (5, 5), { 1160, 675 }, { 600, 100 }, { 12, 300 }, { 1150, 83 }, { 20, 83 } })
            EXPECT_EQ (image.getPixelAt (p.x, p.y), windowColour) << p.toString();
        EXPECT_EQ (image.getPixelAt (600, 83), gridColour) << "header rule";
        // These are the panel outline pixels at columns 24 and 1143 and rows 112 and 283.
        for (const juce::Point<int> p : { juce::Point<int> (24, 150), { 1143, 150 }, { 600, 112 }, { 600, 283 } })
            EXPECT_EQ (image.getPixelAt (p.x, p.y), gridColour) << "panel outline " << p.toString();

        const auto check = checkPanel (image, points);
        // Every checkable pixel must match, and each class must be seen often enough that the
        // check cannot pass on an empty or mis-scaled plot.
        EXPECT_EQ (check.mismatches, 0) << c.file;
        EXPECT_GT (check.panelOnly, 10000);
        EXPECT_GT (check.inputOnly, 500) << "grey input band";
        EXPECT_GT (check.inputAndOutput, 50) << "green output band";
        EXPECT_GT (check.envelopeColumns, 20);
        EXPECT_EQ (check.envelopeMisses, 0) << "envelope line";

        // Nothing of the plot left of its oldest point.
        for (int x = 25; x < (int) points.front().x - 1; x += 7)
            for (int y = 113; y < 283; y += 5)
                if (! isGridColumn (x) && y != 198)
                    ASSERT_EQ (image.getPixelAt (x, y), panelColour) << x << "," << y;

        const auto detected = processor.engine.detectedCount.load();
        EXPECT_GT (detected, 0);
        // With animation off the footer is complete, so it can be compared with the engine's
        // detected count.
        button (*editor, "Anim // ON").onClick();
        EXPECT_EQ (editor->visibleFooter(), "> KORVO / AUDIO ENGINE ACTIVE / " + juce::String (detected) + " ATTACKS");
    }
}

TEST_F (VantorAudioEditorTest, AfterAResetThePanelShowsOnlyItsGrid)
{
    runDrums (processor, 3.0);
    processor.reset();
    // reset must discard the history written by the 3 s run.
    ASSERT_EQ (processor.engine.historyWritten.load(), 0);

    auto editor = openEditor (processor);
    const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), false);
    writePng (image, "vantor_audio_editor_reset.png");
    // This is the MAIN readout area, skipped as in checkPanel.
    const juce::Rectangle<int> mainText (918, 119, 214, 20);

    int gridPixels = 0;
    for (int y = 113; y < 283; ++y)
        for (int x = 25; x < 1143; ++x)
        {
            if (mainText.contains (x, y))
                continue;
            const auto onGrid = isGridColumn (x) || y == 198;
            // With no history, every pixel inside the panel must be exactly grid or panel colour.
            ASSERT_EQ (image.getPixelAt (x, y), onGrid ? gridColour : panelColour) << x << "," << y;
            gridPixels += onGrid ? 1 : 0;
        }
    // Seven columns of 170 rows and the centre row, less the crossings and the
    // grid column under the MAIN readout.
    EXPECT_EQ (gridPixels, 7 * 170 + 1118 - 7 - 20);
}

TEST_F (VantorAudioEditorTest, OpeningAndClosingWhileAudioRunsNeverBlocksTheAudioThread)
{
    DrumMachine drums;
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    drums.render (buffer);
    // The first callback processes the shared buffer, and the second refills it with drums before
    // the next block. The buffer is rendered once beforehand so the very first block is not
    // silent.
    vantor::test::CountingAudioThread audio ([&] { processor.processBlock (buffer, midi); },
                                             [&] (std::int64_t) { drums.render (buffer); });

    for (int round = 0; round < 20; ++round)
    {
        auto editor = openEditor (processor);
        // Each round puts the editor on the desktop as a visible window, as a host would, before
        // audio and painting run together.
        editor->addToDesktop (0);
        editor->setVisible (true);
        const auto before = audio.blocks();
        const auto footerAtOpen = editor->visibleFooter();
        // Its own timer ticks (the footer types on) and it paints while audio is processed.
        EXPECT_TRUE (vantor::test::pumpUntil ([&] {
            editor->createComponentSnapshot ({ 0, 100, 1168, 200 });
            return audio.blocks() >= before + 4 && editor->visibleFooter() != footerAtOpen;
        })) << "round " << round;
        // The window is removed from the desktop before the editor is destroyed.
        editor->removeFromDesktop();
        editor.reset();
        EXPECT_EQ (processor.getActiveEditor(), nullptr);
    }

    // The thread is stopped before its counters are read, so the counts are final.
    audio.stop();
    EXPECT_EQ (audio.allocations(), 0);
    EXPECT_EQ (audio.locks(), 0);
}
