#pragma once

#include <algorithm>

// The fade and weighting curve of both envelopes: x² (3 − 2x) on x clamped to 0..1.
inline double smoothstep (double x) noexcept
{
    x = std::clamp (x, 0.0, 1.0);
    return x * x * (3.0 - 2.0 * x);
}
