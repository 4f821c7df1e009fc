#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <optional>
#include <vector>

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

/** True when the gesture uses the axis controller (`ccx` or `ccy`): its
    switch is on (counted only when checkFlag is set), or it holds that axis's
    shake, controller or slide-scale node, or a send on that axis in any of its
    `ACTION` children, whatever the send's message. */
bool controllerInUse (const juce::ValueTree& gesture, const juce::Identifier& axis, bool checkFlag);

/** `axisX` for `ccx`, `axisY` for anything else. */
const juce::Identifier& axisProperty (const juce::Identifier& axis);

/** A pad's touch axis: X drives `ccx`, anything else counts as Y (`ccy`). */
enum class Axis
{
    X = 0,
    Y = 1
};

/** The axis mappings of a pad: the sends of the first `ACTION` of its first
    `TOUCH` that the axis controller triggers ("ccx" / "ccy") and that set a
    sampler macro ("set-sampler-macro"), in child order, as the live elements.
    Read-only; an invalid pad gives none. */
std::vector<juce::ValueTree> mappingsOf (const juce::ValueTree& pad, Axis axis);

/** The axis a child of a touch's `ACTION` maps, as `mappingsOf` counts it: a
    `SEND` of "set-sampler-macro" on "ccx" (X) or "ccy" (Y); nothing otherwise. */
std::optional<Axis> mappingAxisOf (const juce::ValueTree& child);

/** Whether the axis acts as a controller: its `TOUCH` gives it a controller
    number of 1 or more, and it drives macros, or its switch is on, or no node
    of the gesture consumes that controller. Read-only; false for an invalid pad. */
bool axisIsMapped (const juce::ValueTree& pad, Axis axis);
} // namespace klom::pad_mapping
