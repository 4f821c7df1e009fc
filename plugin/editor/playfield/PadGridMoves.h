#pragma once

#include <juce_graphics/juce_graphics.h>

/** The arithmetic of the keyboard's pad moves on the playfield grid, in map
    units: nudging a selection to the next grid line and snapping pads onto
    the grid. A step of 0 or less means no grid. */
namespace klom::pad_grid_moves
{
/** value / step rounded to the nearest whole number (halves away from zero), times step. */
float roundToGrid (float value, float step);

/** The shift of an edge for one arrow press in a direction (-1 or +1): 0.005
    (five times that when coarse) without a grid; with one, to the next grid
    line that way (an edge within 0.001 of a step before a line counts as on
    it), plus four more lines when coarse. */
float nudgeShift (float edge, int direction, bool coarse, float step);

/** Both corners rounded to the grid; an axis that would collapse keeps one step. */
juce::Rectangle<float> snapToGrid (juce::Rectangle<float> bounds, float step);

/** The union of the rectangles with a positive size; the first one's position
    (empty) when none has one. */
juce::Rectangle<float> unionOfSized (const std::vector<juce::Rectangle<float>>& rectangles);
} // namespace klom::pad_grid_moves
