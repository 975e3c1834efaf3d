#pragma once

#include <juce_core/juce_core.h>

#include <complex>
#include <memory>

struct fftwf_plan_s;

// Forward FFTs of the two real channels of a stereo frame, through FFTW.
// prepare() allocates the buffers and makes the plan; perform() allocates
// nothing and takes no lock, so it may run on the audio thread.
class StereoFft
{
public:
    StereoFft() = default;
    ~StereoFft();

    // 2^order points per channel. Never on the audio thread: planning allocates
    // and waits for any other plugin instance that is planning.
    void prepare (int order);

    int getSize() const noexcept { return size; }

    // The size samples of channel 0 or 1, to be filled before perform().
    float* getInput (int channel) noexcept { return input.get() + channel * size; }

    void perform() noexcept;

    // Bins 0..size/2 of channel 0 or 1 after perform().
    const std::complex<float>* getSpectrum (int channel) const noexcept { return spectrum.get() + channel * spectrumStride; }

private:
    struct FftwFree
    {
        void operator() (void* memory) const noexcept;
    };

    void destroyPlan() noexcept;

    int size = 0;
    int spectrumStride = 0;
    std::unique_ptr<float[], FftwFree> input;
    std::unique_ptr<std::complex<float>[], FftwFree> spectrum;
    fftwf_plan_s* plan = nullptr;

    JUCE_DECLARE_NON_COPYABLE (StereoFft)
};
