#pragma once

#include "slicer/SampleData.h"

#include <array>
#include <utility>

// The transport player's pitch path: overlapping windowed grains, each reading the
// sample at its own speed around the position the host asks for, so the pitch stays
// while the timing follows the host. Each new grain starts where its waveform best
// continues the previous one. Grains stay inside their segment; a new segment or a
// host jump restarts them behind a 1 ms crossfade. prepare() sizes everything;
// render() never allocates or locks.
class PitchPreserver
{
public:
    static constexpr int maxGrains = 64;
    static constexpr int windowCapacity = 16384;
    static constexpr int referencePoints = 96;

    struct Grain
    {
        double start = 0.0;        // frame at which it began reading
        double rate = 0.0;         // frames per output sample; negative reads backwards
        double segmentStart = 0.0;
        double segmentEnd = 0.0;
        int age = 0;               // output samples since it began
        int length = 0;            // output samples
        bool active = false;
    };

    using Stereo = std::pair<float, float>;

    void prepare (double newHostSampleRate);
    void reset();

    // Once per output sample. position and the segment are frames of the sample;
    // mode is the loop mode (0 "Off", 1 "Forward", 2 "Back-and-Forth"); jump says
    // that the host position jumped.
    Stereo render (const SampleData& sample, double position, double rate, double segmentStart, double segmentEnd,
                   int mode, bool jump, float grainMs, float overlap);

    // Start frame of a new grain: within 12 ms of position, where it best continues
    // the most recent grain.
    double alignedStart (const SampleData& sample, double position, double rate, double segmentStart,
                         double segmentEnd, int mode);

    // One interpolated frame, blended only with frames of the segment. Outside the
    // segment it is silent, unless the segment is the whole sample and the loop mode
    // folds the position back into it.
    static Stereo read (const SampleData& sample, double position, double segmentStart, double segmentEnd, int mode);

    int getHalf() const noexcept { return half; }
    int getWindowLength() const noexcept { return windowLength; }
    int getFadeLength() const noexcept { return fadeLength; }
    const std::array<Grain, maxGrains>& getGrains() const noexcept { return grains; }

private:
    friend struct PitchPreserverTestAccess;

    void startGrain (const SampleData& sample, double position, double rate, double segmentStart, double segmentEnd,
                     int mode, float grainMs, float overlap);
    Stereo mixGrains (const SampleData& sample, double position, double segmentStart, double segmentEnd, int mode);
    void stopGrains() noexcept;
    int windowIndex (const Grain& grain) const noexcept;

    std::array<Grain, maxGrains> grains {};
    std::array<float, windowCapacity> window {};
    std::array<float, referencePoints> referenceLeft {};
    std::array<float, referencePoints> referenceRight {};
    Stereo lastOutput {};
    Stereo fadeFrom {};
    double hostSampleRate = 48000.0;
    double lastSegmentStart = -1.0;
    int half = 1920;
    int windowLength = 3840;
    int hopCountdown = 0;
    int lastGrain = -1;
    int fadeCounter = 0;
    int fadeLength = 48;
    // Every sounding grain lies below this slot: the loops skip the empty rest.
    int slotsInUse = 0;
};
