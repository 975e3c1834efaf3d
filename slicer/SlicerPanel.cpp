/*
 * Every member has an empty body, so nothing is bound, refreshed or drawn.
 */
#include "slicer/SlicerPanel.h"

SlicerPanel::SlicerPanel (DrovaneProcessor&) {}

SlicerPanel::~SlicerPanel() = default;

void SlicerPanel::attach() {}

void SlicerPanel::timerCallback() {}

void SlicerPanel::paint (juce::Graphics&) {}
