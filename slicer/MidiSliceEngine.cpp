#include "slicer/MidiSliceEngine.h"

#include "shared/Smoothstep.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <utility>

namespace
{
using Settings = MidiSliceEngine::Settings;

constexpr int firstNote = 36;
constexpr float ln40 = 3.68887945f;

// Like std::clamp, except that NaN gives the lower limit: the host may automate
// NaN, and it must reach neither the output nor a read position.
float limit (float value, float low, float high)
{
    return value > low ? std::min (value, high) : low;
}

// The transient gate under a voice's settings. The call is skipped where the gate
// is wide open and would give 1 at once, as it does by default.
float slicerGate (double position, TransientGate::Segment segment, const Settings& settings, double fileRate,
                  float strength)
{
    const float length = settings[1] * 0.01f;

    if (length >= 0.99999f)
        return 1.0f;

    return TransientGate::gain (position, segment, length, fileRate, settings[2], settings[3], settings[4] * 0.01f,
                                strength, settings[5] * 0.01f);
}

// The main decay curve at a distance in file frames from where it began, in
// single precision like the gains it multiplies.
float mainDecay (float main, double distance, double fileRate)
{
    const float q = std::clamp (main * 0.01f, 0.0f, 1.0f);

    if (q >= 1.0f || ! (fileRate > 0.0))
        return 1.0f;

    const auto seconds = (float) (std::max (distance, 0.0) / fileRate);
    // 40^-q as an exp, cheaper than pow.
    return std::exp (-64.0f * std::exp (-q * ln40) * seconds);
}

struct LoopControls
{
    float size, point, anchor, crossfadeMs, inSeconds, outSeconds;
};

// A loop in file frames: its start, its length and the crossfade at its seam.
struct Loop
{
    double start, length, crossfade;
};

// The loop inside a region, or none when its zone would be shorter than 2 frames.
std::optional<Loop> placeLoop (double regionStart, double regionEnd, double fileRate, const LoopControls& controls)
{
    // The zone between the IN and OUT points is never shorter than the shortest
    // stretch, whatever the points say.
    const double shortest = std::max (0.002 * fileRate, 2.0);
    const double shortestZone = std::min (shortest, regionEnd - regionStart);
    const double outPoint = regionStart + controls.outSeconds * fileRate;
    const double zoneEnd = outPoint < regionStart + shortestZone ? regionStart + shortestZone
                                                                   : std::min (outPoint, regionEnd);
    const double inPoint = regionStart + controls.inSeconds * fileRate;
    const double zoneStart = inPoint < regionStart ? regionStart : std::min (inPoint, zoneEnd - shortestZone);
    const double zoneLength = zoneEnd - zoneStart;

    if (zoneLength < 2.0)
        return std::nullopt;

    // Size grows the loop exponentially from the shortest loop to all that the
    // point leaves of the zone; the anchor slides it from the IN to the OUT end.
    const double shortestLoop = std::min (shortest, zoneLength);
    const double offset = (zoneLength - shortestLoop) * controls.point;
    const double length = shortestLoop * std::pow ((zoneLength - offset) / shortestLoop, controls.size * 0.01);
    const double start = (zoneStart + offset) + controls.anchor * ((zoneEnd - offset - length) - (zoneStart + offset));

    return Loop { start, length, std::min (fileRate * controls.crossfadeMs * 0.001, length / 4.0) };
}

// Linear interpolation between frames, the indices kept within [first, last].
inline MidiSliceEngine::Frame readFrame (const SampleData& data, double position, int first, int last)
{
    // Positions never leave [0, frame count), where the cast truncates.
    const int i = std::clamp ((int) position, first, last);
    const int j = std::min (i + 1, last);
    const auto f = (float) (position - i);
    const float* left = data.audio.getReadPointer (0);
    const float* right = data.audio.getReadPointer (1);

    return { left[i] + f * (left[j] - left[i]), right[i] + f * (right[j] - right[i]) };
}
} // namespace

juce::String MidiSliceEngine::id (int index, const juce::String& key)
{
    return "slice" + juce::String (index + 1) + "_" + key;
}

MidiSliceEngine::MidiSliceEngine()
{
    prepareFades();
}

void MidiSliceEngine::prepare (double sampleRate)
{
    hostSampleRate = sampleRate;
    settingCoefficient = (float) (1.0 - std::exp (-1.0 / (sampleRate * 0.005)));
    prepareFades();

    masterGain.reset ((int) std::floor (sampleRate * 0.02));
    masterGain.setCurrentAndTargetValue (1.0f);

    const int loopSteps = (int) std::floor (sampleRate * 0.035);
    const std::pair<Ramp*, float> loopDefaults[] = { { &sizeRamp, 100.0f }, { &pointRamp, 0.0f },
                                                     { &anchorRamp, 0.0f }, { &crossfadeRamp, 5.0f },
                                                     { &inRamp, 0.0f }, { &outRamp, 32.0f } };
    for (const auto& [ramp, value] : loopDefaults)
    {
        ramp->reset (loopSteps);
        ramp->setCurrentAndTargetValue (value);
    }

    endlessLatched = false;
    loopWholeLatched = false;
    reset();
}

void MidiSliceEngine::reset()
{
    voices.fill (Voice {});
    lastSlice.store (-1);
    loopStartPosition.store (-1.0f);
    loopEndPosition.store (-1.0f);
    loopLengthMs.store (0.0f);
}

void MidiSliceEngine::loopTargets (bool endless, float loopSize, float loopPoint, bool loopEnd, bool loopWhole,
                                   float loopCrossfade, float loopInSeconds, float loopOutSeconds)
{
    inRamp.setTargetValue (limit (loopInSeconds, 0.0f, 32.0f));
    outRamp.setTargetValue (limit (loopOutSeconds, 0.002f, 32.0f));
    sizeRamp.setTargetValue (limit (loopSize, 0.0f, 100.0f));
    pointRamp.setTargetValue (limit (loopPoint * 0.01f, 0.0f, 1.0f));
    anchorRamp.setTargetValue (loopEnd ? 1.0f : 0.0f);
    crossfadeRamp.setTargetValue (limit (loopCrossfade, 0.1f, 20.0f));

    for (auto& voice : voices)
        if (voice.active)
            retarget (voice);

    if (endless && ! endlessLatched)
    {
        Voice* newest = nullptr;

        for (auto& voice : voices)
            if (voice.active && (newest == nullptr || voice.age < newest->age))
                newest = &voice;

        for (auto& voice : voices)
            if (voice.active && &voice != newest)
                voice.releaseCounter = 1;

        if (newest != nullptr)
        {
            newest->looping = true;
            newest->loopPhase = 0.0;
            newest->previousOutput = newest->lastOutput;
            newest->age = 0;
        }
    }
    else if (! endless && endlessLatched)
    {
        for (auto& voice : voices)
            if (voice.active && voice.looping)
                voice.releaseCounter = 1;
    }

    // The loop moves to its new region through a crossfade from where it was.
    if (loopWhole != loopWholeLatched)
        for (auto& voice : voices)
            if (voice.active && voice.looping)
            {
                voice.previousOutput = voice.lastOutput;
                voice.age = 0;
            }

    endlessLatched = endless;
    loopWholeLatched = loopWhole;
}

void MidiSliceEngine::noteOn (const SampleData& data, int note, float velocity)
{
    const int slice = note - firstNote;

    if (note < firstNote || ! (velocity > 0.0f) || slice >= data.sliceCount)
        return;

    // While the loop is on, only the newest note sounds on.
    if (endlessLatched)
        releaseAll();

    auto& voice = slotForNewNote();
    const auto held = voice.lastOutput;

    voice = Voice {};
    voice.active = true;
    voice.looping = endlessLatched;
    voice.slice = slice;
    voice.position = data.sliceStarts[(size_t) slice];
    voice.velocity = velocity;
    voice.previousOutput = held;

    if (randomEach)
        for (auto& offset : voice.randomOffsets)
            offset = nextRandomOffset();

    // A new voice starts at its targets.
    voice.targetSettings = targetsOf (voice);
    voice.currentSettings = voice.targetSettings;
    voice.settled = true;
    lastSlice.store (slice, std::memory_order_relaxed);
}

void MidiSliceEngine::releaseAll()
{
    for (auto& voice : voices)
        if (voice.active)
            voice.releaseCounter = 1;
}

MidiSliceEngine::Frame MidiSliceEngine::render (const SampleData& data)
{
    const float gain = masterGain.getNextValue();
    const float size = sizeRamp.getNextValue();
    const float point = pointRamp.getNextValue();
    const float anchor = anchorRamp.getNextValue();
    const float crossfadeMs = crossfadeRamp.getNextValue();
    const float inSeconds = inRamp.getNextValue();
    const float outSeconds = outRamp.getNextValue();
    // The processor derives the gain from automation that may be NaN or infinite.
    const float m = std::isfinite (gain) ? gain : 0.0f;

    // The held loop voice publishes its loop again below; without one, no loop.
    loopStartPosition.store (-1.0f, std::memory_order_relaxed);
    loopLengthMs.store (0.0f, std::memory_order_relaxed);

    Frame sum {};

    for (auto& voice : voices)
    {
        if (! voice.active)
            continue;

        if (! voice.settled)
            followSettings (voice);

        const auto out = voice.looping
                             ? renderLoop (data, voice, size, point, anchor, crossfadeMs, inSeconds, outSeconds)
                             : renderOneShot (data, voice);
        sum[0] += out[0] * m;
        sum[1] += out[1] * m;
    }

    return sum;
}

MidiSliceEngine::Voice& MidiSliceEngine::slotForNewNote()
{
    Voice* oldest = &voices[0];

    for (auto& voice : voices)
    {
        if (! voice.active)
            return voice;

        if (voice.age > oldest->age)
            oldest = &voice;
    }

    return *oldest;
}

float MidiSliceEngine::nextRandomOffset()
{
    auto x = randomState;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    randomState = x;

    return randomDepth * ((float) (x & 0xFFFFu) / 32767.5f - 1.0f);
}

MidiSliceEngine::Settings MidiSliceEngine::targetsOf (const Voice& voice) const
{
    // The slice's own values or the global ones, plus the voice's random
    // offsets, within the limits. A local slice's main is relative to the
    // global one.
    const auto& slice = sliceSettings[(size_t) voice.slice];
    const auto& base = slice.local ? slice.values : globalSettings;
    const Settings scale { slice.local ? globalSettings[0] * 0.01f : 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f };
    Settings targets;

    for (size_t k = 0; k < base.size(); ++k)
    {
        const auto& range = settingRanges[k];
        targets[k] = limit (base[k] * scale[k] + voice.randomOffsets[k] * range.span, range.low, range.high);
    }

    return targets;
}

// The targets change only with the block's settings, so they are worked out
// once per block rather than on every sample.
void MidiSliceEngine::retarget (Voice& voice) const
{
    const auto targets = targetsOf (voice);

    if (targets != voice.targetSettings)
    {
        voice.targetSettings = targets;
        voice.settled = false;
    }
}

void MidiSliceEngine::followSettings (Voice& voice) const
{
    bool moved = false;

    for (size_t k = 0; k < voice.currentSettings.size(); ++k)
    {
        auto& setting = voice.currentSettings[k];
        const float next = setting + settingCoefficient * (voice.targetSettings[k] - setting);
        moved = moved || next != setting;
        setting = next;
    }

    // A step that changed nothing changes nothing again until the targets move.
    voice.settled = ! moved;
}

void MidiSliceEngine::prepareFades()
{
    const double h = hostSampleRate;
    releaseSamples = h * 0.005;
    crossfadeSamples = (std::uint64_t) std::ceil (h * 0.002);

    for (int i = 0; i < fadeTableSize; ++i)
    {
        startFadeTable[(size_t) i] = smoothstep (i / (h * 0.001));
        crossfadeTable[(size_t) i] = smoothstep (i / (h * 0.002));
        releaseTable[(size_t) i] = (float) (1.0 - smoothstep (i / releaseSamples));
    }
}

float MidiSliceEngine::releaseGain (Voice& voice) const
{
    if (voice.releaseCounter < 1)
        return 1.0f;

    const auto fade = voice.releaseCounter < fadeTableSize
                          ? releaseTable[(size_t) voice.releaseCounter]
                          : (float) (1.0 - smoothstep (voice.releaseCounter / releaseSamples));

    // The last release sample still sounds; the voice is free after it.
    if (++voice.releaseCounter >= releaseSamples)
        voice.active = false;

    return fade;
}

MidiSliceEngine::Frame MidiSliceEngine::renderOneShot (const SampleData& data, Voice& voice) const
{
    const int s0 = data.sliceStarts[(size_t) voice.slice];
    const int s1 = data.sliceStarts[(size_t) voice.slice + 1];
    const double p = voice.position;
    const double r = data.sampleRate;
    const double h = hostSampleRate;

    if (s1 <= s0 || p >= s1)
    {
        voice.active = false;
        return {};
    }

    const auto& settings = voice.currentSettings;
    const float decay = mainDecay (settings[0], p - s0, r);
    const float gate = slicerGate (p, { (double) s0, (double) s1 }, settings, r,
                                   data.sliceStrengths[(size_t) voice.slice]);
    const double endFade = s1 - p < 0.003 * r ? smoothstep ((s1 - p) / (0.003 * r)) : 1.0;
    // Past its first 2 ms both fades of a voice are done.
    const bool young = voice.age < crossfadeSamples;
    const double fadeInGain = young ? startFadeGain (voice.age) : 1.0;
    const float release = voice.releaseCounter > 0 ? releaseGain (voice) : 1.0f;
    const auto e = (float) (decay * gate * endFade * fadeInGain) * release;

    const auto x = readFrame (data, p, s0, s1 - 1);
    const auto w = young ? (float) crossfadeWeight (voice.age) : 1.0f;
    Frame out;

    for (size_t c = 0; c < out.size(); ++c)
        out[c] = voice.velocity * e * x[c] * w + (1.0f - w) * voice.previousOutput[c];

    voice.lastOutput = out;
    // The slice plays at the file's own speed whatever the host rate.
    voice.position += r / h;
    ++voice.age;
    return out;
}

MidiSliceEngine::Frame MidiSliceEngine::renderLoop (const SampleData& data, Voice& voice, float size, float point,
                                                    float anchor, float crossfadeMs, float inSeconds,
                                                    float outSeconds)
{
    const int frames = data.getNumFrames();
    const double n = frames;
    const double r = data.sampleRate;
    const double h = hostSampleRate;

    // The slice, or the first 32 s of the sample.
    const double regionStart = loopWholeLatched ? 0.0 : data.sliceStarts[(size_t) voice.slice];
    const double regionEnd = loopWholeLatched ? std::min (32.0 * r, n) : data.sliceStarts[(size_t) voice.slice + 1];
    const auto loop = placeLoop (regionStart, regionEnd, r,
                                 { size, point, anchor, crossfadeMs, inSeconds, outSeconds });

    if (! loop)
    {
        voice.active = false;
        return {};
    }

    const auto [start, length, crossfade] = *loop;
    const double cycle = length - crossfade;

    // Over the last crossfade frames of a pass the main position runs on to the
    // loop end while the crossfade position starts again from the loop start.
    const double here = voice.loopPhase * length;
    const double mainPosition = start + here;
    const double fadePosition = start + std::max (here - cycle, 0.0);
    const auto k = (float) (here > cycle ? smoothstep ((here - cycle) / crossfade) : 0.0);
    const float mainEnvelope = loopEnvelope (data, voice, mainPosition, start, start + length);
    const float fadeEnvelope = loopEnvelope (data, voice, fadePosition, start, start + length);

    const bool young = voice.age < crossfadeSamples;
    auto gain = voice.velocity * (young ? (float) startFadeGain (voice.age) : 1.0f);
    gain *= releaseGain (voice);
    const auto y = young ? (float) crossfadeWeight (voice.age) : 1.0f;

    const auto xMain = readFrame (data, mainPosition, 0, frames - 1);
    const auto xFade = readFrame (data, fadePosition, 0, frames - 1);
    Frame out;

    for (size_t c = 0; c < out.size(); ++c)
        out[c] = gain * ((1.0f - k) * mainEnvelope * xMain[c] + k * fadeEnvelope * xFade[c]) * y
                 + (1.0f - y) * voice.previousOutput[c];

    voice.lastOutput = out;

    // A wrap resumes where the crossfade position was, so every later pass lasts
    // one cycle.
    voice.loopPhase += r / (length * h);
    if (voice.loopPhase >= 1.0)
        voice.loopPhase = std::fmod (voice.loopPhase, 1.0) + crossfade / length;

    ++voice.age;

    if (voice.releaseCounter == 0)
    {
        loopStartPosition.store ((float) (start / n), std::memory_order_relaxed);
        loopEndPosition.store ((float) ((start + length) / n), std::memory_order_relaxed);
        loopLengthMs.store ((float) (cycle * 1000.0 / r), std::memory_order_relaxed);
    }

    return out;
}

TransientGate::Segment MidiSliceEngine::gridSegment (double position, double frames, double previous,
                                                    double next) const
{
    // A cell of so many quarter notes, the whole sample counting as lengthBeats.
    const double cellBeats = std::max (std::exp2 (-7.0 * std::min (gridResolution / 0.85, 1.0)) * barQuarterNotes,
                                       1.0 / 64.0);
    const double cell = std::max (cellBeats * frames / lengthBeats, 2.0);
    const double cellStart = cell * std::floor (position / cell);
    const double cellEnd = std::min (cellStart + cell, frames);
    // Towards resolution 1 the cell morphs into the transient segment.
    const double mix = std::clamp ((gridResolution - 0.85) / 0.15, 0.0, 1.0);

    return { cellStart + mix * (previous - cellStart), cellEnd + mix * (next - cellEnd) };
}

float MidiSliceEngine::loopEnvelope (const SampleData& data, const Voice& voice, double position,
                                     double loopStart, double loopEnd) const
{
    double start = loopStart;
    double end = loopEnd;
    float strength = data.sliceStrengths[(size_t) voice.slice];

    if (loopWholeLatched)
    {
        // The envelope restarts at every transient, or grid cell, inside the loop.
        const auto& transients = data.transients;
        const double n = data.getNumFrames();
        const double frame = std::trunc (position);
        const auto q = std::upper_bound (transients.begin(), transients.end(), frame,
                                         [] (double value, int transient) { return value < transient; });
        const double next = q != transients.end() ? *q : n;
        const double previous = q != transients.begin() ? *(q - 1) : 0.0;
        start = previous;
        end = next;

        if (gridResolution < 0.99999f)
        {
            const auto segment = gridSegment (position, n, previous, next);
            start = segment.start;
            end = segment.end;
        }

        const auto& strengths = data.strengths;
        strength = 1.0f;

        if (! transients.empty() && strengths.size() == transients.size())
        {
            const auto index = std::clamp ((std::ptrdiff_t) (q - transients.begin()) - 1, (std::ptrdiff_t) 0,
                                           (std::ptrdiff_t) strengths.size() - 1);
            strength = strengths[(size_t) index];
        }
    }

    start = std::max (start, loopStart);
    end = std::min (end, loopEnd);

    const auto& settings = voice.currentSettings;
    const float decay = end > start ? mainDecay (settings[0], position - start, data.sampleRate) : 1.0f;

    return decay * slicerGate (position, { start, end }, settings, data.sampleRate, strength);
}
