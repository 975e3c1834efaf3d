/*
 * Computes the gain at one position: an attack ramp and release tail around an open part sized by
 * length, then blended toward 1 by a depth that fades as length nears 1 and weighted by strength
 * under focus.
 */
#include "slicer/TransientGate.h"

#include "shared/Smoothstep.h"

#include <algorithm>

float TransientGate::gain (double position, Segment segment, float length, double sampleRate,
                           float attackMs, float decayMs, float focus, float strength, float bed) noexcept
{
    // A length this close to 1 leaves the segment ungated.
    if (length >= 0.99999f)
        return 1.0f;

    const double seg = segment.end - segment.start;

    if (! (seg > 0.0))
        return 1.0f;

    const double x = std::max (position - segment.start, 0.0);
    // The open part never shrinks below 2 ms, nor grows past the segment.
    const double minimumOpen = std::min (0.002 * sampleRate, seg);
    const double open = minimumOpen + std::clamp ((double) length, 0.0, 1.0) * (seg - minimumOpen);
    const double attack = std::min ((double) attackMs * sampleRate / 1000.0, 0.45 * open);
    const double release = std::min ((double) decayMs * sampleRate / 1000.0, std::max (seg - open, 0.0));

    const double ramp = attack > 0.0 ? smoothstep (x / attack) : 1.0;
    double shape = ramp;

    if (x >= open)
        shape = release > 0.0 ? ramp * (1.0 - smoothstep ((x - open) / release)) : 0.0;

    const double depth = smoothstep ((double) (1.0f - length) / 0.15);
    const double d = std::clamp ((double) focus, 0.0, 1.0);
    // With focus 0 the weight is 1; at focus 1 it follows strength around 0.77, where the argument
    // is 0.
    const auto weight = (float) (d * smoothstep ((strength - 0.85 * d + 0.08) / 0.16) + (1.0 - d));

    // At depth 0 the gain is 1; at depth 1 it is bed plus the weighted shape scaled by 1 - bed.
    return (float) (1.0 + depth * (shape * (1.0 - bed) * weight + bed - 1.0));
}
