/*
 * Keeps the pad, instrument and colour it is given and fills its whole area with the gesture tab,
 * which receives the pad alone.
 */
#include "plugin/editor/inspector/PadInspector.h"

PadInspector::PadInspector() { addAndMakeVisible (gesturesTab); }

void PadInspector::setPad (const juce::ValueTree& padToShow, const juce::ValueTree& source, juce::Colour newColour)
{
    pad = padToShow;
    soundSource = source;
    colour = newColour;
    gesturesTab.setPad (pad);
    repaint();
}

void PadInspector::resized() { gesturesTab.setBounds (getLocalBounds()); }
