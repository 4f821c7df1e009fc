#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

/** Gesture numbers of a pad: 0 Touch, 1 to 4 the left, right, top and bottom
    edges, 5 to 8 the shakes left, right, up and down. */
namespace klom::gesture_samples
{
/** The family of the gesture (Touch; Edges 1-4; Shakes 5-8), rotated so that
    the gesture comes first and the others follow in order, wrapping around.
    A number in no family gives a list of only itself. Any thread. */
std::vector<int> familyOf (int gesture);

/** One row of the slot chooser: its title and its gestures, in order. */
struct GestureRow
{
    juce::String title;
    std::vector<int> gestures;
};

/** "TOUCH" (Touch), "SLIDE" (Top, Bottom, Left, Right Edge) and "SHAKE"
    (Shake Up, Down, Left, Right), in this order. Any thread. */
const std::vector<GestureRow>& gestureRows();

/** The row that holds the gesture, rotated to begin with it (cyclic order
    kept); a number in no row gives a list of only itself. Any thread. */
std::vector<int> rowFrom (int gesture);

/** Draws the small icon of a gesture into the area: a line along the edge for
    an edge, an arrow head and a dot for a shake, nothing for Touch or an
    unknown number. The colour is lightened towards off-white. */
void drawGestureGlyph (juce::Graphics& g, juce::Rectangle<int> area, int gesture, juce::Colour colour);
} // namespace klom::gesture_samples
