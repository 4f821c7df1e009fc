/*
 * Draws two small row marks from the arguments alone: the fold triangle and the edge link tile,
 * whose bar and dot are placed as fractions of the area so that they follow its size.
 */
#include "plugin/editor/inspector/RowMarks.h"

#include "ui_toolkit/look/Tones.h"

void klom::pad_sections::paintFoldTriangle (juce::Graphics& g, juce::Point<float> centre, bool pointsRight,
                                            bool hovered)
{
    // Base and tip change sign together, so the triangle is mirrored about the same centre when it
    // turns.
    const float base = pointsRight ? -2.5f : 2.5f;
    const float tip = pointsRight ? 3.0f : -3.0f;
    juce::Path p;
    p.addTriangle (centre.x + base, centre.y - 4.0f, centre.x + base, centre.y + 4.0f, centre.x + tip, centre.y);
    g.setColour (hovered ? juce::Colours::white : klomui::tone (7));
    g.fillPath (p);
}

void klom::pad_sections::paintEdgeLink (juce::Graphics& g, juce::Rectangle<float> area, int edge, bool alone,
                                        bool hovered)
{
    // Hovering changes the colour just for an edge that plays alone; otherwise the marks are white
    // either way.
    const auto colour = alone ? juce::Colour (hovered ? 0xffe2e2e6 : 0xffcdcdd3) : juce::Colour (0xffffffff);
    g.setColour (juce::Colour (0xff0f0f10));
    g.fillRoundedRectangle (area, 3.0f);

    g.setColour (colour);
    // The inset of 0.65 is half the 1.3 stroke, which keeps the outline inside the area.
    g.drawRoundedRectangle (area.getX() + 0.65f, area.getY() + 0.65f, juce::jmax (0.0f, area.getWidth() - 1.3f),
                            juce::jmax (0.0f, area.getHeight() - 1.3f), 3.0f, 1.3f);

    // Edges 1 and 2 get an upright bar, others a level one. In a 20-px tile the bar's centre is at
    // 4.8 for edges 1 and 3 and at 15.2 for 2 and 4; a value outside 1 to 4 draws like 4.
    const bool sideways = edge == 1 || edge == 2;
    const bool nearSide = edge == 1 || edge == 3;
    const float f = nearSide ? 0.24f : 0.76f;
    const float x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    const auto bar = sideways ? juce::Rectangle<float> (1.95f, h / 2.0f).withCentre ({x + f * w, y + h / 2.0f})
                              : juce::Rectangle<float> (w / 2.0f, 1.95f).withCentre ({x + w / 2.0f, y + f * h});
    g.fillRoundedRectangle (bar, juce::jmin (bar.getWidth(), bar.getHeight()) / 2.0f);

    if (!alone)
    {
        // The dot lies across the middle from the bar: at 12.4 of 20 px when the bar is at 4.8, at
        // 7.6 when it is at 15.2.
        const float gFactor = nearSide ? 0.62f : 0.38f;
        const float d = 0.3f * juce::jmin (w, h);
        const juce::Point<float> centre = sideways ? juce::Point<float> (x + gFactor * w, y + h / 2.0f)
                                                   : juce::Point<float> (x + w / 2.0f, y + gFactor * h);
        g.fillEllipse (juce::Rectangle<float> (d, d).withCentre (centre));
    }
}
