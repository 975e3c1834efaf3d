#pragma once

#include "effect/RealtimeTransientDetector.h"

#include <juce_core/juce_core.h>

#include <array>
#include <complex>
#include <utility>
#include <vector>

// The streaming detector as it was before its spectra came from FFTW: both
// channels in one complex radix-2 transform of its own, separated again through
// the symmetry of a real signal's spectrum. Kept for the tests alone, to show
// that the FFTW path takes the same decisions.
//
// It records the flux of every frame. Given such a record of the same input,
// it takes each frame's flux from it instead of transforming: the decisions at
// another sensitivity then cost a fraction of a run.
class RadixTwoTransientDetector
{
public:
    using Event = RealtimeTransientDetector::Event;

    static constexpr int maxFftSize = 8192;
    static constexpr int fluxRingSize = 1024;
    static constexpr int eventRingSize = 512;

    void prepare (double newSampleRate);
    void reset();
    void push (float left, float right, juce::int64 position, float sensitivity);
    bool pop (juce::int64 now, Event& out);

    // The flux of every frame analysed since the last prepare() or reset().
    const std::vector<float>& getRecordedFlux() const noexcept { return recordedFlux; }
    // From now on, frame k takes its flux from recorded[k], recorded from the
    // same input.
    void replay (std::vector<float> recorded) { replayedFlux = std::move (recorded); }

private:
    double rms (juce::int64 begin, juce::int64 end, juce::int64 newest) const;
    float flux (juce::int64 frame) const;
    void transform();
    float frameFlux();
    void analyseFrame (juce::int64 position, float sensitivity);
    void decide (juce::int64 frame, juce::int64 now, float sensitivity);
    bool isMasked (juce::int64 onset, float frameFlux, juce::int64 now) const;

    double sampleRate = 48000.0;
    int fftSize = 1024;
    int hop = 128;
    int fftOrder = 10;
    int lookaheadFrames = 37;
    int ringSize = 0;
    juce::int64 nextFrameCentre = 0;
    juce::int64 fluxCount = 0;
    juce::int64 lastOnsetFrameCentre = -1000000;
    juce::int64 lastOnsetPosition = -1000000;
    std::vector<std::pair<float, float>> sampleRing;
    std::vector<double> cumulativeEnergy;
    double energyAccumulator = 0.0;
    std::array<float, maxFftSize> window {};
    std::array<float, maxFftSize> previousMagnitude {};
    std::array<float, maxFftSize> magnitude {};
    std::array<std::complex<float>, maxFftSize> fftBuffer {};
    std::array<std::complex<float>, maxFftSize> twiddles {};
    std::array<int, maxFftSize> bitReverse {};
    std::array<float, fluxRingSize> fluxRing {};
    std::array<Event, eventRingSize> eventRing {};
    juce::int64 eventsWritten = 0;
    juce::int64 eventsRead = 0;
    float strengthPeak = 0.000001f;
    juce::int64 strengthPeakTime = 0;
    std::vector<float> recordedFlux;
    std::vector<float> replayedFlux;
};
