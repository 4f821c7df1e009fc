/*
 * Sets a gradient as the fill, then paints the rounded shape with it.
 */
#include "ui_toolkit/look/RoundedPart.h"

#include "ui_toolkit/look/Tones.h"

void drawRoundedPart (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour tint, bool roundTop,
                      bool roundBottom)
{
    const auto base = klomui::tone (1);
    // Both points share y = 0, so the blend runs only sideways: x = 10 and width 100 end it at 70.
    g.setGradientFill (juce::ColourGradient (base.interpolatedWith (tint, 0.09f), area.getX(), 0.0f, base,
                                             area.getX() + area.getWidth() * 0.6f, 0.0f, false));
    juce::Path path;
    path.addRoundedRectangle (area.getX(), area.getY(), area.getWidth(), area.getHeight(), 10.0f, 10.0f, roundTop,
                              roundTop, roundBottom, roundBottom);
    g.fillPath (path);
}
