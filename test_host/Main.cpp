// vantor-host: loads a VST3 bundle the way a DAW does and prints what a host
// sees of it; optionally runs a test signal through it.

#include "test_host/HostedPlugin.h"

#include <iostream>

namespace
{
    // Printed to standard error when the first argument is missing or starts with "-". Each
    // default in parentheses is the fallback the matching option lookup in run uses.
    constexpr const char* usage =
        "usage: vantor-host BUNDLE [options]\n"
        "  --rate HZ            sample rate (48000)\n"
        "  --block N            block size (512)\n"
        "  --restore FILE       restore a chunk saved with --save first\n"
        "  --set NAME=VALUE     set a parameter, normalised 0..1 (repeatable)\n"
        "  --bypass             switch the host's bypass on\n"
        "  --blocks N           process N blocks of the test signal\n"
        "  --signal KIND        impulse (default), sine, noise or silence\n"
        "  --play BPM           transport playing at BPM (default: stopped)\n"
        "  --ppq Q              transport start position in quarter notes\n"
        "  --no-position        the play head gives no position at all\n"
        "  --save FILE          save the host's chunk after processing\n"
        "  --editor             open and close the plug-in window\n";

    // Prints what a host's scan and bus query show. The latency line comes last because
    // latencySamples may run the message loop while it waits for the plug-in's latency report.
    void printIdentity (vantor::host::HostedPlugin& plugin)
    {
        const auto& id = plugin.identity();
        std::cout << "name:         " << id.name << "\n"
                  << "manufacturer: " << id.manufacturer << "\n"
                  << "version:      " << id.version << "\n"
                  << "category:     " << id.category << "\n"
                  << "instrument:   " << (id.isInstrument ? "yes" : "no") << "\n"
                  << "uid:          " << juce::String::toHexString (id.uniqueId)
                  << " (deprecated " << juce::String::toHexString (id.deprecatedUid) << ")\n"
                  << "accepts MIDI: " << (plugin.acceptsMidi() ? "yes" : "no") << "\n";

        // Input buses are listed first, then output buses, each in the plug-in's own order.
        for (const bool isInput : { true, false })
            for (const auto& bus : plugin.buses (isInput))
                std::cout << (isInput ? "input bus:    " : "output bus:   ") << bus.name << ", "
                          << bus.layout.getDescription() << (bus.enabled ? "" : " (disabled)") << "\n";

        std::cout << "latency:      " << plugin.latencySamples() << " samples at " << plugin.sampleRate() << " Hz\n"
                  << "tail:         " << plugin.tailSeconds() << " s\n";
    }

    void printParameters (vantor::host::HostedPlugin& plugin)
    {
        std::cout << "parameters:\n";

        for (const auto& p : plugin.parameters())
            std::cout << "  " << p.index << "  " << p.name << "  default " << p.defaultValue
                      << "  value " << p.value << "  \"" << p.text << "\"\n";
    }

    // Every channel gets the same impulse or 440 Hz sine at half amplitude. For noise, each sample
    // takes the next draw from one Random seeded with 1, so channels differ from each other but
    // every run repeats them exactly. "silence" or any unrecognised kind leaves all zeros.
    juce::AudioBuffer<float> testSignal (const juce::String& kind, int channels, int length, double sampleRate)
    {
        juce::AudioBuffer<float> signal (channels, length);
        signal.clear();
        juce::Random random (1);

        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < length; ++i)
            {
                float value = 0.0f;

                if (kind == "impulse")
                    value = i == 0 ? 1.0f : 0.0f;
                else if (kind == "sine")
                    value = 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 440.0 * i / sampleRate);
                else if (kind == "noise")
                    value = random.nextFloat() * 2.0f - 1.0f;

                signal.setSample (ch, i, value);
            }

        return signal;
    }

    // The strict comparison keeps the first index at which the peak occurs. An all-zero channel
    // reports peak 0 at sample 0. The RMS is taken over the whole channel.
    void printRender (const juce::AudioBuffer<float>& output)
    {
        for (int ch = 0; ch < output.getNumChannels(); ++ch)
        {
            int peakIndex = 0;
            float peak = 0.0f;

            for (int i = 0; i < output.getNumSamples(); ++i)
                if (std::abs (output.getSample (ch, i)) > peak)
                {
                    peak = std::abs (output.getSample (ch, i));
                    peakIndex = i;
                }

            std::cout << "output channel " << ch << ": peak " << peak << " at sample " << peakIndex
                      << ", rms " << output.getRMSLevel (ch, 0, output.getNumSamples()) << "\n";
        }
    }

    // Returns 2 for a usage error and 0 after a full run. Exceptions thrown by HostedPlugin, such
    // as an unloadable bundle or an unknown --set name, go on to main.
    int run (const juce::StringArray& args)
    {
        if (args.isEmpty() || args[0].startsWith ("-"))
        {
            std::cerr << usage;
            return 2;
        }

        // Takes the argument after the first occurrence of the option name. If the name is absent
        // or is the last argument, the fallback is used. With "x.vst3 --rate 44100" this gives
        // "44100"; with "--rate" at the end it gives "48000". Only --set is read at every
        // occurrence.
        auto option = [&args] (const juce::String& name, const juce::String& fallback)
        {
            const int at = args.indexOf (name);
            return at >= 0 && at + 1 < args.size() ? args[at + 1] : fallback;
        };

        const double rate = option ("--rate", "48000").getDoubleValue();
        const int block = option ("--block", "512").getIntValue();
        // Loads and prepares the plug-in at once, so every later step runs on a prepared plug-in.
        vantor::host::HostedPlugin plugin (args[0], rate, block);

        // The path is resolved against the working directory. The restore runs before --set and
        // --bypass, so those override values from the chunk.
        if (const auto restore = option ("--restore", {}); restore.isNotEmpty())
        {
            juce::MemoryBlock chunk;
            juce::File (juce::File::getCurrentWorkingDirectory().getChildFile (restore)).loadFileAsData (chunk);
            plugin.restoreState (chunk);
        }

        // Each "--set NAME=VALUE" is split at its last "=". For example, "Mix=0.25" sets "Mix" to
        // 0.25 normalised.
        for (int i = 0; i + 1 < args.size(); ++i)
            if (args[i] == "--set")
                plugin.setParameter (args[i + 1].upToLastOccurrenceOf ("=", false, false),
                                     args[i + 1].fromLastOccurrenceOf ("=", false, false).getFloatValue());

        // Applied after the --set loop, so it wins over a --set on the bypass parameter.
        if (args.contains ("--bypass"))
            plugin.setBypass (true);

        auto& transport = plugin.transport();
        transport.hasPosition = ! args.contains ("--no-position");
        transport.playing = args.contains ("--play");
        // The tempo is read from the --play value even when the transport stays stopped, and
        // defaults to 120.
        transport.bpm = option ("--play", "120").getDoubleValue();
        transport.ppq = option ("--ppq", "0").getDoubleValue();

        // The signal is blocks × block samples long, e.g. 4 × 512 = 2048, and is rendered at the
        // prepared block size. An instrument may report zero input channels; render accepts that.
        if (const int blocks = option ("--blocks", "0").getIntValue(); blocks > 0)
        {
            const auto input = testSignal (option ("--signal", "impulse"), plugin.numInputChannels(), blocks * block, rate);
            printRender (plugin.render (input));
        }

        // The printout comes after rendering, so the parameter values and texts reflect --restore,
        // --set and --bypass.
        printIdentity (plugin);
        printParameters (plugin);

        if (args.contains ("--editor"))
        {
            // openEditor returns null for a plug-in without a window. closeEditor is called either
            // way.
            auto* editor = plugin.openEditor();
            std::cout << "editor:       " << (editor != nullptr ? juce::String (editor->getWidth()) + " x " + juce::String (editor->getHeight())
                                                                : juce::String ("none")) << "\n";
            plugin.closeEditor();
        }

        // The chunk is taken after processing and after the editor, so it holds the state those
        // steps left behind.
        if (const auto save = option ("--save", {}); save.isNotEmpty())
        {
            const auto chunk = plugin.saveState();
            juce::File (juce::File::getCurrentWorkingDirectory().getChildFile (save)).replaceWithData (chunk.getData(), chunk.getSize());
            std::cout << "saved " << chunk.getSize() << " bytes to " << save << "\n";
        }

        return 0;
    }
}

// The program name is left out, so args[0] is the bundle path. Any std::exception becomes a
// message on standard error and exit code 1.
int main (int argc, char* argv[])
{
    juce::StringArray args;

    for (int i = 1; i < argc; ++i)
        args.add (argv[i]);

    try
    {
        return run (args);
    }
    catch (const std::exception& e)
    {
        std::cerr << "vantor-host: " << e.what() << "\n";
        return 1;
    }
}
