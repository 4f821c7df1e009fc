#pragma once

#include <juce_graphics/juce_graphics.h>

namespace klomui
{
/** The rounded dark panel behind a group of controls (tone 1, corner 10); each
    pair of corners is rounded only when asked, so panels can join edge to edge.
    An empty rectangle draws nothing. */
void fillPanel (juce::Graphics& g, juce::Rectangle<int> area, bool roundTop, bool roundBottom);
} // namespace klomui
