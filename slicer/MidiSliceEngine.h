#pragma once

#include "shared/Smoothstep.h"
#include "slicer/SampleData.h"
#include "slicer/TransientGate.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>

// The player of the MIDI slicer mode: 32 voices, each playing one slice of the
// current sample once at the file's own speed under its slice's envelope, and the
// endless loop that the newest voice turns into. The processor writes the
// settings members once per block; everything else runs per note and per output
// sample on the audio thread, with no allocation, lock or system call. It
// publishes four display values for the editor.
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

    // The six envelope settings in parameter units, in the order of keys:
    // main (%), envelope (%), attack (ms), decay (ms), focus (%), bed (%).
    using Settings = std::array<float, 6>;

    // Per setting, in the order of keys: the range of the per-slice parameter and
    // of the played value, the default, and the span of a random offset at full
    // depth (for the notes' offsets and for randomizing the slices alike).
    struct SettingRange
    {
        float low, high, initial, span;
    };

    static constexpr std::array<SettingRange, 6> settingRanges { {
        { 0.0f, 100.0f, 100.0f, 70.0f },  // main
        { 0.0f, 100.0f, 100.0f, 70.0f },  // envelope
        { 0.0f, 100.0f, 4.0f, 15.0f },    // attack
        { 1.0f, 600.0f, 80.0f, 180.0f },  // decay
        { 0.0f, 100.0f, 0.0f, 60.0f },    // focus
        { 0.0f, 100.0f, 0.0f, 35.0f },    // bed
    } };

    static constexpr Settings defaultSettings { settingRanges[0].initial, settingRanges[1].initial,
                                                settingRanges[2].initial, settingRanges[3].initial,
                                                settingRanges[4].initial, settingRanges[5].initial };

    struct SliceSettings
    {
        bool local = false;
        Settings values = defaultSettings;
    };

    // One output sample: left, right.
    using Frame = std::array<float, 2>;

    struct Voice
    {
        bool active = false;
        bool looping = false;
        int slice = 0;
        // 0 while held; from 1 upwards, the number of the release sample playing.
        int releaseCounter = 0;
        // Output samples since the start or the last restart of the crossfade.
        std::uint64_t age = 0;
        // Read position in file frames (one-shot voices).
        double position = 0.0;
        // Place 0..1 in the present loop (looping voices).
        double loopPhase = 0.0;
        float velocity = 1.0f;
        Settings currentSettings {};
        Settings randomOffsets {};
        // What currentSettings follow: the block's settings plus the offsets.
        Settings targetSettings {};
        // currentSettings no longer move towards unchanged targets.
        bool settled = false;
        // The slot's output before this voice started: what it crossfades from.
        Frame previousOutput {};
        Frame lastOutput {};
    };

    MidiSliceEngine();

    void prepare (double sampleRate);
    // Clears every voice and returns the display values to "none".
    void reset();

    // Once per block, after the settings and before the block's notes: the
    // sounding voices take the block's settings over here, and the loop its targets.
    void loopTargets (bool endless, float loopSize, float loopPoint, bool loopEnd, bool loopWhole,
                      float loopCrossfade, float loopInSeconds, float loopOutSeconds);
    // Note 36 plays slice 0; notes outside the slices and silent velocities do nothing.
    void noteOn (const SampleData& data, int note, float velocity);
    void releaseAll();
    // One output sample; advances every voice and every ramp by one sample.
    Frame render (const SampleData& data);

    // For the editor: the slice of the last note (-1 none), and the held loop's
    // start and end as fractions of the file (-1 none) and its cycle in ms (0 none).
    std::atomic<int> lastSlice { -1 };
    std::atomic<float> loopStartPosition { -1.0f };
    std::atomic<float> loopEndPosition { -1.0f };
    std::atomic<float> loopLengthMs { 0.0f };

    // Written by the processor once per block, in parameter units.
    std::array<SliceSettings, numSlices> sliceSettings {};
    Settings globalSettings = defaultSettings;
    // Fraction 0..1.
    float randomDepth = 0.0f;
    bool randomEach = false;
    // Output gain factor; the processor sets its target. Silent until prepare.
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> masterGain;
    // The resolution grid of the loop envelope: the sample's length in quarter
    // notes, the resolution 0..1 and the quarter notes per bar.
    float lengthBeats = 4.0f;
    float gridResolution = 1.0f;
    float barQuarterNotes = 4.0f;

private:
    friend struct MidiSliceEngineTestAccess;

    using Ramp = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    std::array<Voice, numVoices> voices {};
    double hostSampleRate = 44100.0;
    // One-pole coefficient with which a sounding voice follows its settings.
    float settingCoefficient = 0.01f;
    // The 1 ms start fade, the 2 ms crossfade and the 5 ms release of a voice,
    // worked out once for every sample that fits the tables (up to 5 ms at
    // 819.2 kHz); past its first crossfadeSamples both fades are 1.
    static constexpr int fadeTableSize = 4096;
    std::uint64_t crossfadeSamples = 0;
    double releaseSamples = 220.5;
    std::array<double, fadeTableSize> startFadeTable {};
    std::array<double, fadeTableSize> crossfadeTable {};
    std::array<float, fadeTableSize> releaseTable {};
    // Offset generator; never re-seeded, so it runs on across samples and resets.
    std::uint32_t randomState = 0x72d19ab3;
    Ramp sizeRamp, pointRamp, anchorRamp, crossfadeRamp, inRamp, outRamp;
    bool endlessLatched = false;
    bool loopWholeLatched = false;

    Voice& slotForNewNote();
    float nextRandomOffset();
    Settings targetsOf (const Voice& voice) const;
    void retarget (Voice& voice) const;
    void followSettings (Voice& voice) const;
    void prepareFades();
    // The 1 ms start fade and the 2 ms crossfade at an age within them.
    double startFadeGain (std::uint64_t age) const noexcept
    {
        return age < (std::uint64_t) fadeTableSize ? startFadeTable[(size_t) age]
                                                   : smoothstep ((double) age / (hostSampleRate * 0.001));
    }

    double crossfadeWeight (std::uint64_t age) const noexcept
    {
        return age < (std::uint64_t) fadeTableSize ? crossfadeTable[(size_t) age]
                                                   : smoothstep ((double) age / (hostSampleRate * 0.002));
    }

    float releaseGain (Voice& voice) const;
    Frame renderOneShot (const SampleData& data, Voice& voice) const;
    Frame renderLoop (const SampleData& data, Voice& voice, float size, float point, float anchor,
                      float crossfadeMs, float inSeconds, float outSeconds);
    float loopEnvelope (const SampleData& data, const Voice& voice, double position,
                        double loopStart, double loopEnd) const;
    // A resolution-grid cell around a position, morphed towards the transient
    // segment [previous, next) as the resolution nears 1.
    TransientGate::Segment gridSegment (double position, double frames, double previous, double next) const;
};
