#pragma once

#include <benchmark/benchmark.h>

// Reports "x_realtime": seconds of audio processed per second of CPU time, the
// figure scripts/bench.sh prints.
inline void reportRealtimeFactor (benchmark::State& state, double audioSecondsPerIteration)
{
    state.counters["x_realtime"] = benchmark::Counter (audioSecondsPerIteration,
                                                       benchmark::Counter::kIsIterationInvariantRate);
}
