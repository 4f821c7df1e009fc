/*
 * Draws numbered tiles and the blink frame from the colour, state and level passed in, and keeps
 * nothing between calls. Outlines go through insetOutline by half their stroke width, so that a
 * stroke centred on the path stays inside the tile.
 */
#include "plugin/editor/pad_sections/ChokeTiles.h"

#include "ui_toolkit/look/Tones.h"
#include "ui_toolkit/look/Type.h"

namespace klom
{
namespace
{
    // A 16-px side with an inset of 0.5 becomes 15; a side shorter than twice the inset becomes 0,
    // not negative.
    juce::Rectangle<float> insetOutline (juce::Rectangle<float> area, float inset)
    {
        return {area.getX() + inset, area.getY() + inset, juce::jmax (0.0f, area.getWidth() - 2.0f * inset),
                juce::jmax (0.0f, area.getHeight() - 2.0f * inset)};
    }
} // namespace

void paintOwnChokeTile (juce::Graphics& g, juce::Colour colour, const juce::String& label, juce::Rectangle<float> area)
{
    const auto hatch = colour.withAlpha ((juce::uint8)0x54);

    {
        // The clip ends with this block, so the outline and label below are drawn without it.
        juce::Graphics::ScopedSaveState state (g);
        juce::Path clip;
        clip.addRoundedRectangle (area, 3.0f);
        g.reduceClipRegion (clip);
        g.setColour (hatch);
        const auto x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();

        // Each line climbs h to the right, so the first starts h left of the area to reach the
        // upper left corner. At x = 0 and 16 by 16 px, x0 runs from -16 to 14.
        for (auto x0 = x - h; x0 < x + w; x0 += 3.0f)
            g.drawLine (x0, y + h, x0 + h, y, 1.0f);
    }

    g.setColour (hatch);
    g.drawRoundedRectangle (insetOutline (area, 0.5f), 2.5f, 1.0f);
    g.setColour (colour.withAlpha ((juce::uint8)0x80));
    g.setFont (klomui::font (4, false));
    g.drawText (label, area, juce::Justification::centred, false);
}

void paintChokeTile (juce::Graphics& g, juce::Colour colour, const juce::String& label, juce::Rectangle<float> area,
                     bool lit, bool hovered)
{
    if (lit || hovered)
    {
        g.setColour (lit ? colour : colour.withAlpha ((juce::uint8)0x40));
        g.fillRoundedRectangle (area, 3.0f);
    }

    if (!lit)
    {
        g.setColour (colour.withAlpha ((juce::uint8) (hovered ? 0xE6 : 0x73)));
        g.drawRoundedRectangle (insetOutline (area, 0.5f), 2.5f, 1.0f);
    }

    g.setColour (lit ? klomui::tone (0) : colour);
    g.setFont (klomui::font (4, lit));
    g.drawText (label, area, juce::Justification::centred, false);
}

float chokeBlinkWidth (float level) { return 1.0f + 1.5f * level; }

void paintChokeBlink (juce::Graphics& g, juce::Rectangle<float> area, float level)
{
    if (level <= 0.0f)
        return;

    const auto w = chokeBlinkWidth (level);
    g.setColour (klomui::tone (6));
    // At level 1 the stroke is 2.5 wide, the inset 1.25 and the corner radius 1.75, which keeps
    // the frame's outer corner at the tile's radius of 3.
    g.drawRoundedRectangle (insetOutline (area, w / 2.0f), juce::jmax (0.0f, 3.0f - w / 2.0f), w);
}
} // namespace klom
