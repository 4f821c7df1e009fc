#pragma once

#include "plugin/editor/inspector/BlockNode.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The drawings of the main page's tree nodes: an instrument's card, a
    numbered choke tile, the pad glyph and the "+" of the add columns. */
namespace klom::pool_paint
{
/** The card: the display name (its type word left out), the number when
    above 0, and a darker face while a sound has no sample. */
void instrumentCard (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& name, const juce::String& type,
                     juce::Colour colour, int number, bool silent);

/** A 16-px tile with a number: filled in the colour while lit, outlined while it is the owner's own. */
void chokeTile (juce::Graphics& g, juce::Rectangle<int> area, int number, bool lit, bool own, bool hovered,
                juce::Colour colour);

/** The pad glyph: a rounded square in the colour, 22 x 22 from the point. */
void padGlyph (juce::Graphics& g, juce::Point<int> topLeft, juce::Colour colour);

/** A chokes grid tile of n numbered tiles (columns of three), not interactive itself. */
struct ChokesGrid
{
    int columns = 1;
    int width = 44;

    explicit ChokesGrid (int n);
    /** The grid's tile: its width, no caption, not interactive itself. */
    BlockNode node (juce::Colour colour) const;
    /** Tile i's 16-px square in the grid's area, filled column by column. */
    juce::Rectangle<int> tile (int i, juce::Rectangle<int> area) const;
};

/** A small filled triangle, 8 px tall, pointing right (or left) from around the point. */
void triangle (juce::Graphics& g, juce::Point<float> point, bool right, bool hovered);

/** A "+" centred in the area. */
void plus (juce::Graphics& g, juce::Rectangle<int> area);

} // namespace klom::pool_paint
