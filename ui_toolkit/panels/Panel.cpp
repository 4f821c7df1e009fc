/*
 * Paints the rounded backdrop behind a group of controls, reading its colour through tone on each
 * call so that a repaint picks up the current palette.
 */
#include "ui_toolkit/panels/Panel.h"

#include "ui_toolkit/look/Tones.h"

namespace klomui
{
void fillPanel (juce::Graphics& g, juce::Rectangle<int> area, bool roundTop, bool roundBottom)
{
    if (area.getWidth() <= 0 || area.getHeight() <= 0)
        return;

    const auto r = area.toFloat();
    juce::Path path;
    path.addRoundedRectangle (r.getX(), r.getY(), r.getWidth(), r.getHeight(), 10.0f, 10.0f, roundTop, roundTop,
                              roundBottom, roundBottom);
    g.setColour (tone (1));
    g.fillPath (path);
}
} // namespace klomui
