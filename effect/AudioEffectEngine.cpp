/*
 * Each call to process runs one stereo sample through a fixed path. The smoothed controls advance
 * one step and the cleaned input goes into the delay line and the detector. The frame leaving the
 * delay line is checked for detected or grid triggers. The envelope then follows a target curve
 * that restarts at each trigger, and the delayed frame is scaled and folded into the display
 * history. prepare must run before process, targets only moves ramp targets once per block, and
 * reset clears the trigger, envelope and history state.
 */
#include "effect/AudioEffectEngine.h"

#include "shared/Smoothstep.h"

#include <algorithm>
#include <cmath>

namespace
{
// Sentinel for no cell seen yet; gridCell only returns values under 9e18 in magnitude, so no real
// cell equals it and the next grid check triggers.
constexpr juce::int64 noGridIndex = std::numeric_limits<juce::int64>::min();
constexpr double cellLengths[] = { 4.0, 2.0, 1.0, 0.5, 0.25, 0.125 };

// A block handing the same value again must not restart its ramp; JUCE 7 only
// skips exactly equal targets.
void retarget (juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>& ramp, float value)
{
    const float current = ramp.getTargetValue();
    // The tolerance scales with the larger magnitude, so values that differ only in their last
    // bits count as equal; the FLT_MIN floor lets two zeros compare equal when the relative
    // tolerance is itself zero.
    const float tolerance = std::numeric_limits<float>::epsilon() * std::max (std::abs (current), std::abs (value));

    if (std::abs (value - current) <= std::max (tolerance, std::numeric_limits<float>::min()))
        return;

    ramp.setTargetValue (value);
}

// Grid cell of a position in quarter notes; a value too large for a cell index
// (only from a broken host position) counts as cell 0.
juce::int64 gridCell (double beats, double cellLength)
{
    const double cell = std::floor (beats / cellLength);
    // 9.0e18 stays below the int64 limit of about 9.22e18, so the cast cannot overflow; 5.3 beats
    // in 1-beat cells gives cell 5, and -0.5 gives cell -1.
    return std::abs (cell) < 9.0e18 ? (juce::int64) cell : 0;
}
} // namespace

void AudioEffectEngine::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    // At 48 kHz this is 6144 samples; the extra slot means the slot about to be overwritten still
    // holds the frame from exactly lookahead samples before.
    lookahead = (int) std::ceil (sampleRate * 0.128);
    delaySize = lookahead + 1;
    delayLine.assign ((size_t) delaySize, Frame {});
    detector.prepare (sampleRate);
    historyDecimation = std::max ((int) (sampleRate * 0.004), 1);
    // Resetting the cache puts its compared fields back to NaN, which equals nothing, so the first
    // sample recomputes the curve, the rise coefficient and the gain offset.
    derived = {};
    derived.fallCoefficient = followerCoefficient (0.002);

    const std::pair<Ramp*, std::pair<double, float>> ramps[] = {
        { &mainRamp, { 0.035, 100.0f } },       { &attackRamp, { 0.05, 2.0f } },
        { &decayRamp, { 0.05, 80.0f } },        { &focusRamp, { 0.05, 0.0f } },
        { &bedRamp, { 0.05, 0.0f } },           { &sensitivityRamp, { 0.05, 50.0f } },
        { &mixRamp, { 0.05, 100.0f } },         { &gainRamp, { 0.05, 0.0f } },
        { &activeRamp, { 0.01, 1.0f } },
    };

    for (const auto& [ramp, setting] : ramps)
    {
        ramp->reset (sampleRate, setting.first);
        ramp->setCurrentAndTargetValue (setting.second);
    }

    reset();
}

void AudioEffectEngine::reset()
{
    std::fill (delayLine.begin(), delayLine.end(), Frame {});
    delayIndex = 0;
    detector.reset();
    samplePosition = 0;
    lastTriggerPosition = 0;
    lastGridIndex = noGridIndex;
    envelope = 1.0f;
    triggerStrength = 1.0f;
    historyCounter = 0;
    runningInPeak = 0.0f;
    runningOutPeak = 0.0f;
    triggerSeen = false;
    historyWritten.store (0);
    detectedCount.store (0);
}

void AudioEffectEngine::targets (const Controls& newControls, bool bypass)
{
    // Compared before the copy below; a new resolution forgets the current cell, so the new grid
    // triggers at once instead of at its next boundary.
    if (newControls.resolution != controls.resolution)
        lastGridIndex = noGridIndex;

    controls = newControls;

    retarget (mainRamp, controls.main);
    retarget (attackRamp, controls.attack);
    retarget (decayRamp, controls.decay);
    retarget (focusRamp, controls.focus);
    retarget (bedRamp, controls.bed);
    retarget (sensitivityRamp, controls.sensitivity);
    retarget (mixRamp, controls.mix);
    retarget (gainRamp, controls.gain);
    // Bypass only ramps the active weight to 0 over 10 ms; process keeps delaying, so the output
    // stays aligned with the reported latency.
    retarget (activeRamp, bypass ? 0.0f : 1.0f);
}

AudioEffectEngine::TargetCurve AudioEffectEngine::targetCurve (double main, double decay, double focus,
                                                               double bed, double strength)
{
    // Main and focus become fractions in 0..1. The decay rate falls 40-fold from main 0 to 100 and
    // scales with 80 / decay ms; main 50 and decay 80 give 64 / sqrt(40) ≈ 10.1 per second. Weight
    // is 1 at focus 0, and at focus 100 it depends on (strength - 0.77) / 0.16.
    const double a = juce::jlimit (0.0, 1.0, main / 100.0);
    const double d = juce::jlimit (0.0, 1.0, focus / 100.0);

    TargetCurve curve;
    curve.rate = 64.0 * std::pow (40.0, -a) * (80.0 / std::max (decay, 1.0));
    curve.bed = bed / 100.0;
    curve.weight = d * smoothstep ((strength - 0.85 * d + 0.08) / 0.16) + (1.0 - d);
    curve.depth = smoothstep ((1.0 - a) / 0.01);
    return curve;
}

float AudioEffectEngine::TargetCurve::at (double secondsSinceTrigger) const
{
    // At the trigger shape is 1, so raw is bed + (1 - bed) * weight, and it decays toward bed;
    // depth 0 turns the result into a constant gain of 1.
    const double shape = std::exp (-rate * secondsSinceTrigger);
    const double raw = bed + (1.0 - bed) * shape * weight;
    return (float) (1.0 + depth * (raw - 1.0));
}

float AudioEffectEngine::envelopeTarget (double main, double decay, double focus, double bed,
                                         double strength, double secondsSinceTrigger)
{
    return targetCurve (main, decay, focus, bed, strength).at (secondsSinceTrigger);
}

void AudioEffectEngine::updateCurve (float main, float decay, float focus, float bed)
{
    // Exact equality works because a settled ramp returns its target every sample, so pow and exp
    // run only while a control glides or the trigger strength changes.
    if (main == derived.main && decay == derived.decay && focus == derived.focus
        && bed == derived.bed && triggerStrength == derived.strength)
        return;

    derived.main = main;
    derived.decay = decay;
    derived.focus = focus;
    derived.bed = bed;
    derived.strength = triggerStrength;
    derived.curve = targetCurve (main, decay, focus, bed, triggerStrength);
}

void AudioEffectEngine::updateGain (float gain)
{
    if (gain == derived.gain)
        return;

    derived.gain = gain;
    // The offset is the linear gain minus 1: 0 dB gives 0 and -6 dB about -0.499, while -100 dB
    // and below mutes with -1.
    derived.gainOffset = gain > -100.0f ? exp10f (gain / 20.0f) - 1.0f : -1.0f;
}

double AudioEffectEngine::followerCoefficient (double timeConstant) const
{
    return std::exp (-1.0 / (sampleRate * timeConstant));
}

std::pair<float, float> AudioEffectEngine::process (float left, float right, double ppq, double bpm, bool hasPpq)
{
    const float main = mainRamp.getNextValue();
    const float attack = attackRamp.getNextValue();
    const float decay = decayRamp.getNextValue();
    const float focus = focusRamp.getNextValue();
    const float bed = bedRamp.getNextValue();
    const float sensitivity = sensitivityRamp.getNextValue();
    const float mix = mixRamp.getNextValue();
    const float gain = gainRamp.getNextValue();
    const float active = activeRamp.getNextValue();

    left = std::isfinite (left) ? left : 0.0f;
    right = std::isfinite (right) ? right : 0.0f;

    // Each frame keeps its own host position, so the grid judges it by when it was played, not by
    // the block it leaves in.
    delayLine[(size_t) delayIndex] = { left, right, ppq, hasPpq };
    detector.push (left, right, samplePosition, sensitivity);

    if (++delayIndex == delaySize)
        delayIndex = 0;

    // d is the position of the frame leaving the delay line; for the first lookahead samples it is
    // negative and silence is output.
    const auto d = samplePosition - lookahead;
    const Frame delayed = d >= 0 ? delayLine[(size_t) delayIndex] : Frame {};

    // The non-short-circuiting |= makes the grid check run even after a detected trigger, which
    // keeps its cell tracking current.
    bool triggered = applyDetectedTriggers (d);
    triggered |= applyGridTrigger (d, delayed, bpm);

    // At main 100 % the signal passes untouched, whatever the target.
    if (main >= 100.0f)
    {
        envelope = 1.0f;
    }
    else
    {
        const double seconds = (double) std::max (d - lastTriggerPosition, (juce::int64) 0) / sampleRate;
        updateCurve (main, decay, focus, bed);
        followTarget (derived.curve.at (seconds), attack);
    }

    updateGain (gain);
    const float g = derived.gainOffset;
    // Mix scales how far the envelope departs from unity, and active scales that and the output
    // gain. Mix 50 with envelope 0.4 gives 1 + 0.5 * -0.6 = 0.7, and at active 0 the delayed
    // signal passes at unity.
    const float totalGain = (1.0f + mix / 100.0f * active * (envelope - 1.0f)) * (1.0f + active * g);
    const std::pair<float, float> output { delayed.left * totalGain, delayed.right * totalGain };

    addToHistory (delayed, output, triggered);
    ++samplePosition;
    return output;
}

bool AudioEffectEngine::applyDetectedTriggers (juce::int64 delayedPosition)
{
    bool triggered = false;
    RealtimeTransientDetector::Event event;

    while (detector.pop (delayedPosition, event))
    {
        // In grid mode the detector keeps running; its onsets are dropped here.
        if (controls.resolution != 0)
            continue;

        lastTriggerPosition = event.position;
        triggerStrength = event.strength;
        triggered = true;
    }

    return triggered;
}

bool AudioEffectEngine::applyGridTrigger (juce::int64 delayedPosition, const Frame& delayed, double bpm)
{
    if (delayedPosition < 0 || controls.resolution == 0)
    {
        lastGridIndex = noGridIndex;
        return false;
    }

    // Without a host position the beat is counted from the delayed sample position; sample 48000
    // at 48 kHz and 120 bpm is beat 2.
    const double beats = delayed.hasPpq ? delayed.ppq : (double) delayedPosition / sampleRate * bpm / 60.0;
    const double cellLength = cellLengths[juce::jlimit (1, 6, controls.resolution) - 1];
    const auto cell = gridCell (beats, cellLength);

    if (cell == lastGridIndex)
        return false;

    lastTriggerPosition = delayedPosition;
    lastGridIndex = cell;
    triggerStrength = 1.0f;
    return true;
}

void AudioEffectEngine::followTarget (float target, float attack)
{
    if (attack != derived.attack)
    {
        derived.attack = attack;
        derived.riseCoefficient = followerCoefficient (std::max ((double) attack, 0.05) / 1000.0);
    }

    // A rising target is followed at the attack time and a falling one at the fixed 2 ms, so the
    // gain reaches the peak at the attack rate and then tracks the decaying curve closely.
    const double c = envelope < target ? derived.riseCoefficient : derived.fallCoefficient;
    envelope += (float) (1.0 - c) * (target - envelope);
}

void AudioEffectEngine::addToHistory (const Frame& delayed, std::pair<float, float> output, bool triggered)
{
    runningInPeak = std::max (std::max (runningInPeak, std::abs (delayed.left)), std::abs (delayed.right));
    runningOutPeak = std::max (std::max (runningOutPeak, std::abs (output.first)), std::abs (output.second));
    triggerSeen = triggerSeen || triggered;

    if (++historyCounter >= historyDecimation)
        publishHistoryPoint();
}

void AudioEffectEngine::publishHistoryPoint()
{
    // The slot is the count modulo 2048. Points are stored relaxed and the release store of the
    // new count publishes them, so a reader that loads the count with acquire order sees complete
    // points below it.
    const auto h = historyWritten.load (std::memory_order_relaxed);
    auto& point = history[(size_t) (h % historySize)];
    point.inPeak.store (runningInPeak, std::memory_order_relaxed);
    point.outPeak.store (runningOutPeak, std::memory_order_relaxed);
    point.envelope.store (envelope, std::memory_order_relaxed);
    point.trigger.store (triggerSeen ? 1.0f : 0.0f, std::memory_order_relaxed);
    historyWritten.store (h + 1, std::memory_order_release);
    detectedCount.store (detector.getEventsWritten(), std::memory_order_relaxed);

    historyCounter = 0;
    runningInPeak = 0.0f;
    runningOutPeak = 0.0f;
    triggerSeen = false;
}
