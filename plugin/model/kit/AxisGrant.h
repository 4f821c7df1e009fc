#pragma once

#include <juce_data_structures/juce_data_structures.h>

/** Giving a pad's Touch an axis controller: the X or Y axis switched on with
    the lowest controller number the instance leaves free, and the text that
    tells the user why an axis cannot be given. Changes go through the
    caller's undo manager (which may be nullptr); nothing here opens a
    transaction. Message thread. */
namespace klom::pad_mapping
{
/** Switches the pad's axis on (0 X, 1 Y): switches the Touch on when the pad
    has none, keeps a controller number the Touch already has (above 0) or
    takes the lowest of 1 to 119 that nothing under the plugin node uses, and
    sets the axis switch. False, with nothing written for the axis, when the
    Touch cannot be switched on or every controller is taken. */
bool giveAxis (juce::ValueTree pad, const juce::ValueTree& plugin, int axis, juce::UndoManager* undoManager);

/** Empty when the axis can be given; else why not: every gesture note of the
    instance is taken (a pad without a Touch needs one), or every controller. */
juce::String axisCapacityMessage (const juce::ValueTree& pad, const juce::ValueTree& plugin, int axis);
} // namespace klom::pad_mapping
