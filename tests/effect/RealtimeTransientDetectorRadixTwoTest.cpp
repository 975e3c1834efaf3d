#include "effect/RadixTwoTransientDetector.h"
#include "effect/RealtimeTransientDetector.h"
#include "effect/SpectralFlux.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

// The FFTW path against the radix-2 transform it replaced, over noise bursts,
// tones, clicks, drums, silence and DC at five sample rates and every
// sensitivity step: the decisions are the same, and the spectra differ only by
// their rounding.
namespace
{
using Event = RealtimeTransientDetector::Event;

struct Stereo
{
    std::vector<float> left, right;
};

constexpr double twoPi = 2.0 * juce::MathConstants<double>::pi;

Stereo silent (double seconds, double sr)
{
    const auto n = (size_t) std::lround (seconds * sr);
    return { std::vector<float> (n, 0.0f), std::vector<float> (n, 0.0f) };
}

int at (double seconds, double sr) { return (int) std::lround (seconds * sr); }

// Bursts of a few ms, of random level and spacing, with different noise on the
// two channels, over a faint noise floor.
Stereo noiseBursts (double sr)
{
    auto s = silent (2.5, sr);
    std::mt19937 random (11);
    std::normal_distribution<float> gaussian (0.0f, 1.0f);
    std::uniform_real_distribution<double> uniform (0.0, 1.0);

    for (size_t i = 0; i < s.left.size(); ++i)
    {
        s.left[i] = 0.002f * gaussian (random);
        s.right[i] = 0.002f * gaussian (random);
    }

    for (double t = 0.05; t < 2.4; t += 0.02 + 0.23 * uniform (random))
    {
        const int start = at (t, sr), length = at (0.002 + 0.028 * uniform (random), sr);
        const auto level = (float) (0.02 + 0.88 * uniform (random));
        const auto balance = (float) uniform (random);
        for (int i = start; i < std::min (start + length, (int) s.left.size()); ++i)
        {
            s.left[(size_t) i] += level * gaussian (random);
            s.right[(size_t) i] += balance * level * gaussian (random);
        }
    }

    return s;
}

// Notes from 80 Hz to 5 kHz with sharp and slow attacks and short and long
// decays, overlapping, a fifth higher on the right channel.
Stereo tones (double sr)
{
    auto s = silent (2.5, sr);
    std::mt19937 random (12);
    std::uniform_real_distribution<double> uniform (0.0, 1.0);

    for (double t = 0.05; t < 2.3; t += 0.04 + 0.2 * uniform (random))
    {
        const double hz = 80.0 * std::pow (2.0, 6.0 * uniform (random));
        const double attack = uniform (random) < 0.5 ? 0.0005 : 0.02 * uniform (random);
        const double decay = 0.03 + 0.4 * uniform (random);
        const double level = 0.05 + 0.4 * uniform (random);

        for (int i = at (t, sr); i < (int) s.left.size(); ++i)
        {
            const double u = i / sr - t;
            const double envelope = level * std::min (1.0, u / attack) * std::exp (-u / decay);
            if (envelope < 1.0e-5 && u > attack)
                break;
            s.left[(size_t) i] += (float) (envelope * std::sin (twoPi * hz * u));
            s.right[(size_t) i] += (float) (envelope * std::sin (twoPi * 1.5 * hz * u));
        }
    }

    return s;
}

// Single-sample clicks of either sign, some closer together than the
// refractory times, some on one channel only.
Stereo clicks (double sr)
{
    auto s = silent (2.0, sr);
    std::mt19937 random (13);
    std::uniform_real_distribution<double> uniform (0.0, 1.0);

    for (double t = 0.03; t < 1.95; t += 0.01 + 0.14 * uniform (random))
    {
        const auto level = (float) ((uniform (random) < 0.5 ? -1.0 : 1.0) * (0.05 + 0.95 * uniform (random)));
        const double side = uniform (random);
        s.left[(size_t) at (t, sr)] = side < 0.8 ? level : 0.0f;
        s.right[(size_t) at (t, sr)] = side > 0.2 ? level : 0.0f;
    }

    return s;
}

// Kick, snare and hats at 120 BPM, each hit up to 4 ms off the grid.
Stereo drums (double sr)
{
    auto s = silent (3.0, sr);
    std::mt19937 random (14);
    std::uniform_real_distribution<double> uniform (-1.0, 1.0);
    const double sixteenth = 0.125;

    for (int step = 0; step * sixteenth < 2.9; ++step)
    {
        const int start = std::max (0, at (step * sixteenth + 0.004 * uniform (random), sr));
        const bool kick = step % 4 == 0, snare = step % 8 == 4;
        const double hat = step % 2 == 0 ? 0.25 : 0.12;

        for (int i = start; i < std::min (start + at (0.2, sr), (int) s.left.size()); ++i)
        {
            const double u = (i - start) / sr;
            double v = hat * uniform (random) * std::exp (-u / 0.015);
            if (kick)
                v += 0.9 * std::sin (twoPi * (50.0 + 90.0 * std::exp (-u / 0.03)) * u) * std::exp (-u / 0.12);
            if (snare)
                v += 0.5 * uniform (random) * std::exp (-u / 0.06);
            s.left[(size_t) i] += (float) v;
            s.right[(size_t) i] += (float) (0.9 * v);
        }
    }

    return s;
}

// A constant offset from the start that steps twice.
Stereo dc (double sr)
{
    auto s = silent (1.5, sr);
    for (size_t i = 0; i < s.left.size(); ++i)
    {
        const double t = (double) i / sr;
        s.left[i] = t < 0.5 ? 0.25f : t < 1.0 ? 0.6f : -0.4f;
        s.right[i] = 0.5f * s.left[i];
    }
    return s;
}

enum class Material { noiseBursts, tones, clicks, drums, silence, dc };

Stereo make (Material material, double sr)
{
    switch (material)
    {
        case Material::noiseBursts: return noiseBursts (sr);
        case Material::tones: return tones (sr);
        case Material::clicks: return clicks (sr);
        case Material::drums: return drums (sr);
        case Material::silence: return silent (1.0, sr);
        case Material::dc: return dc (sr);
    }
    return {};
}

std::string nameOf (Material material)
{
    const char* names[] = { "NoiseBursts", "Tones", "Clicks", "Drums", "Silence", "Dc" };
    return names[(int) material];
}

template <typename Detector>
std::vector<Event> eventsOf (Detector& detector, const Stereo& input, float sensitivity)
{
    std::vector<Event> events;
    Event event;

    for (size_t p = 0; p < input.left.size(); ++p)
    {
        detector.push (input.left[p], input.right[p], (juce::int64) p, sensitivity);
        while (detector.pop (std::numeric_limits<juce::int64>::max(), event))
            events.push_back (event);
    }

    return events;
}

// The flux of every frame the detector analyses, computed as the detector
// computes it, by its own spectral flux.
std::vector<float> fftwFlux (const Stereo& input, int fftOrder)
{
    std::vector<std::pair<float, float>> whole;
    for (size_t p = 0; p < input.left.size(); ++p)
        whole.push_back ({ input.left[p], input.right[p] });

    auto flux = std::make_unique<SpectralFlux>();
    flux->prepare (fftOrder);
    const int n = 1 << fftOrder;
    std::vector<float> fluxes;
    for (juce::int64 centre = 0; centre + n / 2 - 1 < (juce::int64) whole.size(); centre += n / 8)
        fluxes.push_back (flux->next (whole, centre - n / 2));
    return fluxes;
}

// Events in one list and not in the other, by position, and events at the same
// position with a different strength.
size_t differences (const std::vector<Event>& a, const std::vector<Event>& b)
{
    size_t count = 0, i = 0, j = 0;
    while (i < a.size() || j < b.size())
    {
        if (j == b.size() || (i < a.size() && a[i].position < b[j].position))
            ++count, ++i;
        else if (i == a.size() || b[j].position < a[i].position)
            ++count, ++j;
        else
            count += a[i++].strength != b[j++].strength ? 1 : 0;
    }
    return count;
}

class DetectorAgainstRadixTwo : public ::testing::TestWithParam<std::tuple<double, Material>> {};

TEST_P (DetectorAgainstRadixTwo, DecidesAsBeforeAndDiffersOnlyByTheSpectraRounding)
{
    const auto [sr, material] = GetParam();
    const auto input = make (material, sr);

    auto detector = std::make_unique<RealtimeTransientDetector>();
    detector->prepare (sr);
    auto reference = std::make_unique<RadixTwoTransientDetector>();
    reference->prepare (sr);
    eventsOf (*reference, input, 50.0f);
    const auto radixTwo = reference->getRecordedFlux();
    const auto fftw = fftwFlux (input, detector->getFftOrder());
    ASSERT_EQ (fftw.size(), radixTwo.size());

    // The two transforms round differently, by less than 0.1 % of the largest
    // flux. Tones come closest: most of their bins hold little beside the
    // rounding of the loud ones, which the square roots magnify.
    const double largest = *std::max_element (radixTwo.begin(), radixTwo.end());
    for (size_t k = 0; k < fftw.size(); ++k)
        ASSERT_NEAR (fftw[k], radixTwo[k], 1.0e-3 * largest) << "frame " << k;

    size_t events = 0, differing = 0, stepsDiffering = 0;
    for (int step = 0; step <= 100; ++step)
    {
        SCOPED_TRACE ("sensitivity " + std::to_string (step));
        const auto sensitivity = (float) step;
        detector->reset();
        const auto found = eventsOf (*detector, input, sensitivity);

        // Given the same spectra, the radix-2 detector's decisions are the FFTW path's.
        reference->reset();
        reference->replay (fftw);
        const auto sameSpectra = eventsOf (*reference, input, sensitivity);
        ASSERT_EQ (found.size(), sameSpectra.size());
        for (size_t e = 0; e < found.size(); ++e)
        {
            ASSERT_EQ (found[e].position, sameSpectra[e].position) << e;
            ASSERT_EQ (found[e].strength, sameSpectra[e].strength) << e;
            ASSERT_EQ (found[e].flux, sameSpectra[e].flux) << e;
        }

        // With its own spectra, the radix-2 detector finds the same events but
        // where the rounding tips a near tie; those are counted for the record.
        reference->reset();
        reference->replay (radixTwo);
        const auto before = eventsOf (*reference, input, sensitivity);
        const auto d = differences (found, before);
        events += before.size();
        differing += d;
        stepsDiffering += d > 0 ? 1 : 0;
    }

    RecordProperty ("events", std::to_string (events));
    RecordProperty ("differing", std::to_string (differing));
    RecordProperty ("stepsDiffering", std::to_string (stepsDiffering));
}

INSTANTIATE_TEST_SUITE_P (SignalsAndRates, DetectorAgainstRadixTwo,
                          ::testing::Combine (::testing::Values (22050.0, 44100.0, 48000.0, 96000.0, 192000.0),
                                              ::testing::Values (Material::noiseBursts, Material::tones, Material::clicks,
                                                                 Material::drums, Material::silence, Material::dc)),
                          [] (const auto& info)
                          {
                              return nameOf (std::get<1> (info.param)) + "At" + std::to_string ((int) std::get<0> (info.param));
                          });
} // namespace
