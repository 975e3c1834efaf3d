/*
 * Exposes the editor's private state to tests through static pass-through functions: its timer
 * tick, frame count, log lines, typing, flash and animation state, file-chooser and drag-and-drop
 * state, preview, and each child control. Every function takes the editor by reference and hands
 * back a value or a reference into it, so the result is only valid while that editor lives.
 * Calling `tick` runs one frame of the editor's timer work synchronously. Tests can step frames
 * this way without waiting on a real timer.
 */
#pragma once

#include "slicer/PluginEditor.h"

// Reaches into the editor's private side: its timer tick, its log, its drop state and its controls.
struct DrovaneEditorTestAccess
{
    // Calls the timer callback directly, so a test advances the editor one frame at a time without
    // a running message-loop timer.
    static void tick (DrovaneEditor& e) { e.timerCallback(); }
    static int frameCount (const DrovaneEditor& e) { return e.frameCount; }

    static const juce::StringArray& log (const DrovaneEditor& e) { return e.logLines; }
    static int typedChars (const DrovaneEditor& e) { return e.typedChars; }
    static float flash (const DrovaneEditor& e) { return e.flash; }
    static bool animates (const DrovaneEditor& e) { return e.animate; }
    // True while the editor holds a chooser object, which is how tests tell whether the file
    // dialog is still open.
    static bool dialogOpen (const DrovaneEditor& e) { return e.chooser != nullptr; }
    static bool dragHighlight (const DrovaneEditor& e) { return e.dragHighlight; }
    static const juce::String& dragFileName (const DrovaneEditor& e) { return e.dragFileName; }
    static const SampleLoader::Preview& preview (const DrovaneEditor& e) { return e.preview; }

    static SlicerPanel& panel (DrovaneEditor& e) { return *e.slicerPanel; }
    // The index is cast to size_t and used unchecked on the knob container; knobLabel below does
    // the same.
    static juce::Slider& knob (DrovaneEditor& e, int index) { return e.knobs[(size_t) index]; }
    static juce::Label& knobLabel (DrovaneEditor& e, int index) { return e.knobLabels[(size_t) index]; }
    static juce::Slider& mainKnob (DrovaneEditor& e) { return e.mainKnob; }
    static juce::Slider& sourceBpmBox (DrovaneEditor& e) { return e.sourceBpmBox; }
    static juce::ToggleButton& midiModeButton (DrovaneEditor& e) { return e.midiModeButton; }
    static juce::ToggleButton& sourceTempoButton (DrovaneEditor& e) { return e.sourceTempoButton; }
    static juce::ToggleButton& pitchLockButton (DrovaneEditor& e) { return e.pitchLockButton; }
    static juce::TextButton& loadButton (DrovaneEditor& e) { return e.loadButton; }
    static juce::TextButton& animButton (DrovaneEditor& e) { return e.animButton; }
    static juce::TextButton& autoButton (DrovaneEditor& e) { return e.autoButton; }
    static juce::TextButton& halfButton (DrovaneEditor& e) { return e.halfButton; }
    static juce::TextButton& doubleButton (DrovaneEditor& e) { return e.doubleButton; }
    static juce::TextButton& wholeSampleButton (DrovaneEditor& e) { return e.wholeSampleButton; }
    static juce::TextButton& pushOrderButton (DrovaneEditor& e) { return e.pushOrderButton; }
    static juce::ComboBox& modeBox (DrovaneEditor& e) { return e.modeBox; }
    static juce::ComboBox& playbackBox (DrovaneEditor& e) { return e.playbackBox; }
    static juce::Label& modeLabel (DrovaneEditor& e) { return e.modeLabel; }
    static juce::Label& playbackLabel (DrovaneEditor& e) { return e.playbackLabel; }
    static juce::Label& tempoStatusLabel (DrovaneEditor& e) { return e.tempoStatusLabel; }
    static juce::Label& hostStatusLabel (DrovaneEditor& e) { return e.hostStatusLabel; }
};
