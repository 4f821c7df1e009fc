#include "plugin/editor/main/ModeSwitch.h"

#include "plugin/editor/playfield/EditOverlay.h"
#include "plugin/editor/playfield/InputState.h"
#include "ui_toolkit/TimeSource.h"
#include "ui_toolkit/icons/Icons.h"
#include "ui_toolkit/look/Tones.h"

#include <cmath>

ModeSwitch::ModeSwitch (EditOverlay& overlayToDrive)
    : overlay (overlayToDrive)
{
    setTooltip ("Lock (perform) / unlock (edit) the playfield - Caps Lock toggles, hold Shift for momentary lock");
    // Only a change of Caps Lock moves the switch: the state it is in when the
    // editor opens leaves the map locked.
    capsLockSeen = klom::input::current().isCapsLockOn();
    overlay.setEditMode (false);
    startTimer (50);
}

ModeSwitch::~ModeSwitch() { stopTimer(); }

void ModeSwitch::applyEditing (bool wanted)
{
    if (editing == wanted)
        return;

    editing = wanted;

    if (overlay.editMode != (wanted ? 1 : 0))
        overlay.setEditMode (wanted);
}

void ModeSwitch::mouseDown (const juce::MouseEvent&)
{
    const bool wasLatched = latched;
    latched = !latched;
    applyEditing (!wasLatched && !klom::input::current().modifiers().isShiftDown());
    repaint();
}

void ModeSwitch::enterEdit()
{
    if (latched)
        return;

    latched = true;
    applyEditing (!klom::input::current().modifiers().isShiftDown());
    repaint();
    flashUntil = klomui::nowMs() + 1000.0;
}

void ModeSwitch::leaveEdit()
{
    if (!latched)
        return;

    latched = false;
    applyEditing (false);
    repaint();
}

void ModeSwitch::timerCallback()
{
    const auto& input = klom::input::current();
    const bool capsLock = input.isCapsLockOn();
    const auto mods = input.modifiers();
    const bool shift = mods.isShiftDown();

    if (capsLock != capsLockSeen)
    {
        // Caps Lock on locks the map, off unlocks it, whatever a click did.
        capsLockSeen = capsLock;
        latched = !capsLock;
        shiftSeen = shift;
    }
    else if (shift != shiftSeen && !mods.isAnyMouseButtonDown())
    {
        // A Shift pressed during a press (a proportional resize on the map)
        // waits for the release: locking then would end the drag under the hand.
        shiftSeen = shift;
    }
    else
    {
        if (klomui::nowMs() < flashUntil + 100.0)
            repaint();

        return;
    }

    applyEditing (latched && !shift);
    repaint();
}

void ModeSwitch::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const bool hovered = isMouseOver();

    if (hovered || editing)
    {
        g.setColour (klomui::tone (editing ? 6 : 3));
        g.fillRoundedRectangle (bounds, 6.0f);
    }

    g.setColour (klomui::tone (editing ? 0 : (hovered ? 6 : 7)));
    drawIcon (g, editing ? "unlock" : "lock", bounds.withSizeKeepingCentre (16.0f, 16.0f));

    const auto remaining = flashUntil - klomui::nowMs();

    if (remaining > 0.0)
    {
        // Three pulses that fade out over the second. The ring lies just
        // inside the switch: the parent clips whatever is drawn outside it.
        const auto t = (float)juce::jlimit (0.0, 1.0, 1.0 - remaining / 1000.0);
        const auto pulse = std::cos (juce::MathConstants<float>::twoPi * 3.0f * t) * 0.5f + 0.5f;
        const auto alpha = (0.5f * pulse + 0.5f) * (1.0f - t * t);
        g.setColour (klomui::tone (6).withAlpha (alpha));
        g.drawRoundedRectangle (bounds.reduced (1.0f), 5.0f, 2.0f);
    }
}

void ModeSwitch::resized()
{
    if (onBoundsChanged)
        onBoundsChanged();
}

void ModeSwitch::moved()
{
    if (onBoundsChanged)
        onBoundsChanged();
}

void ModeSwitch::parentSizeChanged()
{
    if (auto* parent = getParentComponent())
    {
        setBounds (parent->getWidth() - 41, 15, 26, 26);

        if (companion != nullptr)
            companion->setBounds (getX() - 30, 15, 26, 26);
    }
}
