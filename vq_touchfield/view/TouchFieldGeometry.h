#pragma once

#include "vq_touchfield/view/Edge.h"

#include <juce_graphics/juce_graphics.h>

#include <optional>

namespace vq_touchfield::geometry
{
/** The part of the map a field of W x H pixels shows for a view and fit mode
    (0 fill, cropped; 1 fit, with margins; 2 stretch), centred on the view. A
    degenerate field or view, or stretch, shows the view itself. */
juce::Rectangle<float> visibleRect (float width, float height, juce::Rectangle<float> mapView, int fitMode);

/** Where a straight path a -> b meets a rectangle [x0, x1] x [y0, y1]. */
struct Clip
{
    bool hit = false;
    float tEnter = 0.0f;
    float tExit = 1.0f;
    std::optional<Edge> edge; // set only when the path crossed that side
};

Clip clipPath (juce::Point<float> a, juce::Point<float> b, float x0, float y0, float x1, float y1);
} // namespace vq_touchfield::geometry
