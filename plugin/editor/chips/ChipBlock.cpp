/*
 * Fits square chips into a scrolling grid by deriving a column count and tile size from the
 * component's width. A resize, or the owner's call after changing chips, stores both in the grid,
 * then fits the scroller and places the tiles.
 */
#include "plugin/editor/chips/ChipBlock.h"

ChipBlock::ChipBlock()
{
    grid.columns = 4;
    grid.tile = 36;
    // Reads the grid's stored columns and tile, not the width passed in, so layoutChips stores
    // both before it calls fitContent.
    scroller.heightForWidth = [this] (int) { return grid.contentHeight(); };
    scroller.setViewedComponent (&grid, false);
    addAndMakeVisible (scroller);
}

std::pair<int, int> ChipBlock::columnsAndTile (int width) const
{
    auto columns = grid.columns;

    // At width 320 with a target of 40, 314 / 42 gives 7 columns, and the tile grows to (314 - 14)
    // / 7 = 42.
    if (targetTile >= 1)
        columns = juce::jmax (1, (width - 6) / (targetTile + 2));

    columns = juce::jmax (1, columns);
    return {columns, juce::jmax (8, (width - 6 - 2 * columns) / columns)};
}

void ChipBlock::layoutChips()
{
    const auto [columns, tile] = columnsAndTile (getWidth());
    grid.columns = columns;
    grid.tile = tile;
    scroller.setBounds (getLocalBounds());
    scroller.fitContent();
    grid.placeTiles();
}

juce::Point<int> ChipBlock::getNaturalSize (klomui::SizeHint hint)
{
    const int width = hint.width > 0 ? hint.width : getWidth();
    return {width, 3 * columnsAndTile (width).second + 4};
}
