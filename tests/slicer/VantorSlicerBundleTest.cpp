/*
 * Loads the built slicer bundle through HostedPlugin and checks what a host sees: identity, buses
 * and layouts, tail length, the parameter list and its defaults, skewed value mapping, save and
 * restore, and rejection of unusable state chunks. The helpers read normalised values by index or
 * plain values from the saved XML. Every test that changes parameters runs one block before
 * reading anything back.
 */
#include "slicer/HostedSlicer.h"
#include "slicer/SlicerParameterTable.h"
#include "test_host/HostedPlugin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string_view>

using vantor::host::HostedPlugin;
using namespace vantor::test;

namespace
{
// The slicer's own parameters come first in the host's list; bypass and the MIDI controller
// parameters follow them.
constexpr int numSlicerParameters = 475;

std::unique_ptr<HostedPlugin> loadSlicer() { return std::make_unique<HostedPlugin> (VANTOR_SLICER_BUNDLE, 48000.0, 512); }

// Looks up a PARAM child by its id attribute. It returns NaN when none matches, so an EXPECT_NEAR
// on a missing id fails instead of passing near 0.
double savedValue (const juce::XmlElement& state, const juce::String& id)
{
    for (auto* child : state.getChildWithTagNameIterator ("PARAM"))
        if (child->getStringAttribute ("id") == id)
            return child->getDoubleAttribute ("value");
    return std::nan ("");
}

// Snapshot of the normalised value of each slicer parameter, in index order, for comparison across
// a save or a chunk.
std::vector<float> slicerValues (HostedPlugin& plugin)
{
    std::vector<float> values;
    for (int i = 0; i < numSlicerParameters; ++i)
        values.push_back (plugin.parameterValue (i));
    return values;
}

// Sets every slicer parameter to a distinct value away from its default, on one
// of its steps for bools and choices.
void varyAllParameters (HostedPlugin& plugin)
{
    for (int i = 0; i < numSlicerParameters; ++i)
    {
        // (i × 37) % 101 spreads the values over 0.1 to 0.9, away from both ends; for example, i =
        // 1 gives 0.1 + 0.8 × 0.37 = 0.396.
        float value = 0.1f + 0.8f * (float) ((i * 37) % 101) / 100.0f;
        const int steps = plugin.instance().getParameters()[i]->getNumSteps();
        // Parameters with 2 to 99 steps are snapped onto a step, so the value read back can match;
        // a bool turns 0.396 into round(0.396) = 0. Parameters with 100 or more steps are treated
        // as continuous.
        if (steps > 1 && steps < 100)
            value = std::round (value * (float) (steps - 1)) / (float) (steps - 1);
        plugin.setParameter (i, value);
    }
    runOneBlock (plugin);
}
} // namespace

TEST (VantorSlicerBundle, IdentityBusesAndMidi)
{
    HostedPlugin plugin (VANTOR_SLICER_BUNDLE);
    const auto& identity = plugin.identity();

    EXPECT_EQ (identity.name, "Vantor Slicer");
    EXPECT_EQ (identity.manufacturer, "KORVO");
    EXPECT_EQ (identity.version, "1.3.1");
    EXPECT_EQ (identity.category, "Instrument|Synth");
    EXPECT_TRUE (identity.isInstrument);
    EXPECT_TRUE (plugin.acceptsMidi());

    // An instrument with no input bus: only a stereo output is expected.
    EXPECT_TRUE (plugin.buses (true).empty());
    const auto outputs = plugin.buses (false);
    ASSERT_EQ (outputs.size(), 1u);
    EXPECT_EQ (outputs[0].name, "Output");
    EXPECT_EQ (outputs[0].layout, juce::AudioChannelSet::stereo());
    EXPECT_TRUE (outputs[0].enabled);
    EXPECT_EQ (plugin.numInputChannels(), 0);
    EXPECT_EQ (plugin.numOutputChannels(), 2);

    using Set = juce::AudioChannelSet;
    // Only the layout with no inputs and a stereo output is accepted; mono or 5.1 output, or any
    // input bus, is refused.
    const struct { std::vector<Set> inputs; Set output; bool accepted; } layouts[] = {
        { {}, Set::stereo(), true },
        { {}, Set::mono(), false },
        { {}, Set::create5point1(), false },
        { { Set::stereo() }, Set::stereo(), false },
        { { Set::mono() }, Set::stereo(), false },
    };
    for (const auto& c : layouts)
    {
        juce::AudioProcessor::BusesLayout layout;
        for (const auto& input : c.inputs)
            layout.inputBuses.add (input);
        layout.outputBuses.add (c.output);
        EXPECT_EQ (plugin.supportsLayout (layout), c.accepted)
            << c.inputs.size() << " inputs, output " << c.output.getDescription();
    }

    plugin.prepare (48000.0, 512);
    EXPECT_EQ (plugin.latencySamples(), 0);
}

TEST (VantorSlicerBundle, TailIsInfiniteOnlyWithEndlessLoopInMidiMode)
{
    // The tail is 32 seconds unless both Endless Loop and MIDI slicer mode are on.
    const struct { float endless, midiMode; double tail; } cases[] = {
        { 0, 0, 32.0 }, { 1, 0, 32.0 }, { 0, 1, 32.0 }, { 1, 1, std::numeric_limits<double>::infinity() },
    };

    auto plugin = loadSlicer();
    for (const auto& c : cases)
    {
        plugin->setParameter ("Endless Loop", c.endless);
        plugin->setParameter ("Mode MIDI Slicer", c.midiMode);
        // The block runs after both parameters are set, before the tail is read.
        runOneBlock (*plugin);
        EXPECT_EQ (plugin->tailSeconds(), c.tail) << c.endless << " " << c.midiMode;
    }
}

TEST (VantorSlicerBundle, HostSeesTheParametersInOrderWithBypassAndMidiControllers)
{
    HostedPlugin plugin (VANTOR_SLICER_BUNDLE);
    const auto parameters = plugin.parameters();
    const auto table = slicerParameterTable();

    ASSERT_GE (parameters.size(), (size_t) numSlicerParameters);
    for (int i = 0; i < numSlicerParameters; ++i)
    {
        const auto& row = table[(size_t) i];
        // Interval 0 with the table's skew gives the same normalised default the host reports.
        const juce::NormalisableRange<float> range (row.low, row.high, 0.0f, row.skew);
        EXPECT_EQ (parameters[(size_t) i].name, row.name) << "index " << i;
        EXPECT_NEAR (parameters[(size_t) i].defaultValue, range.convertTo0to1 (row.initial), 1e-5f) << row.id;
    }

    // Spot checks written out apart from the table, so a wrong table row cannot hide a wrong
    // default. The value is checked as well as the default, since a fresh instance should sit at
    // its defaults.
    const struct { int index; float low, high, initial, skew; } defaults[] = {
        { 0, 0.25f, 64.0f, 4.0f, 0.4f },      // length
        { 18, 0.0f, 1.0f, 0.0f, 1.0f },       // randomEach
        { 19, 0.0f, 1.0f, 0.0f, 1.0f },       // slice1_local
        { 25, 0.0f, 100.0f, 0.0f, 1.0f },     // slice1_bed
        { 26, 0.0f, 1.0f, 0.0f, 1.0f },       // slice2_local
        { 466, 0.0f, 100.0f, 0.0f, 1.0f },    // slice64_bed
        { 467, 0.0f, 1.0f, 0.0f, 1.0f },      // endless
        { 474, 0.002f, 32.0f, 32.0f, 1.0f },  // loopOutSeconds
        { 6, -60.0f, 6.0f, -6.0f, 1.0f },     // gain
    };
    for (const auto& d : defaults)
    {
        const juce::NormalisableRange<float> range (d.low, d.high, 0.0f, d.skew);
        EXPECT_NEAR (parameters[(size_t) d.index].defaultValue, range.convertTo0to1 (d.initial), 1e-5f) << d.index;
        EXPECT_NEAR (parameters[(size_t) d.index].value, range.convertTo0to1 (d.initial), 1e-5f) << d.index;
    }

    EXPECT_TRUE (plugin.hasBypass());
    // Bypass comes after all the slicer's own parameters.
    EXPECT_GE (plugin.parameterIndex ("Bypass"), numSlicerParameters);

    int controllers = 0;
    for (const auto& parameter : parameters)
        controllers += parameter.name.startsWith ("MIDI CC ") ? 1 : 0;
    // 16 × 130 = 2080 parameters whose names start with the controller prefix.
    EXPECT_EQ (controllers, 16 * 130);
}

TEST (VantorSlicerBundle, NormalisedMiddleMapsThroughEachParametersSkew)
{
    // The expected values follow the skew: for length, 0.25 + (64 − 0.25) × 0.5^(1 / 0.4) = 0.25 +
    // 63.75 × 0.1768 ≈ 11.52.
    const struct { const char* name; const char* id; double atHalf; double tolerance; } cases[] = {
        { "6 Longueur", "length", 11.5, 0.05 },
        { "2 Attaque (ms)", "attack", 17.7, 0.05 },
        { "3 Decay (ms)", "decay", 106.9, 0.05 },
        { "Slice 1 attack", "slice1_attack", 50.0, 1e-3 },
        { "Slice 1 decay", "slice1_decay", 300.5, 1e-3 },
    };

    auto plugin = loadSlicer();
    for (const auto& c : cases)
        plugin->setParameter (c.name, 0.5f);
    runOneBlock (*plugin);

    const auto state = savedXml (*plugin);
    ASSERT_NE (state, nullptr);
    for (const auto& c : cases)
        EXPECT_NEAR (savedValue (*state, c.id), c.atHalf, c.tolerance) << c.name;
}

TEST (VantorSlicerBundle, SaveAndRestoreReproducesEveryValueAndTheSamplePath)
{
    // The path names no real file, so the test covers the path being stored and restored without
    // any sample being loaded.
    const juce::String samplePath = "/nonexistent/vantor/break.wav";

    auto source = loadSlicer();
    // Wrapped so that a failed assertion inside the helper stops this test.
    ASSERT_NO_FATAL_FAILURE (requestSamplePath (*source, samplePath));

    varyAllParameters (*source);
    const auto expected = slicerValues (*source);
    const auto chunk = source->saveState();

    auto restored = loadSlicer();
    restored->restoreState (chunk);
    // The block lets the restored instance report its values before they are compared.
    runOneBlock (*restored);

    const auto values = slicerValues (*restored);
    for (int i = 0; i < numSlicerParameters; ++i)
        EXPECT_NEAR (values[(size_t) i], expected[(size_t) i], 1e-5f) << "index " << i;

    const auto state = savedXml (*restored);
    ASSERT_NE (state, nullptr);
    EXPECT_EQ (state->getStringAttribute ("samplePath"), samplePath) << "the restore requests the saved path";
    // The saved state records engine version 11.
    EXPECT_EQ (state->getIntAttribute ("engineVersion"), 11);
}

TEST (VantorSlicerBundle, UnusableChunksChangeNothingAndRequestNothing)
{
    const juce::String samplePath = "/nonexistent/vantor/kept.wav";

    auto plugin = loadSlicer();
    ASSERT_NO_FATAL_FAILURE (requestSamplePath (*plugin, samplePath));
    varyAllParameters (*plugin);
    const auto before = slicerValues (*plugin);

    // A whole state of other values and another path, of which the cut chunks
    // are made: any part of it that got through would show.
    auto other = savedXml (*loadSlicer());
    ASSERT_NE (other, nullptr);
    other->setAttribute ("samplePath", "/nonexistent/vantor/other.wav");
    juce::MemoryBlock own;
    juce::AudioProcessor::copyXmlToBinary (*other, own);

    // A small well-formed state that sets only gain and length; the test expects it, too, to
    // change nothing.
    juce::MemoryBlock effectState;
    juce::AudioProcessor::copyXmlToBinary (
        *juce::parseXML ("<VantorAudioState><PARAM id=\"gain\" value=\"0\"/><PARAM id=\"length\" value=\"1\"/></VantorAudioState>"),
        effectState);

    // The first chunk is empty.
    std::vector<juce::MemoryBlock> chunks { juce::MemoryBlock(), effectState };
    // The container's reader still finds a document in a chunk cut right after the
    // root's start tag or inside its end tag; the other cuts leave none.
    const std::string_view bytes (static_cast<const char*> (own.getData()), own.getSize());
    // Offset of the first PARAM tag, which is just past the root's start tag.
    const size_t afterRootTag = bytes.find ("<PARAM");
    for (const size_t length : { (size_t) 9, (size_t) 100, afterRootTag, own.getSize() / 2, own.getSize() - 20,
                                 own.getSize() - 2 })
        chunks.emplace_back (own.getData(), length);
    juce::Random random (5);
    // Random byte blocks of 3, 64 and 5000 bytes; the fixed seed gives the same bytes on every
    // run.
    for (const int length : { 3, 64, 5000 })
    {
        juce::MemoryBlock bytes ((size_t) length);
        random.fillBitsRandomly (bytes.getData(), bytes.getSize());
        chunks.push_back (bytes);
    }

    for (size_t i = 0; i < chunks.size(); ++i)
    {
        // Each chunk goes straight to the component state, without the host's restore path.
        plugin->setComponentState (chunks[i].getData(), chunks[i].getSize());
        runOneBlock (*plugin);

        const auto values = slicerValues (*plugin);
        // ASSERT stops at the first parameter that changed, instead of reporting all 475 for every
        // chunk.
        for (int p = 0; p < numSlicerParameters; ++p)
            ASSERT_NEAR (values[(size_t) p], before[(size_t) p], 1e-5f) << "chunk " << i << ", index " << p;
        const auto after = savedXml (*plugin);
        ASSERT_NE (after, nullptr);
        // The sample path is unchanged, which shows that no chunk requested another path.
        EXPECT_EQ (after->getStringAttribute ("samplePath"), samplePath) << "chunk " << i;
    }
}
