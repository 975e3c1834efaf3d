/*
 * Runs the host round declared in the header. Noise blocks are processed, the gain is set by text,
 * the state is saved, the gain is changed, and the state is restored, with each failed check added
 * to one problems array shared with processBlocks. A round keeps going after a failure; only a
 * missing gain parameter ends it early.
 */
#include "shared/HostRound.h"
#include "support/AudioChecks.h"

#include <cmath>

namespace vantor::test
{
namespace
{
const juce::String gainName ("8 Sortie (dB)");

// Renders blocks of noise (none for an instrument without inputs) and checks the output.
void processBlocks (vantor::host::HostedPlugin& plugin, int blocks, juce::StringArray& problems)
{
    // One buffer spans all blocks at once, so its sample count sets the expected output length.
    // For example, 8 blocks of 512 give 4096 samples. With no input channels it still carries that
    // length.
    juce::AudioBuffer<float> input (plugin.numInputChannels(), blocks * plugin.maxBlockSize());
    // A fixed seed gives the same noise on every run, so a failure repeats.
    juce::Random random (7);

    for (int ch = 0; ch < input.getNumChannels(); ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            input.setSample (ch, i, 0.25f * (2.0f * random.nextFloat() - 1.0f));

    const auto output = plugin.render (input);

    if (output.getNumChannels() != plugin.numOutputChannels() || output.getNumSamples() != input.getNumSamples())
        problems.add ("rendered " + juce::String (output.getNumChannels()) + " x " + juce::String (output.getNumSamples())
                      + " instead of " + juce::String (plugin.numOutputChannels()) + " x " + juce::String (input.getNumSamples()));
    else if (! allFinite (output))
        problems.add ("the output holds non-finite samples");
}
} // namespace

juce::StringArray driveThroughARound (vantor::host::HostedPlugin& plugin, double sampleRate, int blockSize)
{
    juce::StringArray problems;
    plugin.prepare (sampleRate, blockSize);
    processBlocks (plugin, 8, problems);

    const int gain = plugin.parameterIndex (gainName);

    if (gain < 0)
    {
        problems.add ("no parameter named " + gainName);
        return problems;
    }

    plugin.setParameterFromText (gainName, "-12");
    processBlocks (plugin, 1, problems);
    // The normalised value after -12 dB is the reference. The 0 dB step must move away from it by
    // at least 1e-3, and the restore must land within 1e-5 of it.
    const float saved = plugin.parameterValue (gain);
    const auto chunk = plugin.saveState();

    if (chunk.isEmpty())
        problems.add ("the saved state is empty");

    plugin.setParameterFromText (gainName, "0");
    processBlocks (plugin, 1, problems);

    if (std::abs (plugin.parameterValue (gain) - saved) < 1.0e-3f)
        problems.add ("setting the gain to 0 dB changed nothing");

    plugin.restoreState (chunk);
    processBlocks (plugin, 2, problems);

    if (std::abs (plugin.parameterValue (gain) - saved) > 1.0e-5f)
        problems.add ("the restore gave the gain " + plugin.parameterText (gain) + " instead of -12 dB");

    return problems;
}
} // namespace vantor::test
