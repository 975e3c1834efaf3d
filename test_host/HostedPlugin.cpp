/*
 * Loads the first VST3 plug-in in a bundle through JUCE's hosting and drives it for tests:
 * preparing and releasing it, reading and setting parameters and bus layouts, processing blocks or
 * whole buffers, and saving or restoring state. The first construction makes the calling thread
 * the message thread for good, after creating X atoms on a display of its own and installing a
 * logger for off-thread VST3 assertions. prepare() must come before process(), which checks the
 * buffer against the prepared block size. Editor windows are opened, captured pixel by pixel and
 * closed, with waitFor pumping the message loop until a condition holds.
 */
#include "test_host/HostedPlugin.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace vantor::host
{

namespace
{
    struct ShutdownListProbe : juce::DeletedAtShutdown {};

    // The test host's own connection to the X server.
    Display* ownDisplay = nullptr;

    // Xlib's default error handler ends the process. A host installs its own
    // (JUCE does so only in a standalone app), so that a request about a window
    // just closed, which JUCE makes now and then, is not fatal; this one reports it.
    int reportXError (Display* display, XErrorEvent* event)
    {
        char text[128] = {};
        XGetErrorText (display, event->error_code, text, (int) sizeof (text));
        std::fprintf (stderr, "X error ignored: %s (request %d)\n", text, (int) event->request_code);
        // Returning, instead of exiting, lets the process go on after the error.
        return 0;
    }

    // JUCE 7.0.5 looks these atoms up without creating them and sets window
    // properties with whatever it got: on a bare X server (Xvfb, no window
    // manager) that is atom 0, and the X error ends the process. Creating them
    // before JUCE opens its display lets plug-in windows open there. The
    // connection stays open: a bare server resets, forgetting its atoms, when
    // its last client leaves; it also takes the pictures of plug-in windows.
    void createWindowManagerAtoms()
    {
        // Xlib keeps one error handler for the whole process, so installing it before any display
        // opens also covers JUCE's own connection.
        XSetErrorHandler (reportXError);
        auto* display = XOpenDisplay (nullptr);

        // With no reachable X server ownDisplay stays null, and editor captures and backing store
        // then do nothing.
        if (display == nullptr)
            return;

        ownDisplay = display;

        // With onlyIfExists False, XInternAtom creates each atom the server does not have yet.
        for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING",
                                  "WM_CHANGE_STATE", "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE",
                                  "_NET_WM_STATE_HIDDEN" })
            XInternAtom (display, name, False);

        // Waits until the server has handled every request, so the atoms exist before JUCE
        // connects.
        XSync (display, False);
    }

    // Takes the VST3 hosting's assertion messages (logged in this build) that
    // fire on a thread other than the message thread; passes every other
    // message on as JUCE would.
    class OffThreadCallRecorder : public juce::Logger
    {
    public:
        // Installed as JUCE's current logger for as long as this object lives; offThreadCalls
        // creates the only one.
        OffThreadCallRecorder() { juce::Logger::setCurrentLogger (this); }
        ~OffThreadCallRecorder() override { juce::Logger::setCurrentLogger (nullptr); }

        std::vector<HostedPlugin::CallOffMessageThread> calls() const
        {
            const std::lock_guard<std::mutex> lock (mutex);
            return recorded;
        }

    private:
        void logMessage (const juce::String& message) override
        {
            // The prefix match relies on JUCE's exact assertion text; each recorded message keeps
            // the id of the thread that raised it.
            if (message.startsWith ("JUCE Assertion failure in juce_VST3PluginFormat.cpp:")
                && ! juce::MessageManager::existsAndIsCurrentThread())
            {
                const std::lock_guard<std::mutex> lock (mutex);
                recorded.push_back ({ juce::Thread::getCurrentThreadId(), message });
                return;
            }

            juce::Logger::outputDebugString (message);
        }

        // Mutable so that the const calls() can lock it; logMessage may run on any thread.
        mutable std::mutex mutex;
        std::vector<HostedPlugin::CallOffMessageThread> recorded;
    };

    OffThreadCallRecorder& offThreadCalls()
    {
        // Created on the first call, thread-safely, and destroyed only at static destruction.
        static OffThreadCallRecorder recorder;
        return recorder;
    }

    // JUCE's hosting wants a message manager on the thread that drives it; the
    // first thread that loads a plug-in becomes the message thread for good.
    // JUCE keeps its list of objects to delete at shutdown in a function-local
    // static: touching it first makes it outlive the initialiser, whose
    // destructor walks it at exit.
    void ensureMessageThread()
    {
        // Constructed first, so by reverse destruction order the recorder outlives the JUCE
        // initialiser below and stays the logger while JUCE shuts down.
        offThreadCalls();
        // Each initialiser runs once, on the first call, in this order: atoms, shutdown list, then
        // JUCE.
        static const bool atomsReady = [] { createWindowManagerAtoms(); return true; }();
        static const bool listReady = [] { delete new ShutdownListProbe(); return true; }();
        static juce::ScopedJuceInitialiser_GUI juceInitialiser;
        juce::ignoreUnused (atomsReady, listReady);
    }

    bool samePixels (const juce::Image& a, const juce::Image& b)
    {
        // Images of different sizes, or one null and one not, never compare equal.
        if (a.getBounds() != b.getBounds() || a.isNull() != b.isNull())
            return false;

        const juce::Image::BitmapData pa (a, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData pb (b, juce::Image::BitmapData::readOnly);

        // Only width times pixelStride bytes of each row are compared, so padding at a row's end
        // is ignored.
        for (int y = 0; y < pa.height; ++y)
            if (std::memcmp (pa.getLinePointer (y), pb.getLinePointer (y), (size_t) (pa.width * pa.pixelStride)) != 0)
                return false;

        return true;
    }

    bool hasDrawnPixels (const juce::Image& picture)
    {
        if (picture.isNull())
            return false;

        const juce::Image::BitmapData pixels (picture, juce::Image::BitmapData::readOnly);

        for (int y = 0; y < pixels.height; ++y)
            for (int x = 0; x < pixels.width; ++x)
                if (pixels.getPixelColour (x, y) != juce::Colours::black)
                    return true;

        return false;
    }

    PluginIdentity identityOf (const juce::PluginDescription& description)
    {
        return { description.name,
                 description.manufacturerName,
                 description.version,
                 description.category,
                 description.isInstrument,
                 description.uniqueId,
                 description.deprecatedUid };
    }
}

HostedPlugin::HostedPlugin (const juce::String& bundlePath)
{
    ensureMessageThread();
    formats.addFormat (new juce::VST3PluginFormat());

    // A relative bundlePath is resolved against the current working directory.
    const juce::File bundle (juce::File::getCurrentWorkingDirectory().getChildFile (bundlePath));
    juce::OwnedArray<juce::PluginDescription> found;

    for (auto* format : formats.getFormats())
        format->findAllTypesForFile (found, bundle.getFullPathName());

    if (found.isEmpty())
        throw std::runtime_error ("no VST3 plug-in found in " + bundle.getFullPathName().toStdString());

    // When the bundle holds several plug-ins, the first one found is used.
    description = *found.getFirst();
    pluginIdentity = identityOf (description);

    juce::String error;
    // The rate and block size here only serve creation; processing uses those passed to prepare().
    plugin = formats.createPluginInstance (description, 48000.0, 512, error);

    if (plugin == nullptr)
        throw std::runtime_error ("cannot instantiate " + description.name.toStdString() + ": " + error.toStdString());

    // The plug-in reads its transport position from playHead, which process() moves on after each
    // block.
    plugin->setPlayHead (&playHead);
}

HostedPlugin::HostedPlugin (const juce::String& bundlePath, double sampleRate, int maxBlockSize)
    : HostedPlugin (bundlePath)
{
    prepare (sampleRate, maxBlockSize);
}

HostedPlugin::~HostedPlugin()
{
    // The editor belongs to the processor, so it goes first; closing it may pump the message loop
    // while the instance still exists.
    closeEditor();
    release();
    plugin.reset();
}

void HostedPlugin::prepare (double sampleRate, int maxBlockSize)
{
    // Releasing first pairs every prepareToPlay with one releaseResources when prepare is called
    // twice.
    release();
    plugin->prepareToPlay (sampleRate, maxBlockSize);
    prepared = true;
    currentSampleRate = sampleRate;
    currentBlockSize = maxBlockSize;
}

void HostedPlugin::release()
{
    // Calling release on an unprepared plug-in does nothing, so releaseResources runs at most once
    // per prepare.
    if (! prepared)
        return;

    plugin->releaseResources();
    prepared = false;
}

std::vector<BusInfo> HostedPlugin::buses (bool isInput) const
{
    std::vector<BusInfo> result;

    for (int i = 0; i < plugin->getBusCount (isInput); ++i)
    {
        auto* bus = plugin->getBus (isInput, i);
        result.push_back ({ bus->getName(), bus->getCurrentLayout(), bus->isEnabled() });
    }

    return result;
}

bool HostedPlugin::withDeactivated (const std::function<bool()>& action)
{
    // Layout changes need the plug-in released; it is prepared again, at the last rate and block
    // size, only if it was prepared before, and the action's result comes back after that.
    const bool wasPrepared = prepared;
    release();
    const bool result = action();

    if (wasPrepared)
        prepare (currentSampleRate, currentBlockSize);

    return result;
}

bool HostedPlugin::supportsLayout (const juce::AudioProcessor::BusesLayout& layout)
{
    return withDeactivated ([&] { return plugin->checkBusesLayoutSupported (layout); });
}

bool HostedPlugin::applyLayout (const juce::AudioProcessor::BusesLayout& layout)
{
    return withDeactivated ([&] { return plugin->setBusesLayout (layout); });
}

int HostedPlugin::numInputChannels() const
{
    return plugin->getTotalNumInputChannels();
}

int HostedPlugin::numOutputChannels() const
{
    return plugin->getTotalNumOutputChannels();
}

int HostedPlugin::latencySamples()
{
    const int reported = latencyThePluginReports();
    // JUCE may learn of a latency change only later, so the message loop is pumped until its value
    // matches the processor's; on timeout JUCE's value is returned anyway.
    waitFor ([&] { return plugin->getLatencySamples() == reported; });
    return plugin->getLatencySamples();
}

int HostedPlugin::latencyThePluginReports() const
{
    struct Reader : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override
        {
            Steinberg::Vst::IAudioProcessor* processor = nullptr;

            if (auto* component = client.getIComponentPtr())
                if (component->queryInterface (Steinberg::Vst::IAudioProcessor::iid, (void**) &processor) == Steinberg::kResultOk
                    && processor != nullptr)
                {
                    latency = (int) processor->getLatencySamples();
                    processor->release();
                }
        }

        int latency = 0;
    } reader;

    // Starting from JUCE's value means a failed query, or a plug-in that is not VST3, returns that
    // value unchanged.
    reader.latency = plugin->getLatencySamples();
    plugin->getExtensions (reader);
    return reader.latency;
}

double HostedPlugin::tailSeconds() const
{
    return plugin->getTailLengthSeconds();
}

bool HostedPlugin::acceptsMidi() const
{
    return plugin->acceptsMidi();
}

std::vector<ParameterInfo> HostedPlugin::parameters() const
{
    std::vector<ParameterInfo> result;

    for (auto* parameter : plugin->getParameters())
        result.push_back ({ parameter->getParameterIndex(),
                            parameter->getName (1024),
                            parameter->getDefaultValue(),
                            parameter->getValue(),
                            parameter->getCurrentValueAsText() });

    return result;
}

int HostedPlugin::parameterIndex (const juce::String& name) const
{
    // The first parameter whose name matches exactly wins; -1 when none does.
    for (auto* parameter : plugin->getParameters())
        if (parameter->getName (1024) == name)
            return parameter->getParameterIndex();

    return -1;
}

juce::AudioProcessorParameter& HostedPlugin::parameterAt (int index) const
{
    const auto& all = plugin->getParameters();

    // Negative or too large indices throw instead of reading past the list.
    if (! juce::isPositiveAndBelow (index, all.size()))
        throw std::out_of_range ("no parameter at index " + std::to_string (index));

    return *all[index];
}

juce::AudioProcessorParameter& HostedPlugin::parameterNamed (const juce::String& name) const
{
    const int index = parameterIndex (name);

    if (index < 0)
        throw std::out_of_range ("no parameter named " + name.toStdString());

    return parameterAt (index);
}

void HostedPlugin::setParameter (int index, float normalised)
{
    parameterAt (index).setValue (normalised);
}

void HostedPlugin::setParameter (const juce::String& name, float normalised)
{
    parameterNamed (name).setValue (normalised);
}

void HostedPlugin::setParameterFromText (const juce::String& name, const juce::String& text)
{
    auto& parameter = parameterNamed (name);
    // The parameter's own parser turns the text into a normalised value before setting it.
    parameter.setValue (parameter.getValueForText (text));
}

float HostedPlugin::parameterValue (int index) const
{
    return parameterAt (index).getValue();
}

juce::String HostedPlugin::parameterText (int index) const
{
    return parameterAt (index).getCurrentValueAsText();
}

juce::AudioProcessorParameter* HostedPlugin::findBypass() const
{
    // The plug-in's flagged bypass parameter comes first, then one named exactly Bypass, otherwise
    // null.
    if (auto* flagged = plugin->getBypassParameter())
        return flagged;

    const int index = parameterIndex ("Bypass");
    return index >= 0 ? plugin->getParameters()[index] : nullptr;
}

void HostedPlugin::setBypass (bool shouldBeBypassed)
{
    auto* bypass = findBypass();

    if (bypass == nullptr)
        throw std::out_of_range ("the plug-in has no bypass parameter");

    bypass->setValue (shouldBeBypassed ? 1.0f : 0.0f);
}

void HostedPlugin::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // Processing happens in place, so the buffer needs the wider of the input and output channel
    // counts.
    if (buffer.getNumChannels() < juce::jmax (numInputChannels(), numOutputChannels()))
        throw std::invalid_argument ("the buffer has fewer channels than the plug-in's buses");

    if (buffer.getNumSamples() > currentBlockSize)
        throw std::invalid_argument ("the block is longer than the prepared block size");

    plugin->processBlock (buffer, midi);
    // The play head advances by the frames just processed, so the next block sees the later
    // position.
    playHead.advance (buffer.getNumSamples(), currentSampleRate);
}

void HostedPlugin::process (juce::AudioBuffer<float>& buffer)
{
    juce::MidiBuffer midi;
    process (buffer, midi);
}

juce::AudioBuffer<float> HostedPlugin::render (const juce::AudioBuffer<float>& input, int blockSize)
{
    return render (input, juce::MidiBuffer(), blockSize);
}

juce::AudioBuffer<float> HostedPlugin::render (const juce::AudioBuffer<float>& input, const juce::MidiBuffer& midi, int blockSize)
{
    // blockSize 0 or less uses the prepared size; one larger than that makes process() throw. With
    // length 1000 and block 512, blocks start at 0 (512 frames) and 512 (488 frames).
    const int block = blockSize > 0 ? blockSize : currentBlockSize;
    const int length = input.getNumSamples();
    const int inputs = juce::jmin (input.getNumChannels(), numInputChannels());
    juce::AudioBuffer<float> output (numOutputChannels(), length);
    // At least one channel, so a plug-in without buses still gets a buffer.
    juce::AudioBuffer<float> work (juce::jmax (numInputChannels(), numOutputChannels(), 1), block);
    juce::MidiBuffer blockMidi;

    for (int start = 0; start < length; start += block)
    {
        const int n = juce::jmin (block, length - start);
        // avoidReallocating keeps the allocation when the last block is shorter.
        work.setSize (work.getNumChannels(), n, false, false, true);
        // Cleared so output-only channels, and inputs beyond those given, start from silence.
        work.clear();

        for (int ch = 0; ch < inputs; ++ch)
            work.copyFrom (ch, 0, input, ch, start, n);

        blockMidi.clear();
        // Only events inside this block, with times counted from its start: with block 512, an
        // event at frame 600 lands at 88 in the second block.
        blockMidi.addEvents (midi, start, n, -start);
        process (work, blockMidi);

        for (int ch = 0; ch < output.getNumChannels(); ++ch)
            output.copyFrom (ch, start, work, ch, 0, n);
    }

    return output;
}

juce::MemoryBlock HostedPlugin::saveState()
{
    juce::MemoryBlock chunk;
    plugin->getStateInformation (chunk);
    return chunk;
}

void HostedPlugin::restoreState (const juce::MemoryBlock& chunk)
{
    plugin->setStateInformation (chunk.getData(), (int) chunk.getSize());
}

// JUCE's VST3 hosting wraps the component's and the controller's chunks in an
// XML element, each base64-encoded.
juce::MemoryBlock HostedPlugin::componentState()
{
    const auto chunk = saveState();
    juce::MemoryBlock component;

    // The result stays empty when the chunk is not that XML or has no IComponent element.
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (chunk.getData(), (int) chunk.getSize()))
        if (auto* element = xml->getChildByName ("IComponent"))
            component.fromBase64Encoding (element->getAllSubText());

    return component;
}

void HostedPlugin::setComponentState (const void* data, size_t size)
{
    // The wrapper holds only the component chunk; no controller chunk is written.
    juce::XmlElement wrapper ("VST3PluginState");
    wrapper.createNewChildElement ("IComponent")->addTextElement (juce::MemoryBlock (data, size).toBase64Encoding());

    juce::MemoryBlock chunk;
    juce::AudioProcessor::copyXmlToBinary (wrapper, chunk);
    restoreState (chunk);
}

namespace
{
    // Tests running side by side share one X server, where their windows overlap. A
    // window with backing store keeps what it and the plug-in's window inside it
    // drew, so a capture shows that and not whatever covers it.
    void keepContentsWhenCovered (juce::Component& window)
    {
        // Without a native window or the host's own display the window keeps its default
        // attributes.
        if (window.getPeer() == nullptr || ownDisplay == nullptr)
            return;

        XSetWindowAttributes attributes {};
        attributes.backing_store = Always;
        XChangeWindowAttributes (ownDisplay, (::Window) window.getPeer()->getNativeHandle(), CWBackingStore, &attributes);
        XSync (ownDisplay, False);
    }
}

juce::AudioProcessorEditor* HostedPlugin::openEditor()
{
    if (editor == nullptr)
    {
        // A plug-in without an editor gives null; editor then stays empty and the next call tries
        // again.
        editor.reset (plugin->createEditorIfNeeded());

        if (editor == nullptr)
            return nullptr;

        // The editor gets a top-level window of its own, with a title bar.
        editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        keepContentsWhenCovered (*editor);
        editor->setVisible (true);

        // The host's frame around the plug-in's window is black.
        waitFor ([this] { return hasDrawnPixels (editorPicture()); });
    }

    return editor.get();
}

namespace
{
    // Depth first, in child order; null when no XEmbedComponent is found.
    juce::XEmbedComponent* findEmbedding (juce::Component& parent)
    {
        for (auto* child : parent.getChildren())
        {
            if (auto* embedding = dynamic_cast<juce::XEmbedComponent*> (child))
                return embedding;

            if (auto* deeper = findEmbedding (*child))
                return deeper;
        }

        return nullptr;
    }
}

// JUCE 7.0.5's XEmbed host answers each resize of the plug-in's window with a
// callback to itself that does not check that it still exists, so a window that
// resizes itself and closes soon after would crash the host. Detaching the
// plug-in's window stops new callbacks; those already posted run before the marker.
void HostedPlugin::closeEditor()
{
    if (editor == nullptr)
        return;

    if (auto* embedding = findEmbedding (*editor))
        embedding->removeClient();

    // Shared, so the callback keeps the flag alive even if waitFor gives up before it runs.
    auto drained = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([drained] { *drained = true; });
    waitFor ([&] { return *drained; });
    // Deleted only after the queued callbacks have run, or after the wait times out.
    editor.reset();
}

juce::Image HostedPlugin::editorPicture()
{
    if (editor == nullptr || editor->getPeer() == nullptr || ownDisplay == nullptr)
        return {};

    const auto window = (::Window) editor->getPeer()->getNativeHandle();
    XWindowAttributes attributes;

    // A window that is gone, or not mapped and viewable, gives an empty image.
    if (XGetWindowAttributes (ownDisplay, window, &attributes) == 0 || attributes.map_state != IsViewable)
        return {};

    // The whole window is read through the host's own connection, not JUCE's.
    auto* image = XGetImage (ownDisplay, window, 0, 0, (unsigned) attributes.width, (unsigned) attributes.height, AllPlanes, ZPixmap);

    if (image == nullptr)
        return {};

    juce::Image picture (juce::Image::ARGB, attributes.width, attributes.height, false);

    {
        const juce::Image::BitmapData pixels (picture, juce::Image::BitmapData::writeOnly);

        for (int y = 0; y < attributes.height; ++y)
        {
            auto* line = reinterpret_cast<juce::PixelARGB*> (pixels.getLinePointer (y));

            for (int x = 0; x < attributes.width; ++x)
            {
                const auto rgb = (juce::uint32) XGetPixel (image, x, y);
                // Bits 16 to 23, 8 to 15 and 0 to 7 of the pixel value become red, green and blue;
                // alpha is always opaque.
                line[x].setARGB (0xff, (juce::uint8) (rgb >> 16), (juce::uint8) (rgb >> 8), (juce::uint8) rgb);
            }
        }
    }

    // Freed once its pixels are copied into the JUCE image.
    XDestroyImage (image);
    return picture;
}

bool HostedPlugin::waitUntilEditorRedrawn (const juce::Image& previous)
{
    // True once a valid picture differs from previous in size or in any pixel; false if the
    // deadline passes first.
    return waitFor ([&]
    {
        const auto now = editorPicture();
        return now.isValid() && ! samePixels (now, previous);
    });
}

bool HostedPlugin::waitFor (const std::function<bool()>& condition, int deadlineMs)
{
    // The condition is checked before any pumping, so one already true returns at once without
    // dispatching.
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + deadlineMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() >= deadline)
            return false;

        // Each pass dispatches messages for up to 2 ms, letting async callbacks and repaints run,
        // so waitFor must run on the message thread.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
    }

    return true;
}

std::vector<HostedPlugin::CallOffMessageThread> HostedPlugin::callsOffMessageThread()
{
    // A copy taken under the lock, so the caller can read it while other threads keep logging.
    return offThreadCalls().calls();
}

} // namespace vantor::host
