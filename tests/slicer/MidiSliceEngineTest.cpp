#include "slicer/MidiSliceEngine.h"

#include <gtest/gtest.h>

TEST (MidiSliceEngine, IdentifiersNumberSlicesFromOneWithoutPadding)
{
    const struct { int index; const char* key; const char* id; } cases[] = {
        { 0, "main", "slice1_main" }, { 8, "bed", "slice9_bed" }, { 9, "envelope", "slice10_envelope" },
        { 63, "local", "slice64_local" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (MidiSliceEngine::id (c.index, c.key), c.id);

    const std::array<juce::String, 6> keys { "main", "envelope", "attack", "decay", "focus", "bed" };
    for (size_t k = 0; k < keys.size(); ++k)
        EXPECT_EQ (keys[k], MidiSliceEngine::keys[k]);
}

TEST (MidiSliceEngine, ResetReturnsTheDisplayValuesToNone)
{
    MidiSliceEngine engine;
    engine.lastSlice = 5;
    engine.loopStartPosition = 0.25f;
    engine.loopEndPosition = 0.5f;
    engine.loopLengthMs = 120.0f;

    engine.reset();

    EXPECT_EQ (engine.lastSlice.load(), -1);
    EXPECT_EQ (engine.loopStartPosition.load(), -1.0f);
    EXPECT_EQ (engine.loopEndPosition.load(), -1.0f);
    EXPECT_EQ (engine.loopLengthMs.load(), 0.0f);
}
