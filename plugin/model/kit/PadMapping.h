#pragma once

#include <juce_data_structures/juce_data_structures.h>

/** Taking a pad's outgoing wiring apart: the sends aimed at a target, and the
    axis sends that carry a gesture's X or Y controller to a sampler macro,
    with the gesture's controller number released once nothing uses the axis.
    Every change goes through the caller's undo manager (which may be nullptr);
    nothing here opens a transaction. */
namespace klom::pad_mapping
{
/** The switches of a gesture's axes. */
inline const juce::Identifier axisX{"axisX"};
inline const juce::Identifier axisY{"axisY"};

/** A `SEND` whose message is "set-sampler-macro", whose `on` is "ccx" or
    "ccy", and whose parent is an `ACTION` directly inside a `TOUCH`. */
bool isAxisSend (const juce::ValueTree& send);

/** Removes every `SEND` below the tree (not the tree itself) whose
    `destination` is the target; an `ACTION` left empty goes with it. */
void removeSendsTo (juce::ValueTree tree, const juce::String& target, juce::UndoManager* undoManager);

/** Removes the send, then its `ACTION` when that is left empty, and the
    gesture's `ccx` or `ccy` (by the send's `on`) unless the gesture still uses
    that axis, switch included. */
void removeAxisSend (juce::ValueTree send, juce::UndoManager* undoManager);

/** True when the gesture uses the axis (`ccx` or `ccy`): its switch is on
    (counted only when countSwitch is set), or it holds that axis's shake,
    controller or slide-scale node, or a send on that axis in an `ACTION`. */
bool axisInUse (const juce::ValueTree& gesture, const juce::Identifier& axis, bool countSwitch);

/** `axisX` for `ccx`, `axisY` for anything else. */
const juce::Identifier& axisProperty (const juce::Identifier& axis);
} // namespace klom::pad_mapping
