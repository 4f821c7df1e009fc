/*
 * Stacks a pad's mappings over its gesture tab, hands both the pad that setPad stores, and lays
 * them out again when the mappings' layout changes.
 */
#include "plugin/editor/inspector/PadGesturesPane.h"

PadGesturesPane::PadGesturesPane (PluginProcessor& processor)
    : mappings (processor)
{
    // The pane places its own children first, so that an owner reacting to the callback finds them
    // already in their new places.
    mappings.onLayoutChanged = [this]
    {
        resized();

        if (onLayoutChanged)
            onLayoutChanged();
    };
    addAndMakeVisible (mappings);
    addAndMakeVisible (gesturesTab);
}

void PadGesturesPane::setPad (const juce::ValueTree& padToShow, const juce::ValueTree& source, juce::Colour newColour)
{
    pad = padToShow;
    soundSource = source;
    colour = newColour;
    gesturesTab.setPad (pad);
    mappings.setPad (pad, soundSource, (int)colour.getARGB());
    repaint();
}

juce::Point<int> PadGesturesPane::getNaturalSize (klomui::SizeHint hint)
{
    return {getWidth(), mappings.getNaturalSize (hint).y};
}

void PadGesturesPane::resized()
{
    auto area = getLocalBounds();
    // The mappings are measured at the full width before their strip is cut off; the tab gets
    // whatever height remains, which may be none.
    mappings.setBounds (area.removeFromTop (mappings.getNaturalSize ({area.getWidth(), -1}).y));
    gesturesTab.setBounds (area);
}
