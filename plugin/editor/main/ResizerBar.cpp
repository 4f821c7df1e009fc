/*
 * Turns drags on a thin bar into pixel distances for its owner and moves nothing itself.
 * mouseDown() announces the press, mouseDrag() reports the offset, and paint() asks showsLine() on
 * each repaint instead of keeping a hover flag.
 */
#include "plugin/editor/main/ResizerBar.h"

#include "ui_toolkit/look/Tones.h"

ResizerBar::ResizerBar (bool isHorizontal)
    : horizontal (isHorizontal)
{
    setOpaque (false);
    setRepaintsOnMouseActivity (true);
}

void ResizerBar::mouseEnter (const juce::MouseEvent&)
{
    setMouseCursor (horizontal ? juce::MouseCursor::UpDownResizeCursor : juce::MouseCursor::LeftRightResizeCursor);
}

void ResizerBar::mouseDown (const juce::MouseEvent&)
{
    if (onDragStart)
        onDragStart();
}

void ResizerBar::mouseDrag (const juce::MouseEvent& event)
{
    if (!onDrag)
        return;

    // Measured from the press, not from the previous event: moving 10 pixels and then 5 more
    // reports 10, then 15, so an owner must not add the values up.
    const auto distance =
        horizontal ? event.position.y - event.mouseDownPosition.y : event.position.x - event.mouseDownPosition.x;
    onDrag (juce::roundToInt (distance));
}

bool ResizerBar::showsLine() const
{
    for (const auto& source : juce::Desktop::getInstance().getMouseSources())
        if (source.getComponentUnderMouse() == this && (source.isDragging() || !source.isTouch()))
            return true;

    return false;
}

void ResizerBar::paint (juce::Graphics& g)
{
    if (!showsLine())
        return;

    g.setColour (klomui::tone (7));

    if (horizontal)
        g.fillRect (0, getHeight() / 2, getWidth(), 1);
    else
        g.fillRect (getWidth() / 2, 0, 1, getHeight());
}
