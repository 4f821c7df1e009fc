#pragma once

#include <juce_graphics/juce_graphics.h>

namespace klomui
{
/** Strokes a small chevron centred in the area, in the current colour:
    direction 0 a "v" 8 wide and 4 tall; any other direction d a ">" (d > 0) or
    "<" (d < 0) 8 tall and 4|d| wide. */
void drawChevron (juce::Graphics& g, juce::Rectangle<float> area, int direction);
} // namespace klomui
