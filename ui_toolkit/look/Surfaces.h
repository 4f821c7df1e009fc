#pragma once

#include <juce_graphics/juce_graphics.h>

namespace klomui
{
/** The shadow of a floating card (call-outs, overlays, floating panels): layers
    densest next to the card, reaching 3 px above it, 9 px to each side and
    15 px below; nothing is drawn over the card itself. */
void paintSoftShadow (juce::Graphics& g, juce::Rectangle<float> card);

/** One cell of a segmented bar: a selected cell is raised on tone 3 with a small
    drop shadow, an unselected one draws nothing. Returns the colour for the
    cell's caption (tone 6 selected or hovered, else tone 8). */
juce::Colour paintSegment (juce::Graphics& g, bool selected, bool hovered, juce::Rectangle<float> cell);
} // namespace klomui
