/*
 * Turns pad plays into selections on the edit overlay. A click on the toggle starts or stops a
 * timer, and each tick asks the processor for a play newer than seenSerial, then writes the pad
 * and its instrument into the overlay and runs its selection callback. The nested mouse listener
 * sets the pressed flag that makes the tick wait. Both waits come before the processor is asked,
 * so a play made meanwhile stays available for a later tick.
 */
#include "plugin/editor/main/AutoSelectButton.h"

#include "plugin/editor/playfield/EditOverlay.h"
#include "plugin/editor/playfield/InputState.h"
#include "plugin/editor/tracing/TimingTrace.h"
#include "plugin/processor/PluginProcessor.h"
#include "ui_toolkit/LayoutProperties.h"
#include "ui_toolkit/prompts/Modal.h"
#include "vq_touchfield/IDs.h"

namespace
{
namespace TF = vq_touchfield::IDs;

/** The id of the first SOUND_SOURCE below the tree, depth first; empty when none. */
juce::String firstSoundSourceId (const juce::ValueTree& tree)
{
    for (const auto& child : tree)
    {
        if (child.hasType (TF::SOUND_SOURCE))
            return child[TF::id].toString();

        if (const auto found = firstSoundSourceId (child); found.isNotEmpty())
            return found;
    }

    return {};
}

/** The instrument (sound source id) of the group that holds the pad; empty when no pad has the id. */
juce::String instrumentOfPad (const juce::ValueTree& plugin, int widgetId)
{
    // A pad without a widget id reads as -1 below, so a negative id must be turned away here or it
    // would match such a pad.
    if (widgetId < 0)
        return {};

    for (const auto& group : plugin)
    {
        if (!group.hasType (TF::GROUP))
            continue;

        for (const auto& pad : group)
            if (pad.hasType (TF::PAD) && (int)pad.getProperty (TF::widgetId, -1) == widgetId)
                return firstSoundSourceId (group);
    }

    return {};
}
} // namespace

AutoSelectButton::AutoSelectButton (PluginProcessor& processorToUse, EditOverlay& overlayToUse)
    : juce::TextButton ("AUTO")
    , processor (processorToUse)
    , overlay (overlayToUse)
{
    namespace P = klomui::detail::id;

    setTooltip ("Auto select: select each pad as it's played, from any device");
    setClickingTogglesState (true);
    setToggleState (false, juce::dontSendNotification);
    getProperties().set (P::role, 1);
    getProperties().set (P::textSize, 3);
    onClick = [this] { startOrStop(); };
}

AutoSelectButton::~AutoSelectButton()
{
    stopTimer();
    // The desktop keeps a plain pointer to the listener, which is a member of this button, so it
    // has to be taken off before the member goes.
    juce::Desktop::getInstance().removeGlobalMouseListener (&presses);
}

void AutoSelectButton::startOrStop()
{
    if (getToggleState())
    {
        // What was played before the button went on is not followed.
        processor.lastPlayedPad (seenSerial);
        startTimer (pollMs);
    }
    else
    {
        stopTimer();
    }
}

void AutoSelectButton::Presses::mouseDown (const juce::MouseEvent& e)
{
    auto* area = owner.watchedArea;
    auto* hit = e.eventComponent;
    owner.pressed = area != nullptr && hit != nullptr && (hit == area || area->isParentOf (hit));
}

void AutoSelectButton::Presses::mouseUp (const juce::MouseEvent&) { owner.pressed = false; }

bool AutoSelectButton::modalShowing()
{
    if (juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0)
        return true;

    auto* modal = klomui::findModal (*getTopLevelComponent());
    return modal != nullptr && modal->isVisible();
}

void AutoSelectButton::timerCallback()
{
    if (pressed)
    {
        // Clears a hold whose mouseUp never reached the listener; otherwise the button would stop
        // following for good.
        if (klom::input::current().modifiers().isAnyMouseButtonDown())
            return;

        pressed = false;
    }

    if (modalShowing())
        return;

    const auto played = processor.lastPlayedPad (seenSerial);

    if (!played.has_value())
        return;

    const int id = *played;

    // Runs before the check for an unchanged selection, so the callback also hears of a pad that
    // is already selected.
    if (onAutoSelect)
        onAutoSelect (id);

    if (overlay.selectionKind == EditOverlay::SelectionKind::Pad && overlay.padId == id)
        return;

    const klom::ui::TimingScope scope ("autoSelect.navigate");
    const auto instrument = instrumentOfPad (processor.ownPluginNode(), id);

    // The raised depth spans the writes and the callback, so code called from here can tell this
    // selection from one made by hand.
    ++overlay.programmaticSelectionDepth;
    overlay.selectionKind = EditOverlay::SelectionKind::Pad;
    overlay.padId = id;
    overlay.instrumentId = instrument;
    overlay.padIds.clear();

    if (overlay.onSelectionChanged)
        overlay.onSelectionChanged();

    overlay.repaint();
    --overlay.programmaticSelectionDepth;
}
