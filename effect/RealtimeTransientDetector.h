#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <complex>
#include <utility>
#include <vector>

// Streaming spectral-flux onset detector for the effect's live input. Frames are
// analysed every hop and decided about L frames later, so that the adaptive
// threshold sees flux on both sides of a candidate. Everything is sized in
// prepare(); push() and pop() never allocate, lock or throw.
class RealtimeTransientDetector
{
public:
    struct Event
    {
        juce::int64 position = 0;
        float strength = 1.0f;
        float flux = 0.0f;
    };

    static constexpr int maxFftSize = 8192;
    static constexpr int fluxRingSize = 1024;
    static constexpr int eventRingSize = 512;

    void prepare (double newSampleRate);
    void reset();

    // Positions start at 0 after prepare() or reset() and grow by exactly one per call.
    void push (float left, float right, juce::int64 position, float sensitivity);

    // Takes the oldest queued event if its position is at most now.
    bool pop (juce::int64 now, Event& out);

    double getSampleRate() const noexcept { return sampleRate; }
    int getFftSize() const noexcept { return fftSize; }
    int getHop() const noexcept { return hop; }
    int getFftOrder() const noexcept { return fftOrder; }
    int getLookaheadFrames() const noexcept { return lookaheadFrames; }
    int getRingSize() const noexcept { return ringSize; }
    juce::int64 getEventsWritten() const noexcept { return eventsWritten; }
    juce::int64 getEventsRead() const noexcept { return eventsRead; }

private:
    double rms (juce::int64 begin, juce::int64 end, juce::int64 newest) const;
    float flux (juce::int64 frame) const;
    void transform();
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
};
