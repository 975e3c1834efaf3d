// The test host's own behaviour: its transport and its refusals. What a
// plug-in does inside it is tested with each bundle.

#include "test_host/HostedPlugin.h"

#include <gtest/gtest.h>

#include <stdexcept>

using vantor::host::HostedPlugin;
using vantor::host::TestPlayHead;
using vantor::host::Transport;

namespace
{
// The bundle of the audio plug-in; the host's own behaviour is tested through it.
const juce::String bundle { VANTOR_AUDIO_BUNDLE };
}

TEST (HostedPlugin, RefusesAPathWithoutAPlugin)
{
    // A path that does not exist, and an existing directory that holds no plug-in, both throw
    // runtime_error.
    EXPECT_THROW (HostedPlugin ("/nonexistent/Nothing.vst3"), std::runtime_error);
    EXPECT_THROW (HostedPlugin (juce::File::getSpecialLocation (juce::File::tempDirectory).getFullPathName()),
                  std::runtime_error);
}

TEST (HostedPlugin, RefusesBuffersThatDoNotFitAndUnknownParameters)
{
    // Prepared with a largest block of 256, so 257 samples is one too many.
    HostedPlugin plugin (bundle, 48000.0, 256);

    juce::AudioBuffer<float> tooFewChannels (1, 256);
    juce::AudioBuffer<float> tooLong (2, 257);
    EXPECT_THROW (plugin.process (tooFewChannels), std::invalid_argument);
    EXPECT_THROW (plugin.process (tooLong), std::invalid_argument);

    EXPECT_THROW (plugin.setParameter ("no such parameter", 0.5f), std::out_of_range);
    // An index equal to the parameter count, one past the last, throws out_of_range, while
    // parameterIndex answers -1 rather than throwing.
    EXPECT_THROW (plugin.setParameter (plugin.parameters().size(), 0.5f), std::out_of_range);
    EXPECT_EQ (plugin.parameterIndex ("no such parameter"), -1);
}

TEST (HostedPlugin, RenderKeepsTheLengthAcrossBlocksAndChannels)
{
    HostedPlugin plugin (bundle, 48000.0, 100);
    juce::AudioBuffer<float> mono (1, 1234);
    mono.clear();

    // 1234 samples in blocks of 64 are 19 full blocks and one of 18; a mono input still gives
    // stereo output.
    const auto out = plugin.render (mono, 64);
    EXPECT_EQ (out.getNumChannels(), 2);
    EXPECT_EQ (out.getNumSamples(), 1234);
    // The transport moves on by every rendered sample, starting from 0.
    EXPECT_EQ (plugin.transport().timeInSamples, 1234);
}

struct PlayHeadCase
{
    const char* label;
    Transport transport;
    double ppqAfter1000Samples;
};

class TestPlayHeadCases : public testing::TestWithParam<PlayHeadCase> {};

TEST_P (TestPlayHeadCases, AnswersAndMovesOnLikeAHostTransport)
{
    const auto& c = GetParam();
    TestPlayHead head;
    head.transport = c.transport;
    // 1000 samples at 48 kHz, about 20.8 ms.
    head.advance (1000, 48000.0);

    const auto position = head.getPosition();
    ASSERT_EQ (position.hasValue(), c.transport.hasPosition);

    if (! c.transport.hasPosition)
        return;

    EXPECT_EQ (position->getIsPlaying(), c.transport.playing);
    // The sample position moves on even when stopped, as the Stopped case checks.
    EXPECT_EQ (*position->getTimeInSamples(), c.transport.timeInSamples + 1000);
    EXPECT_EQ (position->getBpm().hasValue(), c.transport.hasTempo);
    // The position in quarter notes moves only while playing with a tempo: at 96 bpm, 1000 × 96 /
    // (60 × 48000) ≈ 0.0333 is added to 1.0.
    EXPECT_NEAR (*position->getPpqPosition(), c.ppqAfter1000Samples, 1.0e-12);
    EXPECT_EQ (position->getTimeSignature()->numerator, c.transport.numerator);
}

Transport transport (bool hasPosition, bool playing, bool hasTempo, double bpm, double ppq)
{
    Transport t;
    t.hasPosition = hasPosition;
    t.playing = playing;
    t.hasTempo = hasTempo;
    t.bpm = bpm;
    t.ppq = ppq;
    // A numerator of 3 rather than 4 shows that the time signature is passed through.
    t.numerator = 3;
    return t;
}

INSTANTIATE_TEST_SUITE_P (Transports, TestPlayHeadCases,
    testing::Values (PlayHeadCase { "NoPosition", transport (false, true, true, 120.0, 0.0), 0.0 },
                     PlayHeadCase { "Stopped", transport (true, false, true, 120.0, 2.0), 2.0 },
                     PlayHeadCase { "PlayingAt96Bpm", transport (true, true, true, 96.0, 1.0), 1.0 + 1000.0 * 96.0 / (60.0 * 48000.0) },
                     PlayHeadCase { "PlayingWithoutTempo", transport (true, true, false, 120.0, 5.0), 5.0 }),
    [] (const auto& info) { return std::string (info.param.label); });
