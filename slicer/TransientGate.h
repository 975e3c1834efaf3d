#pragma once

// The slicer's envelope curve: the gain, between the bed level and 1, at one
// position inside a segment that opens at a transient (or a grid cell, a slice or
// the endless loop). A pure function, callable from any thread; the callers
// multiply it by their own main decay.
class TransientGate
{
public:
    TransientGate() = delete;

    // [start, end) in the unit of the positions passed with it.
    struct Segment
    {
        double start = 0.0;
        double end = 0.0;
    };

    // length, focus and bed are fractions 0..1; sampleRate counts position units
    // per second (frames and the sample's rate, or seconds and 1).
    static float gain (double position, Segment segment, float length, double sampleRate,
                       float attackMs, float decayMs, float focus, float strength, float bed) noexcept;
};
