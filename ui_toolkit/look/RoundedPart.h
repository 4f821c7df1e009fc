#pragma once

#include <juce_graphics/juce_graphics.h>

/** The body of a panel part: a rounded rectangle with 10-px corners (top and
    bottom pairs rounded only when asked), filled with the panel tone blended
    9 % towards the tint at its left edge and plain from 0.6 of its width on. */
void drawRoundedPart (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour tint, bool roundTop,
                      bool roundBottom);
