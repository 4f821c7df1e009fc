/*
 * A container that lays out its children on each size change, and a variant that turns presses
 * into callbacks; measuring tries the measurer, then the layout properties, then the current size.
 */
#include "ui_toolkit/layout/Frame.h"

#include "ui_toolkit/LayoutProperties.h"

namespace klomui
{
void Frame::paint (juce::Graphics& g)
{
    if (painter)
        painter (g, getLocalBounds());
}

void Frame::resized() { layout (*this); }

juce::Point<int> Frame::getNaturalSize (SizeHint hint)
{
    if (measurer)
        return measurer (hint);

    // naturalSize would dispatch straight back to this method for any Measurable, so the frame
    // measurement is called directly.
    if ((bool)getProperties().getWithDefault (detail::id::frame, false))
        return frameNaturalSize (*this, hint);

    return {getWidth(), getHeight()};
}

void Clickable::mouseDown (const juce::MouseEvent& event)
{
    if ((event.mods.isRightButtonDown() || event.mods.isCtrlDown()) && onPopupClick)
        onPopupClick();
    else if (onClick)
        onClick();
}

void Clickable::mouseDoubleClick (const juce::MouseEvent&)
{
    if (onDoubleClick)
        onDoubleClick();
}
} // namespace klomui
