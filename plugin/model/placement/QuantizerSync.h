#pragma once

#include <juce_data_structures/juce_data_structures.h>

/** Keeps the `QUANTIZER` of every played gesture in step with the surface's
    quantize settings, an instrument's own grid and a pad's own grid. */
namespace klom
{
/** The surface's quantize modifiers: double (+1), normal (0) or half (-1)
    speed, and whether quantizing is forced off. */
struct QuantizeModifiers
{
    int speed = 0;
    bool forceOff = false;
};

/** Speed is the sign of the element's `quantizeSpeed` (default 0); forceOff its
    `quantizeForceOff` (default false). */
QuantizeModifiers quantizeModifiersOf (const juce::ValueTree& plugin);

/** The grid a gesture gets from a grid and the modifiers: 0 when forced off;
    unchanged for grids of 0 or less and at normal speed; doubled (at most 96)
    at double speed; halved, rounded up and at least 2, at half speed. */
int effectiveQuantizeGrid (int grid, QuantizeModifiers modifiers);

/** Sets the effective grid on the `QUANTIZER` of each of the pad's touch and
    edge gestures, adding one (notes and controllers unquantized) where a
    gesture has none. Through the undo manager, which may be nullptr. */
void applyPadQuantizer (juce::ValueTree pad, int grid, QuantizeModifiers modifiers, juce::UndoManager* undoManager);

/** An instrument's pads: the sound source's own `quantizeGrid` replaces the
    grid when it has one; quantizers directly under the group's pipelines are
    removed; each pad then gets its own grid (unless -1, "inherit") or the
    instrument's. */
void applyGroupQuantizer (juce::ValueTree group, int grid, QuantizeModifiers modifiers, juce::UndoManager* undoManager);
} // namespace klom
