/*
 * Draws the parts of the tree nodes straight into the graphics context it is given, with no state
 * of its own. The one type, ChokesGrid, does the geometry for a block of choke tiles: its
 * constructor fixes the columns and width, node passes that width on to the layout, and tile finds
 * a tile's square in the area that results. Both use the same 19-px pitch, 16 px of tile and 3 px
 * of gap, so a change to one must be made in the other.
 */
#include "plugin/editor/inspector/PoolPainters.h"

#include "plugin/model/library/InstrumentTypes.h"

#include "ui_toolkit/look/Tones.h"
#include "ui_toolkit/look/Type.h"

namespace klom::pool_paint
{
void instrumentCard (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& name, const juce::String& type,
                     juce::Colour colour, int number, bool silent)
{
    g.setColour (colour.withMultipliedBrightness (silent ? 0.35f : 0.55f).withAlpha (0.9f));
    g.fillRoundedRectangle (area.toFloat().reduced (1.0f), 6.0f);

    // The items sit at the right: the text keeps clear of them.
    auto text = area.reduced (8, 6).withTrimmedRight (36);

    // In a card of 100 x 60 the text area is 48 x 48; a number takes its top 16 px and leaves the
    // name 48 x 32. Without a number the name starts at the top.
    if (number > 0)
    {
        g.setColour (klomui::tone (14));
        g.setFont (klomui::font (3, true));
        g.drawText (juce::String (number), text.removeFromTop (16), juce::Justification::topLeft, false);
    }

    g.setColour (klomui::tone (14));
    g.setFont (klomui::font (2, true));
    g.drawFittedText (klom::instrumentNameWithoutType (name, type), text, juce::Justification::topLeft, 3);
}

void chokeTile (juce::Graphics& g, juce::Rectangle<int> area, int number, bool lit, bool own, bool hovered,
                juce::Colour colour)
{
    const auto box = area.toFloat();

    // Lit goes before own, so a lit tile of the owner's shows the colour; a tile that is neither
    // gets no fill and shows what lies behind it.
    if (lit)
    {
        g.setColour (colour);
        g.fillRoundedRectangle (box, 3.0f);
    }
    else if (own)
    {
        g.setColour (klomui::tone (4));
        g.fillRoundedRectangle (box, 3.0f);
    }

    g.setColour (hovered ? klomui::tone (14) : klomui::tone (own ? 6 : 8));
    g.drawRoundedRectangle (box.reduced (0.5f), 3.0f, 1.0f);
    g.setColour (lit ? juce::Colours::black : klomui::tone (own ? 7 : 12));
    g.setFont (klomui::font (4, lit));
    g.drawText (juce::String (number), area, juce::Justification::centred, false);
}

void padGlyph (juce::Graphics& g, juce::Point<int> topLeft, juce::Colour colour)
{
    // The square that is painted measures 16 x 16, set 3 px inside the 22 x 22 box.
    const juce::Rectangle<float> box ((float)topLeft.x, (float)topLeft.y, 22.0f, 22.0f);
    g.setColour (colour.withAlpha (0.85f));
    g.fillRoundedRectangle (box.reduced (3.0f), 3.0f);
}

// The division rounds up: 7 tiles need (7 + 2) / 3 = 3 columns, 54 px of tiles and a width of 62.
// One or two columns share the minimum of 44, and n = 0 still counts as one column. The width
// reads columns, so columns must stay declared before it.
ChokesGrid::ChokesGrid (int n)
    : columns (juce::jmax (1, (n + 2) / 3))
    , width (juce::jmax (36, columns * 19 - 3) + 8)
{
}

BlockNode ChokesGrid::node (juce::Colour colour) const
{
    BlockNode grid;
    grid.width = width;
    grid.centredCaption = true;
    grid.interactive = false;
    grid.colour = colour;
    return grid;
}

juce::Rectangle<int> ChokesGrid::tile (int i, juce::Rectangle<int> area) const
{
    const auto c = area.getCentre();
    // Three rows are 3 * 19 - 3 = 54 px high, hence the 27 up from the centre. With 3 columns,
    // tile 4 is in column 1, row 1 and lands at the centre minus 8 both ways, exactly in the
    // middle.
    return {c.x + (i / 3) * 19 - (columns * 19 - 3) / 2, c.y + (i % 3) * 19 - 27, 16, 16};
}

void triangle (juce::Graphics& g, juce::Point<float> point, bool right, bool hovered)
{
    juce::Path p;
    const float tip = right ? 3.0f : -3.0f;
    const float base = right ? -2.5f : 2.5f;
    p.addTriangle (point.x + base, point.y - 4.0f, point.x + base, point.y + 4.0f, point.x + tip, point.y);
    g.setColour (klomui::tone (hovered ? 12 : 8));
    g.fillPath (p);
}

void plus (juce::Graphics& g, juce::Rectangle<int> area)
{
    g.setColour (klomui::tone (9));
    g.setFont (klomui::font (2, false));
    g.drawText ("+", area, juce::Justification::centred, false);
}
} // namespace klom::pool_paint
