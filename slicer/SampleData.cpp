/*
 * Builds the empty sample: two cleared stereo frames, with transients at start and end only.
 */
#include "slicer/SampleData.h"

std::unique_ptr<SampleData> SampleData::makeEmptyPlaceholder()
{
    auto placeholder = std::make_unique<SampleData>();
    placeholder->audio.setSize (2, 2);
    placeholder->audio.clear();
    placeholder->transients = { 0, 2 };
    return placeholder;
}
