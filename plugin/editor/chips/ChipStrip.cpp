/*
 * Sizes a sideways-scrolling row so that the grid's column count of tiles fits the width, with
 * further chips reached by scrolling.
 */
#include "plugin/editor/chips/ChipStrip.h"

ChipStrip::ChipStrip()
{
    grid.columns = 4;
    grid.tile = 36;
    grid.singleRow = true;
    viewport.setViewedComponent (&grid, false);
    viewport.setScrollBarsShown (false, true, false, false);
    viewport.setScrollBarThickness (12);
    addAndMakeVisible (viewport);
}

int ChipStrip::tileFor (int width) const
{
    const int c = juce::jmax (1, grid.columns);
    // At width 300 and 4 columns this is 294 / 4 = 73: four tiles and three gaps take 298 pixels.
    auto t = juce::jmax (8, (width - 2 * c + 2) / c);

    if (maxTile > 0 && maxTile < t)
        t = maxTile;

    return t;
}

void ChipStrip::resized()
{
    const int w = getWidth();
    const int t = tileFor (w);
    grid.tile = t;
    viewport.setBounds (getLocalBounds());

    const int n = grid.visibleChips();
    const int content = n > 0 ? n * t + 2 * (n - 1) : 0;
    // Keeps the grid's current position, so a new layout does not reset the scroll offset.
    grid.setBounds (grid.getX(), grid.getY(), juce::jmax (content, w), t);
    // setBounds triggers the grid's resized only when its size changes; this call also covers
    // chips changed at an unchanged size.
    grid.placeTiles();
}

juce::Point<int> ChipStrip::getNaturalSize (klomui::SizeHint hint)
{
    const int width = hint.width > 0 ? hint.width : getWidth();
    return {width, tileFor (width) + 14};
}
