// A gesture slot dropped on another slot: its sound moves there, its sample or
// its whole voice is copied, or the two slots swap samples, within one
// instrument or between two. Each change is one named undo step; a move then
// removes the source layer it emptied.

#include "plugin/editor/inspector/InspectorPanel.h"

#include "plugin/editor/drag/PadSectionTools.h"
#include "plugin/editor/slots/SlotChooserPanel.h"
#include "plugin/model/SoundIDs.h"
#include "plugin/model/kit/CutLists.h"
#include "plugin/model/kit/KitSounds.h"
#include "plugin/model/kit/PadGestureEdit.h"
#include "plugin/model/lookups/TreeLookups.h"
#include "plugin/model/macros/Macros.h"
#include "plugin/processor/PluginProcessor.h"

namespace
{
namespace slotMoves
{
    namespace S = klom::SoundIDs;
    namespace pge = klom::pad_gesture_edit;

    // Every property that copySampleFields handles is listed here; a field left out would keep the
    // target's old value after a copy.
    const juce::Identifier* const sampleFields[] = {&S::samplePath,  &S::name,        &S::sampleGainDb,
                                                    &S::samplePitch, &S::sampleStart, &S::sampleLengthRatio};

    // A gesture that is off counts as having no layers, whatever notes could be read for it.
    std::vector<int> notesIfOn (const juce::ValueTree& pad, int gesture)
    {
        return klom::padGestureNode (pad, gesture).isValid() ? pge::gestureNotes (pad, gesture) : std::vector<int>();
    }

    // A missing sound also answers false, since an invalid tree yields an empty path.
    bool hasSample (const juce::ValueTree& sound) { return sound[S::samplePath].toString().isNotEmpty(); }

    /** The target takes the source's six sample fields, losing those the source lacks. */
    void copySampleFields (juce::ValueTree target, const juce::ValueTree& source, juce::UndoManager* undo)
    {
        // Fields the source lacks are removed and not skipped, so that no start or gain of the old
        // sample is applied to the new one.
        for (const auto* field : sampleFields)
        {
            if (source.hasProperty (*field))
                target.setProperty (*field, source[*field], undo);
            else
                target.removeProperty (*field, undo);
        }
    }
} // namespace slotMoves
} // namespace

void InspectorPanel::chooseCaseSlot (const juce::String& sourceId, int sourcePad, int sourceGesture, int sourceLayer,
                                     const juce::String& targetId, int targetPad)
{
    // The key is read at the drop and kept, because it may well be released by the time a slot is
    // picked.
    const bool copy = juce::ModifierKeys::currentModifiers.isAltDown();

    // The target row stays marked while the chooser is open.
    if (!copy && markDropRow)
        markDropRow();

    // Has to be read before holdLock is called. It is true only if the lock was free until now, so
    // closing the chooser does not release a lock that was already held.
    const bool releaseAfter = isLockHeld && !isLockHeld();

    if (holdLock)
        holdLock();

    // Both callbacks run later, when the panel may be gone, so they go through a SafePointer and
    // keep their values by copy.
    juce::Component::SafePointer<InspectorPanel> panel (this);
    const auto onPick =
        [panel, sourceId, sourcePad, sourceGesture, sourceLayer, targetId, targetPad, copy] (int gesture, int layer)
    {
        if (panel == nullptr)
            return;

        if (panel->clearDropRow)
            panel->clearDropRow();

        const auto pad = panel->findPadNode (panel->soundSourceById (targetId), targetPad);
        // The layers are counted at the time of the pick, not when the chooser opened. With 1
        // layer present a pick of 3 becomes 1, the first free index, while a pick of 0 stays on
        // the existing layer.
        const auto present = (int)slotMoves::notesIfOn (pad, gesture).size();

        // A pick beyond the layers present goes to the next free layer.
        panel->moveGestureSlot (sourceId, sourcePad, sourceGesture, sourceLayer, targetId, targetPad, gesture,
                                juce::jmin (present, layer), copy);
        // The target pad is not new here, but it is unfolded and focused in the same way, whether
        // or not the move changed anything.
        panel->showNewPad (targetPad, targetId, gesture);
    };
    const auto onClosed = [panel, releaseAfter]
    {
        if (panel == nullptr)
            return;

        // Repeats the clearing done on a pick, for a chooser that is closed without one.
        if (panel->clearDropRow)
            panel->clearDropRow();

        if (releaseAfter && panel->releaseLock)
            panel->releaseLock();
    };

    klom::gesture_samples::openSlotChooser (processor, getLookAndFeel(), juce::Desktop::getMousePosition(), targetId,
                                            targetPad, onPick, onClosed, 1);
}

void InspectorPanel::dropSlotOnSlot (const juce::var& slot, const juce::String& targetId, int targetPad,
                                     int targetGesture, int targetLayer, bool copy)
{
    // Other kinds of drag are ignored; they carry no gesture or layer to start from.
    if (!klom::drag::isGestureSlot (slot))
        return;

    moveGestureSlot (slot.getProperty ("soundSourceId", {}).toString(), slot.getProperty ("padId", -1),
                     slot.getProperty ("gesture", 0), slot.getProperty ("soundIndex", 0), targetId, targetPad,
                     targetGesture, targetLayer, copy);
}

// Leads a dropped slot to the edit that fits. A copy overwrites the sound at the target or adds
// one; a move swaps with an existing layer or puts the sample into a fresh sound past the last
// one. After a move, source layers left without a sample are removed.
void InspectorPanel::moveGestureSlot (const juce::String& sourceId, int sourcePad, int sourceGesture, int sourceLayer,
                                      const juce::String& targetId, int targetPad, int targetGesture, int targetLayer,
                                      bool copy)
{
    namespace S = klom::SoundIDs;
    namespace pge = klom::pad_gesture_edit;
    auto* undo = &processor.undoManager;
    auto target = padNodeById (targetPad);
    auto source = soundForSlot (sourceId, sourcePad, sourceGesture, sourceLayer);

    // A slot dropped on itself changes nothing, and neither does one without a sound.
    if (!target.isValid() || !source.isValid() ||
        (sourcePad == targetPad && sourceGesture == targetGesture && sourceLayer == targetLayer))
        return;

    const auto targetNotes = slotMoves::notesIfOn (target, targetGesture);

    if (copy)
    {
        auto destination = soundForSlot (targetId, targetPad, targetGesture, targetLayer);

        // With no sound at the target there is nothing to overwrite, so the copy has to arrive as
        // a sound of its own.
        if (!destination.isValid())
        {
            exchangeGestureSlots (sourceId, targetId, sourcePad, sourceGesture, sourceLayer, targetPad, targetGesture,
                                  targetLayer, true);
            return;
        }

        // Across instruments, or onto a slot that already has a sample, only the sample fields
        // change and the target's other settings stay. An empty slot of the same instrument takes
        // the whole voice below.
        if ((sourceId.isNotEmpty() && sourceId != targetId) || slotMoves::hasSample (destination))
        {
            processor.runEditTransaction ("Copy a sample",
                                          [&] { slotMoves::copySampleFields (destination, source, undo); });
            return;
        }

        processor.runEditTransaction (
            "Copy a voice",
            [&]
            {
                // These values are read before takeVoice writes to the destination, as its own
                // note is needed afterwards to restore it.
                const auto ownId = (int)destination.getProperty (S::soundId, -1);
                const auto dstNote = (int)destination.getProperty (S::minNote, 0);
                const auto sourceSoundId = (int)source.getProperty (S::soundId, -1);
                const auto srcNote = (int)source.getProperty (S::minNote, dstNote);
                const auto srcRoot = (int)source.getProperty (S::playbackRootNote, srcNote);

                klom::pad_sections::takeVoice (destination, source, undo);
                klom::cuts::copyCutsBetweenSounds (destination, sourceSoundId, true, undo);
                // The pad finds the sound by its note, so the destination must go back to its own
                // note after taking over the voice.
                destination.setProperty (S::minNote, dstNote, undo);
                destination.setProperty (S::maxNote, dstNote, undo);
                // The root moves by as much as the note does, which keeps the distance between
                // them. A source at 40 with root 38, copied to 45, gets 45 - 40 + 38 = 43, again 2
                // below its note.
                destination.setProperty (S::playbackRootNote, dstNote - srcNote + srcRoot, undo);

                // Two slots can play one and the same sound, and its mappings need no copying onto
                // itself.
                if (sourceSoundId != ownId)
                    klom::macros::copyMappings (soundSourceById (targetId), sourceSoundId, ownId, undo);
            });
        return;
    }

    const auto held = (int)targetNotes.size();

    // An index within the present layers names an occupied place, so the two samples change places
    // instead of one being lost.
    if (targetLayer < held)
    {
        exchangeGestureSlots (sourceId, targetId, sourcePad, sourceGesture, sourceLayer, targetPad, targetGesture,
                              targetLayer, false);
    }
    else
    {
        // A layer is added only to a gesture with none or one. With two or more the move ends here
        // and the source keeps its sample.
        if (held > 1)
            return;

        if (klom::pad_sections::refuseSwitchingOn (processor, target, targetGesture))
            return;

        auto targetKit = soundSourceById (targetId).getChildWithName (S::KIT);

        // A full kit (or none) changes nothing, and the source keeps its sample.
        if (klom::pad_sections::roomInKit (targetKit) < 1)
            return;

        processor.editPadGestures (targetId, "Move a sound",
                                   [&]
                                   {
                                       auto fresh = klom::kit_edit::addSound (targetKit, undo);

                                       if (!fresh.isValid())
                                           return;

                                       klom::pad_sections::addLayerOrSwitchOn (
                                           target, processor.ownPluginNode(), targetGesture,
                                           (int)fresh.getProperty (S::minNote, 0), undo);
                                       // The new sound has no sample yet, so this swap hands it
                                       // the source's sample and leaves the source without one.
                                       // That missing sample is how the cleanup below recognises
                                       // the layer to remove.
                                       klom::swapSampleFields (source, fresh, undo);
                                   });
    }

    // The source's emptied layers go, unless the last layer of the gesture is left.
    const auto sourcePadNode = padNodeById (sourcePad);

    // Looked up again, because the edits above may have changed the source pad.
    if (!sourcePadNode.isValid() || !klom::padGestureNode (sourcePadNode, sourceGesture).isValid())
        return;

    const auto count = (int)pge::gestureNotes (sourcePadNode, sourceGesture).size();

    // Runs from the last layer down, so that a removal does not shift the ones still to be
    // checked. With 3 layers of which 1 and 2 are empty, 2 goes, then 1, and the loop stops as
    // only layer 0 is left. A layer that received a sample in the swap stays.
    for (int layer = count - 1; layer >= 0; --layer)
    {
        if (slotMoves::notesIfOn (padNodeById (sourcePad), sourceGesture).size() < 2)
            break;

        if (!slotMoves::hasSample (soundForSlot (sourceId, sourcePad, sourceGesture, layer)))
            removeGestureSound (sourceId, sourcePad, sourceGesture, layer);
    }
}

void InspectorPanel::exchangeGestureSlots (const juce::String& sourceId, const juce::String& targetId, int sourcePad,
                                           int sourceGesture, int sourceLayer, int targetPad, int targetGesture,
                                           int targetLayer, bool copy)
{
    namespace S = klom::SoundIDs;
    namespace pge = klom::pad_gesture_edit;
    auto* undo = &processor.undoManager;

    if (sourcePad == targetPad && sourceGesture == targetGesture && sourceLayer == targetLayer)
        return;

    // An empty source id is treated as the same instrument, so only a different, named one takes
    // this way.
    if (sourceId.isNotEmpty() && sourceId != targetId)
    {
        auto a = soundForSlot (sourceId, sourcePad, sourceGesture, sourceLayer);
        auto b = soundForSlot (targetId, targetPad, targetGesture, targetLayer);

        // A swap needs a sound on both sides. Otherwise the sound is copied, and copySoundAcross
        // makes its own checks of layer, gesture and room.
        if (a.isValid() && b.isValid() && !copy)
        {
            processor.runEditTransaction ("Swap samples between instruments",
                                          [&] { klom::swapSampleFields (a, b, undo); });
            blockRows.repaint();
        }
        else
        {
            copySoundAcross (sourceId, sourcePad, sourceGesture, sourceLayer, targetId, targetPad, targetGesture,
                             targetLayer);
        }

        return;
    }

    const auto fromPad = padNodeById (sourcePad);
    auto toPad = padNodeById (targetPad);

    if (!fromPad.isValid() || !toPad.isValid())
        return;

    const auto sourceNotes = slotMoves::notesIfOn (fromPad, sourceGesture);
    const auto targetNotes = slotMoves::notesIfOn (toPad, targetGesture);

    // Guards the index used just below; layers count from 0 to one less than the number of notes.
    if (sourceLayer < 0 || sourceLayer >= (int)sourceNotes.size())
        return;

    const auto s = sourceNotes[(size_t)sourceLayer];
    // Within one instrument the target layer alone decides: an existing one is swapped with, and
    // any other index gets a copy of the sound.
    const bool swap = targetLayer >= 0 && targetLayer < (int)targetNotes.size();
    auto kit = soundSourceById (targetId).getChildWithName (S::KIT);

    if (!swap)
    {
        // A swap adds neither a layer nor a sound, so only the copy has to ask whether the gesture
        // may be switched on and the kit has room.
        if (klom::pad_sections::refuseSwitchingOn (processor, toPad, targetGesture))
            return;

        // A full kit (or none) changes nothing.
        if (klom::pad_sections::roomInKit (kit) < 1)
            return;
    }

    processor.editPadGestures (targetId, swap ? "Swap samples" : "Copy a sound",
                               [&]
                               {
                                   if (swap)
                                   {
                                       // Each slot keeps its note and its sound; only the sample
                                       // fields of the two sounds change places. If either sound
                                       // is missing, nothing is swapped.
                                       auto a = klom::kitSoundWithNote (kit, s);
                                       auto b = klom::kitSoundWithNote (kit, targetNotes[(size_t)targetLayer]);

                                       if (a.isValid() && b.isValid())
                                           klom::swapSampleFields (a, b, undo);

                                       return;
                                   }

                                   const auto original = klom::kitSoundWithNote (kit, s);

                                   if (!original.isValid())
                                       return;

                                   // Macro mappings stay with the original.
                                   const auto fresh = klom::pad_sections::addCopyOfSound (kit, original, undo);

                                   if (!fresh.isValid())
                                       return;

                                   // The copy has a note of its own in the kit, and entering that
                                   // note in the target gesture is what makes the pad play it.
                                   klom::pad_sections::addLayerOrSwitchOn (
                                       toPad, processor.ownPluginNode(), targetGesture,
                                       (int)fresh.getProperty (S::minNote, 0), undo);
                               });
}
