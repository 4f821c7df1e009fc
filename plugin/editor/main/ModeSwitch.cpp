#include "plugin/editor/main/ModeSwitch.h"

#include "plugin/editor/main/EditOverlay.h"
#include "plugin/editor/main/InputState.h"
#include "ui_toolkit/TimeSource.h"
#include "ui_toolkit/look/Tones.h"

ModeSwitch::ModeSwitch (EditOverlay& overlayToDrive)
    : overlay (overlayToDrive)
{
    setTooltip ("Lock (perform) / unlock (edit) the playfield - Caps Lock toggles, hold Shift for momentary lock");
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
    // Only the flash for now: the Caps Lock latch and the momentary Shift lock
    // come with the playfield tools (a Shift held for a proportional resize or
    // a coarse nudge must not lock the map under the drag).
    if (klomui::nowMs() < flashUntil + 100.0)
        repaint();
}

void ModeSwitch::paint (juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat().reduced (0.5f);
    const bool flashing = klomui::nowMs() < flashUntil && std::fmod (klomui::nowMs(), 250.0) < 125.0;
    g.setColour (klomui::tone (editing || flashing ? 6 : 3));
    g.fillRoundedRectangle (area, 6.0f);
    g.setColour (klomui::tone (editing ? 0 : 7));
    const auto body = area.reduced (area.getWidth() * 0.3f, area.getHeight() * 0.28f);
    g.fillRoundedRectangle (body.withTrimmedTop (body.getHeight() * 0.45f), 1.5f);
    juce::Path shackle;
    const auto top = body.getY() + body.getHeight() * 0.45f;
    const auto left = body.getX() + body.getWidth() * 0.2f, right = body.getRight() - body.getWidth() * 0.2f;
    shackle.startNewSubPath (left, top);
    shackle.lineTo (left, body.getY() + 2.0f);
    shackle.quadraticTo ((left + right) / 2.0f, body.getY() - 2.0f, right, body.getY() + 2.0f);
    shackle.lineTo (right, editing ? body.getY() + 3.0f : top);
    g.strokePath (shackle, juce::PathStrokeType (1.5f));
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
