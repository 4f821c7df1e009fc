// Pieces shared by the inspector's pad and slot transfers.

#include "plugin/editor/drag/PadSectionTools.h"

#include "plugin/model/SoundIDs.h"
#include "plugin/model/kit/CutLists.h"
#include "plugin/model/kit/KitSounds.h"
#include "plugin/model/kit/PadGestureEdit.h"
#include "plugin/model/lookups/TreeLookups.h"
#include "plugin/model/placement/InstrumentPlacement.h"
#include "plugin/processor/PluginProcessor.h"
#include "vq_touchfield/IDs.h"

namespace
{
namespace padTools
{
    namespace S = klom::SoundIDs;
    namespace TF = vq_touchfield::IDs;

    constexpr int topNote = 127;
    constexpr int gestureNoteCount = 128;
    constexpr int firstController = 1;
    constexpr int lastController = 119;

    const juce::Identifier gestureSlotKey{"klomGestureSlot"};

    bool isShake (int gesture) { return gesture >= 5 && gesture <= 8; }

    /** The gesture's axis controller: shakes left and right use `ccx`, up and down `ccy`. */
    const juce::Identifier& shakeController (int gesture) { return gesture <= 6 ? TF::ccx : TF::ccy; }

    // Counts the taken numbers from low to high, both ends included. A set holds no duplicates, so
    // a count equal to the size of the range means that nothing in it is free.
    int usedInRange (const std::set<int>& used, int low, int high)
    {
        return (int)std::count_if (used.begin(), used.end(), [=] (int n) { return n >= low && n <= high; });
    }

    // The fields that swapSampleFields exchanges. Notes and `soundId` are not among them, so a
    // swap changes what two sounds play but not where they sit in the kit.
    const juce::Identifier* const sampleFields[] = {&S::samplePath,  &S::name,        &S::sampleGainDb,
                                                    &S::samplePitch, &S::sampleStart, &S::sampleLengthRatio};
} // namespace padTools
} // namespace

//==============================================================================
juce::var klom::drag::gestureSlotDescription (const juce::String& instrumentId, int padId, int gesture, int layer)
{
    auto* object = new juce::DynamicObject();
    object->setProperty (padTools::gestureSlotKey, true);
    object->setProperty ("soundSourceId", instrumentId);
    object->setProperty ("padId", padId);
    object->setProperty ("gesture", gesture);
    object->setProperty ("soundIndex", layer);
    return juce::var (object);
}

//==============================================================================
juce::Array<juce::File> klom::filterAudioFiles (const juce::StringArray& paths)
{
    juce::Array<juce::File> files;

    for (const auto& path : paths)
    {
        // Tested before the File is built, because JUCE would resolve a relative path against the
        // working folder.
        if (!juce::File::isAbsolutePath (path))
            continue;

        const juce::File file (path);

        if (file.existsAsFile() && file.hasFileExtension ("wav;aif;aiff;flac;ogg;mp3;m4a"))
            files.add (file);
    }

    return files;
}

juce::String klom::gestureCapacityMessage (const juce::ValueTree& pad, const juce::ValueTree& plugin, int gesture)
{
    // An invalid pad also gets the empty message, so an empty answer alone does not prove that the
    // pad exists.
    if (!pad.isValid() || klom::padGestureNode (pad, gesture).isValid())
        return {};

    const auto used = instrument_placement::collectUsedIds (plugin);
    // Notes 0 to 127 are 128 values, so 127 taken notes still leave one and 128 leave none.
    const bool notesLeft = padTools::usedInRange (used.notes, 0, padTools::topNote) < padTools::gestureNoteCount;
    const auto touch = pad.getChildWithName (padTools::TF::TOUCH);

    // A shake rides on the Touch: it needs a note only when the Touch is off too.
    if (!notesLeft && (!padTools::isShake (gesture) || !touch.isValid()))
        return "No gesture note left: all " + juce::String (padTools::gestureNoteCount) + " of this plugin's are taken";

    // A controller number above 0 already on the Touch serves the shake, so the pool matters only
    // when that number is missing or 0. Gesture 6 looks at `ccx` and gesture 7 at `ccy`. The pool
    // is full when all 119 numbers from 1 to 119 are in use.
    if (padTools::isShake (gesture) && (int)touch.getProperty (padTools::shakeController (gesture), 0) <= 0 &&
        padTools::usedInRange (used.controllers, padTools::firstController, padTools::lastController) >=
            padTools::lastController)
        return "No controller left: all " + juce::String (padTools::lastController) + " of this plugin's are taken";

    return {};
}

juce::ValueTree klom::kitSoundWithNote (const juce::ValueTree& kit, int note)
{
    // Stops at the first match in child order; lastKitSoundWithNote differs from this when several
    // sounds share a note.
    for (const auto& sound : kit)
        if (sound.hasType (padTools::S::SOUND) && (int)sound.getProperty (padTools::S::minNote, 0) == note)
            return sound;

    return {};
}

void klom::swapSampleFields (juce::ValueTree a, juce::ValueTree b, juce::UndoManager* undoManager)
{
    const auto put = [undoManager] (juce::ValueTree target, const juce::Identifier& field, const juce::var* value)
    {
        if (!target.isValid())
            return;

        // A null value means that the other side lacks the field, so it is removed here instead of
        // being set to an empty value.
        if (value != nullptr)
            target.setProperty (field, *value, undoManager);
        else
            target.removeProperty (field, undoManager);
    };

    for (const auto* field : padTools::sampleFields)
    {
        // Both values are copied before either side is written. Reading from `b` after the first
        // write would return the value just taken from `a`, and the swap would become a one-way
        // copy.
        const auto fromA =
            a.getPropertyPointer (*field) != nullptr ? std::optional<juce::var> (a[*field]) : std::nullopt;
        const auto fromB =
            b.getPropertyPointer (*field) != nullptr ? std::optional<juce::var> (b[*field]) : std::nullopt;
        put (b, *field, fromA ? &*fromA : nullptr);
        put (a, *field, fromB ? &*fromB : nullptr);
    }
}

//==============================================================================
int klom::pad_sections::roomInKit (const juce::ValueTree& kit)
{
    if (!kit.isValid())
        return 0;

    // Takes the higher of the two note fields, so a sound that spans several notes counts up to
    // its upper end. A top of 40 leaves room for 87 sounds; a top of -1 leaves 128, notes 0 to
    // 127.
    const auto top = std::max (kit_edit::highestSoundValue (kit, padTools::S::maxNote, -1),
                               kit_edit::highestSoundValue (kit, padTools::S::minNote, -1));
    return std::max (0, padTools::topNote - top);
}

juce::ValueTree klom::pad_sections::lastKitSoundWithNote (const juce::ValueTree& kit, int note)
{
    juce::ValueTree match;

    // Runs through the whole kit without stopping, so a later match replaces an earlier one.
    for (const auto& sound : kit)
        if (sound.hasType (padTools::S::SOUND) && (int)sound.getProperty (padTools::S::minNote, 0) == note)
            match = sound;

    return match;
}

void klom::pad_sections::takeVoice (juce::ValueTree target, const juce::ValueTree& source,
                                    juce::UndoManager* undoManager)
{
    // Read before the copy, which overwrites the target's properties and removes those that the
    // source lacks.
    const auto ownId = target[padTools::S::soundId];
    target.copyPropertiesFrom (source, undoManager);

    // A target that had no id must not keep the one that came in with the source's properties, or
    // two sounds could carry the same id.
    if (ownId.isVoid())
        target.removeProperty (padTools::S::soundId, undoManager);
    else
        target.setProperty (padTools::S::soundId, ownId, undoManager);
}

juce::ValueTree klom::pad_sections::addCopyOfSound (juce::ValueTree kit, const juce::ValueTree& source,
                                                    juce::UndoManager* undoManager)
{
    const auto room = roomInKit (kit);

    // Checked before anything is built, so a refused copy leaves the kit untouched. A caller can
    // tell by the invalid tree it gets back.
    if (room < 1 || !source.isValid())
        return {};

    // Turns the room back into the first note above the kit's highest: a top of 40 gives room 87
    // and note 127 - 87 + 1 = 41, and room 128 gives note 0.
    const auto note = padTools::topNote - room + 1;
    juce::ValueTree fresh (padTools::S::SOUND);
    // The edits to the new sound pass no undo manager because it is not in the kit yet. Only the
    // append below is recorded, so one undo step takes the whole sound away again.
    fresh.copyPropertiesFrom (source, nullptr);
    // Replaces the id copied from the source with one above the kit's highest: after 7 comes 8.
    fresh.setProperty (padTools::S::soundId, kit_edit::highestSoundValue (kit, padTools::S::soundId, 0) + 1, nullptr);
    // Comparing the parent with the kit tests whether both refer to the same node, not whether
    // their contents match, so a kit with equal contents still counts as another one.
    cuts::copyCutsBetweenSounds (fresh, (int)source.getProperty (padTools::S::soundId, -1), source.getParent() == kit,
                                 nullptr);

    // Setting all three to one note narrows a source that spanned several notes to a single one.
    for (const auto* key : {&padTools::S::minNote, &padTools::S::maxNote, &padTools::S::playbackRootNote})
        fresh.setProperty (*key, note, nullptr);

    kit.appendChild (fresh, undoManager);
    return fresh;
}

bool klom::pad_sections::refuseSwitchingOn (PluginProcessor& processor, const juce::ValueTree& pad, int gesture)
{
    if (klom::padGestureNode (pad, gesture).isValid())
        return false;

    const auto reason = gestureCapacityMessage (pad, processor.ownPluginNode(), gesture);

    if (reason.isEmpty())
        return false;

    // The hook may be unset; the switch is then refused without a message, and the caller still
    // gets true.
    if (processor.userMessageHook)
        processor.userMessageHook (pad_gesture_edit::gestureName (gesture) + " can't be switched on: " + reason);

    return true;
}

void klom::pad_sections::addLayerOrSwitchOn (juce::ValueTree pad, const juce::ValueTree& plugin, int gesture, int note,
                                             juce::UndoManager* undoManager)
{
    // Does not check capacity when the gesture is off, so a caller that needs the user told about
    // a full plugin calls refuseSwitchingOn first.
    if (klom::padGestureNode (pad, gesture).isValid())
        pad_gesture_edit::addLayerNote (pad, gesture, note, undoManager);
    else
        pad_gesture_edit::ensureGesture (pad, plugin, gesture, true, {note}, undoManager);
}

std::vector<int> klom::pad_sections::notesOfPad (const juce::ValueTree& pad)
{
    // A vector with a linear search keeps the order of first appearance, which a sorted set would
    // lose. Layers 38, 36 on the first gesture and 36, 40 on the next give 38, 36, 40.
    std::vector<int> notes;

    for (int gesture = 0; gesture < pad_gesture_edit::gestures::count; ++gesture)
        if (klom::padGestureNode (pad, gesture).isValid())
            for (const auto note : pad_gesture_edit::gestureNotes (pad, gesture))
                if (std::find (notes.begin(), notes.end(), note) == notes.end())
                    notes.push_back (note);

    return notes;
}
