// What the main page does with what is dragged onto it: new instruments from
// pads, slots, samples, instrument files and gesture blocks; instruments
// restacked or copied between blocks; pads, slots and samples inserted into
// an instrument at a pad position.

#include "plugin/editor/inspector/InspectorPanel.h"

#include "plugin/editor/drag/DragDescriptions.h"
#include "plugin/editor/drag/PadSectionTools.h"
#include "plugin/editor/drag/RegularFiles.h"
#include "plugin/editor/playfield/EditOverlay.h"
#include "plugin/editor/playfield/InputState.h"
#include "plugin/editor/slots/SlotChooserPanel.h"
#include "plugin/model/kit/AxisGrant.h"
#include "plugin/model/kit/InstrumentModel.h"
#include "plugin/model/kit/PadMapping.h"
#include "plugin/model/lookups/TreeLookups.h"
#include "plugin/processor/PluginProcessor.h"
#include "vq_touchfield/IDs.h"
#include "vq_touchfield/view/TouchField.h"

#include <cstdlib>

namespace
{
namespace drops
{
    namespace TF = vq_touchfield::IDs;

    bool altHeld() { return klom::input::current().modifiers().isAltDown(); }

    // The two file tests build on each other: a description that yields no file, or a path that is
    // not a regular file, fails here first. isAudioFile then also asks for a sample extension.
    bool isPlainFile (const juce::File& file) { return klom::isRegularFile (file); }

    bool isAudioFile (const juce::File& file) { return isPlainFile (file) && klom::drag::hasSampleExtension (file); }

    /** The sound-source ids of the instruments under the plugin node, in child order. */
    juce::StringArray instrumentIdsIn (const juce::ValueTree& plugin)
    {
        juce::StringArray ids;

        // Only direct children of type GROUP count, and a group whose sound source yields no id is
        // left out, so each entry can be handed to code that looks an instrument up by id.
        for (const auto& child : plugin)
            if (child.hasType (TF::GROUP))
                if (const auto id = klom::findChildOfTypeRecursively (child, TF::SOUND_SOURCE)[TF::id].toString();
                    id.isNotEmpty())
                    ids.add (id);

        return ids;
    }

    /** Posts a selection of the new instrument that runs after the current drop. */
    void selectLater (InspectorPanel& panel, const juce::String& id, bool openPage)
    {
        // The id and flag are copied into the message and the panel is held by a SafePointer,
        // because the message runs only after the present call has returned, when the panel may
        // already be gone.
        juce::MessageManager::callAsync (
            [weak = juce::Component::SafePointer<InspectorPanel> (&panel), id, openPage]
            {
                if (weak == nullptr)
                    return;

                // The page to open is set before the selection, so the code that reacts to the
                // selection already finds the new instrument open. A note of -1 means that no
                // single sound is open on it.
                if (openPage)
                {
                    weak->openInstrumentId = id;
                    weak->openSoundNote = -1;
                }

                weak->selectInstrumentOnOverlay (id);
            });
    }
} // namespace drops
} // namespace

// Tries the kinds of description in a fixed order and stops at the first that fits: pad or slot,
// sample files, instrument file, gesture block. A description that fits none changes nothing. The
// callers that want a certain stacking position set the processor's pending index around this
// call.
void InspectorPanel::createFromDrop (const juce::var& description)
{
    namespace TF = vq_touchfield::IDs;

    if (klom::drag::isGestureSlot (description) || klom::drag::isPadMove (description))
    {
        // No point is passed here, unlike a drop on the overlay, which hands over the place under
        // the mouse.
        createFromBand (description, drops::altHeld(), std::nullopt);
        return;
    }

    const auto centre = touchField.mapView.getCentre();
    const klom::instrument_file::Vec2 spot{centre.x, centre.y};

    // The first file alone decides whether this branch is taken; all the paths then go into one
    // new instrument.
    if (const auto first = klom::drag::firstSampleFile (description); drops::isPlainFile (first))
    {
        const auto paths = klom::drag::sampleFiles (description);

        if (paths.isEmpty())
            return;

        if (onBeginPlayfieldMode)
            onBeginPlayfieldMode();

        const auto plugin = pluginNode();
        // Taken before the samples are added, since addSamplesAsInstrument only tells success or
        // failure and the new id has to be found by comparing the lists.
        const auto before = drops::instrumentIdsIn (plugin);

        if (!processor.addSamplesAsInstrument (paths, spot))
            return;

        // The new group goes where the canonical order puts it, not necessarily last:
        // it is the one whose sound source was not there before.
        for (const auto& id : drops::instrumentIdsIn (plugin))
            if (!before.contains (id))
            {
                // Selected at once, whereas the other new instruments below are selected by a
                // posted message. The loop ends at the first new id, so one instrument is
                // selected.
                selectInstrumentOnOverlay (id);
                break;
            }

        return;
    }

    if (const auto file = klom::drag::instrumentIdOf (description); drops::isPlainFile (file))
    {
        if (onBeginPlayfieldMode)
            onBeginPlayfieldMode();

        const auto id = processor.addInstrumentFromFile (file, spot, 1.0f, 0.0f, false);

        // An empty id means that no instrument was made, and then nothing is selected. Otherwise
        // its page is opened along with the selection.
        if (id.isNotEmpty())
            drops::selectLater (*this, id, true);

        return;
    }

    // The axes form is a plain string and is recognised by its prefix; it needs no gesture list,
    // so an empty list ends the drop only for the other form.
    const bool axesForm = description.isString() && description.toString().startsWith ("gesture-block-axes");
    const auto gestures = klom::drag::gestureBlockGestures (description);

    if (!axesForm && gestures.empty())
        return;

    clearHoveredDevice();

    if (onBeginPlayfieldMode)
        onBeginPlayfieldMode();

    // The instrument is made empty first and its pad is filled afterwards, because both
    // addGestureBlock and giveAxes need an existing pad to work on.
    const auto id = processor.addEmptyInstrument (spot);

    if (id.isEmpty())
        return;

    const auto pad = klom::enclosingGroup (soundSourceById (id)).getChildWithName (TF::PAD);

    if (pad.isValid())
    {
        const int widgetId = pad.getProperty (TF::widgetId, -1);

        if (!axesForm)
        {
            // Gestures the new pad already has are left out. If the block holds 0 and 5 and the
            // pad comes with a node for 0, only 5 is added; if nothing is missing, no edit is made
            // at all.
            std::vector<int> missing;

            for (const auto gesture : gestures)
                if (!klom::padGestureNode (pad, gesture).isValid())
                    missing.push_back (gesture);

            if (!missing.empty())
                addGestureBlock (id, pad, missing);
        }
        else
        {
            const auto text = description.toString();
            // The ending picks the bits giveAxes expects: ":x" gives 1, ":y" gives 2, and any
            // other ending gives 3, which is both bits and so both axes.
            giveAxes (id, widgetId, text.endsWith (":x") ? 1 : (text.endsWith (":y") ? 2 : 3));
        }
    }

    drops::selectLater (*this, id, false);
}

// Maps the axes named by the bits of axes (1 for X, 2 for Y, 3 for both) on one pad. An axis that
// already has a mapping keeps it, so calling this again for the same axis adds nothing. An unknown
// widget id ends it before a transaction is begun.
void InspectorPanel::giveAxes (const juce::String& instrumentId, int widgetId, int axes)
{
    auto pad = padNodeById (widgetId);

    if (!pad.isValid())
        return;

    // Declared outside the edit and filled inside it, so that the user is told only once the edit
    // has finished.
    juce::String message;
    const auto plugin = pluginNode();

    // One step "Give axes", with the kit's repairs after the pad's edit.
    processor.editPadGestures (
        instrumentId, "Give axes",
        [&]
        {
            using klom::pad_mapping::Axis;
            // X stands before Y, and the loop depends on that order when X cannot be given.
            const std::pair<int, Axis> wanted[] = {{1, Axis::X}, {2, Axis::Y}};

            for (const auto& [bit, axis] : wanted)
            {
                if ((axes & bit) == 0 || klom::pad_mapping::axisIsMapped (pad, axis))
                    continue;

                if (!klom::pad_mapping::giveAxis (pad, plugin, (int)axis, &processor.undoManager))
                {
                    // A failed X ends the attempt: Y is not tried.
                    message = klom::pad_mapping::axisCapacityMessage (pad, plugin, (int)axis);
                    return;
                }
            }
        });

    // The hook may be unset; the failure then passes without a message.
    if (message.isNotEmpty() && processor.userMessageHook)
        processor.userMessageHook (message);
}

//==============================================================================
bool InspectorPanel::viewAcceptsDrop (const juce::var& description) const
{
    // Gesture blocks are not accepted here, although createFromDrop can handle them.
    return drops::isPlainFile (klom::drag::instrumentIdOf (description)) ||
           drops::isAudioFile (klom::drag::firstSampleFile (description)) || klom::drag::isGestureSlot (description) ||
           klom::drag::isPadMove (description);
}

// Narrower than viewAcceptsDrop: an instrument file can become a new instrument but cannot go
// inside one, and insertIntoBlock has no branch for it.
bool InspectorPanel::viewAcceptsInsert (const juce::var& description) const
{
    return drops::isAudioFile (klom::drag::firstSampleFile (description)) || klom::drag::isPadMove (description) ||
           klom::drag::isGestureSlot (description);
}

// Both numbers are block indices counted from the top of the list. A source index outside the
// list, as in an empty list, is ignored before a transaction is begun.
void InspectorPanel::moveBlock (int from, int to)
{
    const int count = poolIdArray.size();

    if (from < 0 || from >= count)
        return;

    // Blocks run from the top of the stack down, stacking positions from the bottom up.
    processor.undoManager.beginNewTransaction ("Move instrument");
    // The index is mirrored: with four blocks, moving one to block 0 asks for stacking position 3,
    // the top, and moving one to block 3 asks for position 0.
    processor.applyInstrumentOrder (poolIdArray[from], count - 1 - to);
    // Closes the step, so that whatever is edited next does not join the move in the undo history.
    processor.undoManager.beginNewTransaction();
}

void InspectorPanel::copyBlock (int from, int to)
{
    const int count = poolIdArray.size();

    if (from < 0 || from >= count)
        return;

    // Here to is a gap between blocks, so there is one more place than there are blocks. With
    // three blocks, gap 0 gives index 3, above the present top at 2, and gap 3 gives 0, below all
    // of them.
    processor.pendingInstrumentStackIndex = count - to;
    duplicateInstrument (poolIdArray[from]);
    // The pending index is a one-time request held by the processor. Left set, it would still be
    // standing when the next instrument is made, so it goes back to -1 right after the call.
    processor.pendingInstrumentStackIndex = -1;
    poolSignature.clear();
    rebuildGlobalPool();
}

void InspectorPanel::dropBetweenBlocks (const juce::var& description, int gap)
{
    // Computed from the list as it stands before the drop, with the same mirroring as copyBlock:
    // of two blocks, gap 1 gives index 1, between them.
    processor.pendingInstrumentStackIndex = poolIdArray.size() - gap;
    processor.undoManager.beginNewTransaction ("New instrument");
    createFromDrop (description);
    processor.undoManager.beginNewTransaction();
    // A selection posted by createFromDrop runs later than this, so by then the pending index is
    // reset and the list has been rebuilt.
    processor.pendingInstrumentStackIndex = -1;
    poolSignature.clear();
    rebuildGlobalPool();
}

// Puts a dragged pad, slot or set of samples into the instrument shown at block, at position slot
// among its pads. Each branch that adds a pad sets the pending pad index for just the one call
// that makes it, and each handled drop ends with a rebuild of the list. Other descriptions fall
// through without effect.
void InspectorPanel::insertIntoBlock (int block, int slot, const juce::var& description)
{
    namespace TF = vq_touchfield::IDs;

    // Both lists are checked because the restacking below also reads the block's entry in
    // poolPadIds.
    if (block < 0 || block >= poolIdArray.size() || block >= (int)poolPadIds.size())
        return;

    const auto target = poolIdArray[block];
    const bool alt = drops::altHeld();
    const auto rebuild = [this]
    {
        poolSignature.clear();
        rebuildGlobalPool();
    };

    if (klom::drag::isPadMove (description))
    {
        const auto source = description.getProperty ("soundSourceId", {}).toString();
        const int padId = description.getProperty ("padId", -1);

        // Three outcomes for a pad: from another instrument it goes through movePadToInstrument,
        // with Alt passed on; within its own instrument it is duplicated with Alt held and
        // restacked without.
        if (source != target)
        {
            processor.pendingPadStackIndex = slot;
            movePadToInstrument (source, padId, target, alt);
            processor.pendingPadStackIndex = -1;
        }
        else if (alt)
        {
            processor.pendingPadStackIndex = slot;
            const int newPad = processor.duplicatePad (padId);
            processor.pendingPadStackIndex = -1;
            processor.undoManager.beginNewTransaction();

            // A negative id means that no duplicate was made, and the selection stays as it was.
            if (newPad >= 0)
                selectPadOnOverlay (target, newPad);
        }
        else
        {
            // Restacking within the instrument.
            const auto pad = findPadUnder (pluginNode(), padId);
            const auto parent = pad.getParent();

            // This also catches a pad that was not found: an invalid tree has an invalid parent,
            // which has no type.
            if (parent.hasType (TF::GROUP))
            {
                const auto& shown = poolPadIds[(size_t)block];
                const auto at = std::find (shown.begin(), shown.end(), padId);
                // The slot is counted with the dragged pad still in the list. If the pad stands
                // before the slot, taking it out shifts the later places up by one. With pads 7,
                // 8, 9 shown, dragging 7 to slot 2 gives index 1 and the order 8, 7, 9; dragging 9
                // to slot 0 needs no correction and gives 9, 7, 8.
                const bool movingDown = (int)std::distance (shown.begin(), at) < slot;
                auto pads = klom::padsOf (parent);
                const auto found = std::find (pads.begin(), pads.end(), pad);

                if (found != pads.end())
                {
                    pads.erase (found);
                    // Limited after the pad has been erased, so the largest index is the end of
                    // the shortened list, where inserting is still valid.
                    const int index = juce::jlimit (0, (int)pads.size(), slot - (movingDown ? 1 : 0));
                    pads.insert (pads.begin() + index, pad);
                    processor.runEditTransaction ("Move pad",
                                                  [&]
                                                  {
                                                      // The place in the list becomes the zOrder directly,
                                                      // not mirrored as for instruments. Only pads whose
                                                      // number changes are written: going from 7, 8, 9 to
                                                      // 8, 7, 9 writes two of them, and dropping a pad
                                                      // where it was writes none.
                                                      for (int i = 0; i < (int)pads.size(); ++i)
                                                          if ((int)pads[(size_t)i].getProperty (TF::zOrder, -1) != i)
                                                              pads[(size_t)i].setProperty (TF::zOrder, i,
                                                                                           &processor.undoManager);
                                                  });
                }
            }
        }

        rebuild();
        return;
    }

    if (klom::drag::isGestureSlot (description))
    {
        processor.pendingPadStackIndex = slot;
        slotToNewPad (description, target, alt);
        processor.pendingPadStackIndex = -1;
        rebuild();
        return;
    }

    if (drops::isAudioFile (klom::drag::firstSampleFile (description)))
    {
        processor.pendingPadStackIndex = slot;
        addSamplesAsPads (target, klom::drag::sampleFiles (description));
        processor.pendingPadStackIndex = -1;
        rebuild();
    }
}

//==============================================================================
void InspectorPanel::wireDropHandlers()
{
    // The lambdas hold the bare panel pointer, so the panel has to outlive any call made through
    // them.
    blockRows.onMoveBlock = [this] (int from, int to) { moveBlock (from, to); };
    blockRows.onCopyBlock = [this] (int from, int to) { copyBlock (from, to); };
    // The create zone's hover hooks are the devices column's (buildDeviceColumn).
    createZone.onDrop = [this] (const juce::var& description) { createFromDrop (description); };
    blockRows.onDropOnExternalTarget = [this] (int block)
    {
        if (block < 0 || block >= poolIdArray.size())
            return;

        // No pending index is set here, so unlike copyBlock this asks for no particular stacking
        // position.
        duplicateInstrument (poolIdArray[block]);
        poolSignature.clear();
        rebuildGlobalPool();
    };
    blockRows.acceptsDrop = [this] (const juce::var& description) { return viewAcceptsDrop (description); };
    blockRows.onDropFree = [this] (const juce::var& description) { createFromDrop (description); };
    blockRows.onDropBetween = [this] (const juce::var& description, int gap) { dropBetweenBlocks (description, gap); };
    blockRows.describeFiles = [] (const juce::StringArray& paths)
    {
        // Files that are not audio are filtered out of a mixed drag. If none remain, the
        // description is an empty var.
        const auto files = klom::filterAudioFiles (paths);
        return files.isEmpty() ? juce::var() : klom::drag::sampleFileDescription (files.begin(), files.size());
    };
    // The block index is ignored: whether something can be inserted depends on what is dragged,
    // not on the instrument under it.
    blockRows.acceptsInsert = [this] (int, const juce::var& description) { return viewAcceptsInsert (description); };
    blockRows.onInsert = [this] (int block, int slot, const juce::var& description)
    { insertIntoBlock (block, slot, description); };
    blockRows.isDropBlocked = [] { return klom::gesture_samples::SlotChooserPanel::isOpen(); };

    // The overlay takes pads and slots dragged over empty map, and tells of pads made from samples.
    editOverlay.acceptsExtraDrag = [] (const juce::var& description)
    { return klom::drag::isGestureSlot (description) || klom::drag::isPadMove (description); };
    editOverlay.onExtraDrop = [this] (const juce::var& description, juce::Point<float> point)
    { createFromBand (description, drops::altHeld(), point); };
    // A pad just created is shown with gesture 0, one made by choosing a slot with the gesture
    // chosen.
    editOverlay.onPadCreated = [this] (int pad, juce::String id) { showNewPad (pad, id, 0); };
    editOverlay.onSlotChosen = [this] (int pad, juce::String id, int gesture) { showNewPad (pad, id, gesture); };
}
