#pragma once

#include "ui_toolkit/layout/Frame.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

/** The head of the main page's instruments column: a row of controls laid out
    in as many 28-px lines as the width needs. Left items flow from the left
    edge; right items follow, at the right edge of the last line while they
    fit there. Invisible controls take no room. Message thread. */
class InspectorWrapHead : public klomui::Frame
{
public:
    struct Item
    {
        juce::Component* component = nullptr;
        /** 0 or less: the control's natural width at the item's height. */
        int width = 0;
        int height = 22;
        /** A right item that stays at the right edge even on a line opened for it. */
        bool keepRight = false;
    };

    /** One line of the break: the placed items with their widths. */
    struct Line
    {
        std::vector<std::pair<const Item*, int>> left, right;
        int leftWidth = 0;
        int rightWidth = 0;
    };

    std::vector<Item> leftItems;
    std::vector<Item> rightItems;
    int gap = 8;

    /** The lines for an available width (at least one, maybe empty). */
    std::vector<Line> breakLines (int width) const;

    void resized() override;
    juce::Point<int> getNaturalSize (klomui::SizeHint hint) override;

    static constexpr int lineHeight = 28;
    static constexpr int linePitch = 32;

private:
    int widthOf (const Item& item) const;
};

/** The small dropdown beside the dice; the panel gives it its caption, tooltip and click. */
class InspectorRollMenuButton : public klomui::Clickable, public juce::SettableTooltipClient
{
public:
    ~InspectorRollMenuButton() override = default;
};
