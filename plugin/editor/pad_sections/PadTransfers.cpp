// Pads and sounds carried from one instrument to another: the add-pad block at
// the end of each instrument's row, pad moves and copies with their sounds,
// and a gesture slot turned into a pad of its own. A transfer that cannot
// finish (no note left in the target kit) is refused before anything changes.

#include "plugin/editor/inspector/InspectorPanel.h"

#include "plugin/editor/drag/DragDescriptions.h"
#include "plugin/editor/drag/PadSectionTools.h"
#include "plugin/editor/playfield/EditOverlay.h"
#include "plugin/model/SoundIDs.h"
#include "plugin/model/kit/InstrumentModel.h"
#include "plugin/model/kit/KitSounds.h"
#include "plugin/model/kit/NewInstrument.h"
#include "plugin/model/kit/PadGestureEdit.h"
#include "plugin/model/kit/PadMapping.h"
#include "plugin/model/kit/SoundDeletion.h"
#include "plugin/model/lookups/TreeLookups.h"
#include "plugin/processor/PluginProcessor.h"
#include "ui_toolkit/look/Tones.h"
#include "ui_toolkit/look/Type.h"
#include "vq_touchfield/IDs.h"
#include "vq_touchfield/map/CanonicalOrder.h"

namespace
{
namespace transfers
{
    namespace S = klom::SoundIDs;
    namespace TF = vq_touchfield::IDs;
    namespace pge = klom::pad_gesture_edit;
    using namespace klom::pad_sections;

    // Half of the pitch, since a grid's centre lies half its extent from its first pad: 3 columns
    // give 2 * 0.09 = 0.18.
    constexpr float gridHalfPitch = 0.09f;

    // Gives an invalid tree for an instrument without a kit, which callers have to allow for.
    juce::ValueTree kitOf (const juce::ValueTree& soundSource) { return soundSource.getChildWithName (S::KIT); }

    // Reads the key at the moment of the call, so hovering and dropping each go by its state at
    // that time.
    bool altHeld() { return juce::ModifierKeys::currentModifiers.isAltDown(); }

    /** Whether any pad of the group plays the note on any gesture. */
    bool groupPlaysNote (const juce::ValueTree& group, int note)
    {
        // transferPad asks this after the moved pad has left the group, so that pad no longer
        // counts as a player of its old notes.
        for (const auto& pad : group)
        {
            if (!pad.hasType (TF::PAD))
                continue;

            for (int gesture = 0; gesture < pge::gestures::count; ++gesture)
            {
                const auto notes = pge::gestureNotes (pad, gesture);

                if (std::find (notes.begin(), notes.end(), note) != notes.end())
                    return true;
            }
        }

        return false;
    }

    /** The sounds the pad's move copies: its notes that the source kit has a sound for. */
    int soundsToCopy (const juce::ValueTree& pad, const juce::ValueTree& sourceKit)
    {
        // Has to use the same lookup as the copying loop in transferPad, because the room check
        // relies on both agreeing. A pad with notes 36, 38 and 40 whose kit has sounds for 36 and
        // 40 counts 2.
        int count = 0;

        for (const auto note : notesOfPad (pad))
            count += lastKitSoundWithNote (sourceKit, note).isValid() ? 1 : 0;

        return count;
    }
} // namespace transfers
} // namespace

//==============================================================================
BlockNode InspectorPanel::addPadBlock (const juce::String& instrumentId, juce::Colour colour)
{
    // The node holds only looks and callbacks; each callback leads back to a method of the panel,
    // so the node keeps no state of its own about the instrument's pads.
    BlockNode node;
    node.dashed = true;
    node.narrow = true;
    node.tooltip = "Add a pad to this instrument";
    node.colour = colour;
    node.paint = [] (juce::Graphics& g, juce::Rectangle<int> area)
    {
        g.setColour (klomui::tone (6));
        g.setFont (klomui::font (0, false));
        g.drawText ("+", area, juce::Justification::centred, false);
    };

    // The callbacks may be called after the panel is destroyed, so they hold a SafePointer and
    // test it, and keep the instrument's id by value.
    juce::Component::SafePointer<InspectorPanel> panel (this);
    node.onClick = [panel, instrumentId]
    {
        if (panel != nullptr)
            panel->processor.addPad (instrumentId);
    };
    // The Alt key is read anew at each query, so pressing it during the drag can turn a refused
    // pad of this instrument into an accepted copy.
    node.acceptsDrop = [panel, instrumentId] (const juce::var& description)
    { return panel != nullptr && panel->addPadBlockAccepts (instrumentId, description, transfers::altHeld()); };
    // Plain paths come without a description and go straight to addSamplesAsPads, which does its
    // own filtering.
    node.onFilesDropped = [panel, instrumentId] (const juce::StringArray& paths)
    {
        if (panel != nullptr)
            panel->addSamplesAsPads (instrumentId, paths);
    };
    node.onDrop = [panel, instrumentId] (const juce::var& description)
    {
        if (panel != nullptr)
            panel->dropOnAddPadBlock (instrumentId, description, transfers::altHeld());
    };
    return node;
}

bool InspectorPanel::addPadBlockAccepts (const juce::String& instrumentId, const juce::var& description,
                                         bool copy) const
{
    // Only the first file is judged here, for existence and extension. The drop itself hands over
    // the whole list, and addSamplesAsPads keeps the audio files of it.
    if (const auto file = klom::drag::firstSampleFile (description); file != juce::File())
        if (file.existsAsFile() && klom::drag::hasSampleExtension (file))
            return true;

    // A slot is welcome from any instrument, this one included, because it becomes a pad of its
    // own either way.
    if (klom::drag::isGestureSlot (description))
        return true;

    // A pad of this same instrument comes only as a copy.
    if (klom::drag::isPadMove (description))
        return description.getProperty ("soundSourceId", {}).toString() != instrumentId || copy;

    return false;
}

void InspectorPanel::dropOnAddPadBlock (const juce::String& instrumentId, const juce::var& description, bool copy)
{
    // The signature is emptied before the rebuild, in that order, as it is after the other
    // transfers that change the pool.
    const auto forceRebuild = [this]
    {
        poolSignature.clear();
        rebuildGlobalPool();
    };

    if (klom::drag::isGestureSlot (description))
    {
        // slotToNewPad can end early without a result, yet the pool is rebuilt in either case.
        slotToNewPad (description, instrumentId, copy);
        forceRebuild();
        return;
    }

    if (klom::drag::isPadMove (description))
    {
        const auto sourceId = description.getProperty ("soundSourceId", {}).toString();
        const int padId = description.getProperty ("padId", -1);

        if (sourceId != instrumentId)
        {
            // movePadToInstrument selects the pad and rebuilds the pool itself when it succeeds,
            // so nothing is left to do here.
            movePadToInstrument (sourceId, padId, instrumentId, copy);
            return;
        }

        // A duplicate within the instrument, stacked above its pads.
        processor.pendingPadStackIndex = (int)padIdsOfInstrument (instrumentId).size();
        // With 4 pads in the instrument the index is 4, one past the last when counting from 0. It
        // is put back to -1 right after the call, so that no later duplicate finds it.
        const auto copyId = processor.duplicatePad (padId);
        processor.pendingPadStackIndex = -1;
        processor.undoManager.beginNewTransaction();

        if (copyId >= 0)
            editOverlay.selectPad (copyId, instrumentId);

        forceRebuild();
        return;
    }

    if (const auto paths = klom::drag::sampleFiles (description); !paths.isEmpty())
        addSamplesAsPads (instrumentId, paths);
}

//==============================================================================
void InspectorPanel::addSamplesAsPads (const juce::String& instrumentId, const juce::StringArray& paths)
{
    // A drop without a single audio file ends here, before anything has been changed.
    const auto files = klom::filterAudioFiles (paths);

    if (files.isEmpty())
        return;

    const auto spot = processor.freePadPosition (instrumentId);
    // The pads are noted before the samples are added, because the new ones are found below by
    // comparing the two lists.
    const auto idsBefore = padIdsOfInstrument (instrumentId);

    // A grid of columns x rows pads at a pitch of 0.18 whose first pad sits on the free spot.
    const int count = juce::jmax (1, files.size());
    // The rows are the count divided by the columns, rounded up: 5 files in 3 columns give (5 + 2)
    // / 3 = 2 rows, the second one not full.
    const int columns = klom::gridColumns (count);
    const int rows = (count + columns - 1) / columns;
    // addSamplesToInstrument is given the grid's centre, not its first pad, so the free spot is
    // shifted by half the grid's extent. With 3 columns and a spot at x 0.2 the centre is at 0.38,
    // and the first column falls on 0.2 again.
    const klom::instrument_file::Vec2 centre{spot.x + (float)(columns - 1) * transfers::gridHalfPitch,
                                             spot.y + (float)(rows - 1) * transfers::gridHalfPitch};

    juce::StringArray fullPaths;

    for (const auto& file : files)
        fullPaths.add (file.getFullPathName());

    processor.addSamplesToInstrument (instrumentId, fullPaths, centre);
    poolSignature.clear();
    rebuildGlobalPool();

    auto idsAfter = padIdsOfInstrument (instrumentId);
    // Sorted so that the first id not found in the earlier list is the lowest of the new ones. The
    // earlier list needs no order, as it is searched from end to end.
    std::sort (idsAfter.begin(), idsAfter.end());

    for (const auto id : idsAfter)
        if (std::find (idsBefore.begin(), idsBefore.end(), id) == idsBefore.end())
        {
            // Only this one pad is unfolded and focused, however many were added. If no pad was
            // added, the loop ends without showing any.
            showNewPad (id, instrumentId, klom::pad_gesture_edit::gestures::touch);
            return;
        }
}

void InspectorPanel::slotToNewPad (const juce::var& slot, const juce::String& targetId, bool copy)
{
    namespace S = klom::SoundIDs;
    const auto sourceId = slot.getProperty ("soundSourceId", {}).toString();
    const int padId = slot.getProperty ("padId", -1);
    const int gesture = slot.getProperty ("gesture", 0);
    const int layer = slot.getProperty ("soundIndex", 0);
    const auto sound = soundForSlot (sourceId, padId, gesture, layer);

    // A slot without a sound, or whose sound has no sample, has nothing to carry over, so no pad
    // is made for it.
    if (!sound.isValid() || sound[S::samplePath].toString().isEmpty())
        return;

    // Stays empty when no centre is found near the source pad, and addPad is then called without a
    // position.
    std::optional<klom::instrument_file::Vec2> spot;

    if (const auto centre = newPadCentre (padId))
        spot = klom::instrument_file::Vec2{centre->x, centre->y};

    int newPad = -1;

    if (targetId != sourceId)
    {
        // Refused before the pad is made: a new pad without its sound would be junk.
        if (klom::pad_sections::roomInKit (transfers::kitOf (soundSourceById (targetId))) < 1)
        {
            if (processor.userMessageHook)
                processor.userMessageHook (klom::pad_sections::kitFullNotice);

            return;
        }

        // The pad is made without a note first, because copySoundAcross needs an existing pad to
        // give the copied sound to.
        newPad = processor.addPad (targetId, spot, std::nullopt);

        if (newPad < 0)
            return;

        if (!copySoundAcross (sourceId, padId, gesture, layer, targetId, newPad, 0, 0))
            copy = true; // the sound did not arrive: the source keeps it
    }
    else
    {
        // Moved, the slot's sound goes with the new pad: a copy would leave the
        // sound behind with nothing playing it and push the notes above it up.
        newPad =
            processor.addPad (targetId, spot, (int)sound.getProperty (S::minNote, 0),
                              copy ? PluginProcessor::SharedSounds::separate : PluginProcessor::SharedSounds::keep);

        // Without a new pad the source slot must not be emptied, so this returns before the step
        // that does so.
        if (newPad < 0)
            return;
    }

    // Reaching this with copy still false means that the new pad has the sound, so the source slot
    // can give it up.
    if (!copy)
    {
        const auto sourcePad = padNodeById (padId);

        // Within one instrument the new pad plays the very sound the slot played. For the only
        // layer of a Touch, vacateSlot would strip the sample from that shared sound and so
        // silence the new pad as well; giving the slot another sound avoids this.
        if (targetId == sourceId && gesture == klom::pad_gesture_edit::gestures::touch && sourcePad.isValid() &&
            sourcePad.getChildWithName (vq_touchfield::IDs::TOUCH).isValid() &&
            klom::pad_gesture_edit::gestureNotes (sourcePad, gesture).size() == 1)
        {
            // The pad keeps a Touch that plays a new empty sound instead of losing its last layer.
            processor.runEditTransaction (
                "Empty the slot",
                [&]
                {
                    auto* undo = &processor.undoManager;
                    // If the kit cannot add a sound, the slot keeps its present note.
                    const auto fresh = klom::kit_edit::addSound (transfers::kitOf (soundSourceById (sourceId)), undo);

                    if (fresh.isValid())
                        klom::pad_gesture_edit::setNoteOfLayer (sourcePad, gesture, layer,
                                                                (int)fresh.getProperty (S::minNote, 0), undo);
                });
        }
        else
        {
            // Here either the sound in the target kit is a separate copy, or vacateSlot removes
            // just a layer or a gesture of the source pad, or the source is not a lone Touch
            // layer.
            vacateSlot (sourceId, padId, gesture, layer);
        }
    }

    showNewPad (newPad, targetId, klom::pad_gesture_edit::gestures::touch);
}

//==============================================================================
bool InspectorPanel::targetKitTakesPad (const juce::String& sourceId, int padId, const juce::String& targetId) const
{
    // Equal numbers are enough: a pad that brings 3 sounds fits a kit with room for exactly 3.
    // Nothing is changed here, so callers can ask before they open an undo step.
    const auto needed = transfers::soundsToCopy (padNodeById (padId), transfers::kitOf (soundSourceById (sourceId)));
    return needed <= klom::pad_sections::roomInKit (transfers::kitOf (soundSourceById (targetId)));
}

void InspectorPanel::movePadToInstrument (const juce::String& sourceId, int padId, const juce::String& targetId,
                                          bool copy)
{
    // Checked before the copy is made, so that a refused move leaves no duplicate behind.
    if (sourceId != targetId && !sourceId.isEmpty() && !targetId.isEmpty() && padNodeById (padId).isValid() &&
        !targetKitTakesPad (sourceId, padId, targetId))
    {
        // The notice is shown only for a real lack of room. Empty or equal ids and a missing pad
        // do not enter this branch, so they are not reported as a full kit.
        if (processor.userMessageHook)
            processor.userMessageHook (klom::pad_sections::kitFullNotice);

        return;
    }

    if (copy)
    {
        // The copy is made inside the source instrument first and then moved like any pad. A stack
        // index left pending is set aside meanwhile, so that it does not apply to this passing
        // duplicate, and is restored even if the duplication fails.
        const auto remembered = processor.pendingPadStackIndex;
        processor.pendingPadStackIndex = -1;
        const auto copyId = processor.duplicatePad (padId);
        processor.pendingPadStackIndex = remembered;

        if (copyId < 0)
            return;

        // From here on the duplicate is the pad being moved, and the original stays where it is.
        padId = copyId;
    }

    bool moved = false;
    int newId = padId;
    processor.runEditTransaction ("Move a pad to another instrument",
                                  [&]
                                  {
                                      // Passing newId asks for a fresh widget id in the target
                                      // instrument. The source instrument is checked for emptiness
                                      // only after a successful move, and inside the same
                                      // transaction.
                                      moved = transferPad (sourceId, padId, targetId, &newId);

                                      if (moved)
                                          removeInstrumentIfEmpty (sourceId);
                                  });

    if (!moved)
        return;

    // The pad's old id no longer applies after the move, so the selection uses the one transferPad
    // handed back.
    if (newId >= 0)
        editOverlay.selectPad (newId, targetId);

    poolSignature.clear();
    rebuildGlobalPool();
}

// Moves a pad by building a changed copy of it: its sounds are copied into the target kit under
// new notes, the copy's notes are rewritten to match, the copy replaces the original in the other
// group, and source sounds left without a player are deleted. It opens no transaction itself; its
// callers wrap it in one. Returns false if the pad was not moved.
bool InspectorPanel::transferPad (const juce::String& sourceId, int padId, const juce::String& targetId, int* newId)
{
    namespace S = klom::SoundIDs;
    namespace TF = vq_touchfield::IDs;
    auto* undo = &processor.undoManager;

    if (sourceId == targetId || sourceId.isEmpty() || targetId.isEmpty())
        return false;

    auto pad = padNodeById (padId);
    const auto sourceSource = soundSourceById (sourceId);
    const auto targetSource = soundSourceById (targetId);
    auto targetGroup = klom::enclosingGroup (targetSource);
    auto targetKit = transfers::kitOf (targetSource);
    auto parent = pad.getParent();

    // All the nodes that are about to be written to are checked before the first change to the
    // document.
    if (!pad.isValid() || !parent.isValid() || !targetGroup.isValid() || !targetKit.isValid())
        return false;

    auto sourceKit = transfers::kitOf (sourceSource);

    // All or nothing: a move that would run out of notes half-way changes nothing.
    if (transfers::soundsToCopy (pad, sourceKit) > klom::pad_sections::roomInKit (targetKit))
    {
        if (processor.userMessageHook)
            processor.userMessageHook (klom::pad_sections::kitFullNotice);

        return false;
    }

    // Maps each old note to the one its copied sound received. If notes 36 and 40 are copied and
    // come out as 50 and 51, the map holds 36 to 50 and 40 to 51.
    std::map<int, int> noteMap;

    for (const auto note : klom::pad_sections::notesOfPad (pad))
    {
        const auto source = klom::pad_sections::lastKitSoundWithNote (sourceKit, note);

        // A note without a sound in the source kit gets no entry in the map, so the pad keeps that
        // note number as it is.
        if (!source.isValid())
            continue;

        const auto fresh = klom::pad_sections::addCopyOfSound (targetKit, source, undo);

        if (!fresh.isValid())
            return false; // not reached: the room was counted above

        noteMap[note] = (int)fresh.getProperty (S::minNote, 0);
    }

    // createCopy gives a detached deep copy, so it can be changed with a null undo manager. Undo
    // needs to record only the removal of the original and the insertion of the finished copy.
    auto moved = pad.createCopy();
    remapNotes (moved, noteMap);

    // Macro mappings never travel to another instrument.
    for (const auto axis : {klom::pad_mapping::Axis::X, klom::pad_mapping::Axis::Y})
        for (const auto& mapping : klom::pad_mapping::mappingsOf (moved, axis))
            klom::pad_mapping::removeAxisSend (mapping, nullptr);

    // The pad takes on the colour of the instrument it joins.
    moved.setProperty (TF::colour, klom::colourText8 (klom::instrumentColour (targetSource)), nullptr);

    // With newId the pad gets an id and a z-order from the target group, and the caller learns the
    // id. Without it both stay as they were, which the swap depends on to go on naming its two
    // pads.
    if (newId != nullptr)
    {
        *newId = processor.nextPadWidgetId (targetGroup);
        moved.setProperty (TF::widgetId, *newId, nullptr);
        moved.setProperty (TF::zOrder, processor.topZOrder (targetGroup), nullptr);
    }

    // The original leaves before the copy enters, because without a newId both carry the same
    // widget id and must not be in the document together.
    parent.removeChild (pad, undo);
    vq_touchfield::canonicalise (moved, undo);
    // The index is worked out for the group as it is before the insertion, so the pad lands in its
    // canonical place.
    targetGroup.addChild (moved, vq_touchfield::canonicalInsertionIndex (targetGroup, moved), undo);

    // The source kit keeps the sounds its other pads still play.
    const auto sourceGroup = klom::enclosingGroup (sourceSource);
    std::vector<juce::ValueTree> unused;

    // If another pad of the source still plays 36 but none plays 40, only the sounds at 40 are
    // collected. All sounds at such a note go, not just the last one, which was the one copied.
    for (const auto& [oldNote, newNote] : noteMap)
        if (!transfers::groupPlaysNote (sourceGroup, oldNote))
            for (const auto& sound : sourceKit)
                if (sound.hasType (S::SOUND) && (int)sound.getProperty (S::minNote, 0) == oldNote)
                    unused.push_back (sound);

    // Deletion waits until the search is over, because removing children during the loop over the
    // kit would disturb it. The list holds the nodes themselves and not their positions, so one
    // deletion does not mislead the next.
    for (const auto& sound : unused)
        klom::kit_edit::deleteSound (sourceKit, sound, sourceGroup, undo);

    return true;
}

void InspectorPanel::remapNotes (juce::ValueTree node, const std::map<int, int>& noteMap)
{
    namespace TF = vq_touchfield::IDs;

    // Each note is looked up once by its old value, so chains cannot form: with 36 to 37 and 37 to
    // 40 in the map, a 36 becomes 37 and stays there. The change is not recorded for undo, so the
    // tree must still be detached.
    if (node.hasType (TF::NOTE))
        if (const auto found = noteMap.find ((int)node.getProperty (TF::note, -1)); found != noteMap.end())
            node.setProperty (TF::note, found->second, nullptr);

    // A ValueTree is a handle to shared data, so changing the child copies of this loop changes
    // the real nodes, at any depth.
    for (auto child : node)
        remapNotes (child, noteMap);
}

void InspectorPanel::removeInstrumentIfEmpty (const juce::String& instrumentId)
{
    // Meant to be asked after the pad has left the group. An instrument whose group cannot be
    // found is left alone.
    const auto group = klom::enclosingGroup (soundSourceById (instrumentId));

    if (group.isValid() && !group.getChildWithName (vq_touchfield::IDs::PAD).isValid())
        processor.removeInstrument (instrumentId);
}

void InspectorPanel::showNewPad (int padId, const juce::String& instrumentId, int gesture)
{
    // The pad joins the unfolded ones before the focus is requested, as the slot to be focused
    // lies inside its row. The focus goes to the gesture's first layer.
    unfoldedPads.insert (padId);
    focusSlotLater (instrumentId, padId, gesture, 0, true);
}

//==============================================================================
bool InspectorPanel::copySoundAcross (const juce::String& sourceId, int sourcePad, int sourceGesture, int sourceLayer,
                                      const juce::String& targetId, int targetPad, int targetGesture, int targetLayer)
{
    namespace pge = klom::pad_gesture_edit;
    const auto fromPad = padNodeById (sourcePad);
    auto toPad = padNodeById (targetPad);
    const auto sourceSource = soundSourceById (sourceId);
    auto targetKit = transfers::kitOf (soundSourceById (targetId));

    if (!fromPad.isValid() || !toPad.isValid() || !sourceSource.isValid() || !targetKit.isValid())
        return false;

    const auto notes = pge::gestureNotes (fromPad, sourceGesture);

    // Layers are indices into the gesture's list of notes, so an index outside it has no sound to
    // copy.
    if (sourceLayer < 0 || sourceLayer >= (int)notes.size())
        return false;

    // Where several sounds of the kit share the note, the last one is taken, as transferPad does.
    const auto source =
        klom::pad_sections::lastKitSoundWithNote (transfers::kitOf (sourceSource), notes[(size_t)sourceLayer]);

    if (!source.isValid())
        return false;

    // This test and the one for room come before the edit is opened, so a refusal leaves no undo
    // step behind.
    if (klom::pad_sections::refuseSwitchingOn (processor, toPad, targetGesture))
        return false;

    if (klom::pad_sections::roomInKit (targetKit) < 1)
    {
        if (processor.userMessageHook)
            processor.userMessageHook (klom::pad_sections::kitFullNotice);

        return false;
    }

    // Set only as the last act of the edit, so the caller learns whether the sound really arrived;
    // slotToNewPad empties its source on the strength of this.
    bool copied = false;
    processor.editPadGestures (
        targetId, "Copy a sound to another instrument",
        [&]
        {
            auto* undo = &processor.undoManager;
            const auto fresh = klom::pad_sections::addCopyOfSound (targetKit, source, undo);

            if (!fresh.isValid())
                return;

            // A pad refers to its sounds by note, so the note the new sound received is what has
            // to be entered in the gesture.
            const auto note = (int)fresh.getProperty (klom::SoundIDs::minNote, 0);
            // With 2 layers present, target layer 1 is pointed at the new sound, while layer 2
            // does not exist yet and is added. A gesture that is off counts as having no layers.
            const bool layerExists = klom::padGestureNode (toPad, targetGesture).isValid() &&
                                     targetLayer < (int)pge::gestureNotes (toPad, targetGesture).size();

            if (layerExists)
                pge::setNoteOfLayer (toPad, targetGesture, targetLayer, note, undo);
            else
                klom::pad_sections::addLayerOrSwitchOn (toPad, processor.ownPluginNode(), targetGesture, note, undo);

            copied = true;
        });

    return copied;
}
