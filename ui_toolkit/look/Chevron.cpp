/*
 * Strokes an open three-point path around the area's centre; the area's size does not scale it.
 */
#include "ui_toolkit/look/Chevron.h"

namespace klomui
{
void drawChevron (juce::Graphics& g, juce::Rectangle<float> area, int direction)
{
    const auto c = area.getCentre();
    juce::Path chevron;

    if (direction == 0)
    {
        chevron.startNewSubPath (c.x - 4.0f, c.y - 2.0f);
        chevron.lineTo (c.x, c.y + 2.0f);
        chevron.lineTo (c.x + 4.0f, c.y - 2.0f);
    }
    else
    {
        // The sign of d picks the side of the tip: direction -1 gives d = -2, so the tip sits at
        // c.x - 2.
        const auto d = 2.0f * (float)direction;
        chevron.startNewSubPath (c.x - d, c.y - 4.0f);
        chevron.lineTo (c.x + d, c.y);
        chevron.lineTo (c.x - d, c.y + 4.0f);
    }

    g.strokePath (chevron, juce::PathStrokeType (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}
} // namespace klomui
