#pragma once

#include "slicer/PitchPreserver.h"
#include "slicer/SampleData.h"
#include "slicer/TransientGate.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

// The transport-mode player: plays the whole sample as a loop of `length` quarter
// notes locked to the host's position, re-pitched (dry), pitch-preserving or as a
// grain cloud, under the transient envelope and the main decay. prepare() sizes
// everything; targets() and render() never allocate or lock.
class GranularEngine
{
public:
    static constexpr int maxGrains = 64;

    // Raw parameter values, once per block; length is the effective loop length.
    struct Controls
    {
        float length = 4.0f;       // quarter notes, at least 0.001
        float resolution = 1.0f;   // 1 transients, lower values a tempo grid
        float envelope = 100.0f;   // percent
        float grain = 60.0f;       // ms
        float overlap = 4.0f;
        float mode = 1.0f;         // 0 "Off", 1 "Forward", 2 "Back-and-Forth"
        float gain = -6.0f;        // dB
        float playback = 0.0f;     // 0 "Original", 1 "Granular"
        float attack = 4.0f;       // ms
        float decay = 80.0f;       // ms
        float focus = 0.0f;        // percent
        float bed = 0.0f;          // percent
        float main = 100.0f;       // percent
        float pitchLock = 1.0f;    // on at 0.5 and above
    };

    // One grain of the grain path.
    struct Grain
    {
        bool active = false;
        int age = 0;               // output samples since its launch
        int length = 0;            // output samples
        int mode = 1;              // loop mode that folds its reads into its segment
        double position = 0.0;     // read position before folding, in frames
        double increment = 0.0;    // frames per output sample
        double segmentStart = 0.0;
        double segmentEnd = 0.0;
        float shape = 0.0f;        // 0 plain window, 0.5 first grain of a new segment
    };

    using Stereo = std::pair<float, float>;

    void prepare (double newHostSampleRate);
    void reset();
    void targets (const Controls& newControls);

    // Once per output sample; ppq is the host position of this very sample.
    Stereo render (const SampleData& sample, double ppq, double quarterNotesPerBar, double bpm);

    // Folds a position into [start, end) by the loop mode; mode 0 leaves it alone.
    // Inline: every sounding grain calls it once per sample.
    static double wrap (double position, double start, double end, int mode) noexcept
    {
        const double len = end - start;

        if (! (len > 0.0))
            return start;

        if (mode == 0)
            return position;

        const double period = mode == 1 ? len : 2.0 * len;
        double f = position - start;

        // Most reads already lie in the segment, where the modulo changes nothing.
        if (! (f >= 0.0 && f < period))
        {
            f = std::fmod (f, period);
            f = f < 0.0 ? f + period : f;
        }

        if (mode != 1 && f >= len)
            f = 2.0 * len - f;

        return start + std::clamp (f, 0.0, std::max (len - 0.000001, 0.0));
    }

    const std::array<Grain, maxGrains>& getGrains() const noexcept { return grains; }

private:
    friend struct GranularEngineTestAccess;

    using Ramp = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    // The smoothed controls after this sample's step.
    struct Smoothed
    {
        float length, resolution, envelope, grain, overlap, mode, gain, attack, decay, focus, bed, main;
    };

    // The stretch between two transients around a position; index is the first
    // transient after it.
    struct TransientSpan
    {
        double start = 0.0;
        double end = 0.0;
        int index = 0;
    };

    // The host's step in quarter notes per sample and the sample's own speed in frames
    // per sample, and whether the loop reads the sample at that speed.
    struct Speeds
    {
        double bpm = -1.0, frames = -1.0, loop = -1.0, fileRate = -1.0;
        double step = 0.0, ownSpeed = 0.0;
        bool atOwnSpeed = false;
    };

    std::array<Ramp*, 12> controlRamps() noexcept;
    Smoothed stepControls() noexcept;
    Smoothed currentControls() const noexcept;
    TransientSpan transientSpan (const SampleData& sample, double position);
    static TransientGate::Segment shapedSegment (const TransientSpan& span, double position, int numFrames,
                                                 double quarterNotesPerBar, float length, float resolution);
    static float strengthOf (const SampleData& sample, const TransientSpan& span) noexcept;
    // Worked out again only when the tempo, the loop or the sample changes.
    const Speeds& speedsFor (double bpm, double frames, double loop, double fileRate) noexcept;
    float mainDecay (const TransientGate::Segment& segment, double position, float main, double fileRate);
    void launch (const SampleData& sample, double position, double quarterNotesPerBar, float length,
                 float resolution, float grainMs, float overlap, int mode);
    Stereo renderGrains (const SampleData& sample);
    void stopGrains() noexcept;

    Ramp length { 4.0f };
    Ramp resolution { 1.0f };
    Ramp envelope { 1.0f };
    Ramp grain { 60.0f };
    Ramp overlap { 4.0f };
    Ramp mode { 1.0f };
    Ramp gain { 0.5011872f };
    // Follows its control at once; a choice has no values in between.
    float playback = 0.0f;
    Ramp attack { 4.0f };
    Ramp decay { 80.0f };
    Ramp focus { 0.0f };
    Ramp bed { 0.0f };
    Ramp main { 1.0f };

    // This sample's control values. Once every ramp has surely finished (rampCountdown
    // at 0) they rest where stepping would leave them, and are no longer stepped.
    Smoothed controls {};
    int rampCountdown = 0;
    int longestRamp = 0;
    Speeds speeds;

    // Shares of the pitch path and of the grain path, each faded over 20 ms.
    Ramp pitchFade { 0.0f };
    Ramp grainFade { 0.0f };
    bool pitchLock = true;
    // Reset since the last render: the grain path's share waits for the controls
    // that the first render plays with, not those held at the reset.
    bool startsFresh = true;

    std::array<Grain, maxGrains> grains {};
    // Every sounding grain lies below this slot: the loops skip the empty rest.
    int slotsInUse = 0;
    double grainCountdown = 0.0;
    double lastSegmentStart = -1.0;
    double previousPpq = 0.0;
    bool hasPreviousPpq = false;
    double hostSampleRate = 48000.0;
    float smoothedEnvelope = 1.0f;
    float envelopeCoefficient = 0.0f;
    PitchPreserver preserver;
    // The preserver has been reset since it last rendered: no need to reset it again.
    bool preserverIdle = true;
    // Index of the last transient span found, tried first for the next sample.
    int spanHint = 0;
    // The Hann window of grains of hannLength samples.
    std::vector<double> hannTable;
    int hannLength = 0;
    // 40^-main for the main decay, kept until main moves.
    float decayMain = 1.0f;
    double decayRate = 64.0 / 40.0;
};
