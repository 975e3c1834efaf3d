#pragma once

#include "effect/AudioEffectEngine.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

// The "Vantor Audio" plug-in: owns the nine parameters and the engine, feeds the
// engine the host's transport once per block and reports its look-ahead as latency.
class VantorAudioProcessor : public juce::AudioProcessor
{
public:
    VantorAudioProcessor();
    ~VantorAudioProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    void reset() override;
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

    juce::AudioProcessorValueTreeState apvts;
    AudioEffectEngine engine;
    std::atomic<float> displayBpm { 120.0f };
    std::atomic<bool> hostSynced { false };

private:
    struct Transport
    {
        double ppq = 0.0;
        double bpm = 120.0;
        bool synced = false;
    };

    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, bool bypass);
    AudioEffectEngine::Controls loadControls();
    Transport readTransport();

    std::array<std::atomic<float>*, 9> params {};
    double sampleRate = 48000.0;
    AudioEffectEngine::Controls controls; // as handed to the engine by the last block
    // A host may call processBlock without ever activating the plug-in; the
    // engine's storage only exists after prepareToPlay.
    bool prepared = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VantorAudioProcessor)
};
