#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <map>
#include <set>

/** Tree operations for pads gathered into another instrument: finding a pad
    by widget id, the notes it plays, rewriting those notes to the copies of
    their sounds and pointing its sends at the target's sampler. The walks
    visit a node before its children, depth first, and go on below the nodes
    they change. Changes go through the caller's undo manager (which may be
    nullptr). Message thread. */
namespace klom::instrument_regroup
{
/** The first `PAD` (by the `GROUP` children in order, then their pads) whose
    `widgetId` is the id, with its group; the outputs keep what they held
    when no pad matches. */
void findPadByWidgetId (const juce::ValueTree& plugin, int widgetId, juce::ValueTree& pad, juce::ValueTree& group);

/** The `note` of every `NOTE` in the tree (itself included) that has one. */
std::set<int> kitNotesPlayedBy (const juce::ValueTree& tree);

/** Sets each `NOTE`'s note to what the table maps it to, when that differs. */
void remapNotes (juce::ValueTree tree, const std::map<int, int>& table, juce::UndoManager* undoManager);

/** Points every `SEND` whose `destination` is exactly `from` at `to`. */
void redirectSends (juce::ValueTree tree, const juce::String& from, const juce::String& to,
                    juce::UndoManager* undoManager);
} // namespace klom::instrument_regroup
