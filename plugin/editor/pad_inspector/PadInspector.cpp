/*
 * Stacks a heading over the axis mapping tab and passes the tab's callbacks on to the owner. When
 * the rows change, the inspector lays itself out first and then calls onLayoutChanged, so the
 * owner can ask for a natural height that follows from the current row counts.
 */
#include "plugin/editor/pad_inspector/PadInspector.h"

#include "ui_toolkit/look/Tones.h"
#include "ui_toolkit/look/Type.h"

PadInspector::PadInspector (PluginProcessor& owner)
    : processor (owner)
    , axisTab (owner)
{
    axisTab.onRowsChanged = [this]
    {
        resized();

        if (onLayoutChanged)
            onLayoutChanged();
    };
    axisTab.onShowMacroCard = [this] (int macro)
    {
        if (onShowMacroCard)
            onShowMacroCard (macro);
    };
    addAndMakeVisible (axisTab);
    resized();
    repaint();

    if (onLayoutChanged)
        onLayoutChanged();
}

void PadInspector::setPad (juce::ValueTree newPad, juce::ValueTree newSoundSource, int newColour)
{
    pad = std::move (newPad);
    soundSource = std::move (newSoundSource);
    colour = newColour;
    // axisTab still holds the previous pad here, so this layout uses its old row counts; the
    // resized() after axisTab.setPad reads them again.
    resized();

    if (onLayoutChanged)
        onLayoutChanged();

    axisTab.setPad (pad, soundSource, (juce::uint32)colour);
    resized();
    repaint();
}

int PadInspector::tabContentHeight() const
{
    using Axis = AxisMappingTab::Axis;
    const auto x = axisTab.rowCount (Axis::X), y = axisTab.rowCount (Axis::Y);

    if (x == 0 && y == 0)
        return 20;

    // Two rows on X and one on Y give (112 + 34) + (56 + 34) = 236.
    return (x > 0 ? 56 * x + 34 : 0) + (y > 0 ? 56 * y + 34 : 0);
}

// 36 is the 8-px margin above and below plus the 20-px heading that resized() sets aside.
juce::Point<int> PadInspector::getNaturalSize (klomui::SizeHint) { return {getWidth(), 36 + tabContentHeight()}; }

void PadInspector::resized()
{
    const auto w = std::max (getWidth() - 16, 0), h = std::max (getHeight() - 16, 0);
    const auto t = std::min (h, 20);
    headingArea = {8, 8, w, t};
    axisTab.setBounds (8, 8 + t, w, std::min (h - t, tabContentHeight()));
}

void PadInspector::paint (juce::Graphics& g)
{
    g.fillAll (klomui::tone (1));
    g.setColour (klomui::tone (7));
    g.setFont (klomui::font (3, true));
    g.drawText ("MAPPING", headingArea, juce::Justification::centredLeft, false);
}
