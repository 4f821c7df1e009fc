#pragma once

#include <juce_data_structures/juce_data_structures.h>

/** Removing one sound from an instrument's kit with everything in the model
    that refers to it. Changes go through the caller's undo manager (which may
    be nullptr) inside the caller's transaction. Message thread. */
namespace klom::kit_edit
{
/** The `SOUND` with that `soundId` in the node's first `KIT` child (the node
    is normally a `SOUND_SOURCE`); invalid without a kit or such a sound. */
juce::ValueTree findSoundById (const juce::ValueTree& node, int soundId);

/** Deletes a sound of the kit: the group's `NOTE`s on notes that only it
    answers to, its macro mappings (the macros renamed), its entries in the
    saved kits, the other sounds' cut entries naming it; then the remaining
    sounds are packed onto consecutive notes with the group's notes following
    them. A sound that is not a child of the kit is ignored. */
void deleteSound (juce::ValueTree kit, juce::ValueTree sound, juce::ValueTree group, juce::UndoManager* undoManager);
} // namespace klom::kit_edit
