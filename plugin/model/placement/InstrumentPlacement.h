#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <juce_graphics/juce_graphics.h>

#include <optional>
#include <set>
#include <vector>

#include "plugin/model/placement/InstrumentFile.h"

/** Fresh numbers for instruments placed under a `PLUGIN` element, the
    placement of one instrument group, and the rounding of saved geometry. */

namespace klom
{
/** Splits a `cuts` text at ",", trimmed, without empty pieces or repeats. */
juce::StringArray splitCuts (const juce::String& text);

/** The instruments of a `PLUGIN` element: for each `GROUP` child in order, its
    first `SOUND_SOURCE` depth first; groups without one are left out. */
std::vector<juce::ValueTree> instrumentsOf (const juce::ValueTree& plugin);
} // namespace klom

namespace klom::instrument_placement
{
struct UsedIds
{
    std::set<int> widgetIds, notes, controllers, groupIds, pipelineIds;
};

/** The numbers in use below the tree (the tree itself not examined). */
UsedIds collectUsedIds (const juce::ValueTree& tree);

/** Adds every `pipelineId` of the tree and its descendants. */
void collectPipelineIds (const juce::ValueTree& tree, std::set<int>& ids);

/** Prepares a detached group for insertion: fresh group, pipeline, widget,
    note and controller numbers drawn from (and added to) used, its pads moved
    by the position, its sound source renamed to newId with the group's own
    sends following it. Nothing goes through an undo manager. */
void placeGroup (juce::ValueTree group, instrument_file::Vec2 position, UsedIds& used, const juce::String& newId);

/** A pad's rectangle in map units: `x` and `y` default to 0, `width` and
    `height` to 0.15. */
juce::Rectangle<float> padBounds (const juce::ValueTree& pad);

/** The union rule of pad boxes, the one every box of pads is formed by: the
    first rectangle sets the box whatever its size, empty ones add nothing,
    and an empty box gives way to the next. */
void unitePadBoxes (std::optional<juce::Rectangle<float>>& box, juce::Rectangle<float> rect);

/** The union of the group's pad rectangles (padBounds of each `PAD` child),
    formed in child order by unitePadBoxes; none without pads. */
std::optional<juce::Rectangle<float>> padBox (const juce::ValueTree& group);

/** A marker number as the model writes it: fixed point with exactly five decimals. */
juce::String markerNumber (double value);

/** Writes the group's placement markers through the undo manager (which may
    be nullptr): `placed`, the union box of its `PAD` children and the larger
    of its sides (at least 0.001), and `slotBox`, the slot the instrument
    occupies as centre x, centre y, width and height: the given slot (its x
    and y are the centre) or else the box's centre and size. A group without
    pads gets neither. */
void markPlaced (juce::ValueTree group, juce::UndoManager* undoManager,
                 std::optional<juce::Rectangle<float>> slot = std::nullopt);

/** Rounds every numeric `x`, `y`, `width` and `height` of the tree and its
    descendants to five decimals (halves away from zero), stored as doubles. */
void roundGeometry (juce::ValueTree tree);

/** A number rounded to five decimals (halves away from zero) without
    trailing zeros or point: 0.5, 2, 0.12346, -0.25, and 0 for anything that
    rounds to zero. */
juce::String numberText (double value);

/** Two number texts separated by one blank. */
juce::String pointText (double a, double b);

/** The portable tree of an instrument: `KLOM_INSTRUMENT` {`version` 1} with a
    `LAYOUT` (origin "center"; with pads also anchor, bounds and the median pad
    size) and a copy of the group without placement markers, its pads relative
    to the anchor and its geometry rounded. The group is not changed. */
juce::ValueTree makeInstrumentTree (const juce::ValueTree& group);
} // namespace klom::instrument_placement
