/*
 * Checks TransientGate::gain, the gain curve over one segment, in two ways: against a table of
 * single points, and by sweeping positions to confirm it stays between the bed and 1. The table
 * pins down each part of the curve. There is an attack ramp rising from 0, then an open part whose
 * frame count grows with length. A release falls to the bed and finishes by the segment's end, and
 * the bed holds after that. Focus and strength set how deep the curve reaches.
 */
#include "slicer/TransientGate.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// One table row: a label, the arguments passed to gain in the same order, and the gain expected at
// that position.
struct GateCase
{
    const char* what;
    // Frame position; rows also use negative, fractional and past-the-end values.
    double position;
    TransientGate::Segment segment;
    // Fraction of the segment left open; one row expects 0.99999 to behave as 1.
    float length;
    double sampleRate;
    float attackMs;
    float decayMs;
    float focus;
    float strength;
    float bed;
    float expected;
};

// Segments of 10000 frames at 48 kHz unless a case says otherwise. At length 0.5
// the open part is 96 + 0.5 × 9904 = 5048 frames.
const GateCase gateCases[] = {
    { "length 1 leaves the segment open",        0.0,    { 0, 10000 },  1.0f,     48000, 4, 80, 0, 1, 0,   1.0f },
    { "length 0.99999 counts as 1",              9000.0, { 0, 10000 },  0.99999f, 48000, 4, 80, 0, 1, 0,   1.0f },
    { "an empty segment is open",                50.0,   { 100, 100 },  0.5f,     48000, 4, 80, 0, 1, 0,   1.0f },
    { "a reversed segment is open",              50.0,   { 100, 20 },   0.5f,     48000, 4, 80, 0, 1, 0,   1.0f },
    { "the ramp starts closed",                  0.0,    { 0, 10000 },  0.5f,     48000, 4, 80, 0, 1, 0,   0.0f },
    { "positions before the start are the start", -100.0, { 0, 10000 }, 0.5f,     48000, 4, 80, 0, 1, 0,   0.0f },
    { "halfway through the 4 ms attack",         96.0,   { 0, 10000 },  0.5f,     48000, 4, 80, 0, 1, 0,   0.5f },
    { "attack 0 opens at once",                  0.0,    { 0, 10000 },  0.5f,     48000, 0, 80, 0, 1, 0,   1.0f },
    { "last frame of the open part",             5047.0, { 0, 10000 },  0.5f,     48000, 0, 0,  0, 1, 0.2f, 1.0f },
    { "decay 0 drops straight to the bed",       5048.0, { 0, 10000 },  0.5f,     48000, 0, 0,  0, 1, 0.2f, 0.2f },
    { "halfway through a 20 ms release",         5528.0, { 0, 10000 },  0.5f,     48000, 0, 20, 0, 1, 0.2f, 0.6f },
    { "the release never runs past the end",     9999.0, { 0, 10000 },  0.5f,     48000, 0, 600, 0, 1, 0,  0.0f },
    { "past the end the bed remains",            12000.0, { 0, 10000 }, 0.5f,     48000, 0, 20, 0, 1, 0.3f, 0.3f },
    { "a segment under 2 ms is all open part",   49.0,   { 0, 50 },     0.0f,     48000, 0, 80, 0, 1, 0,   1.0f },
    { "and closes at its end",                   50.0,   { 0, 50 },     0.0f,     48000, 0, 80, 0, 1, 0.1f, 0.1f },
    { "length 0 on 10 ms: attack capped at 43.2", 21.6,  { 0, 480 },    0.0f,     48000, 100, 80, 0, 1, 0, 0.5f },
    { "length 0 on 10 ms: open until frame 96",  95.0,   { 0, 480 },    0.0f,     48000, 100, 80, 0, 1, 0, 1.0f },
    { "length 0.925 is half depth",              0.0,    { 0, 10000 },  0.925f,   48000, 4, 80, 0, 1, 0,   0.5f },
    { "focus 1 mutes a weak transient",          2000.0, { 0, 10000 },  0.5f,     48000, 0, 80, 1, 0.5f, 0.3f, 0.3f },
    { "focus 1 halves a transient of 0.85",      2000.0, { 0, 10000 },  0.5f,     48000, 0, 80, 1, 0.85f, 0, 0.5f },
    { "focus 1 keeps a strong transient",        2000.0, { 0, 10000 },  0.5f,     48000, 0, 80, 1, 0.95f, 0, 1.0f },
    { "seconds at a rate of 1",                  0.002,  { 0, 1 },      0.5f,     1,     4, 80, 0, 1, 0,   0.5f },
};
} // namespace

// Each row must match within 2e-5. In the release row, 20 ms at 48 kHz is 960 frames starting at
// frame 5048, so frame 5528 is halfway and the gain is 0.2 + 0.5 × (1 − 0.2) = 0.6.
TEST (TransientGate, FollowsItsCurveThroughEachPartOfTheSegment)
{
    for (const auto& c : gateCases)
        EXPECT_NEAR (TransientGate::gain (c.position, c.segment, c.length, c.sampleRate, c.attackMs, c.decayMs,
                                          c.focus, c.strength, c.bed),
                     c.expected, 2.0e-5f)
            << c.what;
}

TEST (TransientGate, StaysBetweenTheBedAndOneAcrossTheSegment)
{
    // Covers lengths 0, 0.3 and 0.9 and beds 0 and 0.4, with focus 0.5 and strength 0.8
    // throughout.
    for (float length : { 0.0f, 0.3f, 0.9f })
        for (float bed : { 0.0f, 0.4f })
            for (double x = -10.0; x < 12000.0; x += 7.0)
            {
                // Steps of 7 frames from before the segment to well past its end, at 44.1 kHz, a
                // rate none of the table rows use.
                const float g = TransientGate::gain (x, { 0, 10000 }, length, 44100, 12, 150, 0.5f, 0.8f, bed);
                // The 1e-6 margins allow for float rounding at the ends of the ramps.
                ASSERT_GE (g, bed - 1.0e-6f) << x;
                ASSERT_LE (g, 1.0f + 1.0e-6f) << x;
            }
}
