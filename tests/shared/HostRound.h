#pragma once

#include "test_host/HostedPlugin.h"

namespace vantor::test
{
// Drives a loaded plug-in through what a host does with it in a session:
// prepares it, processes a few blocks, changes its output gain ("8 Sortie (dB)",
// which both plug-ins have), saves its state, changes the gain again and
// restores the saved state. Returns what went wrong, one line each; empty when
// every step held.
juce::StringArray driveThroughARound (vantor::host::HostedPlugin& plugin, double sampleRate, int blockSize);
} // namespace vantor::test
