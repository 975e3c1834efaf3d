#pragma once

#include "effect/SpectralFlux.h"

#include <juce_core/juce_core.h>

#include <array>
#include <utility>
#include <vector>

// Streaming spectral-flux onset detector for the effect's live input. Frames are
// analysed every hop and decided about L frames later, so that the adaptive
// threshold sees flux on both sides of a candidate. Everything is sized and the
// transform planned in prepare(); push() and pop() never allocate, lock or throw.
class RealtimeTransientDetector
{
public:
    struct Event
    {
        juce::int64 position = 0;
        float strength = 1.0f;
        float flux = 0.0f;
    };

    static constexpr int fluxRingSize = 1024;
    static constexpr int eventRingSize = 512;

    void prepare (double newSampleRate);
    void reset();

    // Positions start at 0 after prepare() or reset() and grow by exactly one per call.
    // Inline, as it runs for every sample and analyses a frame only once per hop.
    void push (float left, float right, juce::int64 position, float sensitivity)
    {
        // Consecutive positions: the ring slots of position and position + 1
        // advance by one per call.
        sampleRing[ringIndex] = { left, right };
        if (++ringIndex == (size_t) ringSize)
            ringIndex = 0;

        energyAccumulator += 0.5 * ((double) left * left + (double) right * right);
        cumulativeEnergy[energyIndex] = energyAccumulator;
        if (++energyIndex == (size_t) ringSize + 1)
            energyIndex = 0;

        if (position >= nextFrameCentre + fftSize / 2 - 1)
        {
            analyseFrame (position, sensitivity);
            nextFrameCentre += hop;
        }
    }

    // Takes the oldest queued event if its position is at most now. Inline, as
    // the engine asks for every sample.
    bool pop (juce::int64 now, Event& out)
    {
        if (eventsRead == eventsWritten)
            return false;

        const auto& oldest = eventRing[(size_t) (eventsRead % eventRingSize)];
        if (oldest.position > now)
            return false;

        out = oldest;
        ++eventsRead;
        return true;
    }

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
    // Slots of the next pushed frame in the two rings, kept instead of a division per sample.
    size_t ringIndex = 0;
    size_t energyIndex = 1;
    SpectralFlux spectralFlux;
    std::array<float, fluxRingSize> fluxRing {};
    std::array<Event, eventRingSize> eventRing {};
    juce::int64 eventsWritten = 0;
    juce::int64 eventsRead = 0;
    float strengthPeak = 0.000001f;
    juce::int64 strengthPeakTime = 0;
};
