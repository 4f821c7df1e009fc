#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace klomui
{
/** Text or icon tabs in a dark rounded strip; picking another tab selects it
    and reports the new index. Icon tabs show the label of the selected tab
    only (when it fits); the others carry it as their tooltip. */
class TabStrip : public juce::Component, public juce::TooltipClient
{
public:
    using IconPainter = std::function<void (juce::Graphics&, juce::Rectangle<float>)>;

    std::function<void (int)> onSelect;
    /** Tab widths follow the labels (text tabs). */
    bool fitText = false;
    /** With icons: label every tab and share the width equally. */
    bool showAllLabels = false;
    juce::StringArray labels;
    /** One painter per tab; icon tabs only when every tab has one. */
    std::vector<IconPainter> icons;
    int selected = 0;
    int hovered = -1;

    /** Where tab i lies in the strip. */
    juce::Rectangle<int> tabBounds (int index);
    /** Whether every tab has an icon painter, so the strip draws icon tabs. */
    bool usesIcons() const;
    /** The tab under an x position (each tab's range widened by 1 px on both
        sides), or -1. */
    int tabAt (int x);

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    juce::String getTooltip() override;
    /** The tooltip for the mouse at x: an unselected icon tab's hidden label. */
    juce::String tooltipAt (int x);

private:
    std::vector<int> tabWidths();
};
} // namespace klomui
