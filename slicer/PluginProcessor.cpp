/*
 * Runs the slicer instrument: it declares the parameters, and each audio block snapshots them and
 * reads the host transport. It then renders either the transport-synced granular player or the
 * MIDI slice engine through a 10 ms output gate, so that a new sample or a switch of mode is taken
 * only while the output is silent. The editor and the state code reach this processor through the
 * parameter tree, the loader's request, the audition and release atomics, and display atomics
 * written once per block. A saved state carries an engine version and the sample path, and an
 * older state is brought up to date and cleaned before it replaces the parameters.
 */
#include "slicer/PluginProcessor.h"
#include "slicer/PluginEditor.h"

#include <cmath>
#include <limits>
#include <set>

namespace
{
// Root type of the parameter tree; setStateInformation refuses any restored tree whose root type
// differs.
constexpr const char* stateType = "DrovaneState";

// The constructor caches pointers by position in this table, so its order must match MainParam
// below and the MainValues snapshot read in processBlock.
constexpr const char* mainIds[] = { "length", "resolution", "envelope", "grain", "overlap", "mode",
                                    "gain", "playback", "attack", "decay", "focus", "bed",
                                    "main", "pitchLock", "sourceBpm", "sourceTempo" };
constexpr const char* midiIds[] = { "midiMode", "randomDepth", "randomEach" };

// Positions of the values in mainIds, and of the others in their tables.
namespace MainParam
{
// Indices into mainIds and into each block's MainValues; adding an id means adding it here at the
// same position.
enum : size_t
{
    length, resolution, envelope, grain, overlap, mode, gain, playback, attack, decay, focus, bed, main,
    pitchLock, sourceBpm, sourceTempo
};
}
namespace MidiParam
{
enum : size_t { midiMode, randomDepth, randomEach };
}
namespace EndlessParam
{
enum : size_t { endless, loopSize, loopPoint, loopEnd, loopWhole, loopCrossfade, loopInSeconds, loopOutSeconds };
}

// An audition of slice s plays note firstNote + s, so slice 3 sounds as note 39.
constexpr int firstNote = 36;
// The output gate fades every change of sample or mode over 10 ms.
constexpr double gateSeconds = 0.01;
// Gate level at or below which the output counts as closed; a mode switch or sample swap waits for
// it.
constexpr float gateSilence = 1.0e-6f;
// Read by position through EndlessParam, so the two lists must keep the same order.
constexpr const char* endlessIds[] = { "endless", "loopSize", "loopPoint", "loopEnd",
                                       "loopWhole", "loopCrossfade", "loopInSeconds", "loopOutSeconds" };

// Interval 0 keeps the range continuous; a skew under 1 gives the lower end more of the control's
// travel, as for length and the envelope times.
std::unique_ptr<juce::AudioParameterFloat> makeFloat (const juce::String& id, const juce::String& name,
                                                      float low, float high, float initial, float skew, int version)
{
    return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, version }, name,
                                                        juce::NormalisableRange<float> (low, high, 0.0f, skew),
                                                        initial);
}

std::unique_ptr<juce::AudioParameterBool> makeBool (const juce::String& id, const juce::String& name,
                                                    bool initial, int version)
{
    return std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, version }, name, initial);
}

// Every choice parameter carries version hint 1.
std::unique_ptr<juce::AudioParameterChoice> makeChoice (const juce::String& id, const juce::String& name,
                                                        const juce::StringArray& items, int initial)
{
    return std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { id, 1 }, name, items, initial);
}

// Writes a child in the PARAM, id and value shape the parameter tree stores, with the value in
// real units and not normalised.
void appendParam (juce::ValueTree& state, const juce::String& id, double value)
{
    juce::ValueTree child ("PARAM");
    child.setProperty ("id", id, nullptr);
    child.setProperty ("value", value, nullptr);
    state.appendChild (child, nullptr);
}

// Brings a state written by an older engine up to date: every step appends the
// parameters that its version lacked, with the values they played with then.
void migrate (juce::ValueTree& state)
{
    // A state saved without engineVersion is treated as version 1, so it runs through every step
    // below.
    const int version = (int) state.getProperty ("engineVersion", 1);

    // The steps are cumulative: a version 7 state gets the source-tempo, MIDI, endless and
    // loop-seconds parameters, all in order.
    if (version <= 1)
    {
        // Older states replay with the envelope at full duration, whatever they had stored.
        for (auto child : state)
            if (child.getProperty ("id").toString() == "envelope")
                child.setProperty ("value", 100.0, nullptr);

        appendParam (state, "playback", 0.0);
    }

    if (version <= 4)
        appendParam (state, "main", 100.0);

    // Old states keep pitch lock on, its default.
    if (version <= 6)
        appendParam (state, "pitchLock", 1.0);

    // Source tempo timing is appended off for old states, though a fresh instance starts with it
    // on, so their loops keep the length they had.
    if (version <= 7)
    {
        appendParam (state, "sourceBpm", 0.0);
        appendParam (state, "sourceTempo", 0.0);
    }

    if (version <= 8)
    {
        appendParam (state, "midiMode", 0.0);
        appendParam (state, "randomDepth", 30.0);
        appendParam (state, "randomEach", 0.0);

        // Each slice gets its local flag off and each per-slice key at its initial value, so old
        // states start with uniform slices.
        for (int i = 0; i < MidiSliceEngine::numSlices; ++i)
        {
            appendParam (state, MidiSliceEngine::id (i, "local"), 0.0);
            for (size_t k = 0; k < MidiSliceEngine::keys.size(); ++k)
                appendParam (state, MidiSliceEngine::id (i, MidiSliceEngine::keys[k]),
                             MidiSliceEngine::settingRanges[k].initial);
        }
    }

    if (version <= 9)
    {
        appendParam (state, "endless", 0.0);
        appendParam (state, "loopSize", 100.0);
        appendParam (state, "loopPoint", 0.0);
        appendParam (state, "loopEnd", 0.0);
        appendParam (state, "loopWhole", 0.0);
        appendParam (state, "loopCrossfade", 5.0);
    }

    if (version <= 10)
    {
        appendParam (state, "loopInSeconds", 0.0);
        appendParam (state, "loopOutSeconds", 32.0);
    }
}

// A stored "nan" or "inf" would reach the players as a non-finite control; such a
// child is dropped, so its parameter keeps the value it had.
void dropNonFiniteValues (juce::ValueTree& state)
{
    // Walking backwards lets removeChild drop a child without shifting the ones still to be
    // visited.
    for (int i = state.getNumChildren(); --i >= 0;)
    {
        const auto value = state.getChild (i).getProperty ("value");
        // A child with no value property is left alone; only a present, non-finite value is
        // removed.
        if (! value.isVoid() && ! std::isfinite ((double) value))
            state.removeChild (i, nullptr);
    }
}

// The parameter state resets every parameter without a child to its default; a
// child holding the current value keeps it instead.
void keepMissingParameters (juce::ValueTree& state, const juce::Array<juce::AudioProcessorParameter*>& parameters)
{
    // Ids present in the stored tree, after migration and the non-finite cleanup.
    std::set<juce::String> stored;
    for (const auto& child : state)
        stored.insert (child.getProperty ("id").toString());

    for (auto* parameter : parameters)
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        // getValue is normalised, so it is converted back to real units to match the stored PARAM
        // format.
        if (ranged != nullptr && stored.count (ranged->paramID) == 0)
            appendParam (state, ranged->paramID, ranged->convertFrom0to1 (ranged->getValue()));
    }
}
} // namespace

// Stereo output only, no input bus, with the parameter tree built from parameters() before the
// body runs.
DrovaneProcessor::DrovaneProcessor()
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, stateType, parameters())
{
    // The raw atomics are cached once here so the audio thread never looks up a parameter by id.
    for (size_t i = 0; i < mainParams.size(); ++i)
        mainParams[i] = apvts.getRawParameterValue (mainIds[i]);

    for (size_t i = 0; i < endlessParams.size(); ++i)
        endlessParams[i] = apvts.getRawParameterValue (endlessIds[i]);

    for (size_t i = 0; i < midiParams.size(); ++i)
        midiParams[i] = apvts.getRawParameterValue (midiIds[i]);

    for (int i = 0; i < MidiSliceEngine::numSlices; ++i)
    {
        // Slot 0 holds the slice's local flag and slot k + 1 the k-th key; writeEngineSettings and
        // randomizeSlices read the same layout.
        auto& slice = sliceParams[(size_t) i];
        slice[0] = apvts.getRawParameterValue (MidiSliceEngine::id (i, "local"));
        for (size_t k = 0; k < MidiSliceEngine::keys.size(); ++k)
            slice[k + 1] = apvts.getRawParameterValue (MidiSliceEngine::id (i, MidiSliceEngine::keys[k]));
    }
}

// The sample in play is ours; the loader frees what is left in its slots when it
// is destroyed right after this.
DrovaneProcessor::~DrovaneProcessor()
{
    // Deleted here because current is a raw owning pointer handed over by the loader.
    delete current;
}

// The last argument of each maker is the version hint of the parameter; parameters appended later
// carry higher hints than earlier ones.
juce::AudioProcessorValueTreeState::ParameterLayout DrovaneProcessor::parameters()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    layout.add (makeFloat ("length", "6 Longueur", 0.25f, 64.0f, 4.0f, 0.4f, 1),
                makeFloat ("resolution", "7 Resolution", 0.0f, 1.0f, 1.0f, 1.0f, 1),
                makeFloat ("envelope", "1 Duree (%)", 0.0f, 100.0f, 100.0f, 1.0f, 1),
                makeFloat ("grain", "Grain Size (ms)", 10.0f, 200.0f, 60.0f, 0.5f, 1),
                makeFloat ("overlap", "Overlap", 1.0f, 8.0f, 4.0f, 1.0f, 1),
                makeChoice ("mode", "Loop Mode", { "Off", "Forward", "Back-and-Forth" }, 1),
                makeFloat ("gain", "8 Sortie (dB)", -60.0f, 6.0f, -6.0f, 1.0f, 1),
                makeChoice ("playback", "Playback", { "Original", "Granular" }, 0),
                makeFloat ("attack", "2 Attaque (ms)", 0.0f, 100.0f, 4.0f, 0.4f, 2),
                makeFloat ("decay", "3 Decay (ms)", 1.0f, 600.0f, 80.0f, 0.4f, 2),
                makeFloat ("focus", "4 Focus (%)", 0.0f, 100.0f, 0.0f, 1.0f, 2),
                makeFloat ("bed", "5 Fond (%)", 0.0f, 100.0f, 0.0f, 1.0f, 2),
                makeFloat ("main", "MAIN Envelope (%)", 0.0f, 100.0f, 100.0f, 1.0f, 3),
                makeBool ("pitchLock", "Pitch fixe", true, 4),
                makeFloat ("sourceBpm", "BPM du sample (0=Auto)", 0.0f, 400.0f, 0.0f, 1.0f, 4),
                makeBool ("sourceTempo", "Timing par BPM source", true, 4),
                makeBool ("midiMode", "Mode MIDI Slicer", false, 5),
                makeFloat ("randomDepth", "Random intensite (%)", 0.0f, 100.0f, 30.0f, 1.0f, 5),
                makeBool ("randomEach", "Random a chaque note", false, 5));

    // Each slice adds one local flag plus one float per key, named "Slice n " with the key
    // appended.
    for (int i = 0; i < MidiSliceEngine::numSlices; ++i)
    {
        const auto prefix = "Slice " + juce::String (i + 1) + " ";
        layout.add (makeBool (MidiSliceEngine::id (i, "local"), prefix + "Locale", false, 5));

        for (size_t k = 0; k < MidiSliceEngine::keys.size(); ++k)
        {
            const auto& key = MidiSliceEngine::settingRanges[k];
            layout.add (makeFloat (MidiSliceEngine::id (i, MidiSliceEngine::keys[k]), prefix + MidiSliceEngine::keys[k],
                                   key.low, key.high, key.initial, 1.0f, 5));
        }
    }

    layout.add (makeBool ("endless", "Endless Loop", false, 6),
                makeFloat ("loopSize", "Endless taille (%)", 0.0f, 100.0f, 100.0f, 1.0f, 6),
                makeFloat ("loopPoint", "Endless point (%)", 0.0f, 100.0f, 0.0f, 1.0f, 6),
                makeBool ("loopEnd", "Endless ancrage fin", false, 6),
                makeBool ("loopWhole", "Endless sample entier", false, 6),
                makeFloat ("loopCrossfade", "Endless raccord (ms)", 0.1f, 20.0f, 5.0f, 1.0f, 6),
                makeFloat ("loopInSeconds", "Endless IN (s)", 0.0f, 32.0f, 0.0f, 1.0f, 7),
                makeFloat ("loopOutSeconds", "Endless OUT (s)", 0.002f, 32.0f, 32.0f, 1.0f, 7));

    return layout;
}

const juce::String DrovaneProcessor::getName() const { return "Vantor Slicer"; }

// Runs before any block renders; processBlock returns silence until prepared is set at the end.
void DrovaneProcessor::prepareToPlay (double sampleRate, int)
{
    // A rate of 0 would turn every rate-derived step into NaN.
    hostSampleRate = std::isfinite (sampleRate) && sampleRate > 0.0 ? sampleRate : 48000.0;
    // Cleared so a stop edge from a previous session cannot release the endless loop on the first
    // block.
    wasPlaying = false;
    granular.prepare (hostSampleRate);
    engine.prepare (hostSampleRate);
    // Latching the current mode here means the first block does not see a mode change and reset
    // the players.
    midiModeLatched = midiParams[MidiParam::midiMode]->load() > 0.5f;
    // The ramp spans floor(0.01 × rate) samples: 480 at 48 kHz, 441 at 44.1 kHz.
    outputGate.reset ((int) std::floor (gateSeconds * hostSampleRate));
    // The gate starts closed, so the first sound always fades in.
    outputGate.setCurrentAndTargetValue (0.0f);
    prepared = true;
}

void DrovaneProcessor::releaseResources() {}

void DrovaneProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    // Clearing first means every early return and every skipped sample outputs silence.
    buffer.clear();

    // Nothing to play into, or nothing sized yet to play with.
    if (buffer.getNumChannels() < 2 || ! prepared)
        return;

    // One snapshot per block, so both players and the playhead see the same values.
    MainValues values;
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = mainParams[i]->load();

    const auto host = readTransport();
    const bool playingInTime = host.playing && host.tempoValid;
    const bool midiMode = midiParams[MidiParam::midiMode]->load() > 0.5f;
    // Read once so the gate target, the swap and the note gating all agree within this block.
    const bool pendingAtStart = loader.hasPendingSample();

    // Every change of sample or mode waits behind the closed gate.
    outputGate.setTargetValue (shouldSound (playingInTime) && ! pendingAtStart && midiModeLatched == midiMode ? 1.0f
                                                                                                              : 0.0f);

    // The mode changes only once the gate has faded out, and both players restart so neither
    // resumes from stale state.
    if (midiModeLatched != midiMode && outputGate.getCurrentValue() <= gateSilence)
    {
        midiModeLatched = midiMode;
        resetPlayers();
    }

    // The sample swap likewise waits behind a closed gate.
    if (pendingAtStart && outputGate.getCurrentValue() <= gateSilence)
        takePendingSample (playingInTime);

    const float length = effectiveLength (values);

    const bool endlessOn = endlessParams[EndlessParam::endless]->load() > 0.5f;

    // Both players take their controls in every block, whichever of them renders, so
    // that a player coming back after the other mode starts from the settings of now.
    granular.targets ({ length, values[MainParam::resolution], values[MainParam::envelope], values[MainParam::grain],
                        values[MainParam::overlap], values[MainParam::mode], values[MainParam::gain],
                        values[MainParam::playback], values[MainParam::attack], values[MainParam::decay],
                        values[MainParam::focus], values[MainParam::bed], values[MainParam::main],
                        values[MainParam::pitchLock] });
    writeEngineSettings (values, length, host.barLength);
    engine.loopTargets (endlessOn, endlessParams[EndlessParam::loopSize]->load(),
                        endlessParams[EndlessParam::loopPoint]->load(),
                        endlessParams[EndlessParam::loopEnd]->load() > 0.5f,
                        endlessParams[EndlessParam::loopWhole]->load() > 0.5f,
                        endlessParams[EndlessParam::loopCrossfade]->load(),
                        endlessParams[EndlessParam::loopInSeconds]->load(),
                        endlessParams[EndlessParam::loopOutSeconds]->load());

    // A stopping transport lets go of the endless loop, once.
    if (releaseRequest.exchange (false) || (! host.playing && wasPlaying && endlessOn))
        engine.releaseAll();

    // Updated after the release check so the stop edge is seen in exactly one block.
    wasPlaying = host.playing;
    // Published for the editor and for randomizeSlices, which limits itself to this count.
    currentSliceCount.store (current != nullptr ? current->sliceCount : 0, std::memory_order_relaxed);
    publishPlayhead (host, length, values[MainParam::mode]);

    // Notes are ignored in transport mode and while a sample waits to be swapped in.
    const bool notesPlay = current != nullptr && midiModeLatched && ! pendingAtStart;

    // exchange(-1) consumes at most one audition request per block; -1 means none is waiting.
    if (notesPlay)
        if (const int slice = auditionSlice.exchange (-1); slice >= 0)
            engine.noteOn (*current, firstNote + slice, 1.0f);

    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getWritePointer (1);
    // Quarter notes advanced per sample: at 120 bpm and 48 kHz, 120 / 2,880,000 ≈ 0.0000417, one
    // quarter every 24,000 samples.
    const double ppqPerSample = host.bpm / (60.0 * hostSampleRate);
    auto event = midi.cbegin();
    const auto events = midi.cend();

    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        // Each event at its own sample; those of a block that began with a
        // sample waiting are dropped.
        for (; event != events && (*event).samplePosition <= i; ++event)
            if (notesPlay)
                handleMidiEvent (*event);

        // The gate advances on every sample, including those skipped below, so its ramp always
        // keeps to its length in samples.
        const float g = outputGate.getNextValue();

        // Written as ! (g > 0) so a NaN gain also skips the sample.
        if (current == nullptr || ! (g > 0.0f))
            continue;

        if (midiModeLatched)
        {
            const auto frame = engine.render (*current);
            left[i] = g * frame[0];
            right[i] = g * frame[1];
        }
        else
        {
            // Each sample gets its own transport position, the block's start ppq plus i steps.
            const auto frame = granular.render (*current, host.ppq + i * ppqPerSample, host.barLength, host.bpm);
            left[i] = g * frame.first;
            right[i] = g * frame.second;
        }
    }

    // No MIDI is produced, so the incoming events are cleared.
    midi.clear();

    // A stopped transport always starts again from a fresh player.
    if (! host.playing && ! outputGate.isSmoothing())
        granular.reset();
}

// transportState reads 0 when stopped, 1 when playing with a usable tempo and 2 when playing
// without one; hostBpm keeps the last valid tempo.
DrovaneProcessor::HostTransport DrovaneProcessor::readTransport()
{
    HostTransport host;
    const auto* playHead = getPlayHead();

    if (const auto position = playHead != nullptr ? playHead->getPosition() : juce::nullopt)
    {
        const auto bpm = position->getBpm();
        const auto ppq = position->getPpqPosition();
        // A tempo is used only when both values are finite and the bpm lies strictly between 0 and
        // 1000.
        host.tempoValid = bpm.hasValue() && ppq.hasValue() && std::isfinite (*bpm) && std::isfinite (*ppq)
                          && *bpm > 0.0 && *bpm < 1000.0;

        if (host.tempoValid)
        {
            host.ppq = *ppq;
            host.bpm = *bpm;
        }

        // Bar length in quarter notes: 4/4 gives 4, 6/8 gives 3, 7/8 gives 3.5.
        if (const auto signature = position->getTimeSignature())
            if (signature->numerator >= 1 && signature->denominator >= 1)
                host.barLength = signature->numerator * 4.0 / signature->denominator;

        host.playing = position->getIsPlaying();
    }

    if (host.tempoValid)
        hostBpm.store ((float) host.bpm, std::memory_order_relaxed);

    transportState.store (! host.playing ? 0 : (host.tempoValid ? 1 : 2), std::memory_order_relaxed);
    quarterNotesPerBar.store ((float) host.barLength, std::memory_order_relaxed);
    return host;
}

// Transport mode sounds only in time with a playing host; MIDI slicer mode
// whenever there is a sample.
bool DrovaneProcessor::shouldSound (bool playingInTime) const
{
    // Without a sample nothing sounds, so the gate stays closed.
    return (playingInTime || midiModeLatched) && current != nullptr;
}

void DrovaneProcessor::resetPlayers()
{
    granular.reset();
    engine.reset();
}

// Called only with the gate closed; if the loader hands back the same pointer, the players are
// kept as they are.
void DrovaneProcessor::takePendingSample (bool playingInTime)
{
    // The loader keeps a sample waiting until it has freed the one retired before.
    if (auto* next = loader.exchangeOnAudioThread (current); next != current)
    {
        current = next;
        resetPlayers();
    }

    // A sample still waiting after the exchange keeps the gate closed so it is taken in a later
    // block.
    outputGate.setTargetValue (shouldSound (playingInTime) && ! loader.hasPendingSample() ? 1.0f : 0.0f);
}

// The loop length in quarter notes; timed by its source tempo, the sample spans
// its own duration at that tempo.
float DrovaneProcessor::effectiveLength (const MainValues& values)
{
    // Example: a 2 s sample with a source tempo of 120 bpm spans 120 × 2 / 60 = 4 quarter notes; a
    // sourceBpm parameter of 1 or more overrides the sample's own bpm.
    float length = values[MainParam::length];

    if (current != nullptr)
    {
        const double duration = current->getNumFrames() / current->sampleRate;

        if (values[MainParam::sourceTempo] >= 0.5f && duration > 0.0001)
        {
            const double sourceBpm = values[MainParam::sourceBpm] >= 1.0f ? values[MainParam::sourceBpm] : current->bpm;
            length = (float) sourceBpm * (float) duration / 60.0f;
        }

        // Reports the tempo the loop actually plays at: with source timing off, length 8 over a 4
        // s sample shows 8 × 60 / 4 = 120 bpm; without a sample the value is left as it was.
        effectiveSourceBpm.store (duration > 0.0001 ? (float) (length * 60.0 / duration) : 120.0f,
                                  std::memory_order_relaxed);
    }

    // NaN automation of the length must not reach the players' divisions.
    length = length > 0.001f ? length : 0.001f;
    effectiveLengthBeats.store (length, std::memory_order_relaxed);
    return length;
}

// Copied into the engine on every block so MIDI mode always plays the current parameter values.
void DrovaneProcessor::writeEngineSettings (const MainValues& values, float length, double barLength)
{
    std::array<MidiSliceEngine::SliceSettings, MidiSliceEngine::numSlices> slices;

    for (size_t i = 0; i < slices.size(); ++i)
    {
        const auto& raw = sliceParams[i];
        slices[i].local = raw[0]->load() > 0.5f;
        for (size_t k = 0; k < MidiSliceEngine::keys.size(); ++k)
            slices[i].values[k] = raw[k + 1]->load();
    }

    engine.sliceSettings = slices;
    engine.globalSettings = { values[MainParam::main], values[MainParam::envelope], values[MainParam::attack],
                              values[MainParam::decay], values[MainParam::focus], values[MainParam::bed] };
    // Percent to fraction: 30 becomes 0.3.
    engine.randomDepth = midiParams[MidiParam::randomDepth]->load() * 0.01f;
    engine.randomEach = midiParams[MidiParam::randomEach]->load() > 0.5f;
    engine.lengthBeats = length;
    engine.gridResolution = values[MainParam::resolution];
    engine.barQuarterNotes = (float) barLength;

    // NaN automation keeps the gain where it was, as the transport player does.
    if (const float gain = values[MainParam::gain]; std::isfinite (gain))
        engine.masterGain.setTargetValue (gain <= -100.0f ? 0.0f : std::pow (10.0f, gain / 20.0f));
}

// Publishes the playhead as a fraction of the loop, or -1 when none is shown; Back-and-Forth runs
// over twice the length and folds the second half back.
void DrovaneProcessor::publishPlayhead (const HostTransport& host, float length, float loopMode)
{
    float position = -1.0f;

    if (host.playing && host.tempoValid && length > 0.0f)
    {
        // Example: Back-and-Forth with length 4 and ppq 6 gives period 8, p = 6, folded to 2, so
        // the position is 0.5.
        const double period = loopMode > 1.5f ? 2.0 * length : (double) length;
        double p = std::fmod (host.ppq, period);
        // fmod keeps the sign of ppq, so a count-in before zero is shifted into the period.
        p = p < 0.0 ? p + period : p;

        if (loopMode > 1.5f && p >= length)
            p = 2.0 * length - p;

        // "Off" plays the sample once, from position 0.
        if (loopMode >= 0.5f || (host.ppq >= 0.0 && host.ppq < length))
            position = (float) (p / length);
    }

    playheadPosition.store (position, std::memory_order_relaxed);
}

// Only three-byte messages can be notes or controllers: SysEx and shorter
// messages are never read, so nothing is copied on this thread.
void DrovaneProcessor::handleMidiEvent (const juce::MidiMessageMetadata& event)
{
    if (event.numBytes != 3)
        return;

    const auto message = event.getMessage();

    // Only note-ons start slices and only all-notes-off or all-sound-off release; a plain note-off
    // does nothing here.
    if (message.isNoteOn())
        engine.noteOn (*current, message.getNoteNumber(), message.getFloatVelocity());
    else if (message.isAllNotesOff() || message.isAllSoundOff())
        engine.releaseAll();
}

// An endless loop counts only in MIDI mode, the only mode whose engine gets loop targets applied.
double DrovaneProcessor::getTailLengthSeconds() const
{
    // An endless loop may sound for ever.
    if (endlessParams[EndlessParam::endless]->load() > 0.5f && midiParams[MidiParam::midiMode]->load() > 0.5f)
        return std::numeric_limits<double>::infinity();

    return 32.0;
}

bool DrovaneProcessor::acceptsMidi() const { return true; }
bool DrovaneProcessor::producesMidi() const { return false; }
bool DrovaneProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* DrovaneProcessor::createEditor()
{
    return new DrovaneEditor (*this);
}

bool DrovaneProcessor::hasEditor() const { return true; }
int DrovaneProcessor::getNumPrograms() { return 1; }
int DrovaneProcessor::getCurrentProgram() { return 0; }
void DrovaneProcessor::setCurrentProgram (int) {}

// Hosts and validators reject a program without a name.
const juce::String DrovaneProcessor::getProgramName (int) { return getName(); }

void DrovaneProcessor::changeProgramName (int, const juce::String&) {}

// The version and sample path are added to a copy, so the live parameter tree never carries them.
void DrovaneProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = apvts.copyState();
    state.setProperty ("engineVersion", engineVersion, nullptr);
    state.setProperty ("samplePath", loader.getPreview().path, nullptr);

    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void DrovaneProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // The binary chunk begins with an 8-byte header, a marker and then the text length, so 8 bytes
    // or fewer hold no text.
    if (data == nullptr || sizeInBytes <= 8)
        return;

    // The container's reader parses whatever part of the text is there, so a cut
    // chunk would restore part of a state; its stored text length tells.
    const auto textLength = juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    // Example: a 100-byte chunk claiming 120 bytes of text is refused whole.
    if (textLength > (juce::uint32) (sizeInBytes - 8))
        return;

    const auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr)
        return;

    auto state = juce::ValueTree::fromXml (*xml);
    if (! state.hasType (apvts.state.getType()))
        return;

    // Order matters: migration adds what old versions lacked, and the cleanup runs before the fill
    // so a dropped value is refilled with the current one.
    migrate (state);
    dropNonFiniteValues (state);
    keepMissingParameters (state, getParameters());
    apvts.replaceState (state);
    // The stored path is requested through the loader; the swap itself happens later on the audio
    // thread.
    loader.request (state.getProperty ("samplePath").toString());
}

// Only instrument layouts are accepted: no input and a stereo output.
bool DrovaneProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return layouts.getMainInputChannelSet().isDisabled()
           && layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

// Takes the value in real units and wraps the change in a gesture so the host records it as one
// edit; the id must name an existing parameter.
void DrovaneProcessor::setParameterAsGesture (const juce::String& id, float value)
{
    auto* parameter = apvts.getParameter (id);
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    parameter->endChangeGesture();
}

// A new file starts from its own detected tempo: sourceBpm 0 makes effectiveLength use the
// sample's bpm, with source timing turned on.
void DrovaneProcessor::loadFile (const juce::File& file)
{
    setParameterAsGesture ("sourceBpm", 0.0f);
    setParameterAsGesture ("sourceTempo", 1.0f);
    loader.request (file.getFullPathName());
}

// Message-thread action that moves each per-slice key of the loaded slices randomly around its
// base and marks the slice local.
void DrovaneProcessor::randomizeSlices()
{
    const float depth = midiParams[MidiParam::randomDepth]->load() * 0.01f;
    if (depth <= 0.0f)
        return;

    // Only the slices of the loaded sample are touched, and never more than the engine holds.
    const int count = juce::jmin (currentSliceCount.load(), MidiSliceEngine::numSlices);

    for (int i = 0; i < count; ++i)
    {
        const auto& slice = sliceParams[(size_t) i];
        const bool local = slice[0]->load() > 0.5f;

        for (size_t k = 0; k < MidiSliceEngine::keys.size(); ++k)
        {
            const auto& key = MidiSliceEngine::settingRanges[k];
            // The per-slice main scales the global one, so 100 is its global base.
            const float global = k == 0 ? 100.0f : apvts.getRawParameterValue (MidiSliceEngine::keys[k])->load();
            // A local slice varies around its own value, any other around the global setting, so
            // the first randomization of a slice starts from what it sounded like.
            const float base = local ? slice[k + 1]->load() : global;
            // With a depth of 30% and a key span of 100, the offset falls between -30 and +30
            // before the result is clamped to the key's range.
            const float offset = depth * (2.0f * random.nextFloat() - 1.0f) * key.span;
            setParameterAsGesture (MidiSliceEngine::id (i, MidiSliceEngine::keys[k]),
                                   juce::jlimit (key.low, key.high, base + offset));
        }

        // Set after the keys so the engine switches the slice to its new per-slice values.
        setParameterAsGesture (MidiSliceEngine::id (i, "local"), 1.0f);
    }
}
