#pragma once

#include "plugin/editor/chips/ChipGrid.h"
#include "ui_toolkit/layout/Layout.h"

/** A row of chips that scrolls sideways. The tile follows the strip's width
    and the grid's column count (how many tiles fit across), capped by
    `maxTile` when set. The owner adds and removes the chips in `grid`. */
class ChipStrip : public juce::Component, public klomui::Measurable
{
public:
    ChipStrip();

    ChipGrid grid;
    /** 0: no cap. */
    int maxTile = 0;
    juce::Viewport viewport;

    void resized() override;
    juce::Point<int> getNaturalSize (klomui::SizeHint hint) override;

    /** The tile for a width: (width - 2 columns + 2) / columns, at least 8, capped by maxTile. */
    int tileFor (int width) const;
};
