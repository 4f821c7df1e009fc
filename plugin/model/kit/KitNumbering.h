#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace klom::kit_edit
{
/** Gives each `SOUND` of the kit that has no `soundId` the next free number
    above the kit's largest, in child order, through the undo manager (none:
    written without undo, as the loader's repairs are). */
void ensureSoundIds (juce::ValueTree kit, juce::UndoManager* undoManager);
} // namespace klom::kit_edit
