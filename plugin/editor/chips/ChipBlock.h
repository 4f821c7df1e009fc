#pragma once

#include "plugin/editor/chips/ChipGrid.h"
#include "ui_toolkit/layout/Layout.h"
#include "ui_toolkit/panels/Scroller.h"

/** Chips as a grid of square tiles that scrolls down. With `targetTile` set
    the column count follows the width; the tile fills the columns. The owner
    adds and removes the chips in `grid` and calls layoutChips after. */
class ChipBlock : public juce::Component, public klomui::Measurable
{
public:
    ChipBlock();

    ChipGrid grid;
    /** 0: keep the grid's column count. */
    int targetTile = 0;
    klomui::Scroller scroller;

    void resized() override { layoutChips(); }
    juce::Point<int> getNaturalSize (klomui::SizeHint hint) override;

    /** Columns and tile for the width, the scroller fitted, the chips placed. */
    void layoutChips();

    /** Columns and tile for a width, stored nowhere. */
    std::pair<int, int> columnsAndTile (int width) const;
};
