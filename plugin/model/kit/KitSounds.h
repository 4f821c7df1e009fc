#pragma once

#include <juce_data_structures/juce_data_structures.h>

/** The sounds of one kit: adding and duplicating them, packing their note
    ranges and giving every pad layer a sound of its own. Trees already in the
    session map change through the caller's undo manager (which may be
    nullptr); nothing here opens a transaction.

    A sound answers minNote..maxNote: a missing minNote counts as 0, a missing
    maxNote or one below minNote as minNote; a missing playbackRootNote as
    minNote. A kit is full when a sound reaches note 127 ("128 sounds"). */
namespace klom::kit_edit
{
/** The largest value of the property (read as an integer) over the kit's
    `SOUND`s that have it, or start when none does or start is larger. */
int highestSoundValue (const juce::ValueTree& kit, const juce::Identifier& property, int start);

/** The same, under the name the grouping of pads uses. */
inline int maxSoundProperty (const juce::ValueTree& kit, const juce::Identifier& property, int start)
{
    return highestSoundValue (kit, property, start);
}

/** Appends a `SOUND` on the note after the kit's highest, with the next
    `soundId`, the name "Sound N" and hold defaults; invalid when the kit is
    invalid or full. */
juce::ValueTree addSound (juce::ValueTree kit, juce::UndoManager* undoManager);

/** Sets `gainHold`, `pitchHold` and `filterHold` to 25 where absent, without undo. */
void seedHoldDefaults (juce::ValueTree sound);

/** A copy of the source with the next `soundId` (its cut list following it),
    inserted before the kit's sound at that position (appended when the
    position is outside the sounds), then the kit packed with renumber over
    the scope. Invalid when the kit or the source is invalid or the kit full. */
juce::ValueTree duplicateSound (juce::ValueTree kit, const juce::ValueTree& source, int position, juce::ValueTree scope,
                                juce::UndoManager* undoManager);

/** Packs the kit's note ranges into consecutive ranges from its lowest note,
    in child order, moving each root with its range, and rewrites the `NOTE`s
    under the scope so that each keeps playing the sound it played. */
void renumber (juce::ValueTree kit, juce::ValueTree scope, juce::UndoManager* undoManager);

/** Gives every `NOTE` under the group's pads a sound of its own: each later
    `NOTE` that plays an already played sound gets a copy of that sound,
    placed right after it (at most 256 copies; none once the kit is full). */
void separateSharedSounds (juce::ValueTree group, juce::ValueTree kit, juce::UndoManager* undoManager);
} // namespace klom::kit_edit
