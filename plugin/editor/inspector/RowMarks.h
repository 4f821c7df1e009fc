#pragma once

#include <juce_graphics/juce_graphics.h>

/** Small marks drawn on the inspector's instrument, pad and gesture rows. */
namespace klom::pad_sections
{
/** The fold triangle around a centre: 8 px tall, its base 2.5 px behind the
    centre and its tip 3 px ahead; white while hovered, else the dim tone 7. */
void paintFoldTriangle (juce::Graphics& g, juce::Point<float> centre, bool pointsRight, bool hovered);

/** The edge link tile of an edge (1 left, 2 right, 3 top, 4 bottom): a dark
    rounded square, its outline and the edge's bar, and a dot toward the
    middle while the edge also plays the Touch. */
void paintEdgeLink (juce::Graphics& g, juce::Rectangle<float> area, int edge, bool alone, bool hovered);
} // namespace klom::pad_sections
