#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace klom::kit_edit
{
/** Gives each `SOUND` of the kit that has no `soundId` the next free number
    above the kit's largest, in child order, through the undo manager (none:
    written without undo, as the loader's repairs are). */
void ensureSoundIds (juce::ValueTree kit, juce::UndoManager* undoManager);

/** The pad's 1-based place among its `GROUP`'s pads in `padsOf` order; 0 when
    its parent is no `GROUP` or it is not among them. Read-only. */
int padNumberOf (const juce::ValueTree& pad);
} // namespace klom::kit_edit
