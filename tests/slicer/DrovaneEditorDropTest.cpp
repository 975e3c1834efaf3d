// Sample drops, the file dialog from the waveform, and clicks on the slices.

#include "slicer/DrovaneEditorTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>

using namespace vantor::test;
using Access = DrovaneEditorTestAccess;

namespace
{
// The exact line the editor logs when a drop holds nothing it can load; the drop tests compare it
// with the last log line, and the hover test checks that it never appears.
const juce::String refusedDrop ("DROP / format refuse / WAV ou AIFF attendu");
// A name that a file URL carries percent-escaped.
const auto foreignName = juce::String::fromUTF8 ("n\xc3\xa9" "e_\xe6\x97\xa5\xe6\x9c\xac.wav");

// Gives the URL text a browser would drag for a file, without parameters; textDragEnter and
// textDropped must map it back to the same file, including its escaped name.
juce::String fileUrl (const juce::File& file)
{
    return juce::URL (file).toString (false);
}

// Each test gets a fresh processor and a temporary folder; tests that need an untouched processor
// for every case build their own inside the loop.
class DrovaneEditorDropTest : public ::testing::Test
{
protected:
    DrovaneProcessor processor;
    TempDirectory folder;
};
} // namespace

TEST_F (DrovaneEditorDropTest, AHoveringDragShowsTheNameOfItsFirstAcceptableFile)
{
    auto editor = openEditor (processor);
    auto& e = *editor;
    const auto text = folder.file ("notes.txt").getFullPathName();
    const auto wav = folder.file ("b.wav").getFullPathName();
    const auto aiff = folder.file ("c.aiff").getFullPathName();

    // Only the first acceptable entry counts: the text file is skipped, and b.wav is named even
    // though c.aiff also qualifies.
    EXPECT_TRUE (e.isInterestedInFileDrag (juce::StringArray (text, wav, aiff)));
    e.fileDragEnter (juce::StringArray (text, wav, aiff), 100, 150);
    EXPECT_TRUE (Access::dragHighlight (e));
    EXPECT_EQ (Access::dragFileName (e), "b.wav");
    e.fileDragExit (juce::StringArray (text, wav, aiff));
    EXPECT_FALSE (Access::dragHighlight (e));

    // A path starting with a tilde and a bare file name are not taken as files, so a list holding
    // only such entries draws no interest and no highlight.
    EXPECT_FALSE (e.isInterestedInFileDrag (juce::StringArray (text, "~/x.wav", "kick.wav")));
    e.fileDragEnter (juce::StringArray (text, "~/x.wav"), 100, 150);
    EXPECT_FALSE (Access::dragHighlight (e));
    EXPECT_EQ (Access::dragFileName (e), "");

    // The comment line ahead of the URL must be skipped, and the hover shows the decoded name, so
    // it equals foreignName rather than its escaped form.
    const auto dragged = "# from a browser\n" + fileUrl (folder.file (foreignName));
    EXPECT_TRUE (e.isInterestedInTextDrag (dragged));
    e.textDragEnter (dragged, 100, 150);
    EXPECT_TRUE (Access::dragHighlight (e));
    EXPECT_EQ (Access::dragFileName (e), foreignName);
    e.textDragExit (dragged);
    EXPECT_FALSE (Access::dragHighlight (e));

    // Text with no path or file URL in it is refused both by the interest check and by the hover.
    EXPECT_FALSE (e.isInterestedInTextDrag ("just some words"));
    e.textDragEnter ("just some words", 100, 150);
    EXPECT_FALSE (Access::dragHighlight (e));

    EXPECT_TRUE (Access::log (e).indexOf (refusedDrop) < 0) << "hovering logs nothing";
}

TEST_F (DrovaneEditorDropTest, ADropLoadsItsFirstLoadableEntryOrLogsTheRefusal)
{
    const auto first = writeSample (folder, "first.wav", 3.0);
    const auto second = writeSample (folder, "second.wav", 3.0);
    const auto foreign = writeSample (folder, foreignName, 3.0);
    const auto notes = folder.file ("notes.txt");
    writeBytes (notes, juce::MemoryBlock ("words", 5));

    // Each case drops onto a new processor and names the file that should load, or an empty File
    // when the whole drop must be refused.
    const struct
    {
        const char* name;
        std::function<void (DrovaneEditor&)> drop;
        juce::File loaded; // empty: nothing is loaded
    } cases[] = {
        { "files: a text file, then two samples",
          [&] (DrovaneEditor& e) { e.filesDropped (juce::StringArray (notes.getFullPathName(), first.getFullPathName(), second.getFullPathName()), 10, 10); },
          first },
        { "files: nothing loadable",
          [&] (DrovaneEditor& e) { e.filesDropped (juce::StringArray (notes.getFullPathName(), "~/x.wav", "first.wav"), 10, 10); },
          {} },
        { "files: none at all", [&] (DrovaneEditor& e) { e.filesDropped ({}, 10, 10); }, {} },
        { "text: a comment, a word, then two file URLs",
          [&] (DrovaneEditor& e) { e.textDropped ("# samples\nkick\n" + fileUrl (foreign) + "\r\n" + fileUrl (first), 10, 10); },
          foreign },
        { "text: a plain path behind white space",
          [&] (DrovaneEditor& e) { e.textDropped ("   " + second.getFullPathName() + "  ", 10, 10); }, second },
        { "text: nothing loadable",
          [&] (DrovaneEditor& e) { e.textDropped ("~kick.wav\nfile://studio-pc" + first.getFullPathName(), 10, 10); },
          {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        DrovaneProcessor slicer;
        auto editor = openEditor (slicer);
        auto& e = *editor;
        // A hover is started before every drop so the test can see the drop clear the highlight,
        // even when the drop is refused.
        e.fileDragEnter (juce::StringArray (second.getFullPathName()), 10, 10);
        // Created after the hover, so only gestures caused by the drop itself are recorded.
        GestureRecorder recorder (slicer);

        c.drop (e);
        EXPECT_FALSE (Access::dragHighlight (e)) << "a drop ends the hover, whatever it held";

        // Refused drops must log the refusal and leave both the loader and every parameter
        // untouched.
        if (c.loaded == juce::File())
        {
            EXPECT_EQ (lastLine (e), refusedDrop);
            EXPECT_EQ (slicer.loader.getPreview().path, "");
            EXPECT_TRUE (recorder.events.empty()) << "no parameter touched";
            continue;
        }

        EXPECT_EQ (lastLine (e), "LOAD / " + c.loaded.getFileName());
        EXPECT_EQ (slicer.loader.getPreview().path, c.loaded.getFullPathName());
        EXPECT_FALSE (recorder.events.empty()) << "the source tempo is reset";

        // The analysis reaches the log at a later tick.
        const auto status = settledStatus (slicer);
        // Only the file name and its separator are fixed; the rest depends on the analysis, so the
        // settled status is read back instead of being written out.
        EXPECT_TRUE (status.startsWith (c.loaded.getFileName() + " | ")) << status;
        // Any four ticks in a row include one on which the editor reads the loader, so the SRC
        // line must appear by the end of them.
        ticks (e, 4);
        EXPECT_EQ (lastLine (e), "SRC / " + status);
    }
}

TEST_F (DrovaneEditorDropTest, AFileThatPassesTheDropButNotTheLoaderShowsTheLoadersRefusal)
{
    // A missing file and a folder named like a sample both pass the drop's name check but give the
    // same not-found refusal; a file of plain bytes gives the read refusal instead.
    const auto missing = folder.file ("missing.wav");
    const auto fake = folder.file ("fake.wav");
    writeBytes (fake, juce::MemoryBlock ("not audio at all", 16));
    const auto folderNamedLikeASample = folder.file ("folder.wav");
    ASSERT_TRUE (folderNamedLikeASample.createDirectory());

    const struct
    {
        juce::File file;
        juce::String refusal;
    } cases[] = {
        { missing, "Fichier introuvable : " + missing.getFullPathName() },
        { folderNamedLikeASample, "Fichier introuvable : " + folderNamedLikeASample.getFullPathName() },
        { fake, "Lecture refusee (format ou limite : 180 s / 24 M frames / 192 kHz)" },
    };

    // One editor serves all three cases, so each case must add its own LOAD and SRC lines after
    // the previous ones.
    auto editor = openEditor (processor);
    for (const auto& c : cases)
    {
        editor->filesDropped (juce::StringArray (c.file.getFullPathName()), 10, 10);
        // The LOAD line is logged before the loader answers, so it appears even for files the
        // loader then refuses.
        EXPECT_EQ (lastLine (*editor), "LOAD / " + c.file.getFileName());
        EXPECT_EQ (settledStatus (processor), c.refusal);
        ticks (*editor, 4);
        // The loader's refusal reaches the log as an SRC line at the next fourth tick, exactly as
        // a successful status would.
        EXPECT_EQ (lastLine (*editor), "SRC / " + c.refusal);
    }
}

namespace
{
// Four slices over 90 % of the file, the last ending before the file does.
SampleLoader::Preview fourSlices()
{
    SampleLoader::Preview preview;
    preview.durationSeconds = 2.0;
    preview.peaks.fill (1.0f);
    preview.transientPositions = { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f };
    preview.strengths = { 1.0f, 1.0f, 1.0f, 1.0f, 0.0f };
    preview.sliceCount = 4;
    // With sliceCount 4 five positions are read, four starts and 0.9 as the end of the last slice,
    // so clicks between 0.9 and the end of the file hit no slice.
    const float starts[] = { 0.0f, 0.25f, 0.5f, 0.75f, 0.9f };
    std::copy (std::begin (starts), std::end (starts), preview.slicePositions.begin());
    preview.status = "four.wav | 3 transitoires";
    preview.path = "/samples/four.wav";
    return preview;
}

// Sends a single mouseDown with the same point as both positions; no mouseUp follows.
void click (DrovaneEditor& editor, int x, int y)
{
    const juce::Point<float> at ((float) x, (float) y);
    editor.mouseDown (mouseEvent (editor, at, at, false));
}

// The audition value for a click that hits no slice.
constexpr int noSlice = -1;
// A starting value no click on four slices can produce, so an unchanged selection stays visible.
constexpr int untouched = 9;
} // namespace

TEST_F (DrovaneEditorDropTest, AClickInMidiSlicerModeSelectsAndAuditionsTheSliceUnderIt)
{
    setParameter (processor, "midiMode", 1.0f);
    auto editor = openEditor (processor);
    showPreview (processor, *editor, fourSlices());
    auto& panel = Access::panel (*editor);

    // Clicks land in the strip x 24 to 1143, y 112 to 283, and a slice position p maps to x = 24 +
    // p × 1120: 0.25 gives 304, 0.5 gives 584, 0.9 gives 1032.
    const struct
    {
        int x, y, slice;
    } clicks[] = {
        { 24, 112, 0 },
        { 303, 200, 0 },
        { 304, 150, 1 },   // exactly on a boundary: the later slice
        { 583, 283, 1 },
        { 584, 283, 2 },
        { 1031, 120, 3 },
        { 1032, 120, noSlice },   // the end of the sliced region
        { 1143, 200, noSlice },
        { 500, 111, noSlice },    // above the panel
        { 500, 284, noSlice },    // below it
        { 23, 200, noSlice },
        { 1144, 200, noSlice },
    };

    for (const auto& c : clicks)
    {
        // Both values are reset before each click, so a miss must leave the selection at untouched
        // and the audition at noSlice.
        panel.selectedSlice = untouched;
        processor.auditionSlice = noSlice;
        click (*editor, c.x, c.y);
        EXPECT_EQ (panel.selectedSlice, c.slice == noSlice ? untouched : c.slice) << c.x << "," << c.y;
        EXPECT_EQ (processor.auditionSlice.load(), c.slice) << c.x << "," << c.y;
    }
}

TEST_F (DrovaneEditorDropTest, AClickedSliceBindsThePanelsKnobsToItsOwnEnvelope)
{
    setParameter (processor, "midiMode", 1.0f);
    // Slice 2 is set to use its own envelope before the editor opens, so selecting it must switch
    // the panel's main caption from GLOBAL to LOCAL.
    setParameter (processor, MidiSliceEngine::id (2, "local"), 1.0f);
    auto editor = openEditor (processor);
    showPreview (processor, *editor, fourSlices());
    auto& panel = Access::panel (*editor);

    const auto mainCaption = [&]
    {
        for (auto* child : panel.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                if (label->getText().startsWith ("MAIN "))
                    return label->getText();
        return juce::String();
    };
    ASSERT_EQ (mainCaption(), "MAIN GLOBAL / %");
    // x 600 lies between 584 and 864, the bounds of slice 2.
    click (*editor, 600, 200);
    EXPECT_EQ (panel.selectedSlice, 2);
    EXPECT_EQ (mainCaption(), "MAIN LOCAL / %");
}

TEST_F (DrovaneEditorDropTest, ClicksDoNothingOutsideMidiSlicerModeOrWithoutSlices)
{
    const struct
    {
        const char* name;
        bool midiMode;
        int sliceCount;
    } cases[] = {
        { "transport mode", false, 4 },
        { "no sample", true, 0 },
    };

    for (const auto& c : cases)
    {
        DrovaneProcessor slicer;
        setParameter (slicer, "midiMode", c.midiMode ? 1.0f : 0.0f);
        auto editor = openEditor (slicer);
        auto preview = fourSlices();
        // A slice count of 0 stands for no sample while the rest of the preview stays the same.
        preview.sliceCount = c.sliceCount;
        showPreview (slicer, *editor, preview);
        auto& panel = Access::panel (*editor);
        panel.selectedSlice = untouched;

        // In MIDI slicer mode with four slices these points would hit slices 0 to 3, so any change
        // must come from the mode or the slice count.
        for (const int x : { 100, 400, 700, 1000 })
            click (*editor, x, 200);
        EXPECT_EQ (panel.selectedSlice, untouched) << c.name;
        EXPECT_EQ (slicer.auditionSlice.load(), noSlice) << c.name;
    }
}

TEST_F (DrovaneEditorDropTest, ADoubleClickOnTheWaveformOpensTheDialogInBothModes)
{
    for (const bool midiMode : { false, true })
    {
        SCOPED_TRACE (midiMode ? "MIDI slicer" : "transport");
        DrovaneProcessor slicer;
        setParameter (slicer, "midiMode", midiMode ? 1.0f : 0.0f);
        auto editor = openEditor (slicer);
        auto& e = *editor;

        // Points just outside the click strip on the left, above, below and to the right, plus one
        // well below it; none may open the dialog.
        for (const auto outside : { juce::Point<float> (23, 200), { 500, 111 }, { 500, 284 }, { 1144, 150 }, { 500, 600 } })
        {
            e.mouseDoubleClick (mouseEvent (e, outside, outside, false, 2));
            EXPECT_FALSE (Access::dialogOpen (e)) << outside.toString();
        }
        EXPECT_TRUE (openDialogs().empty());

        // The bottom-right corner of the strip is still inside it.
        const juce::Point<float> inside (1143, 283);
        e.mouseDoubleClick (mouseEvent (e, inside, inside, false, 2));
        EXPECT_TRUE (Access::dialogOpen (e));
        const auto dialogs = openDialogs();
        ASSERT_EQ (dialogs.size(), 1u);
        EXPECT_EQ (dialogs[0]->getName(), "Charger un sample WAV / AIFF");

        // A second double-click while it is open opens nothing more; cancelling loads nothing.
        e.mouseDoubleClick (mouseEvent (e, inside, inside, false, 2));
        EXPECT_EQ (openDialogs().size(), 1u);
        // Code 0 closes the dialog as a cancel; the loader's path must stay empty afterwards.
        dialogs[0]->exitModalState (0);
        ASSERT_TRUE (pumpUntil ([&] { return ! Access::dialogOpen (e); }));
        EXPECT_EQ (slicer.loader.getPreview().path, "");
    }
}
