/*
 * Tests the processor's XML state: a save writes the engine version, the sample path and 475
 * children, and a restore migrates older versions, requests the stored path and sends the host
 * plain changes rather than gestures. The test for stored versions gives every parameter a
 * distinct value through storedValue, saves it, rewrites the version attribute, and builds the
 * expected values from that value. Each row of additions whose upToVersion is at or above the
 * effective version then overrides that expectation. The other tests cover children that are
 * missing or have no value, non-finite values, empty or unusable paths, and binary chunks that
 * must change nothing and request no load.
 */
#include "slicer/PluginProcessor.h"
#include "slicer/SampleFiles.h"
#include "slicer/SlicerParameterTable.h"
#include "slicer/SlicerProcessorProbe.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>

using namespace vantor::test;

namespace
{
// What each older engine version lacked, with the value a restore supplies:
// every entry applies to a stored version at or below its own.
struct Addition
{
    // Highest stored version the row applies to: for example, loopInSeconds at 10 is supplied for
    // stored versions 4 and 10 but not for 11.
    int upToVersion;
    juce::String id;
    float value;
};

// Builds eight fixed rows, then seven per-slice rows for each of 64 slices (448), then six loop
// rows at 9 and two at 10, so a version-1 state takes all 464 rows.
std::vector<Addition> additions()
{
    std::vector<Addition> rows {
        { 1, "playback", 0 }, { 4, "main", 100 }, { 6, "pitchLock", 1 },
        { 7, "sourceBpm", 0 }, { 7, "sourceTempo", 0 },
        { 8, "midiMode", 0 }, { 8, "randomDepth", 30 }, { 8, "randomEach", 0 },
    };
    // Slice ids count from 1, as in slice1_local through slice64_local.
    for (int n = 1; n <= 64; ++n)
    {
        const auto prefix = "slice" + juce::String (n) + "_";
        for (const auto& [key, value] : { std::pair { "local", 0.0f }, { "main", 100.0f }, { "envelope", 100.0f },
                                          { "attack", 4.0f }, { "decay", 80.0f }, { "focus", 0.0f }, { "bed", 0.0f } })
            rows.push_back ({ 8, prefix + key, value });
    }
    for (const auto& [id, value] : { std::pair { "endless", 0.0f }, { "loopSize", 100.0f }, { "loopPoint", 0.0f },
                                     { "loopEnd", 0.0f }, { "loopWhole", 0.0f }, { "loopCrossfade", 5.0f } })
        rows.push_back ({ 9, id, value });
    rows.push_back ({ 10, "loopInSeconds", 0 });
    rows.push_back ({ 10, "loopOutSeconds", 32 });
    return rows;
}

// A value for every parameter that is neither its default nor what a migration
// step would give it, so that the source of each restored value shows.
float storedValue (const SlicerParameterRow& row)
{
    // Two is the last of the mode choices Off, Forward and Back-and-Forth.
    if (row.id == "mode")
        return 2.0f;
    // Fixed at 1 because the version-7 row restores 0 here, and flipping a default of 1 would give
    // that same 0 and hide which source won.
    if (row.id == "sourceTempo")
        return 1.0f;
    // Parameters ranging over 0..1, toggles among them, take the opposite of their default;
    // resolution is left to the general rule below.
    if (row.high == 1.0f && row.low == 0.0f && row.id != "resolution")
        return 1.0f - row.initial;
    // Places the value 37% into the range: 0..100 gives 37, and 1..600 gives 1 + 0.37 × 599 ≈
    // 222.6.
    return row.low + 0.37f * (row.high - row.low);
}

// Scales with the span, so a 1..600 range allows about 0.006 and a 0..1 range allows 0.00001.
float tolerance (const SlicerParameterRow& row) { return (row.high - row.low) * 1e-5f; }

// juce::parseXML returns null for malformed text; every text passed here is well formed.
std::unique_ptr<juce::XmlElement> parse (const char* text) { return juce::parseXML (juce::String (text)); }
} // namespace

TEST (DrovaneProcessorState, SaveWritesVersionPathAndEveryParameter)
{
    // The held file lets the loader open it and then keeps the load from finishing until release
    // is called.
    TempDirectory dir;
    HeldSampleFile held (dir.file ("loop.wav"));
    DrovaneProcessor processor;
    setParameter (processor, "gain", -12.0f);
    setParameter (processor, "sourceBpm", 96.0f);
    processor.loader.request (held.path());
    // Saving only after the open is confirmed makes sure the state is taken while the load is
    // still under way.
    ASSERT_TRUE (held.waitUntilOpened());

    // Saved while the load is under way: it cannot end before the release.
    const auto xml = stateXml (processor);
    // Released only after stateXml, so the saved path comes from the pending request and not from
    // a finished load.
    held.release();

    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "DrovaneState");
    EXPECT_EQ (xml->getIntAttribute ("engineVersion"), 11);
    EXPECT_EQ (xml->getStringAttribute ("samplePath"), held.path());
    // One child per row of the 475-row parameter table.
    EXPECT_EQ (xml->getNumChildElements(), 475);

    // A restore requests the saved path and, unlike loading a file, sends the
    // host no gesture: the values arrive as plain changes.
    DrovaneProcessor restored;
    // Attached before the restore so that every notification the restore sends is recorded.
    GestureRecorder recorder (restored);
    restoreState (restored, *xml);

    EXPECT_EQ (restored.loader.getPreview().path, held.path());
    EXPECT_NEAR (parameterValue (restored, "gain"), -12.0f, 1e-3f);
    EXPECT_NEAR (parameterValue (restored, "sourceBpm"), 96.0f, 1e-3f);
    // Without this check, the loop below could pass on an empty list.
    EXPECT_FALSE (recorder.events.empty());

    for (const auto& event : recorder.events)
        EXPECT_EQ (event.kind, GestureRecorder::Kind::change) << "parameter " << event.index;
}

TEST (DrovaneProcessorState, EachStoredVersionTakesTheStepsAtOrAboveIt)
{
    // A missing attribute counts as version 1, and the non-number "abc" reads as 0, which also
    // takes every step; 12 is newer than the saved 11 and takes none.
    const struct { std::optional<const char*> version; int effective; } cases[] = {
        { std::nullopt, 1 }, { "1", 1 }, { "abc", 0 }, { "4", 4 }, { "5", 5 }, { "6", 6 }, { "7", 7 },
        { "8", 8 }, { "9", 9 }, { "10", 10 }, { "11", 11 }, { "12", 12 },
    };
    const auto table = slicerParameterTable();

    DrovaneProcessor source;
    for (const auto& row : table)
        setParameter (source, row.id, storedValue (row));
    const auto stored = stateXml (source);

    for (const auto& c : cases)
    {
        const juce::String label = c.version ? *c.version : "absent";
        // Each case works on its own copy, so attribute changes never carry into the next case.
        auto xml = std::make_unique<juce::XmlElement> (*stored);
        // A distinct path that cannot exist shows that each restore requests the stored path even
        // when the load will fail.
        xml->setAttribute ("samplePath", "/nonexistent/vantor/" + label + ".wav");
        if (c.version)
            xml->setAttribute ("engineVersion", *c.version);
        else
            xml->removeAttribute ("engineVersion");

        std::map<juce::String, float> expected;
        for (const auto& row : table)
            expected[row.id] = storedValue (row);
        // Version 1 and below also force envelope to 100, a step that the additions table does not
        // list.
        if (c.effective <= 1)
            expected["envelope"] = 100.0f;
        // Counts the rows applied, because the restored tree is expected to hold one extra child
        // for each of them beyond the 475.
        int appended = 0;
        for (const auto& addition : additions())
        {
            // For example, effective version 8 takes the 8, 9 and 10 rows and skips main (4),
            // pitchLock (6) and the 7 rows.
            if (c.effective <= addition.upToVersion)
            {
                expected[addition.id] = addition.value;
                ++appended;
            }
        }

        DrovaneProcessor processor;
        restoreState (processor, *xml);

        for (const auto& row : table)
            EXPECT_NEAR (parameterValue (processor, row.id), expected[row.id], tolerance (row))
                << row.id << " from version " << label;
        EXPECT_EQ (processor.apvts.state.getNumChildren(), 475 + appended) << label;
        EXPECT_EQ (processor.loader.getPreview().path, "/nonexistent/vantor/" + label + ".wav");
    }
}

TEST (DrovaneProcessorState, ParametersMissingFromTheStateKeepTheirValues)
{
    DrovaneProcessor processor;
    // Values set before the restore, so that any parameter the state omits must show these values
    // afterward.
    const std::pair<const char*, float> earlier[] = {
        { "attack", 50 }, { "decay", 300 }, { "focus", 20 }, { "bed", 40 }, { "gain", -20 }, { "overlap", 7 },
    };
    for (const auto& [id, value] : earlier)
        setParameter (processor, id, value);

    // A version-1 state from before attack, decay, focus and bed existed, with one
    // child that carries no value.
    const auto xml = parse (R"(<DrovaneState samplePath="">
                                 <PARAM id="length" value="8"/>
                                 <PARAM id="envelope" value="30"/>
                                 <PARAM id="overlap"/>
                               </DrovaneState>)");
    // There is no engineVersion attribute, so this counts as version 1 and every migration step
    // applies.
    restoreState (processor, *xml);

    for (const auto& [id, value] : earlier)
    {
        // Overlap is skipped because its child has no value attribute, and the expectation below
        // is the default 4, not 7.
        if (juce::String (id) != "overlap")
        {
            EXPECT_NEAR (parameterValue (processor, id), value, 1e-3f) << id;
        }
    }

    EXPECT_FLOAT_EQ (parameterValue (processor, "overlap"), 4.0f) << "a child without value gives the default";
    EXPECT_NEAR (parameterValue (processor, "length"), 8.0f, 1e-3f);
    // The stored 30 is overridden by the version-1 envelope step.
    EXPECT_FLOAT_EQ (parameterValue (processor, "envelope"), 100.0f);
    // Both come from additions rows (7 and 10) even though the state has no child for either.
    EXPECT_FLOAT_EQ (parameterValue (processor, "sourceTempo"), 0.0f);
    EXPECT_FLOAT_EQ (parameterValue (processor, "loopOutSeconds"), 32.0f);
}

TEST (DrovaneProcessorState, NonFiniteStoredValuesAreIgnored)
{
    DrovaneProcessor processor;
    setParameter (processor, "gain", -20.0f);
    setParameter (processor, "length", 16.0f);

    // The valid decay child sits beside the nan and inf children, which shows that rejecting one
    // value does not abort the rest.
    const auto xml = parse (R"(<DrovaneState engineVersion="11" samplePath="">
                                 <PARAM id="gain" value="nan"/>
                                 <PARAM id="length" value="inf"/>
                                 <PARAM id="decay" value="200"/>
                               </DrovaneState>)");
    restoreState (processor, *xml);

    EXPECT_NEAR (parameterValue (processor, "gain"), -20.0f, 1e-3f);
    EXPECT_NEAR (parameterValue (processor, "length"), 16.0f, 1e-3f);
    EXPECT_NEAR (parameterValue (processor, "decay"), 200.0f, 1e-3f);
}

TEST (DrovaneProcessorState, AnEmptyPathIsStillRequested)
{
    DrovaneProcessor processor;
    const auto xml = parse (R"(<DrovaneState engineVersion="11"/>)");
    restoreState (processor, *xml);

    // Leaving the idle status proves that a request was made even for the empty path; it then
    // settles on the no-sample status with zero transients.
    EXPECT_NE (processor.loader.getPreview().status, "Deposez un WAV / AIFF");
    EXPECT_EQ (settledStatus (processor), "Aucun sample | 0 transitoires");
}

TEST (DrovaneProcessorState, AMissingOrRelativeSamplePathRestoresParametersAndIsRefused)
{
    // An absolute path to nothing and a relative path are both refused with the not-found status,
    // and each carries its own path.
    for (const juce::String path : { "/nonexistent/vantor/gone.wav", "loops/beat.wav" })
    {
        DrovaneProcessor processor;
        auto xml = parse (R"(<DrovaneState engineVersion="11"><PARAM id="gain" value="-24"/></DrovaneState>)");
        xml->setAttribute ("samplePath", path);
        restoreState (processor, *xml);

        // The parameters are applied even though the sample request fails.
        EXPECT_NEAR (parameterValue (processor, "gain"), -24.0f, 1e-3f) << path;
        EXPECT_EQ (settledStatus (processor), "Fichier introuvable : " + path);
    }
}

TEST (DrovaneProcessorState, UnusableChunksChangeNothingAndRequestNothing)
{
    DrovaneProcessor source;
    setParameter (source, "gain", 3.0f);
    juce::MemoryBlock valid;
    source.getStateInformation (valid);

    juce::MemoryBlock effectState;
    // A well-formed binary XML chunk whose root tag differs from the one a save writes.
    juce::AudioProcessor::copyXmlToBinary (*parse (R"(<VantorAudioState><PARAM id="gain" value="3"/></VantorAudioState>)"),
                                          effectState);

    // The empty block comes first; the candidates below are cut from a valid chunk, and the random
    // ones come after.
    std::vector<juce::MemoryBlock> chunks { juce::MemoryBlock(), effectState };
    // Cuts close to the start and cuts part-way through or near the end of the valid chunk.
    for (const size_t length : { (size_t) 4, (size_t) 8, (size_t) 9, valid.getSize() / 2,
                                 valid.getSize() - 20, valid.getSize() - 2 })
        chunks.emplace_back (valid.getData(), length);
    // The fixed seed 99 keeps the random chunks identical from run to run.
    juce::Random random (99);
    for (const int length : { 3, 64, 5000 })
    {
        juce::MemoryBlock bytes ((size_t) length);
        random.fillBitsRandomly (bytes.getData(), bytes.getSize());
        chunks.push_back (bytes);
    }

    for (size_t i = 0; i < chunks.size(); ++i)
    {
        DrovaneProcessor processor;
        setParameter (processor, "gain", -30.0f);
        // Snapshot taken after gain is set to -30, so a chunk that applied gain 3 would show up as
        // a difference.
        const auto before = allValues (processor);

        processor.setStateInformation (chunks[i].getData(), (int) chunks[i].getSize());

        EXPECT_EQ (allValues (processor), before) << "chunk " << i;
        // Keeping the idle status means that no load was requested.
        EXPECT_EQ (processor.loader.getPreview().status, "Deposez un WAV / AIFF") << "chunk " << i;
    }
}
