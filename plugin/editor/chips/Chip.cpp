/*
 * Sorts mouse events into press, click and drag callbacks and paints the tile in layers. The
 * dragging flag links the handlers: a press clears it, a long enough move sets it and ends the
 * press, and the release then does nothing, so one press does not give both a click and a drag.
 * Painting asks the owner's callbacks afresh each time.
 */
#include "plugin/editor/chips/Chip.h"

#include "ui_toolkit/TimeSource.h"
#include "ui_toolkit/controls/PopupClick.h"
#include "ui_toolkit/look/Tones.h"
#include "ui_toolkit/look/Type.h"

Chip::Chip()
{
    setRepaintsOnMouseActivity (true);
    painter = [this] (juce::Graphics& g, juce::Rectangle<int> area) { paintChip (g, area); };
}

void Chip::mouseDown (const juce::MouseEvent& e)
{
    dragging = false;
    klomui::Clickable::mouseDown (e);

    if (!klomui::isPopupClick (e) && onPress)
        onPress();
}

void Chip::mouseDrag (const juce::MouseEvent& e)
{
    if (dragging || !dragDescription)
        return;

    // The rounded distance counts: a move of 5 by 4 is 6.4, so 6 and still a click; 5 by 5 is
    // 7.07, so 7 and a drag.
    if (juce::roundToInt (e.getPosition().getDistanceFrom (e.getMouseDownPosition())) < dragThreshold)
        return;

    auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this);

    // Returning with dragging still false lets the release count as a click.
    if (container == nullptr || container->isDragAndDropActive())
        return;

    // Set before the callbacks run, so they already see the chip as dragged. The description is
    // asked for last, after onDragStart, and so reflects what that changed.
    dragging = true;

    if (onPressEnd)
        onPressEnd();

    if (onDragStart)
        onDragStart();

    container->startDragging (dragDescription(), this, juce::ScaledImage(), false, nullptr, &e.source);
}

void Chip::mouseUp (const juce::MouseEvent&)
{
    if (dragging)
        return;

    if (onPressEnd)
        onPressEnd();

    if (onClick)
        onClick();
}

bool Chip::hitTest (int x, int y)
{
    // Replaces the component's own test entirely; the point is in the chip's coordinates.
    if (hitArea)
        return hitArea().contains (x, y);

    return juce::Component::hitTest (x, y);
}

juce::uint8 Chip::glowAlpha (double now, bool hovered) const
{
    const auto age = now - flashStart;
    // Fades linearly: 150 ms after the start flash is 0.5, which gives alpha 0.25 and the byte 64.
    const auto flash = flashStart > 0.0 && age < flashMs ? 1.0 - age / flashMs : 0.0;
    const auto hover = hovered ? 1.0 : 0.0;
    const auto alpha = juce::jmax (flash, hover) * 0.5;

    if (alpha <= 0.0)
        return 0;

    // A start later than now pushes flash above 1; from 300 ms ahead, alpha reaches 1 and is held
    // at 0xFF.
    return alpha >= 1.0 ? (juce::uint8)0xFF : (juce::uint8)juce::roundToInt (alpha * 255.0);
}

void Chip::paintChip (juce::Graphics& g, juce::Rectangle<int> b)
{
    const bool selected = isSelected && isSelected();
    const auto area = b.toFloat();
    const auto w = (float)b.getWidth(), h = (float)b.getHeight();

    if (isPlaceholder && isPlaceholder())
    {
        juce::Path outline;
        // Moved in by half the line's width, so the one-pixel stroke stays within the bounds. The
        // selection outline does the same with 0.75 for its 1.5.
        outline.addRoundedRectangle (area.getX() + 0.5f, area.getY() + 0.5f, juce::jmax (0.0f, w - 1.0f),
                                     juce::jmax (0.0f, h - 1.0f), 6.0f);
        juce::Path dashed;
        const float dashes[] = {3.0f, 3.0f};
        juce::PathStrokeType (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt)
            .createDashedStroke (dashed, outline, dashes, 2);
        g.setColour (klomui::tone (8).withAlpha ((juce::uint8)0xB2));
        g.fillPath (dashed);
    }
    else if (const auto fill = fillColour ? fillColour() : klomui::tone (4); fill.getAlpha() != 0)
    {
        g.setColour (fill);
        g.fillRoundedRectangle (area, 6.0f);
    }

    if (const auto alpha = glowAlpha (klomui::nowMs(), isMouseOver (false)); alpha > 0)
    {
        g.setColour (accent.withAlpha (alpha));
        g.fillRoundedRectangle ((hitArea ? hitArea() : b).toFloat(), 6.0f);
    }

    // Keeps a strip at the top free for the label: a 60 by 60 chip leaves the picture 52 by 44,
    // starting at 4, 12.
    if (paintContent)
        paintContent (
            g, {b.getX() + 4, b.getY() + 12, juce::jmax (b.getWidth() - 8, 0), juce::jmax (b.getHeight() - 16, 0)});

    if (selected)
    {
        g.setColour (accent);
        g.drawRoundedRectangle (area.getX() + 0.75f, area.getY() + 0.75f, juce::jmax (w - 1.5f, 0.0f),
                                juce::jmax (h - 1.5f, 0.0f), 6.0f, 1.5f);
    }

    // The label comes last, so neither glow, picture nor outline covers it.
    g.setColour (klomui::tone (6));
    g.setFont (klomui::font (3, false));

    if (paintContent)
        g.drawText (label,
                    juce::Rectangle<int> (b.getX() + 3, b.getY() + 1, juce::jmax (b.getWidth() - 6, 0),
                                          juce::jmax (b.getHeight() - 2, 0)),
                    juce::Justification::topLeft, false);
    else
        g.drawText (label, b, juce::Justification::centred, false);
}
