#pragma once

#include "slicer/GranularEngine.h"
#include "slicer/MidiSliceEngine.h"
#include "slicer/SampleData.h"
#include "slicer/SampleLoader.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

// The "Vantor Slicer" instrument: owns the parameters, the sample loader, the two
// players and the sample in play, and the atomics through which the editor watches
// the audio thread and sends it commands.
class DrovaneProcessor : public juce::AudioProcessor
{
public:
    DrovaneProcessor();
    ~DrovaneProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    static juce::AudioProcessorValueTreeState::ParameterLayout parameters();

    // Message thread: a dropped or chosen file. Source tempo goes back to
    // automatic detection before the loader is asked for the file.
    void loadFile (const juce::File& file);
    // Message thread: random envelope values around their bases for every slice
    // of the current sample, which then become local.
    void randomizeSlices();

    static constexpr int engineVersion = 11;

    juce::AudioProcessorValueTreeState apvts;
    SampleLoader loader;
    MidiSliceEngine engine;

    // Commands from the editor, taken by exchange on the audio thread.
    std::atomic<int> auditionSlice { -1 };
    std::atomic<bool> releaseRequest { false };

    // Display values, written only by the audio thread.
    std::atomic<int> currentSliceCount { 0 };
    std::atomic<float> quarterNotesPerBar { 4.0f };
    std::atomic<float> hostBpm { 120.0f };
    std::atomic<float> effectiveSourceBpm { 120.0f };
    std::atomic<float> effectiveLengthBeats { 4.0f };
    std::atomic<float> playheadPosition { -1.0f };
    std::atomic<int> transportState { 0 };

private:
    using RawValue = std::atomic<float>*;

    std::array<RawValue, 16> mainParams {};
    GranularEngine granular;
    std::array<RawValue, 3> midiParams {};
    std::array<std::array<RawValue, 7>, MidiSliceEngine::numSlices> sliceParams {};

public:
    // The one stream randomizeSlices draws from; never re-seeded by the processor.
    juce::Random random;

private:
    bool midiModeLatched = false;
    bool wasPlaying = false;
    std::array<RawValue, 8> endlessParams {};
    SampleData* current = nullptr;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> outputGate;
    double hostSampleRate = 44100.0;

    // What the host's play head says for one block.
    struct HostTransport
    {
        bool playing = false;
        bool tempoValid = false;
        double ppq = 0.0;
        double bpm = 120.0;
        double barLength = 4.0;
    };

    using MainValues = std::array<float, 16>;

    // Until the first prepareToPlay the players have no rate and no ramps.
    bool prepared = false;

    void setParameterAsGesture (const juce::String& id, float value);
    HostTransport readTransport();
    bool shouldSound (bool playingInTime) const;
    void resetPlayers();
    void takePendingSample (bool playingInTime);
    float effectiveLength (const MainValues& values);
    void writeEngineSettings (const MainValues& values, float length, double barLength);
    void publishPlayhead (const HostTransport& host, float length, float loopMode);
    void handleMidiEvent (const juce::MidiMessageMetadata& event);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DrovaneProcessor)
};
