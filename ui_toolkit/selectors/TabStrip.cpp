/*
 * Lays out, draws and hit-tests a strip of tabs. tabWidths() picks one of three width rules from
 * the flags and the icon painters, tabBounds() turns widths into rectangles, and both paint() and
 * tabAt() build on those, so drawing and mouse handling agree. Nothing is cached: widths are
 * computed on each call from the current labels, size and selection. A press on another tab
 * updates `selected` itself and then reports it.
 */
#include "ui_toolkit/selectors/TabStrip.h"

#include "ui_toolkit/look/Surfaces.h"
#include "ui_toolkit/look/Tones.h"
#include "ui_toolkit/look/Type.h"

#include <cmath>

namespace klomui
{
namespace
{
    juce::Font tabFont() { return font (Text::caption, false).withExtraKerningFactor (0.08f); }

    int labelWidth (const juce::String& label) { return (int)std::ceil (tabFont().getStringWidthFloat (label)); }
} // namespace

// Paint calls the painter of every tab, and calling an empty std::function throws, so one missing
// painter turns the whole strip into text tabs.
bool TabStrip::usesIcons() const
{
    if (labels.isEmpty() || icons.size() < (size_t)labels.size())
        return false;

    for (int i = 0; i < labels.size(); ++i)
        if (!icons[(size_t)i])
            return false;

    return true;
}

std::vector<int> TabStrip::tabWidths()
{
    const auto count = labels.size();
    const auto n = std::max (1, count);
    // Space left for the tabs after 2 px gaps between them and 2 px margins at the ends: 3 tabs in
    // 308 px share 300. n is at least 1, so an empty strip does not divide by zero.
    const auto c = getWidth() - 2 * (n - 1) - 4;
    std::vector<int> widths ((size_t)count, 0);

    if (usesIcons() && !showAllLabels)
    {
        // Unselected icon tabs get a fixed width and the selected one takes the rest. At height
        // 24, u is 26, so of those 300 px the selected tab gets 300 - 52 = 248.
        const auto u = std::max (getHeight(), 4) + 2;
        for (int i = 0; i < count; ++i)
            widths[(size_t)i] = i == selected ? std::max (u, c - (n - 1) * u) : u;
    }
    else if (fitText)
    {
        // Each tab fits its label plus 24 px; the selected one also absorbs what is left over, but
        // does not shrink below its own label. Without a valid selection no tab is stretched.
        auto others = 0;
        for (int i = 0; i < count; ++i)
        {
            widths[(size_t)i] = labelWidth (labels[i]) + 24;
            if (i != selected)
                others += widths[(size_t)i];
        }
        if (juce::isPositiveAndBelow (selected, count))
            widths[(size_t)selected] = std::max (widths[(size_t)selected], c - others);
    }
    else
    {
        // Subtracting rounded edges, rather than rounding each width, makes the sum exactly c: 100
        // px for 3 tabs gives 33, 33 and 34.
        for (int i = 0; i < count; ++i)
            widths[(size_t)i] = (int)std::floor ((double)c * (i + 1) / n) - (int)std::floor ((double)c * i / n);
    }

    return widths;
}

juce::Rectangle<int> TabStrip::tabBounds (int index)
{
    const auto widths = tabWidths();

    if (!juce::isPositiveAndBelow (index, (int)widths.size()))
        return {};

    auto x = 2;
    for (int i = 0; i < index; ++i)
        x += widths[(size_t)i] + 2;

    return {x, 2, widths[(size_t)index], std::max (getHeight(), 4) - 4};
}

int TabStrip::tabAt (int x)
{
    for (int i = 0; i < labels.size(); ++i)
    {
        const auto tab = tabBounds (i);
        // The extra pixel on both sides closes the 2 px gap between tabs. With one tab ending at
        // 102 and the next starting at 104, x = 103 matches both and the left one wins.
        if (x >= tab.getX() - 1 && x <= tab.getRight() + 1)
            return i;
    }

    return -1;
}

void TabStrip::mouseMove (const juce::MouseEvent& event)
{
    const auto index = tabAt (event.x);

    if (index != hovered)
    {
        hovered = index;
        repaint();
    }
}

void TabStrip::mouseExit (const juce::MouseEvent&)
{
    hovered = -1;
    repaint();
}

void TabStrip::mouseDown (const juce::MouseEvent& event)
{
    const auto index = tabAt (event.x);

    if (index < 0 || index == selected)
        return;

    // Updated before onSelect, so the handler already sees the new selection.
    selected = index;
    repaint();

    if (onSelect)
        onSelect (index);
}

void TabStrip::paint (juce::Graphics& g)
{
    g.setColour (tone (0));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 6.0f);
    g.setFont (tabFont());

    // This local hides the member of the same name, hence `this->icons` below.
    const auto icons = usesIcons();

    for (int i = 0; i < labels.size(); ++i)
    {
        const auto tab = tabBounds (i);

        if (icons)
        {
            g.setColour (paintSegment (g, i == selected, i == hovered, tab.toFloat()));
            const auto s = std::min (tab.getHeight() - 6, 14);
            const auto textWidth = labelWidth (labels[i]);
            const auto wanted = textWidth + s + 6;
            // The label needs its text, the icon, 6 px between them and 8 px to spare: 40 px of
            // text with a 14 px icon wants 60, so the tab must be at least 68 wide. Otherwise the
            // icon is centred alone.
            const auto showLabel = (i == selected || showAllLabels) && tab.getWidth() - 8 >= wanted;
            const auto block = showLabel ? wanted : s;
            const auto left = tab.getX() + (tab.getWidth() - block) / 2;
            const auto iconArea = juce::Rectangle<int> (left, tab.getY() + (tab.getHeight() - s) / 2, s, s);
            this->icons[(size_t)i](g, iconArea.toFloat());

            if (showLabel)
                g.drawText (labels[i],
                            juce::Rectangle<int> (iconArea.getRight() + 6, tab.getY(),
                                                  left + block - (iconArea.getRight() + 6), tab.getHeight()),
                            juce::Justification::centredLeft, false);
        }
        else
        {
            g.setColour (paintSegment (g, i == selected, i == hovered, tab.toFloat()));
            g.drawText (labels[i],
                        juce::Rectangle<int> (tab.getX() + 4, 2, std::max (0, tab.getWidth() - 8), tab.getHeight()),
                        juce::Justification::centred, true);
        }
    }
}

juce::String TabStrip::getTooltip() { return tooltipAt (getMouseXYRelative().x); }

juce::String TabStrip::tooltipAt (int x)
{
    // Text tabs and fully labelled icon tabs already show their labels, so they need no tooltip.
    if (!usesIcons() || showAllLabels)
        return {};

    const auto index = tabAt (x);

    if (index < 0 || index == selected)
        return {};

    return labels[index];
}
} // namespace klomui
