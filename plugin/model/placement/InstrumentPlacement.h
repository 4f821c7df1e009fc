#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <set>

/** Fresh numbers for instruments placed under a `PLUGIN` element, the
    placement of one instrument group, and the rounding of saved geometry. */
namespace klom::instrument_file
{
struct Vec2
{
    float x = 0.0f;
    float y = 0.0f;
};

/** What an instrument tree holds: its group and the anchor of its layout. */
struct Contents
{
    bool ok = false;
    juce::ValueTree group;
    Vec2 anchor;
    bool hasAnchor = false;
};

/** Reads a `KLOM_INSTRUMENT` tree as far as its `GROUP` and its `LAYOUT`
    anchor ("x y"); not ok without a `GROUP` or for another root. */
Contents parse (const juce::ValueTree& instrument);
} // namespace klom::instrument_file

namespace klom
{
/** Splits a `cuts` text at ",", trimmed, without empty pieces or repeats. */
juce::StringArray splitCuts (const juce::String& text);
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

/** Rounds every numeric `x`, `y`, `width` and `height` of the tree and its
    descendants to five decimals (halves away from zero), stored as doubles. */
void roundGeometry (juce::ValueTree tree);
} // namespace klom::instrument_placement
