/*
 * Turns vertical drags into new positions for the owner, which holds the real value; only the
 * drag's start and whether one is under way are kept here. Hovering and dragging repaint because
 * the bar's size and colour depend on them.
 */
#include "ui_toolkit/controls/SplitGrip.h"

#include "ui_toolkit/look/Tones.h"

void SplitGrip::mouseEnter (const juce::MouseEvent&) { repaint(); }

void SplitGrip::mouseExit (const juce::MouseEvent&) { repaint(); }

void SplitGrip::mouseDown (const juce::MouseEvent&)
{
    dragging = true;
    startPosition = getStart ? getStart() : 0;
    repaint();
}

void SplitGrip::mouseDrag (const juce::MouseEvent& event)
{
    // Screen y grows downwards, hence the minus: from 200, dragging 30 px up gives a distance of
    // -30 and reports 230.
    if (onDrag)
        onDrag (startPosition - event.getDistanceFromDragStartY());
}

void SplitGrip::mouseUp (const juce::MouseEvent&)
{
    dragging = false;
    repaint();
}

void SplitGrip::mouseDoubleClick (const juce::MouseEvent&)
{
    if (onDoubleClick)
        onDoubleClick();
}

void SplitGrip::paint (juce::Graphics& g)
{
    using klomui::tone;
    const auto centre = getLocalBounds().toFloat().getCentre();
    const auto active = isMouseOver() || dragging;

    const auto width = active ? 44.0f : 30.0f;
    const auto height = active ? 4.0f : 3.0f;
    g.setColour (dragging ? tone (9) : active ? tone (6) : tone (8));
    g.fillRoundedRectangle (juce::Rectangle<float> (width, height).withCentre (centre), height / 2.0f);
}
