/*
 * Wraps the engine as a mono or stereo in-place effect. The constructor builds the parameter tree
 * and caches one raw value pointer per parameter. Each block reads those values, the host
 * transport and the bypass flag, hands them to the engine and runs it sample by sample. Blocks are
 * silenced until prepareToPlay has sized the engine. State is saved as the parameter tree in XML,
 * and on load any non-finite value is removed first.
 */
#include "effect/AudioEffectProcessor.h"
#include "effect/AudioEffectEditor.h"

#include <cmath>

namespace
{
constexpr const char* stateType = "VantorAudioState";
// The order must match the indices in loadControls: 0 is main and 8 is resolution.
constexpr const char* parameterIds[] = { "main", "attack", "decay", "focus", "bed",
                                         "sensitivity", "mix", "gain", "resolution" };

// An interval of 0 keeps the range continuous; a skew below 1 gives the low end more travel, as
// attack and decay use.
std::unique_ptr<juce::AudioParameterFloat> makeFloat (const char* id, const char* name,
                                                      float low, float high, float skew, float initial)
{
    return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, name,
                                                        juce::NormalisableRange<float> (low, high, 0.0f, skew),
                                                        initial);
}

// A stored "nan" or "inf" would reach the engine as a non-finite control; such a
// parameter is treated like one missing from the state (it returns to its default).
void dropNonFiniteValues (juce::ValueTree& state)
{
    // Children are walked from the last one down, so a removal does not shift indices still to
    // visit; a child with no value property is kept.
    for (int i = state.getNumChildren(); --i >= 0;)
    {
        const auto value = state.getChild (i).getProperty ("value");
        if (! value.isVoid() && ! std::isfinite ((double) value))
            state.removeChild (i, nullptr);
    }
}
} // namespace

VantorAudioProcessor::VantorAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, stateType, parameters())
{
    // The pointers are taken once, so the audio thread reads values without looking up IDs.
    for (size_t i = 0; i < params.size(); ++i)
        params[i] = apvts.getRawParameterValue (parameterIds[i]);
}

VantorAudioProcessor::~VantorAudioProcessor() = default;

juce::AudioProcessorValueTreeState::ParameterLayout VantorAudioProcessor::parameters()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (makeFloat ("main", "1 MAIN (%)", 0.0f, 100.0f, 1.0f, 100.0f),
                makeFloat ("attack", "2 Attaque (ms)", 0.05f, 100.0f, 0.4f, 2.0f),
                makeFloat ("decay", "3 Decay (ms)", 1.0f, 600.0f, 0.4f, 80.0f),
                makeFloat ("focus", "4 Focus (%)", 0.0f, 100.0f, 1.0f, 0.0f),
                makeFloat ("bed", "5 Fond (%)", 0.0f, 100.0f, 1.0f, 0.0f),
                makeFloat ("sensitivity", "6 Detection (%)", 0.0f, 100.0f, 1.0f, 50.0f),
                makeFloat ("mix", "7 Mix (%)", 0.0f, 100.0f, 1.0f, 100.0f),
                makeFloat ("gain", "8 Sortie (dB)", -60.0f, 6.0f, 1.0f, 0.0f),
                std::make_unique<juce::AudioParameterChoice> (
                    juce::ParameterID { "resolution", 1 }, "Resolution",
                    juce::StringArray { "Transitoires", "1 mesure", "1/2", "1/4", "1/8", "1/16", "1/32" }, 0));
    return layout;
}

const juce::String VantorAudioProcessor::getName() const { return "Vantor Audio"; }

void VantorAudioProcessor::prepareToPlay (double newSampleRate, int)
{
    // An invalid or missing host rate falls back to 48 kHz, so the engine's sizes stay positive.
    sampleRate = std::isfinite (newSampleRate) && newSampleRate > 0.0 ? newSampleRate : 48000.0;
    engine.prepare (sampleRate);
    // The whole look-ahead is reported, 6144 samples at 48 kHz, so the host can line up the
    // delayed output.
    setLatencySamples (engine.getLookahead());
    prepared = true;
}

void VantorAudioProcessor::releaseResources() {}

void VantorAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    process (buffer, midi, false);
}

void VantorAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // Bypass still runs the engine, so the delay and latency stay the same while the active ramp
    // fades the effect out.
    process (buffer, midi, true);
}

AudioEffectEngine::Controls VantorAudioProcessor::loadControls()
{
    // JUCE hands a host's NaN automation value of a float parameter through to
    // the raw value, and a NaN would stick in the envelope for good. Such a value
    // leaves the control as the previous block had it.
    const auto load = [this] (size_t index, float previous)
    {
        const float value = params[index]->load();
        return std::isfinite (value) ? value : previous;
    };

    auto& c = controls;
    c.main = load (0, c.main);
    c.attack = load (1, c.attack);
    c.decay = load (2, c.decay);
    c.focus = load (3, c.focus);
    c.bed = load (4, c.bed);
    c.sensitivity = load (5, c.sensitivity);
    c.mix = load (6, c.mix);
    const float gain = load (7, c.gain);
    // Gains within 1e-5 dB snap to exactly 0, so unity gain gives an offset of exactly zero.
    c.gain = std::abs (gain) < 0.00001f ? 0.0f : gain;
    // The choice parameter's raw value is its index 0..6, stored as a float and rounded here.
    c.resolution = (int) std::round (load (8, (float) c.resolution));
    return c;
}

VantorAudioProcessor::Transport VantorAudioProcessor::readTransport()
{
    Transport transport;

    if (auto* head = getPlayHead())
    {
        if (const auto position = head->getPosition())
        {
            const auto ppq = position->getPpqPosition();
            const auto bpm = position->getBpm();

            // The position is used only while playing with both values present and finite and a
            // tempo between 0 and 1000. Otherwise synced stays false at 120 bpm, and the engine
            // counts beats from its sample position.
            if (position->getIsPlaying() && ppq && bpm && std::isfinite (*ppq) && std::isfinite (*bpm)
                && *bpm > 0.0 && *bpm < 1000.0)
                transport = { *ppq, *bpm, true };
        }
    }

    // Display values for the editor that stand alone, so relaxed order is enough.
    hostSynced.store (transport.synced, std::memory_order_relaxed);
    displayBpm.store ((float) transport.bpm, std::memory_order_relaxed);
    return transport;
}

void VantorAudioProcessor::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, bool bypass)
{
    juce::ScopedNoDenormals noDenormals;
    midi.clear();

    const int channels = buffer.getNumChannels();
    if (channels == 0)
        return;

    if (! prepared)
    {
        buffer.clear();
        return;
    }

    engine.targets (loadControls(), bypass);
    const auto transport = readTransport();
    // Quarter notes per sample: 120 bpm at 48 kHz gives 120 / 2,880,000 ≈ 0.0000417, so each
    // sample of the block gets its own position.
    const double step = transport.bpm / (sampleRate * 60.0);
    const int samples = buffer.getNumSamples();

    float* left = buffer.getWritePointer (0);
    float* right = channels > 1 ? buffer.getWritePointer (1) : nullptr;

    for (int i = 0; i < samples; ++i)
    {
        const double ppq = transport.ppq + i * step;
        // On a mono bus the left channel feeds both engine inputs and only the left output is
        // kept.
        const float inRight = right != nullptr ? right[i] : left[i];
        const auto [outLeft, outRight] = engine.process (left[i], inRight, ppq, transport.bpm, transport.synced);
        left[i] = outLeft;
        if (right != nullptr)
            right[i] = outRight;
    }

    // Channels past the stereo pair are cleared rather than passed on undelayed.
    for (int ch = 2; ch < channels; ++ch)
        buffer.clear (ch, 0, samples);
}

// Matches the engine's 0.128 s look-ahead.
double VantorAudioProcessor::getTailLengthSeconds() const { return 0.128; }
bool VantorAudioProcessor::acceptsMidi() const { return false; }
bool VantorAudioProcessor::producesMidi() const { return false; }
bool VantorAudioProcessor::isMidiEffect() const { return false; }

void VantorAudioProcessor::reset() { engine.reset(); }

juce::AudioProcessorEditor* VantorAudioProcessor::createEditor()
{
    return new VantorAudioEditor (*this);
}

bool VantorAudioProcessor::hasEditor() const { return true; }
int VantorAudioProcessor::getNumPrograms() { return 1; }
int VantorAudioProcessor::getCurrentProgram() { return 0; }
void VantorAudioProcessor::setCurrentProgram (int) {}

// Hosts and validators reject a program without a name.
const juce::String VantorAudioProcessor::getProgramName (int) { return getName(); }

void VantorAudioProcessor::changeProgramName (int, const juce::String&) {}

void VantorAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = apvts.copyState();
    state.setProperty ("version", 1, nullptr);

    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void VantorAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;

    const auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr)
        return;

    auto tree = juce::ValueTree::fromXml (*xml);
    // A tree of another type is ignored, and the current parameters stay as they are.
    if (! tree.hasType (apvts.state.getType()))
        return;

    dropNonFiniteValues (tree);
    apvts.replaceState (tree);
}

bool VantorAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto input = layouts.getMainInputChannelSet();
    const auto output = layouts.getMainOutputChannelSet();
    const bool inputAllowed = input == juce::AudioChannelSet::mono() || input == juce::AudioChannelSet::stereo();
    return inputAllowed && output == input;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VantorAudioProcessor();
}
