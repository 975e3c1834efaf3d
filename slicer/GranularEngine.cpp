#include "slicer/GranularEngine.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace
{
double positiveModulo (double x, double period) noexcept
{
    const double r = std::fmod (x, period);
    return r < 0.0 ? r + period : r;
}

// ppq modulo the loop period, made non-negative. The period holds a float, so while the
// quotient stays below 2^29 its product with the period is exact and so is the
// remainder, as fmod's is, at a fraction of its cost.
double loopOffset (double ppq, double period) noexcept
{
    const double quotient = std::floor (ppq / period);

    if (! (std::abs (quotient) < 536870912.0))
        return positiveModulo (ppq, period);

    const double r = ppq - quotient * period;
    // The division may round onto the next integer: one period either way mends it.
    return r < 0.0 ? r + period : (r >= period ? r - period : r);
}

double hannWindow (int age, int length) noexcept
{
    return 0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * (age / (double) (length - 1)));
}

// A non-finite value (only from a broken host) leaves the control where it was.
void retarget (juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>& ramp, float value)
{
    if (std::isfinite (value))
        ramp.setTargetValue (value);
}
} // namespace

void GranularEngine::prepare (double newHostSampleRate)
{
    hostSampleRate = newHostSampleRate;
    preserver.prepare (hostSampleRate);

    const std::tuple<Ramp*, double, float> ramps[] = {
        { &length, 0.04, 4.0f },     { &resolution, 0.04, 1.0f }, { &envelope, 0.12, 1.0f },
        { &grain, 0.04, 60.0f },     { &overlap, 0.04, 4.0f },    { &mode, 0.04, 1.0f },
        { &gain, 0.02, 0.5011872f }, { &attack, 0.1, 4.0f },      { &decay, 0.1, 80.0f },
        { &focus, 0.1, 0.0f },       { &bed, 0.1, 0.0f },         { &main, 0.035, 1.0f },
        { &pitchFade, 0.02, 0.0f },  { &grainFade, 0.02, 0.0f },
    };

    longestRamp = 0;

    for (const auto& [ramp, seconds, value] : ramps)
    {
        ramp->reset (hostSampleRate, seconds);
        ramp->setCurrentAndTargetValue (value);
        longestRamp = std::max (longestRamp, (int) std::floor (hostSampleRate * seconds));
    }

    rampCountdown = 0;
    controls = currentControls();
    speeds = {};
    // Room for the window of the longest grain the grain control allows.
    hannTable.assign ((size_t) std::max (16, (int) (hostSampleRate * 0.2) + 1), 0.0);
    hannLength = 0;

    envelopeCoefficient = (float) (1.0 - std::exp (-1.0 / (0.002 * hostSampleRate)));
    reset();
}

void GranularEngine::reset()
{
    stopGrains();
    grainCountdown = 0.0;
    lastSegmentStart = -1.0;
    smoothedEnvelope = 1.0f;
    preserver.reset();
    preserverIdle = true;
    hasPreviousPpq = false;
    pitchFade.setCurrentAndTargetValue (0.0f);
    // The grain path's share is set at the next render, from the controls given by then.
    startsFresh = true;
}

void GranularEngine::targets (const Controls& c)
{
    // The loop length divides positions; the processor never passes less than 0.001.
    retarget (length, std::max (c.length, 0.001f));
    retarget (resolution, c.resolution);
    retarget (envelope, c.envelope / 100.0f);
    retarget (grain, c.grain);
    retarget (overlap, c.overlap);
    retarget (mode, c.mode);

    if (std::isfinite (c.gain))
        gain.setTargetValue (juce::Decibels::decibelsToGain (c.gain, -100.0f));

    retarget (attack, c.attack);
    retarget (decay, c.decay);
    retarget (focus, c.focus / 100.0f);
    retarget (bed, c.bed / 100.0f);
    retarget (main, c.main / 100.0f);

    const auto ramps = controlRamps();

    if (std::any_of (ramps.begin(), ramps.end(), [] (const Ramp* r) { return r->isSmoothing(); }))
        rampCountdown = longestRamp;
    else
        controls = currentControls();

    if (std::isfinite (c.playback))
        playback = c.playback;

    if (std::isfinite (c.pitchLock))
        pitchLock = c.pitchLock >= 0.5f;
}

std::array<GranularEngine::Ramp*, 12> GranularEngine::controlRamps() noexcept
{
    return { &length, &resolution, &envelope, &grain, &overlap, &mode, &gain, &attack, &decay, &focus, &bed, &main };
}

GranularEngine::Smoothed GranularEngine::currentControls() const noexcept
{
    return { length.getCurrentValue(), resolution.getCurrentValue(), envelope.getCurrentValue(),
             grain.getCurrentValue(),  overlap.getCurrentValue(),    mode.getCurrentValue(),
             gain.getCurrentValue(),   attack.getCurrentValue(),     decay.getCurrentValue(),
             focus.getCurrentValue(),  bed.getCurrentValue(),        main.getCurrentValue() };
}

GranularEngine::Smoothed GranularEngine::stepControls() noexcept
{
    return { length.getNextValue(), resolution.getNextValue(), envelope.getNextValue(), grain.getNextValue(),
             overlap.getNextValue(), mode.getNextValue(),      gain.getNextValue(),     attack.getNextValue(),
             decay.getNextValue(),   focus.getNextValue(),     bed.getNextValue(),      main.getNextValue() };
}

GranularEngine::TransientSpan GranularEngine::transientSpan (const SampleData& sample, double position)
{
    const int* t = sample.transients.data();
    const int count = (int) sample.transients.size();
    const int frame = (int) position;
    int k = spanHint;

    // Playback moves on slowly through the list: the last span usually still holds.
    if (k > count || (k > 0 && t[k - 1] > frame) || (k < count && t[k] <= frame))
        k = (int) (std::upper_bound (t, t + count, frame) - t);

    spanHint = k;
    return { k == 0 ? 0.0 : (double) t[k - 1], k == count ? (double) sample.getNumFrames() : (double) t[k], k };
}

TransientGate::Segment GranularEngine::shapedSegment (const TransientSpan& span, double position, int numFrames,
                                                      double quarterNotesPerBar, float loopLength, float r)
{
    if (r >= 0.99999f)
        return { span.start, span.end };

    // One bar at resolution 0 down to a 128th of a bar at 0.85, never under a 64th
    // of a quarter note nor 2 frames.
    const double n = numFrames;
    const double beats = std::max (std::exp2 (-7.0 * (double) std::min (r / 0.85f, 1.0f)) * quarterNotesPerBar, 1.0 / 64.0);
    const double cell = std::max (beats * n / loopLength, 2.0);
    const double cellStart = cell * std::floor (position / cell);
    const double cellEnd = std::min (cellStart + cell, n);
    // Above 0.85 the cell morphs into the transient segment.
    const double t = std::clamp ((r - 0.85) / 0.15, 0.0, 1.0);
    return { cellStart + t * (span.start - cellStart), cellEnd + t * (span.end - cellEnd) };
}

float GranularEngine::strengthOf (const SampleData& sample, const TransientSpan& span) noexcept
{
    const auto& strengths = sample.strengths;
    const size_t count = strengths.size();

    // Strengths that do not match the transients, or none at all, count as full.
    if (count == 0 || count != sample.transients.size())
        return 1.0f;

    return strengths[span.index > 0 ? std::min ((size_t) span.index - 1, count - 1) : 0];
}

float GranularEngine::mainDecay (const TransientGate::Segment& segment, double position, float m, double fileRate)
{
    if (m >= 1.0f)
        return 1.0f;

    if (segment.start >= segment.end || fileRate <= 0.0)
        return 1.0f;

    if (m != decayMain)
    {
        decayMain = m;
        decayRate = 64.0 * std::pow (40.0, -(double) std::clamp (m, 0.0f, 1.0f));
    }

    return (float) std::exp (-decayRate * std::max (position - segment.start, 0.0) / fileRate);
}

const GranularEngine::Speeds& GranularEngine::speedsFor (double bpm, double frames, double loop, double fileRate) noexcept
{
    if (bpm != speeds.bpm || frames != speeds.frames || loop != speeds.loop || fileRate != speeds.fileRate)
    {
        speeds = { bpm, frames, loop, fileRate, bpm / (60.0 * hostSampleRate), fileRate / hostSampleRate, false };
        speeds.atOwnSpeed = ! (std::abs (speeds.step * frames / loop / speeds.ownSpeed - 1.0) > 0.00001);
    }

    return speeds;
}

GranularEngine::Stereo GranularEngine::render (const SampleData& sample, double ppq, double quarterNotesPerBar, double bpm)
{
    if (rampCountdown > 0)
    {
        controls = stepControls();
        --rampCountdown;
    }

    // A fresh run in the grain path starts with grains, not with a fade from the dry path.
    if (startsFresh)
    {
        grainFade.setCurrentAndTargetValue (! pitchLock && playback > 0.000001f ? 1.0f : 0.0f);
        startsFresh = false;
    }

    const auto& c = controls;
    // The mode rounded to 0..2: a change takes effect halfway through its ramp.
    const int loopMode = c.mode >= 1.5f ? 2 : (c.mode >= 0.5f ? 1 : 0);
    const int n = sample.getNumFrames();
    const double frames = n;
    const double loop = c.length;
    const double fileRate = sample.sampleRate;

    // Position in the loop, in quarter notes. A sample without frames, or a
    // position that is not a number, has nothing to play.
    bool silent = n < 1 || ! std::isfinite (ppq);
    bool backwards = false;
    double loopPosition = 0.0;

    if (! silent && loopMode >= 1)
    {
        double o = loopOffset (ppq, loopMode == 1 ? loop : 2.0 * loop);

        if (loopMode >= 2 && o >= loop)
        {
            o = 2.0 * loop - o;
            backwards = true;
        }

        loopPosition = std::clamp (o, 0.0, loop - 0.000001);
    }
    else if (! silent)
    {
        silent = ppq < 0.0 || ppq >= loop;
        loopPosition = ppq;
    }

    const double position = n < 1 ? 0.0 : std::clamp (loopPosition / loop * frames, 0.0, frames - 0.000001);

    // The dry path: the sample read at the loop's own speed, so its pitch follows the tempo.
    float left = 0.0f, right = 0.0f;

    if (! silent)
    {
        const int i = std::clamp ((int) position, 0, n - 1);
        const int next = i + 1 < n ? i + 1 : (loopMode == 1 ? 0 : i);
        const auto f = (float) (position - i);
        const float* l = sample.audio.getReadPointer (0);
        const float* r = sample.audio.getReadPointer (1);
        left = l[i] * (1.0f - f) + l[next] * f;
        right = r[i] * (1.0f - f) + r[next] * f;
    }

    const auto& speed = speedsFor (bpm, frames, loop, fileRate);
    const double step = speed.step;
    const bool jump = hasPreviousPpq && std::abs (ppq - previousPpq - step) > 0.01;
    previousPpq = ppq;
    hasPreviousPpq = true;

    // The pitch path, unless the loop already plays the sample at its own speed.
    const double ownSpeed = speed.ownSpeed;
    const bool pitchWanted = pitchLock && ! silent && (playback > 0.00001f || ! speed.atOwnSpeed);
    pitchFade.setTargetValue (pitchWanted ? 1.0f : 0.0f);
    const float pitchShare = pitchFade.getNextValue();
    const auto span = n < 1 ? TransientSpan {} : transientSpan (sample, position);

    if (pitchShare > 0.0f || pitchWanted)
    {
        const auto [pitchLeft, pitchRight] = preserver.render (sample, position, ownSpeed * (backwards ? -1.0 : 1.0),
                                                               span.start, span.end, loopMode, jump,
                                                               80.0f + playback * (c.grain - 80.0f),
                                                               2.0f + playback * (c.overlap - 2.0f));
        left += pitchShare * (pitchLeft - left);
        right += pitchShare * (pitchRight - right);
        preserverIdle = false;
    }
    else if (! preserverIdle)
    {
        preserver.reset();
        preserverIdle = true;
    }

    // The envelope: main decay since the segment start times the transient gate.
    float e = 0.0f;

    if (! silent)
    {
        const bool shaping = c.main < 1.0f || c.envelope < 0.99999f;
        const auto segment = shaping ? shapedSegment (span, position, n, quarterNotesPerBar, c.length, c.resolution)
                                     : TransientGate::Segment { 0.0, frames };
        e = mainDecay (segment, position, c.main, fileRate);

        if (c.envelope < 0.99999f)
            e *= TransientGate::gain (position, segment, c.envelope, fileRate, c.attack, c.decay, c.focus,
                                      strengthOf (sample, span), c.bed);
    }

    smoothedEnvelope += envelopeCoefficient * (e - smoothedEnvelope);

    // The grain path takes over only once the pitch path has faded out.
    const bool grainsWanted = ! pitchLock && pitchShare <= 0.0f && playback > 0.000001f;
    grainFade.setTargetValue (grainsWanted ? 1.0f : 0.0f);
    const float grainShare = grainFade.getNextValue();
    const float level = c.gain * smoothedEnvelope;

    if (grainShare <= 0.0f)
    {
        stopGrains();
        grainCountdown = 0.0;
        lastSegmentStart = -1.0;
        return { level * left, level * right };
    }

    grainCountdown -= 1.0;

    if (! silent && grainCountdown <= 0.0)
        launch (sample, std::clamp (position, 0.0, frames - 1.0), quarterNotesPerBar, c.length, c.resolution,
                c.grain, c.overlap, loopMode);

    const auto [grainLeft, grainRight] = renderGrains (sample);
    return { level * (left + grainShare * (grainLeft - left)), level * (right + grainShare * (grainRight - right)) };
}

GranularEngine::Stereo GranularEngine::renderGrains (const SampleData& sample)
{
    const int n = sample.getNumFrames();
    const int rise = std::max ((int) (0.001 * hostSampleRate), 1);
    float left = 0.0f, right = 0.0f, windowSum = 0.0f;

    for (int slot = 0; slot < slotsInUse; ++slot)
    {
        auto& g = grains[(size_t) slot];

        if (! g.active)
            continue;

        // A Hann window, or for the first grain of a segment half of it blended with
        // a percussive one: a 1 ms rise, then a quadratic fall.
        const double hann = g.length == hannLength ? hannTable[(size_t) g.age] : hannWindow (g.age, g.length);
        auto w = (float) hann;

        if (g.shape != 0.0f)
        {
            const double phase = g.age / (double) (g.length - 1);
            const double percussive = (1.0 - phase) * (1.0 - phase) * std::min (g.age / (double) rise, 1.0);
            w = (float) (hann + g.shape * (percussive - hann));
        }

        const double h = wrap (g.position, g.segmentStart, g.segmentEnd, g.mode);

        if (h >= g.segmentStart && h < g.segmentEnd && h >= 0.0 && h < n)
        {
            // h lies in [0, n) and below the segment end, so its integer part is its
            // floor, and the next frame is inside the segment unless h is in its last.
            const auto i = (int) h;
            const int next = i + 1 < g.segmentEnd ? std::min (i + 1, n - 1) : i;
            const auto f = (float) (h - i);
            const float* l = sample.audio.getReadPointer (0);
            const float* r = sample.audio.getReadPointer (1);
            windowSum += w;
            left += w * (l[i] * (1.0f - f) + l[next] * f);
            right += w * (r[i] * (1.0f - f) + r[next] * f);
        }

        g.position += g.increment;

        if (++g.age >= g.length)
            g.active = false;
    }

    while (slotsInUse > 0 && ! grains[(size_t) slotsInUse - 1].active)
        --slotsInUse;

    const float norm = std::max (windowSum, 1.0f);
    return { left / norm, right / norm };
}

void GranularEngine::launch (const SampleData& sample, double position, double quarterNotesPerBar, float loopLength,
                             float r, float grainMs, float grainOverlap, int foldMode)
{
    const auto segment = shapedSegment (transientSpan (sample, position), position, sample.getNumFrames(),
                                        quarterNotesPerBar, loopLength, r);
    const int grainLength = std::max (16, (int) (hostSampleRate * grainMs * 0.001));
    grainCountdown = std::max (grainLength / (double) grainOverlap, 8.0);

    // Grains mostly share one length: their window is computed once, not per sample.
    if (grainLength != hannLength && grainLength <= (int) hannTable.size())
    {
        for (int age = 0; age < grainLength; ++age)
            hannTable[(size_t) age] = hannWindow (age, grainLength);

        hannLength = grainLength;
    }

    int slot = 0;

    while (slot < slotsInUse && grains[(size_t) slot].active)
        ++slot;

    if (slot == maxGrains)
        return;

    const double increment = sample.sampleRate / hostSampleRate;
    const bool newSegment = std::abs (segment.start - lastSegmentStart) > 1.0;
    // Centred on the position; the first grain of a segment leans towards its start.
    double start = position - 0.5 * grainLength * increment;

    if (newSegment)
        start += 0.5 * (segment.start - start);

    grains[(size_t) slot] = { true, 0, grainLength, foldMode, start, increment, segment.start,
                              std::max (segment.end, segment.start + 1.0), newSegment ? 0.5f : 0.0f };
    slotsInUse = std::max (slotsInUse, slot + 1);
    lastSegmentStart = segment.start;
}

void GranularEngine::stopGrains() noexcept
{
    for (int slot = 0; slot < slotsInUse; ++slot)
        grains[(size_t) slot].active = false;

    slotsInUse = 0;
}
