#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>

// The player of the MIDI slicer mode: up to 32 voices, each playing one slice of
// the current sample. It publishes four display values for the editor.
class MidiSliceEngine
{
public:
    static constexpr int numVoices = 32;
    static constexpr int numSlices = 64;

    // The per-slice envelope keys, in the order every walk over a slice's
    // parameters follows. The key "local" is not one of them.
    static constexpr std::array<const char*, 6> keys { "main", "envelope", "attack", "decay", "focus", "bed" };

    // The per-slice parameter identifier: "slice" + (index + 1) + "_" + key.
    static juce::String id (int index, const juce::String& key);

    struct Voice
    {
        bool active = false;
        bool looping = false;
        int slice = 0;
        int releaseCounter = 0;
        std::uint64_t age = 0;
        double position = 0.0;
        double loopPhase = 0.0;
        float velocity = 1.0f;
        std::array<float, 6> currentSettings {};
        std::array<float, 6> randomOffsets {};
        std::array<float, 2> previousOutput {};
        std::array<float, 2> lastOutput {};
    };

    // Clears every voice and returns the display values to "none".
    void reset();

    std::atomic<int> lastSlice { -1 };
    std::atomic<float> loopStartPosition { -1.0f };
    std::atomic<float> loopEndPosition { -1.0f };
    std::atomic<float> loopLengthMs { 0.0f };

private:
    std::array<Voice, numVoices> voices {};
};
