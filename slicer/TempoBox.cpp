#include "slicer/TempoBox.h"

void TempoBox::lookAndFeelChanged()
{
    juce::Slider::lookAndFeelChanged();

    // The slider makes its arrows anew with every look and feel, the increment first.
    int direction = 1;

    for (auto* child : getChildren())
        if (auto* arrow = dynamic_cast<juce::Button*> (child))
        {
            arrow->onClick = [this, direction]
            {
                if (onStep != nullptr)
                    onStep (direction);
            };
            direction = -1;
        }
}
