/*
 * Draws a row of colour swatches and reports the one pressed. Painting and hit testing both take
 * their edges from swatchLeft and swatchRight, so a press lands on the swatch seen there. The
 * current colour is not stored but asked for through currentColour at each paint, so an outside
 * change of colour needs a repaint to show.
 */
#include "plugin/editor/instrument_card/ColourRow.h"

#include "ui_toolkit/look/Tones.h"

#include <cmath>

namespace klom
{
std::vector<juce::Colour> instrumentPalette()
{
    static const std::vector<juce::Colour> palette = []
    {
        std::vector<juce::Colour> colours;

        // The values carry no alpha; setting it to 0xFF makes them opaque, which also matters to
        // markedSwatch, as it compares alpha too.
        for (const auto rgb :
             {0xFD004Bu, 0xFC6C00u, 0xFFA900u, 0xFAE000u, 0xABFA00u, 0x0FFF9Au, 0x00FCE6u, 0x00DFFEu, 0x00ACFCu,
              0x4F79FFu, 0x955BFFu, 0xE400FCu, 0xFF04A9u, 0x80004Fu, 0xFFFFFFu, 0xC2C8D4u, 0x4B5563u})
            colours.push_back (juce::Colour (0xFF000000u | rgb));

        return colours;
    }();

    return palette;
}
} // namespace klom

double ColourRow::swatchWidth() const
{
    const auto n = (int)colours.size();
    // For 17 colours in 234 px this is (234 - 64) / 17 = 10. The lower limit of 1 avoids a
    // division by zero when there are no colours.
    return (getWidth() - 4.0 * (n - 1)) / juce::jmax (n, 1);
}

// The exact position is rounded, not a rounded width added up, so errors do not grow along the
// row. At 220 px the pitch is about 13.18, which puts swatches 1 and 2 at 13 and 26.
int ColourRow::swatchLeft (int index) const { return (int)std::nearbyint ((swatchWidth() + 4.0) * index); }

int ColourRow::swatchRight (int index) const
{
    return (int)std::nearbyint ((swatchWidth() + 4.0) * index + swatchWidth());
}

int ColourRow::swatchAt (juce::Point<int> position) const
{
    // These are the rows that paint fills: at a height of 24, y from 2 to 21. The minimum height
    // of 8 must match the one in paint.
    if (position.y < 2 || position.y >= juce::jmax (getHeight(), 8) - 2)
        return -1;

    for (int i = 0; i < (int)colours.size(); ++i)
        if (swatchLeft (i) <= position.x && position.x < swatchRight (i))
            return i;

    return -1;
}

void ColourRow::mouseDown (const juce::MouseEvent& event)
{
    const auto index = swatchAt (event.getPosition());

    if (index < 0 || !onPick)
        return;

    // The row is still used after the callback, so onPick must not delete it; the repaint then
    // moves the outline if the current colour has changed.
    onPick (colours[(size_t)index]);
    repaint();
}

int ColourRow::markedSwatch() const
{
    // Without a callback this is transparent black, which equals none of the opaque colours.
    const auto current = currentColour ? currentColour() : juce::Colour();

    for (int i = 0; i < (int)colours.size(); ++i)
        if (colours[(size_t)i].getARGB() == current.getARGB())
            return i;

    return -1;
}

void ColourRow::paint (juce::Graphics& g)
{
    const auto hh = (float)(juce::jmax (getHeight(), 8) - 4);
    const auto marked = markedSwatch();

    for (int i = 0; i < (int)colours.size(); ++i)
    {
        const auto left = (float)swatchLeft (i);
        const auto width = (float)(swatchRight (i) - swatchLeft (i));
        g.setColour (colours[(size_t)i]);
        g.fillRoundedRectangle (left, 2.0f, width, hh, 3.0f);

        if (i == marked)
        {
            g.setColour (klomui::tone (6));
            // The outline runs 1.5 px outside the swatch, within the 4-px gap, so the next swatch
            // does not paint over it.
            g.drawRoundedRectangle (left - 1.5f, 0.5f, juce::jmax (width + 3.0f, 0.0f), juce::jmax (hh + 3.0f, 0.0f),
                                    4.0f, 1.5f);
        }
    }
}
