#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Holds chips and places its visible children as square tiles with 2-px
    gaps: one row in single-row mode, else rows of `columns`. */
class ChipGrid : public juce::Component
{
public:
    int columns = 4;
    int tile = 36;
    bool singleRow = false;

    void resized() override { placeTiles(); }

    /** Places the visible children, in child order. */
    void placeTiles();
    int visibleChips() const;
    /** The height the visible chips need at the current columns and tile. */
    int contentHeight() const;
};
