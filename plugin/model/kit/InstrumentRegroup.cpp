/*
 * Walks a plugin tree to find a pad and to collect or rewrite the notes and send destinations
 * below a node. The rewriting walks change properties and leave the structure alone, so the
 * traversal stays valid while they run. Notes without a value are left out by both the collecting
 * and the remapping walk, so the set from kitNotesPlayedBy covers the notes that remapNotes can
 * change.
 */
#include "plugin/model/kit/InstrumentRegroup.h"

#include "plugin/model/kit/TreeNumbers.h"
#include "plugin/model/lookups/TreeLookups.h"
#include "vq_touchfield/IDs.h"

namespace klom::instrument_regroup
{
namespace TF = vq_touchfield::IDs;

void findPadByWidgetId (const juce::ValueTree& plugin, int widgetId, juce::ValueTree& pad, juce::ValueTree& group)
{
    for (const auto& candidateGroup : plugin)
    {
        if (!candidateGroup.hasType (TF::GROUP))
            continue;

        // A pad without a `widgetId` reads as -1 and so matches no id from 0 up.
        for (const auto& candidate : candidateGroup)
            if (candidate.hasType (TF::PAD) && treeInt (candidate[TF::widgetId], -1) == widgetId)
            {
                pad = candidate;
                group = candidateGroup;
                return;
            }
    }
}

std::set<int> kitNotesPlayedBy (const juce::ValueTree& tree)
{
    std::set<int> notes;

    preOrder (tree,
              [&] (const juce::ValueTree& node)
              {
                  // Without the property check, a `NOTE` that has no note would add 0 to the set.
                  if (node.hasType (TF::NOTE) && node.hasProperty (TF::note))
                      notes.insert (treeInt (node[TF::note], 0));
              });

    return notes;
}

void remapNotes (juce::ValueTree tree, const std::map<int, int>& table, juce::UndoManager* undoManager)
{
    preOrder (tree,
              [&] (juce::ValueTree node)
              {
                  if (!node.hasType (TF::NOTE) || !node.hasProperty (TF::note))
                      return;

                  const auto note = treeInt (node[TF::note], 0);

                  // Each node is looked up once with its old value, so table entries do not chain:
                  // with 36 to 40 and 40 to 41, a 36 ends as 40.
                  if (const auto found = table.find (note); found != table.end() && found->second != note)
                      node.setProperty (TF::note, found->second, undoManager);
              });
}

void redirectSends (juce::ValueTree tree, const juce::String& from, const juce::String& to,
                    juce::UndoManager* undoManager)
{
    preOrder (tree,
              [&] (juce::ValueTree node)
              {
                  if (node.hasType (TF::SEND) && node[TF::destination].toString() == from)
                      node.setProperty (TF::destination, to, undoManager);
              });
}
} // namespace klom::instrument_regroup
