#include "plugin/editor/inspector/PadGesturesPane.h"

PadGesturesPane::PadGesturesPane() { addAndMakeVisible (gesturesTab); }

void PadGesturesPane::setPad (const juce::ValueTree& padToShow, const juce::ValueTree& source, juce::Colour newColour)
{
    pad = padToShow;
    soundSource = source;
    colour = newColour;
    gesturesTab.setPad (pad);
    repaint();
}

void PadGesturesPane::resized() { gesturesTab.setBounds (getLocalBounds()); }
