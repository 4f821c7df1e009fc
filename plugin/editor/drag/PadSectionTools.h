#pragma once

#include "plugin/editor/drag/DragDescriptions.h"

#include <juce_data_structures/juce_data_structures.h>

#include <map>

class PluginProcessor;

/** Readers of the pad and gesture-slot drag descriptions the inspector's rows
    trade. A gesture slot travels as {"klomGestureSlot": true, "soundSourceId",
    "padId", "gesture", "soundIndex"}; a pad as {"padMove": true,
    "soundSourceId", "padId"}. */
namespace klom::drag
{
/** The description of one layer of a pad's gesture, its five keys in order. */
juce::var gestureSlotDescription (const juce::String& instrumentId, int padId, int gesture, int layer);
} // namespace klom::drag

/** Small pieces the pad sections' edits share: audio file filtering, why a
    gesture cannot be switched on, and the kit sounds' sample fields. */
namespace klom
{
/** The files of the paths that exist, are not folders and have an audio
    extension ("wav;aif;aiff;flac;ogg;mp3;m4a", any case), in the given order. */
juce::Array<juce::File> filterAudioFiles (const juce::StringArray& paths);

/** Empty when the pad's gesture is on or can be switched on; else why not:
    every gesture note of the instance is taken, or a shake finds no free
    axis controller. */
juce::String gestureCapacityMessage (const juce::ValueTree& pad, const juce::ValueTree& plugin, int gesture);

/** The first `SOUND` of the kit whose `minNote` (0 when missing) is the note, or invalid. */
juce::ValueTree kitSoundWithNote (const juce::ValueTree& kit, int note);

/** Exchanges the six sample fields of two sounds; a field one side lacks is
    removed from the other. An invalid side is skipped for its writes. */
void swapSampleFields (juce::ValueTree a, juce::ValueTree b, juce::UndoManager* undoManager);
} // namespace klom

/** The steps the pad sections' transfers are made of. Every change goes
    through the caller's undo manager inside the caller's transaction. */
namespace klom::pad_sections
{
/** The notice of a transfer that finds no room in the target kit. */
inline constexpr const char* kitFullNotice = "That instrument's kit is full";

/** How many more sounds the kit takes: notes left above its highest (0 for an invalid kit). */
int roomInKit (const juce::ValueTree& kit);

/** The last `SOUND` of the kit whose `minNote` (0 when missing) is the note, or invalid. */
juce::ValueTree lastKitSoundWithNote (const juce::ValueTree& kit, int note);

/** Gives the target every property of the source and nothing else, then puts
    back the target's own `soundId`. */
void takeVoice (juce::ValueTree target, const juce::ValueTree& source, juce::UndoManager* undoManager);

/** Appends to the kit a copy of the source on the note after the kit's
    highest, with the next `soundId` (as `klom::kit_edit::addSound` numbers
    them): the source's voice, its chokes (kept only within one kit) and
    `minNote`, `maxNote` and `playbackRootNote` on the new note. The copy is
    made whole before it joins the kit, so the map hears one change. Invalid,
    with nothing added, when the kit is invalid or full. */
juce::ValueTree addCopyOfSound (juce::ValueTree kit, const juce::ValueTree& source, juce::UndoManager* undoManager);

/** True, after telling the user why through the processor's notice hook,
    when the pad's gesture is off and cannot be switched on. */
bool refuseSwitchingOn (PluginProcessor& processor, const juce::ValueTree& pad, int gesture);

/** Adds the note as the gesture's next layer, or switches the gesture on
    with it as its only layer when the gesture is off. */
void addLayerOrSwitchOn (juce::ValueTree pad, const juce::ValueTree& plugin, int gesture, int note,
                         juce::UndoManager* undoManager);

/** The distinct notes the pad's switched-on gestures play, Touch first, then
    in gesture and layer order, first appearance kept. */
std::vector<int> notesOfPad (const juce::ValueTree& pad);
} // namespace klom::pad_sections
