#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_graphics/juce_graphics.h>

namespace vq_touchfield::room_preview
{
/** Draws a room's preview content (PADS, as makeContent builds it) into an
    area: the pads' union is scaled to fit and centred, each pad filled and
    outlined as a rounded rectangle. Content from another peer may miss any
    property: the defaults stand in. Draws nothing for pads without size or an
    area without size. */
void paint (juce::Graphics& g, const juce::ValueTree& content, juce::Rectangle<float> area);

/** A preview pad's rectangle in map units ("x", "y", "width", "height";
    defaults 0, 0, 1, 1). */
juce::Rectangle<float> padRectangle (const juce::ValueTree& pad);
} // namespace vq_touchfield::room_preview
