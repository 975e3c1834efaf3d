#pragma once

#include <juce_core/juce_core.h>

namespace vantor::test
{
// The shared object inside a Linux VST3 bundle.
inline juce::File bundleLibrary (const char* bundlePath)
{
    const juce::File bundle (bundlePath);
    return bundle.getChildFile ("Contents/x86_64-linux")
                 .getChildFile (bundle.getFileNameWithoutExtension() + ".so");
}
} // namespace vantor::test
