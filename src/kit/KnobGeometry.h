#pragma once

#include "kit/KitDraw.h"

namespace teskkit
{
    // A knob's five texts.
    struct KnobTexts
    {
        juce::String title;
        juce::String value;
        juce::String meaning;
        juce::String low;
        juce::String high;
    };

    // The measures of one knob drawing, shared by the painter and the layout.
    struct KnobGeometry
    {
        float diameter = 0;
        float arcRadius = 0;
        float trackWidth = 0;
        float arcWidth = 0;
        float glowWidth = 0;
        float bodyRadius = 0;
        float pointerFrom = 0;
        float pointerTo = 0;
        float pointerWidth = 0;
        float dotRadius = 0;
        float shadowSize = 0;
        float windowRadius = 0;

        static KnobGeometry make (Finish finish, float diameter, KnobSize size);
    };
}
