// The slicer window's painting, checked at the pixels and colours that it fixes
// (never at rendered text), with snapshots written into the build tree.

#include "slicer/DrovaneEditorTestSupport.h"
#include "support/CountingAudioThread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <cmath>
#include <set>
#include <vector>

using namespace vantor::test;
using Access = DrovaneEditorTestAccess;

namespace
{
// Colours the editor is expected to paint with; the last three are composited with the
// two-argument over, which takes their own alpha.
const juce::Colour textColour (0xffeee5e5);
const juce::Colour dimColour (0xffa58c8e);
const juce::Colour waveformFill (0xff56615b);
const juce::Colour waveformOutline (0xff77877b);
const juce::Colour signalFoot (0xff8b2835);
const juce::Colour badgeBox (0xee100c0d);
const juce::Colour loadingVeil (0xb9171113);
const juce::Colour dropVeil (0xe51c1115);

// x of the panel's vertical grid lines, 140 apart; checks skip these columns where a line would
// blend into the expected colour.
const int gridColumns[] = { 164, 304, 444, 584, 724, 864, 1004 };

// The top colour laid over the base at the given opacity, as an 8-bit renderer does.
juce::Colour over (juce::Colour base, juce::Colour top, float alpha)
{
    // Alpha is first rounded to one of 256 steps, so 0.35 becomes 89/255, and each channel then
    // rounds to an integer; the result is opaque.
    const auto a = (float) juce::roundToInt (alpha * 255.0f) / 255.0f;
    const auto mix = [a] (juce::uint8 b, juce::uint8 t) { return (juce::uint8) juce::roundToInt (b + ((float) t - (float) b) * a); };
    return juce::Colour (mix (base.getRed(), top.getRed()), mix (base.getGreen(), top.getGreen()),
                         mix (base.getBlue(), top.getBlue()));
}

// An ARGB colour laid over the base at its own alpha.
juce::Colour over (juce::Colour base, juce::Colour top)
{
    // For example, badgeBox, loadingVeil and dropVeil are laid on at the alpha they carry.
    return over (base, top, top.getFloatAlpha());
}

// The signal's gradient at row y: the brightened accent at the panel's top, its
// foot colour at the bottom.
juce::Colour signalAt (int y)
{
    // Row 112 gives the brightened accent and row 284 gives signalFoot; row 198 lies (198 − 112) /
    // 172 = 0.5 of the way between them.
    return accentColour.brighter (0.12f).interpolatedWith (signalFoot, ((float) y - 112.0f) / 172.0f);
}

// What an overview column shows where no signal covers it: the fill at 0.35 over the panel.
const auto greyWaveform = over (panelColour, waveformFill, 0.35f);

// Where the drop invitation's text lies, clear of the MAIN badge.
const juce::Rectangle<int> invitation (49, 170, 1070, 60);

juce::Image snapshot (DrovaneEditor& editor)
{
    // The whole editor is rendered at its local bounds, so image coordinates are editor
    // coordinates.
    return editor.createComponentSnapshot (editor.getLocalBounds(), false);
}

void expectPixel (const juce::Image& image, int x, int y, juce::Colour expected, const juce::String& what,
                  int tolerance = 3)
{
    // The tolerance goes to near, 3 by default; the message names the check and prints both
    // colours.
    const auto actual = image.getPixelAt (x, y);
    EXPECT_TRUE (near (actual, expected, tolerance))
        << what << " at " << x << "," << y << ": " << actual.toDisplayString (false) << ", expected "
        << expected.toDisplayString (false);
}

juce::File writeDrumLoop (const TempDirectory& folder, const juce::String& name, double seconds)
{
    constexpr double rate = 44100.0;
    const auto file = folder.file (name);
    // The drum pattern is written at 44.1 kHz and 124 BPM, seconds long, into the temporary
    // folder.
    writeAudioFile (file, makeDrumPattern ((int) (seconds * rate), rate, 124.0), rate);
    return file;
}

// Columns where the transient markers of the preview stand.
std::set<int> markerColumns (const SampleLoader::Preview& preview)
{
    // A position p in 0 to 1 maps to 24 + 1119 p truncated, so 0.5 lands on 583, the playhead's
    // column; slices use 1120 instead.
    std::set<int> columns;
    for (const auto p : preview.transientPositions)
        columns.insert ((int) (24.0f + 1119.0f * p));
    return columns;
}

bool isGridColumn (int x)
{
    return std::find (std::begin (gridColumns), std::end (gridColumns), x) != std::end (gridColumns);
}

// A grid line that no transient marker covers.
int unmarkedGridColumn (const SampleLoader::Preview& preview)
{
    // The first grid column with no marker, so a veil check sees the grid colour alone; if all
    // seven are marked the test fails and 164 is returned so the check can still run.
    const auto markers = markerColumns (preview);
    for (const int x : gridColumns)
        if (markers.count (x) == 0)
            return x;
    ADD_FAILURE() << "every grid line is marked";
    return gridColumns[0];
}

// A file of two seconds whose overview is at full height in every column.
SampleLoader::Preview flatPreview (std::vector<float> transients)
{
    // Peaks of 0.5 give a full-height overview; every transient gets strength 1 except the last,
    // which gets 0, so the vector must hold at least one transient for back().
    SampleLoader::Preview preview;
    preview.durationSeconds = 2.0;
    preview.sampleRate = 1000.0;
    preview.bpm = 120.0;
    preview.peaks.fill (0.5f);
    preview.strengths.assign (transients.size(), 1.0f);
    preview.strengths.back() = 0.0f;
    preview.transientPositions = std::move (transients);
    preview.status = "flat.wav | 1 transitoires";
    preview.path = "/samples/flat.wav";
    return preview;
}

// Each test gets a fresh processor and a temporary folder for the files it writes.
class DrovaneEditorDisplayTest : public ::testing::Test
{
protected:
    DrovaneProcessor processor;
    TempDirectory folder;
};
} // namespace

TEST_F (DrovaneEditorDisplayTest, WithoutASampleThePanelShowsItsGridAndTheDropInvitation)
{
    auto editor = openEditor (processor);
    const auto image = snapshot (*editor);
    writePng (image, "vantor_slicer_display_empty.png");

    expectPixel (image, 5, 5, windowColour, "window");
    expectPixel (image, 600, 110, windowColour, "window above the panel");
    expectPixel (image, 100, 150, panelColour, "panel");
    expectPixel (image, 100, 240, panelColour, "panel");
    // One point on each of the outline's top, bottom, left and right edges.
    for (const auto edge : { juce::Point<int> (100, 112), { 100, 283 }, { 24, 150 }, { 1143, 150 } })
        expectPixel (image, edge.x, edge.y, over (gridColour, accentColour, 0.2f), "panel outline under its border");
    for (const int x : gridColumns)
        expectPixel (image, x, 150, gridColour, "grid line");

    // The centre line lies under the strokes of an empty overview, centred on its
    // upper edge: the outline (0.7 px, its top and its bottom both there) and the
    // signal top (1 px).
    const auto strokes = [] (juce::Colour base, float outlineCover, float topCover)
    { return over (over (base, waveformOutline, 0.5f * outlineCover), textColour, 0.5f * topCover); };
    // strokes halves each cover, so here the outline goes on at 0.35 and the text colour at 0.25,
    // over the grid on row 198 and over the panel on row 197; row 199 gets neither.
    expectPixel (image, 100, 198, strokes (gridColour, 2 * 0.35f, 0.5f), "centre line", 4);
    expectPixel (image, 100, 197, strokes (panelColour, 2 * 0.35f, 0.5f), "above the centre line", 4);
    expectPixel (image, 100, 199, panelColour, "below the centre line");

    // An inactive envelope: its contour lies across y 120, half on each row.
    expectPixel (image, 100, 119, over (panelColour, accentColour, 0.25f * 0.5f), "contour", 4);
    // Each of rows 119 and 120 takes half of the contour's 0.25 alpha; row 122 is clear.
    expectPixel (image, 100, 120, over (panelColour, accentColour, 0.25f * 0.5f), "contour", 4);
    expectPixel (image, 100, 122, panelColour, "below the contour");

    expectPixel (image, 980, 123, panelColour, "no MAIN badge without a sample");
    // pixelsNear counts text-coloured pixels inside the invitation's rectangle.
    EXPECT_GT (pixelsNear (image, invitation, textColour), 0) << "the drop invitation";

    // Rules of the header and the lower sections.
    for (const int y : { 83, 420, 577, 732 })
        expectPixel (image, 100, y, gridColour, "rule");
    // Rules stand at x 158, 298 and so on, every 140, up to 998.
    for (int x = 158; x <= 998; x += 140)
        expectPixel (image, x, 500, gridColour, "rule between the knobs");

    // The lamp rests at half alpha while the host is stopped.
    expectPixel (image, 1140, 64, over (windowColour, accentColour, 0.5f), "status lamp");
}

TEST_F (DrovaneEditorDisplayTest, LoadedDrumLoopInTransportModeShowsItsMarkersAndThePlayhead)
{
    restoreWithSample (processor, writeDrumLoop (folder, "drums_124bpm.wav", 8.0).getFullPathName());
    // Playhead at mid-file and transportState 1, the state the lamp tests treat as playing.
    processor.playheadPosition = 0.5f;
    processor.transportState = 1;
    // Neither slices nor the loop zone show outside MIDI slicer mode.
    processor.engine.loopStartPosition = 0.3f;
    processor.engine.loopEndPosition = 0.4f;
    auto editor = openEditor (processor);
    const auto& preview = Access::preview (*editor);
    // More than ten markers are needed so that enough are left after the skips below.
    ASSERT_GT (preview.transientPositions.size(), 10u);
    ASSERT_GT (preview.sliceCount, 10);

    const auto image = snapshot (*editor);
    writePng (image, "vantor_slicer_display_transport.png");

    // The playhead at 0.5 stands at 24 + 1119 x 0.5, over the whole panel height.
    for (int y = 112; y <= 283; ++y)
        ASSERT_EQ (image.getPixelAt (583, y), textColour) << "playhead at y " << y;

    const auto markers = markerColumns (preview);
    int checked = 0;
    for (const int x : markers)
    {
        // Skips markers whose pixels would mix with something else: at or past the panel's edges,
        // on the playhead or just left of it, on or just left of a grid line, or next to another
        // marker, since the checks read both x and x + 1.
        if (x <= 24 || x >= 1142 || x == 583 || isGridColumn (x) || isGridColumn (x + 1) || markers.count (x - 1) > 0
            || markers.count (x + 1) > 0 || x + 1 == 583)
            continue;
        // The line is accent at 0.12 on row 113; on row 116 the head adds 0.65 over the line in
        // column x and covers column x + 1 alone, which stays bare panel on row 113.
        const auto line = over (panelColour, accentColour, 0.12f);
        expectPixel (image, x, 113, line, "marker line");
        expectPixel (image, x, 116, over (line, accentColour, 0.65f), "marker head");
        expectPixel (image, x + 1, 116, over (panelColour, accentColour, 0.65f), "marker head");
        expectPixel (image, x + 1, 113, panelColour, "beside the marker");
        ++checked;
    }
    EXPECT_GT (checked, 5);

    for (int j = 0; j < preview.sliceCount; ++j)
    {
        // In transport mode, row 113 in a slice column shows only what a marker there paints, or
        // the bare panel.
        const auto x = (int) (24.0f + 1120.0f * preview.slicePositions[(size_t) j]);
        if (x == 24 || x == 583 || isGridColumn (x))
            continue;
        const auto base = markers.count (x) > 0 ? over (panelColour, accentColour, 0.12f) : panelColour;
        expectPixel (image, x, 113, base, "no slice line in transport mode");
    }
    // The zone from 0.3 to 0.4 spans x 360 to 472; every ninth column from 362 must be bare panel,
    // except marker columns, their right neighbours and grid lines.
    for (int x = 362; x < 470; x += 9)
        if (markers.count (x) == 0 && markers.count (x - 1) == 0 && ! isGridColumn (x))
            expectPixel (image, x, 115, panelColour, "no loop zone in transport mode");

    // The MAIN badge, left of its text.
    const int badgeX = markers.count (980) > 0 ? 982 : 980;
    // badgeX moves to 982 when a marker stands at 980.
    expectPixel (image, badgeX, 123, over (panelColour, badgeBox), "MAIN badge box");

    // Playing with a tempo, the lamp pulses with the tick count.
    const auto pulse = 0.7f + 0.3f * std::sin ((float) Access::frameCount (*editor) * 0.08f);
    // The pulse alpha swings between 0.4 and 1.0 as 0.7 + 0.3 sin(frame × 0.08).
    expectPixel (image, 1140, 64, over (windowColour, accentColour, pulse), "status lamp");
}

TEST_F (DrovaneEditorDisplayTest, MidiSlicerModeShowsSlicesTheSelectedSliceAndTheLoopZone)
{
    restoreWithSample (processor, writeDrumLoop (folder, "drums_124bpm.wav", 8.0).getFullPathName());
    setParameter (processor, "midiMode", 1.0f);
    processor.playheadPosition = 0.5f;
    processor.engine.loopStartPosition = 0.3f;
    processor.engine.loopEndPosition = 0.4f;
    auto editor = openEditor (processor);
    const auto& preview = Access::preview (*editor);
    ASSERT_GT (preview.sliceCount, 10);
    // Slice positions map with 1120, so the rounded-down column can differ by one from a marker's.
    const auto sliceX = [&] (int j) { return 24.0f + 1120.0f * preview.slicePositions[(size_t) j]; };

    // A selected slice well clear of the loop zone (x 360 to 472).
    int selected = 1;
    // Walks from slice 1 to the first slice at least 8 px wide that starts past x 30, so its
    // inside has columns to test; the assert then keeps it left of the loop zone.
    while (selected < preview.sliceCount - 1 && (sliceX (selected + 1) - sliceX (selected) < 8.0f || sliceX (selected) < 30.0f))
        ++selected;
    ASSERT_LT (sliceX (selected + 1), 350.0f);
    // The selection is set on the panel directly, before the snapshot.
    Access::panel (*editor).selectedSlice = selected;

    const auto image = snapshot (*editor);
    writePng (image, "vantor_slicer_display_midi.png");
    const auto markers = markerColumns (preview);
    // Row 113's base in a column: the 0.12 marker tint where a marker stands, else the bare panel.
    const auto markerTint = [&] (int x) { return markers.count (x) > 0 ? over (panelColour, accentColour, 0.12f) : panelColour; };

    int checked = 0;
    for (int j = 1; j < preview.sliceCount; ++j)
    {
        const auto x = (int) sliceX (j);
        // Skips the selected slice's two edges, columns near the loop zone (355 to 477), grid
        // columns and the panel's right edge at 1143.
        if (j == selected || j == selected + 1 || (x >= 355 && x <= 477) || isGridColumn (x) || x == 1143)
            continue;
        // An unselected slice line is accent at 0.65 over whatever the marker left on row 113.
        expectPixel (image, x, 113, over (markerTint (x), accentColour, 0.65f), "slice line " + juce::String (j));
        ++checked;
    }
    EXPECT_GT (checked, 5);

    std::set<int> sliceColumns;
    for (int j = 0; j <= preview.sliceCount; ++j)
        sliceColumns.insert ((int) sliceX (j));
    // From two past the selected slice's start to two before the next one, columns free of
    // markers, slice lines and grid lines show accent at 0.2.
    for (int x = (int) sliceX (selected) + 2; x < (int) sliceX (selected + 1) - 1; ++x)
        if (markers.count (x) == 0 && sliceColumns.count (x) == 0 && ! isGridColumn (x))
            expectPixel (image, x, 113, over (panelColour, accentColour, 0.2f), "selected slice");

    // The loop zone from 0.3 to 0.4: filled, outlined 1.5 px inside its edges.
    for (int x = 363; x < 469; ++x)
        if (markers.count (x) == 0 && markers.count (x - 1) == 0 && sliceColumns.count (x) == 0 && ! isGridColumn (x))
            expectPixel (image, x, 115, over (panelColour, accentColour, 0.3f), "loop zone");
    // The outline is read at columns 360 and 471 and rows 112 and 283, the panel's top and bottom.
    for (const auto edge : { juce::Point<int> (360, 150), { 360, 250 }, { 471, 150 }, { 400, 112 }, { 400, 283 } })
        expectPixel (image, edge.x, edge.y, textColour, "loop zone outline");

    EXPECT_FALSE (near (image.getPixelAt (583, 113), textColour)) << "no playhead in MIDI slicer mode";
}

TEST_F (DrovaneEditorDisplayTest, LoopZoneOfZeroWidthIsHiddenAndANarrowOneIsTwoPixelsWide)
{
    setParameter (processor, "midiMode", 1.0f);
    auto editor = openEditor (processor);
    // A flat preview with transients at 0 and 1, so no marker stands near the loop zone's columns.
    showPreview (processor, *editor, flatPreview ({ 0.0f, 1.0f }));

    // An equal, reversed or negative-start zone draws nothing; 0.3 to 0.3005 is under one pixel at
    // 1120 px, yet is expected as text colour in columns 360 and 361 and nothing at 362.
    const struct
    {
        float start, end;
        bool drawn;
    } cases[] = {
        { 0.3f, 0.3f, false },
        { 0.3f, 0.2f, false },
        { -1.0f, 0.4f, false },
        { 0.3f, 0.3005f, true },
    };
    for (const auto& c : cases)
    {
        // Positions are changed after the editor is open; each snapshot paints with the values
        // current then.
        processor.engine.loopStartPosition = c.start;
        processor.engine.loopEndPosition = c.end;
        const auto image = snapshot (*editor);
        for (const int x : { 360, 361 })
            expectPixel (image, x, 115, c.drawn ? textColour : panelColour, juce::String (c.start) + " to " + juce::String (c.end));
        expectPixel (image, 362, 115, panelColour, "right of the zone");
    }
}

TEST_F (DrovaneEditorDisplayTest, PartPastThirtyTwoSecondsDarkensInMidiSlicerModeOnly)
{
    restoreWithSample (processor, writeSample (folder, "long.wav", 40.0).getFullPathName());
    auto editor = openEditor (processor);
    ASSERT_NEAR (Access::preview (*editor).durationSeconds, 40.0, 1e-9);

    for (const bool midiMode : { true, false })
    {
        setParameter (processor, "midiMode", midiMode ? 1.0f : 0.0f);
        // After each mode change the editor ticks once before the snapshot.
        Access::tick (*editor);
        const auto image = snapshot (*editor);
        if (midiMode)
            writePng (image, "vantor_slicer_display_long.png");

        // From 24 + 1120 x 32 / 40 = 920 to the panel's end.
        const auto dark = midiMode ? over (panelColour, juce::Colours::black, 0.65f) : panelColour;
        for (const int x : { 920, 1000, 1100, 1142 })
            expectPixel (image, x, 113, dark, midiMode ? "past 32 s" : "transport mode");
        // Column 919 lies before the 32 s mark in both modes.
        expectPixel (image, 919, 113, panelColour, "inside the first 32 s");
    }
}

TEST_F (DrovaneEditorDisplayTest, EnvelopePreviewShapesTheSignalOverTheWaveform)
{
    struct Check
    {
        int x, y;
        bool signal; // else the grey overview alone
    };
    const struct
    {
        const char* name;
        float main, envelope, resolution, length, bed;
        bool sourceTempo;
        float sourceBpm, quarterNotesPerBar;
        double previewBpm;
        std::vector<float> transients;
        std::vector<Check> checks;
    } cases[] = {
        // MAIN and DUREE at 100: no shaping, the signal covers the overview.
        { "inactive", 100.0f, 100.0f, 1.0f, 4.0f, 0.0f, false, 0.0f, 4.0f, 120.0, { 0.0f, 0.5f, 1.0f },
          { { 300, 130, true }, { 300, 180, true }, { 300, 265, true }, { 800, 180, true } } },
        // MAIN 0: exp (-64 t) from each transient; the one at 0.5 restarts it.
        { "main decay", 0.0f, 100.0f, 1.0f, 4.0f, 0.0f, false, 0.0f, 4.0f, 120.0, { 0.0f, 0.5f, 1.0f },
          { { 300, 180, false }, { 580, 180, false }, { 586, 180, true }, { 586, 216, true }, { 600, 193, true },
            { 600, 180, false }, { 800, 180, false } } },
        // DUREE 0 with no release: 2 ms open, then the bed level of 50 %.
        { "bed", 100.0f, 0.0f, 1.0f, 4.0f, 50.0f, false, 0.0f, 4.0f, 120.0, { 0.0f, 0.5f, 1.0f },
          { { 300, 150, false }, { 300, 175, true }, { 300, 230, true }, { 300, 245, false } } },
        // At resolution 0 a cell is one bar: 4 quarter notes of an 8-note loop is half the file.
        { "bar cells", 0.0f, 100.0f, 0.0f, 8.0f, 0.0f, false, 0.0f, 4.0f, 120.0, { 0.0f, 1.0f },
          { { 580, 180, false }, { 586, 180, true } } },
        { "no cells at the transients", 0.0f, 100.0f, 1.0f, 8.0f, 0.0f, false, 0.0f, 4.0f, 120.0, { 0.0f, 1.0f },
          { { 580, 180, false }, { 586, 180, false } } },
        { "bars of 2 in a loop of 4", 0.0f, 100.0f, 0.0f, 4.0f, 0.0f, false, 0.0f, 2.0f, 120.0, { 0.0f, 1.0f },
          { { 586, 180, true } } },
        // From the source tempo, the loop is 2 s at 240 BPM: 8 quarter notes.
        { "typed source tempo", 0.0f, 100.0f, 0.0f, 64.0f, 0.0f, true, 240.0f, 4.0f, 120.0, { 0.0f, 1.0f },
          { { 586, 180, true } } },
        { "estimated source tempo", 0.0f, 100.0f, 0.0f, 64.0f, 0.0f, true, 0.0f, 4.0f, 240.0, { 0.0f, 1.0f },
          { { 586, 180, true } } },
        { "one bar over the whole file", 0.0f, 100.0f, 0.0f, 8.0f, 0.0f, true, 120.0f, 4.0f, 240.0, { 0.0f, 1.0f },
          { { 586, 180, false } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        DrovaneProcessor slicer;
        // attack 0, decay 1 and focus 0 are the same in every case; the rest come from the case's
        // row.
        for (const auto& [id, value] : { std::pair<const char*, float> ("main", c.main), { "envelope", c.envelope },
                                         { "resolution", c.resolution }, { "length", c.length }, { "bed", c.bed },
                                         { "attack", 0.0f }, { "decay", 1.0f }, { "focus", 0.0f },
                                         { "sourceTempo", c.sourceTempo ? 1.0f : 0.0f }, { "sourceBpm", c.sourceBpm } })
            setParameter (slicer, id, value);
        slicer.quarterNotesPerBar = c.quarterNotesPerBar;
        auto editor = openEditor (slicer);
        auto preview = flatPreview (c.transients);
        // previewBpm replaces the 120 that flatPreview sets, for the estimated-tempo cases.
        preview.bpm = c.previewBpm;
        showPreview (slicer, *editor, preview);

        const auto image = snapshot (*editor);
        // Each check expects either the signal's gradient at its own row or the grey overview,
        // within 4.
        for (const auto& check : c.checks)
            expectPixel (image, check.x, check.y, check.signal ? signalAt (check.y) : greyWaveform,
                         check.signal ? "signal" : "overview alone", 4);
    }
}

TEST_F (DrovaneEditorDisplayTest, ContourFollowsTheGainFromTheTopOfThePanelToItsFloor)
{
    // MAIN at 0 with transients at 0, 0.5 and 1 lets the gain fall to 0 well after each one.
    setParameter (processor, "main", 0.0f);
    setParameter (processor, "resolution", 1.0f);
    auto editor = openEditor (processor);
    showPreview (processor, *editor, flatPreview ({ 0.0f, 0.5f, 1.0f }));
    const auto image = snapshot (*editor);

    // Long after a transient the gain is 0: the contour lies across y 276, below the overview.
    const auto contour = over (panelColour, accentColour, 0.25f * 0.5f);
    expectPixel (image, 800, 275, contour, "contour at gain 0", 4);
    expectPixel (image, 800, 276, contour, "contour at gain 0", 4);
    expectPixel (image, 800, 278, panelColour, "below the contour");
    expectPixel (image, 800, 120, panelColour, "no contour at the top");
}

TEST_F (DrovaneEditorDisplayTest, LoadingVeilsTheOldWaveformAndSweepsWhileAnimated)
{
    restoreWithSample (processor, writeSample (folder, "first.wav", 3.0).getFullPathName());
    auto editor = openEditor (processor);
    auto& e = *editor;

    // Held in the loader, the new request stays in its loading state.
    SampleLoaderTestAccess::pause (processor.loader);
    // The request goes to the paused loader, so the editor's preview keeps its loading status.
    e.accept (writeSample (folder, "second.wav", 3.0));
    ticks (e, 4);
    ASSERT_TRUE (Access::preview (e).status.contains ("Chargement"));
    ASSERT_GT (Access::preview (e).durationSeconds, 0.0) << "the old analysis stays under the veil";

    auto image = snapshot (e);
    writePng (image, "vantor_slicer_display_loading.png");
    const auto gridX = unmarkedGridColumn (Access::preview (e));
    // The veil is laid on at loadingVeil's own alpha, so the grid line shows through it.
    expectPixel (image, gridX, 113, over (gridColour, loadingVeil), "veiled grid line");
    expectPixel (image, 100, 113, panelColour, "veiled panel");   // the veil has the panel's colour

    // The sweep crosses the panel once every 90 ticks.
    const auto sweepX = [&] { return (int) (24.0f + 1120.0f * (float) (Access::frameCount (e) % 90) / 90.0f); };
    // The sweep reaches rows 114 to 281 but not row 113.
    for (const int y : { 114, 200, 281 })
        expectPixel (image, sweepX(), y, accentColour, "sweep");
    EXPECT_FALSE (near (image.getPixelAt (sweepX(), 113), accentColour)) << "the sweep ends inside the panel";
    const auto firstSweep = sweepX();
    ticks (e, 9);
    // Nine ticks move the sweep 9 × 1120 / 90 = 112 columns, as long as the frame count does not
    // pass a multiple of 90 in between.
    EXPECT_EQ (sweepX(), firstSweep + 112);
    image = snapshot (e);
    expectPixel (image, sweepX(), 200, accentColour, "sweep, 9 ticks later");

    // Clicking the animation button turns the animation off.
    Access::animButton (e).onClick();
    image = snapshot (e);
    EXPECT_FALSE (near (image.getPixelAt (sweepX(), 200), accentColour)) << "no sweep while the animation is off";

    // A hovering drag takes the veil's place.
    e.fileDragEnter (juce::StringArray (folder.file ("third.wav").getFullPathName()), 10, 10);
    image = snapshot (e);
    // Only dropVeil shows over the grid line, not loadingVeil as well.
    expectPixel (image, gridX, 113, over (gridColour, dropVeil), "drop veil alone");

    // The loader is resumed before the test ends.
    SampleLoaderTestAccess::resume (processor.loader);
}

TEST_F (DrovaneEditorDisplayTest, AFirstLoadVeilsTheEmptyPanelWithoutTheInvitation)
{
    auto editor = openEditor (processor);
    SampleLoaderTestAccess::pause (processor.loader);
    // The loader is held: the file need not exist.
    editor->accept (folder.file ("first.wav"));
    ticks (*editor, 4);
    // A duration of 0 means no earlier analysis lies under the veil.
    ASSERT_EQ (Access::preview (*editor).durationSeconds, 0.0);

    const auto image = snapshot (*editor);
    // With no analysis there are no markers, so grid column 304 can be read directly.
    expectPixel (image, 304, 113, over (gridColour, loadingVeil), "veiled grid line");
    EXPECT_EQ (pixelsNear (image, invitation, textColour), 0) << "no drop invitation while loading";
    SampleLoaderTestAccess::resume (processor.loader);
}

TEST_F (DrovaneEditorDisplayTest, HoveringDragVeilsThePanelAndFramesIt)
{
    for (const bool withSample : { true, false })
    {
        SCOPED_TRACE (withSample ? "over a sample" : "over an empty panel");
        DrovaneProcessor slicer;
        if (withSample)
            restoreWithSample (slicer, writeDrumLoop (folder, "drums.wav", 4.0).getFullPathName());
        auto editor = openEditor (slicer);
        auto& e = *editor;

        // The dragged list mixes a text file with a wav file.
        e.fileDragEnter (juce::StringArray (folder.file ("notes.txt").getFullPathName(),
                                            folder.file ("next_loop.wav").getFullPathName()),
                         500, 200);
        auto image = snapshot (e);
        if (withSample)
            writePng (image, "vantor_slicer_display_drag.png");

        const auto gridX = unmarkedGridColumn (Access::preview (e));
        expectPixel (image, gridX, 113, over (gridColour, dropVeil), "veiled grid line");
        // The frame: 1.5 px inside (27, 115, 1114, 166).
        for (const auto edge : { juce::Point<int> (27, 200), { 1140, 200 }, { 500, 115 }, { 500, 280 } })
            expectPixel (image, edge.x, edge.y, accentColour, "drop frame");
        // Column 26 is outside the frame, so it shows only the veil over the panel.
        expectPixel (image, 26, 113, over (panelColour, dropVeil), "outside the frame");
        EXPECT_EQ (pixelsNear (image, invitation, textColour), 0) << "no drop invitation while a drag hovers";

        e.fileDragExit (juce::StringArray());
        image = snapshot (e);
        expectPixel (image, gridX, 113, gridColour, "unveiled grid line");
        // The invitation comes back only over an empty panel.
        EXPECT_EQ (pixelsNear (image, invitation, textColour) > 0, ! withSample) << "the invitation returns";
    }
}

TEST_F (DrovaneEditorDisplayTest, StatusLampPulsesOnlyWhileAnimatedAndPlayingWithATempo)
{
    const struct
    {
        bool animate;
        int transportState;
        bool pulses;
    } cases[] = {
        { true, 1, true },
        { true, 0, false },
        { true, 2, false },
        { false, 1, false },
    };

    for (const auto& c : cases)
    {
        DrovaneProcessor slicer;
        slicer.transportState = c.transportState;
        auto editor = openEditor (slicer);
        if (! c.animate)
            Access::animButton (*editor).onClick();

        for (const int frame : { 2, 20 })
        {
            // Ticks by the difference so the frame count lands on 2 and then 20, wherever opening
            // left it.
            ticks (*editor, frame - Access::frameCount (*editor));
            const auto alpha = c.pulses ? 0.7f + 0.3f * std::sin ((float) frame * 0.08f) : 0.5f;
            expectPixel (snapshot (*editor), 1140, 64, over (windowColour, accentColour, alpha),
                         "lamp at frame " + juce::String (frame) + ", state " + juce::String (c.transportState));
        }
    }
}

namespace
{
// Which of two colours laid over the window an inked pixel belongs to, judged
// by its red channel's coverage.
bool isInkOf (juce::Colour pixel, juce::Colour ink)
{
    // Coverage comes from red alone, (pixel − window) / (ink − window), clamped to 0 to 1; the
    // whole colour must then match the ink at that coverage within 4.
    const auto coverage = (float) (pixel.getRed() - windowColour.getRed()) / (float) (ink.getRed() - windowColour.getRed());
    return near (pixel, over (windowColour, ink, juce::jlimit (0.0f, 1.0f, coverage)), 4);
}

struct Inks
{
    // Counts of inked pixels in a band, by which ink they match.
    int accent = 0, dim = 0, other = 0;
};

Inks inksIn (const juce::Image& image, juce::Rectangle<int> band)
{
    // Older lines are expected in dimColour at 0.65 over the window.
    const auto olderInk = over (windowColour, dimColour, 0.65f);
    Inks inks;
    for (int y = band.getY(); y < band.getBottom(); ++y)
        for (int x = band.getX(); x < band.getRight(); ++x)
        {
            const auto pixel = image.getPixelAt (x, y);
            // Faint edges could pass for either ink.
            if (near (pixel, windowColour, 12))
                continue;
            // Accent is tried first, then the older ink; anything else counts as other.
            if (isInkOf (pixel, accentColour))
                ++inks.accent;
            else if (isInkOf (pixel, olderInk))
                ++inks.dim;
            else
                ++inks.other;
        }
    return inks;
}
} // namespace

TEST_F (DrovaneEditorDisplayTest, TerminalLogShowsOlderLinesDimAndTheNewestInAccentWithABlinkingCursor)
{
    auto editor = openEditor (processor);
    auto& e = *editor;
    e.logEvent ("older line");
    e.logEvent ("NEWEST LINE");
    ticks (e, 10);
    // Four log lines: bands 0 to 2 hold the older ones and band 3 the newest.
    ASSERT_EQ (Access::log (e).size(), 4);
    // After 10 ticks the newest line is expected fully typed.
    ASSERT_EQ (Access::typedChars (e), juce::String ("NEWEST LINE").length());

    // Line n's band starts at y 760 + 16 n and is 17 px high.
    const auto band = [] (int line) { return juce::Rectangle<int> (24, 760 + 16 * line, 1120, 17); };
    const auto bandAt = [&] (int frame)
    {
        // Frames must be asked for in rising order, since the count only moves forward.
        ticks (e, frame - Access::frameCount (e));
        return snapshot (e).getClippedImage (band (3)).createCopy();
    };

    const auto image = snapshot (e);
    for (int line = 0; line < 3; ++line)
    {
        const auto inks = inksIn (image, band (line));
        EXPECT_GT (inks.dim, 20) << "line " << line;
        EXPECT_EQ (inks.accent, 0) << "line " << line;
        EXPECT_EQ (inks.other, 0) << "line " << line;
    }
    const auto newest = inksIn (image, band (3));
    EXPECT_GT (newest.accent, 20);
    EXPECT_EQ (newest.dim + newest.other, 0);

    // The cursor shows for frames 0 to 18 of every 36.
    const auto differs = [] (const juce::Image& a, const juce::Image& b)
    {
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return true;
        return false;
    };
    const auto withCursor = bandAt (36);
    // Frame 54 is 36 + 18, the last frame that still shows the cursor; frame 55 is the first that
    // hides it.
    EXPECT_FALSE (differs (withCursor, bandAt (54))) << "frame 54 still shows it";
    EXPECT_TRUE (differs (withCursor, bandAt (55))) << "frame 55 hides it";

    Access::animButton (e).onClick();
    // With the animation off, frames 72 and 91 must look the same.
    EXPECT_FALSE (differs (bandAt (72), bandAt (91))) << "no cursor with the animation off";
    // Frame 108 is a multiple of 36, yet without animation it must not match the band that showed
    // the cursor.
    EXPECT_TRUE (differs (withCursor, bandAt (108)));
}

TEST_F (DrovaneEditorDisplayTest, OpeningPaintingAndClosingWhileSamplesSwapAndAudioRuns)
{
    // Three real files and one that does not exist, taken in turn over the rounds.
    const juce::File samples[] = { writeDrumLoop (folder, "loop_a.wav", 4.0), writeSample (folder, "hits_b.wav", 3.0),
                                   writeSample (folder, "long_c.wav", 40.0), folder.file ("missing.wav") };
    // The processor is prepared before the audio thread starts calling processBlock.
    processor.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    CountingAudioThread audio ([&] { processor.processBlock (buffer, midi); },
                               [&] (std::int64_t n)
                               {
                                   // What the block code publishes for the display.
                                   const auto phase = (float) (n % 200) / 200.0f;
                                   // Every 50th block hides the playhead with −1; transportState
                                   // steps through 0, 1 and 2 every 40 blocks.
                                   processor.playheadPosition = n % 50 == 0 ? -1.0f : phase;
                                   processor.transportState = (int) (n / 40 % 3);
                                   // Every 7th block hides the loop zone with a start of −1.
                                   processor.engine.loopStartPosition = n % 7 == 0 ? -1.0f : 0.5f * phase;
                                   processor.engine.loopEndPosition = 0.5f * phase + 0.1f;
                                   midi.clear();
                                   // A note-on goes out every 16th block, on one of eight notes
                                   // from 36.
                                   if (n % 16 == 0)
                                       midi.addEvent (juce::MidiMessage::noteOn (1, 36 + (int) (n % 8), 1.0f), 0);
                               });

    for (int round = 0; round < 12; ++round)
    {
        SCOPED_TRACE (round);
        // MIDI slicer mode is on in rounds 1, 4, 7 and 10.
        setParameter (processor, "midiMode", round % 3 == 1 ? 1.0f : 0.0f);
        auto editor = openEditor (processor);
        editor->addToDesktop (0);
        editor->setVisible (true);

        const auto& sample = samples[round % 4];
        // Even rounds drop a file path, odd rounds drop the file's URL as text.
        if (round % 2 == 0)
            editor->filesDropped (juce::StringArray (sample.getFullPathName()), 300, 200);
        else
            editor->textDropped (juce::URL (sample).toString (false), 300, 200);

        const auto before = audio.blocks();
        int step = 0;
        EXPECT_TRUE (pumpUntil ([&] {
            ++step;
            editor->createComponentSnapshot (editor->getLocalBounds());
            // Clicks step across the panel at x 30 + (97 × step mod 1100).
            const juce::Point<float> at ((float) (30 + 97 * step % 1100), 200.0f);
            editor->mouseDown (mouseEvent (*editor, at, at, false));
            if (step % 2 == 0)
                editor->fileDragEnter (juce::StringArray (sample.getFullPathName()), 300, 200);
            else
                editor->fileDragExit (juce::StringArray());
            // Stops once the audio thread has run 32 more blocks and the editor has ticked at
            // least 12 times.
            return audio.blocks() >= before + 32 && Access::frameCount (*editor) >= 12;
        }));
        editor->removeFromDesktop();
        editor.reset();
        // Once the editor is destroyed, the processor must report no active editor.
        EXPECT_EQ (processor.getActiveEditor(), nullptr);
    }

    audio.stop();
    settledStatus (processor);
    // The audio thread must have made no allocations and taken no locks in any block.
    EXPECT_EQ (audio.allocations(), 0);
    EXPECT_EQ (audio.locks(), 0);
}
