#pragma once

#include "effect/RealtimeTransientDetector.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <limits>
#include <utility>
#include <vector>

// One point of the display history: peaks since the previous point, the envelope
// after its last sample, and whether a trigger happened in between.
struct HistoryPoint
{
    std::atomic<float> inPeak { 0.0f };
    std::atomic<float> outPeak { 0.0f };
    std::atomic<float> envelope { 1.0f };
    std::atomic<float> trigger { 0.0f };
};

// The effect's sound: delays the input by a fixed 128 ms look-ahead, detects
// onsets on the undelayed input (or follows a tempo grid) and rides the gain of
// the delayed signal so that each gain change lands on its transient.
// prepare() sizes everything; targets() and process() never allocate or lock.
class AudioEffectEngine
{
public:
    struct Controls
    {
        float main = 100.0f;        // percent
        float attack = 2.0f;        // ms
        float decay = 80.0f;        // ms
        float focus = 0.0f;         // percent
        float bed = 0.0f;           // percent
        float sensitivity = 50.0f;  // percent
        float mix = 100.0f;         // percent
        float gain = 0.0f;          // dB
        int resolution = 0;         // 0 transients, 1..6 grid of 4 .. 0.125 quarter notes
    };

    struct Frame
    {
        float left = 0.0f;
        float right = 0.0f;
        double ppq = 0.0;
        bool hasPpq = false;
    };

    static constexpr int historySize = 2048;

    void prepare (double newSampleRate);
    void reset();
    void targets (const Controls& newControls, bool bypass);
    std::pair<float, float> process (float left, float right, double ppq, double bpm, bool hasPpq);

    int getLookahead() const noexcept { return lookahead; }
    int getHistoryDecimation() const noexcept { return historyDecimation; }
    double getSampleRate() const noexcept { return sampleRate; }
    float getEnvelope() const noexcept { return envelope; }
    const RealtimeTransientDetector& getDetector() const noexcept { return detector; }

    // The envelope's target gain for main, decay (ms), focus and bed (percent),
    // the strength of the last trigger and the seconds since it.
    static float envelopeTarget (double main, double decay, double focus, double bed,
                                 double strength, double secondsSinceTrigger);

    // Read by the editor: load historyWritten with acquire order, then the points.
    std::array<HistoryPoint, historySize> history;
    std::atomic<juce::int64> historyWritten { 0 };
    std::atomic<juce::int64> detectedCount { 0 };

private:
    using Ramp = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    bool applyDetectedTriggers (juce::int64 delayedPosition);
    bool applyGridTrigger (juce::int64 delayedPosition, const Frame& delayed, double bpm);
    // The parts of the envelope target that stay put between triggers while the
    // controls hold still; only the decay curve's exp moves with every sample.
    struct TargetCurve
    {
        double rate = 0.0;     // of the main decay curve, per second
        double bed = 0.0;      // fraction 0..1
        double weight = 1.0;   // the focus weighting of the trigger
        double depth = 0.0;

        float at (double secondsSinceTrigger) const;
    };

    // Values that depend only on slowly changing controls and the trigger's
    // strength, computed again only when one of them moves: pow and exp per
    // sample would dominate the cost.
    struct DerivedControls
    {
        static constexpr float unset = std::numeric_limits<float>::quiet_NaN();
        float main = unset, decay = unset, focus = unset, bed = unset, strength = unset;
        float attack = unset, gain = unset;
        TargetCurve curve;
        double riseCoefficient = 0.0;
        double fallCoefficient = 0.0;
        float gainOffset = 0.0f;
    };

    static TargetCurve targetCurve (double main, double decay, double focus, double bed, double strength);
    void updateCurve (float main, float decay, float focus, float bed);
    void updateGain (float gain);
    double followerCoefficient (double timeConstant) const;
    void followTarget (float target, float attack);
    void addToHistory (const Frame& delayed, std::pair<float, float> output, bool triggered);
    void publishHistoryPoint();

    RealtimeTransientDetector detector;
    double sampleRate = 48000.0;
    int lookahead = 6144;
    int delaySize = 6145;
    // The delay line's slot for the next input frame; the slot after it holds
    // the frame that entered lookahead samples before.
    int delayIndex = 0;
    int historyDecimation = 192;
    int historyCounter = 0;
    juce::int64 samplePosition = 0;
    juce::int64 lastTriggerPosition = 0;
    juce::int64 lastGridIndex = std::numeric_limits<juce::int64>::min();
    std::vector<Frame> delayLine;
    Ramp mainRamp { 100.0f };
    Ramp attackRamp { 2.0f };
    Ramp decayRamp { 80.0f };
    Ramp focusRamp { 0.0f };
    Ramp bedRamp { 0.0f };
    Ramp sensitivityRamp { 50.0f };
    Ramp mixRamp { 100.0f };
    Ramp gainRamp { 0.0f };
    Ramp activeRamp { 1.0f };
    Controls controls;
    float envelope = 1.0f;
    float triggerStrength = 1.0f;
    float runningInPeak = 0.0f;
    float runningOutPeak = 0.0f;
    bool triggerSeen = false;
    DerivedControls derived;
};
