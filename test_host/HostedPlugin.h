#pragma once

#include "test_host/TestPlayHead.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <vector>

namespace vantor::host
{

// What a host's scan learns about a plug-in class.
struct PluginIdentity
{
    juce::String name;
    juce::String manufacturer;
    juce::String version;
    juce::String category;   // the VST3 subcategories, e.g. "Fx|Dynamics"
    bool isInstrument = false;
    int uniqueId = 0;
    int deprecatedUid = 0;
};

// One parameter as the host lists it.
struct ParameterInfo
{
    int index = 0;
    juce::String name;
    float defaultValue = 0.0f;   // normalised
    float value = 0.0f;          // normalised
    juce::String text;           // the plug-in's text for the current value
};

// One audio bus as the host sees it.
struct BusInfo
{
    juce::String name;
    juce::AudioChannelSet layout;
    bool enabled = false;
};

// A built VST3 bundle loaded through JUCE's own VST3 hosting, driven the way a
// DAW drives it. Everything here runs on the calling thread, which becomes the
// JUCE message thread on first use; one thread per process.
class HostedPlugin
{
public:
    // Finds the first plug-in class in the bundle and instantiates it, without
    // preparing it (as a host's scan does). Throws std::runtime_error when the
    // bundle cannot be found or instantiated.
    explicit HostedPlugin (const juce::String& bundlePath);
    ~HostedPlugin();

    // Finds and instantiates, then prepares at this rate and block size.
    HostedPlugin (const juce::String& bundlePath, double sampleRate, int maxBlockSize);

    // Name, vendor, version, category, instrument flag and ids of the class.
    const PluginIdentity& identity() const { return pluginIdentity; }

    // Activates processing (VST3 setupProcessing, setActive, setProcessing).
    // When already prepared, releases first, as a host changing the rate does.
    void prepare (double sampleRate, int maxBlockSize);

    // Deactivates processing; the plug-in stays loaded.
    void release();

    bool isPrepared() const { return prepared; }
    double sampleRate() const { return currentSampleRate; }
    int maxBlockSize() const { return currentBlockSize; }

    // The buses of one direction, in order.
    std::vector<BusInfo> buses (bool isInput) const;

    // Asks the plug-in whether it accepts this layout, without applying it.
    // Deactivates around the question when prepared.
    bool supportsLayout (const juce::AudioProcessor::BusesLayout& layout);

    // Applies a layout (deactivating around it when prepared); false if refused.
    bool applyLayout (const juce::AudioProcessor::BusesLayout& layout);

    int numInputChannels() const;
    int numOutputChannels() const;

    // The latency as the host knows it, once the plug-in's report of its
    // current latency has arrived. JUCE's hosting reads the latency before it
    // activates the plug-in; a change made while activating reaches the host
    // later, as a restart request applied on the message thread. What the
    // plug-in's VST3 audio processor answers right now tells what to wait for.
    int latencySamples();

    double tailSeconds() const;
    bool acceptsMidi() const;

    // Every parameter the host sees, in host order (the bypass included).
    std::vector<ParameterInfo> parameters() const;

    // Index of the parameter with this exact name, or -1.
    int parameterIndex (const juce::String& name) const;

    // Sets a parameter to a normalised value; the plug-in gets it with the
    // next block. Throws std::out_of_range for an unknown index or name.
    void setParameter (int index, float normalised);
    void setParameter (const juce::String& name, float normalised);

    // Sets a parameter from a text in its own units ("-6", "1/4"), converted by
    // the plug-in as when a user types it into a host's generic editor.
    void setParameterFromText (const juce::String& name, const juce::String& text);

    float parameterValue (int index) const;
    juce::String parameterText (int index) const;

    // The plug-in's bypass parameter (flagged as such, or named "Bypass").
    bool hasBypass() const { return findBypass() != nullptr; }
    void setBypass (bool shouldBeBypassed);

    // The transport given to the next blocks; moved on after each block.
    Transport& transport() { return playHead.transport; }

    // Processes one block in place. The buffer needs at least
    // max(inputs, outputs) channels and at most maxBlockSize() samples.
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);
    void process (juce::AudioBuffer<float>& buffer);

    // Runs a whole signal through in blocks of blockSize (0: maxBlockSize()) and
    // returns the output channels. Missing input channels are silent.
    juce::AudioBuffer<float> render (const juce::AudioBuffer<float>& input, int blockSize = 0);

    // The same with MIDI: each event goes to the block holding its sample
    // position. An instrument can take an input of no channels and any length.
    juce::AudioBuffer<float> render (const juce::AudioBuffer<float>& input, const juce::MidiBuffer& midi, int blockSize = 0);

    // The host's chunk of the plug-in (as a DAW stores it in a project).
    juce::MemoryBlock saveState();
    void restoreState (const juce::MemoryBlock& chunk);

    // The plug-in's own chunk, and handing it any bytes as its chunk.
    juce::MemoryBlock componentState();
    void setComponentState (const void* data, size_t size);

    // Opens the plug-in window on the desktop and waits until the plug-in has
    // drawn into it; null if the plug-in has none.
    juce::AudioProcessorEditor* openEditor();
    void closeEditor();

    // The open window as the screen shows it, the plug-in's own embedded
    // window included; a null image while none is on screen.
    juce::Image editorPicture();

    // Waits until the open window shows a picture other than this one: until
    // the plug-in has drawn it anew. False at the deadline.
    bool waitUntilEditorRedrawn (const juce::Image& previous);

    // Runs the message loop in short slices until the condition holds or the
    // deadline passes, delivering the plug-in's restart requests, parameter
    // updates to its controller and editor timers; returns whether it held.
    // The deadline only guards against a hang: tests run side by side on a
    // loaded machine.
    static bool waitFor (const std::function<bool()>& condition, int deadlineMs = 60000);

    // A call from a plug-in that reached JUCE's VST3 hosting on a thread other
    // than the host's message thread. The hosting asserts the message thread
    // in such calls (restartComponent, through which a plug-in reports a new
    // latency, among them); the test host builds it with assertions logged and
    // records them here, with the calling thread.
    struct CallOffMessageThread
    {
        juce::Thread::ThreadID thread;
        juce::String assertion;   // "JUCE Assertion failure in <file>:<line>"
    };

    // Every such call in this process so far, oldest first.
    static std::vector<CallOffMessageThread> callsOffMessageThread();

    juce::AudioPluginInstance& instance() { return *plugin; }

private:
    juce::AudioProcessorParameter& parameterAt (int index) const;
    juce::AudioProcessorParameter& parameterNamed (const juce::String& name) const;
    juce::AudioProcessorParameter* findBypass() const;
    int latencyThePluginReports() const;
    bool withDeactivated (const std::function<bool()>& action);

    juce::AudioPluginFormatManager formats;
    juce::PluginDescription description;
    PluginIdentity pluginIdentity;
    TestPlayHead playHead;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    bool prepared = false;
    double currentSampleRate = 0.0;
    int currentBlockSize = 0;

    JUCE_DECLARE_NON_COPYABLE (HostedPlugin)
};

} // namespace vantor::host
