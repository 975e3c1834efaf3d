#include "effect/StereoFft.h"

#include <fftw3.h>

#include <algorithm>
#include <mutex>

namespace
{
// FFTW's planner keeps global state: every instance of the effect in the
// process plans and destroys its plans one at a time.
std::mutex& plannerMutex()
{
    static std::mutex mutex;
    return mutex;
}
} // namespace

void StereoFft::FftwFree::operator() (void* memory) const noexcept
{
    fftwf_free (memory);
}

StereoFft::~StereoFft()
{
    destroyPlan();
}

void StereoFft::prepare (int order)
{
    const int newSize = 1 << order;
    if (newSize == size && plan != nullptr)
        return;

    destroyPlan();
    size = newSize;
    // Each channel's spectrum starts on a 64-byte boundary, so that FFTW's
    // vector code can serve both transforms.
    spectrumStride = (size / 2 + 1 + 7) / 8 * 8;
    input.reset (fftwf_alloc_real ((size_t) (2 * size)));
    spectrum.reset (reinterpret_cast<std::complex<float>*> (fftwf_alloc_complex ((size_t) (2 * spectrumStride))));
    std::fill (input.get(), input.get() + 2 * size, 0.0f);

    // FFTW_ESTIMATE picks the algorithm without timing any, so that every run
    // and every instance computes the same spectrum to the last bit.
    const std::lock_guard<std::mutex> lock (plannerMutex());
    plan = fftwf_plan_many_dft_r2c (1, &size, 2,
                                    input.get(), nullptr, 1, size,
                                    reinterpret_cast<fftwf_complex*> (spectrum.get()), nullptr, 1, spectrumStride,
                                    FFTW_ESTIMATE);
}

void StereoFft::perform() noexcept
{
    fftwf_execute (plan);
}

void StereoFft::destroyPlan() noexcept
{
    if (plan == nullptr)
        return;

    const std::lock_guard<std::mutex> lock (plannerMutex());
    fftwf_destroy_plan (plan);
    plan = nullptr;
}
