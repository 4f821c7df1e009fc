/*
 * Answers questions about instruments, pads and notes by walking a ValueTree. The gesture lookup
 * leads to the node whose notes one shared helper numbers and sorts, and both note lists are taken
 * from that helper. The depth-first search decides which groups count as instruments, for the
 * stacking order as well as for the check of their order numbers. No state is kept between calls.
 * The trees returned are handles to the model's own nodes, so a write through one changes the
 * model.
 */
#include "plugin/model/lookups/TreeLookups.h"

#include "vq_touchfield/IDs.h"

#include <algorithm>
#include <set>

namespace klom
{
namespace TF = vq_touchfield::IDs;

juce::ValueTree findChildOfTypeRecursively (const juce::ValueTree& tree, const juce::Identifier& type)
{
    if (!tree.isValid())
        return {};

    if (tree.hasType (type))
        return tree;

    for (const auto& child : tree)
        if (auto found = findChildOfTypeRecursively (child, type); found.isValid())
            return found;

    return {};
}

// A missing child gives an invalid tree, and a lookup on that gives another, so the chained calls
// need no checks between them.
juce::ValueTree padGestureNode (const juce::ValueTree& pad, int gesture)
{
    switch (gesture)
    {
    case 1:
        return pad.getChildWithName (TF::LEFT);
    case 2:
        return pad.getChildWithName (TF::RIGHT);
    case 3:
        return pad.getChildWithName (TF::TOP);
    case 4:
        return pad.getChildWithName (TF::BOTTOM);
    // On SHAKE_X the DOWN node comes first, on SHAKE_Y the UP node does; swapping a pair would
    // reverse that shake.
    case 5:
        return pad.getChildWithName (TF::TOUCH).getChildWithName (TF::SHAKE_X).getChildWithName (TF::DOWN);
    case 6:
        return pad.getChildWithName (TF::TOUCH).getChildWithName (TF::SHAKE_X).getChildWithName (TF::UP);
    case 7:
        return pad.getChildWithName (TF::TOUCH).getChildWithName (TF::SHAKE_Y).getChildWithName (TF::UP);
    case 8:
        return pad.getChildWithName (TF::TOUCH).getChildWithName (TF::SHAKE_Y).getChildWithName (TF::DOWN);
    default:
        return pad.getChildWithName (TF::TOUCH);
    }
}

std::array<juce::ValueTree, 9> padGestureNodes (const juce::ValueTree& pad)
{
    // The same nodes as padGestureNode, case by case.
    const auto touch = pad.getChildWithName (TF::TOUCH);
    const auto shakeX = touch.getChildWithName (TF::SHAKE_X);
    const auto shakeY = touch.getChildWithName (TF::SHAKE_Y);
    // The position in the array is the gesture number, so the order here must match the switch
    // above.
    return {touch,
            pad.getChildWithName (TF::LEFT),
            pad.getChildWithName (TF::RIGHT),
            pad.getChildWithName (TF::TOP),
            pad.getChildWithName (TF::BOTTOM),
            shakeX.getChildWithName (TF::DOWN),
            shakeX.getChildWithName (TF::UP),
            shakeY.getChildWithName (TF::UP),
            shakeY.getChildWithName (TF::DOWN)};
}

// With three notes, of which only the middle one has a layer, index 2 gives 1: one earlier note
// lacks a layer. An explicit layer does not move the count on.
int layerOfNote (const juce::ValueTree& gestureNode, int childIndex)
{
    const auto note = gestureNode.getChild (childIndex);

    if (note.hasProperty (juce::Identifier ("layer")))
        return (int)note.getProperty (juce::Identifier ("layer"));

    int before = 0;

    for (int i = 0; i < childIndex; ++i)
    {
        const auto sibling = gestureNode.getChild (i);

        if (sibling.hasType (TF::NOTE) && !sibling.hasProperty (juce::Identifier ("layer")))
            ++before;
    }

    return before;
}

namespace
{
    // The running counter gives the same numbers as layerOfNote without counting the earlier
    // siblings again for each note.
    std::vector<std::pair<int, juce::ValueTree>> layeredNotes (const juce::ValueTree& gestureNode)
    {
        std::vector<std::pair<int, juce::ValueTree>> notes;
        static const juce::Identifier layer ("layer");
        int unlayered = 0;

        for (const auto& child : gestureNode)
        {
            if (!child.hasType (TF::NOTE))
                continue;

            if (child.hasProperty (layer))
                notes.emplace_back ((int)child.getProperty (layer), child);
            else
                notes.emplace_back (unlayered++, child);
        }

        // Two notes can share a layer: children with no layer, layer 0 and no layer get 0, 0 and
        // 1. The stable sort keeps the first two in child order.
        std::stable_sort (notes.begin(), notes.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });
        return notes;
    }
} // namespace

std::vector<juce::ValueTree> gestureLayerNotes (const juce::ValueTree& gestureNode)
{
    std::vector<juce::ValueTree> result;

    for (auto& [layer, note] : layeredNotes (gestureNode))
        result.push_back (note);

    return result;
}

std::vector<std::pair<int, int>> padLayerNotes (const juce::ValueTree& pad, int gesture)
{
    std::vector<std::pair<int, int>> result;

    // A note without the note property is listed with 0, so the list still has one entry for each
    // NOTE child.
    for (auto& [layer, note] : layeredNotes (padGestureNode (pad, gesture)))
        result.emplace_back (layer, (int)note.getProperty (TF::note, 0));

    return result;
}

std::vector<InstrumentStackEntry> instrumentsInStackOrder (const juce::ValueTree& plugin)
{
    std::vector<InstrumentStackEntry> entries;

    for (const auto& group : plugin)
    {
        if (!group.hasType (TF::GROUP))
            continue;

        const auto source = findChildOfTypeRecursively (group, TF::SOUND_SOURCE);

        if (!source.isValid())
            continue;

        // The -1 for the top widget stays when the group has no PAD among its direct children.
        InstrumentStackEntry entry{group, source.getProperty (TF::id).toString(),
                                   (int)group.getProperty (TF::zOrder, 0), -1, source};

        bool anyPad = false;

        for (const auto& pad : group)
        {
            if (!pad.hasType (TF::PAD))
                continue;

            const int widget = (int)pad.getProperty (TF::widgetId, -1);
            // The first pad sets the value instead of being compared with the initial -1, so a
            // lone pad with widgetId -5 gives -5.
            entry.topWidgetId = anyPad ? std::max (entry.topWidgetId, widget) : widget;
            anyPad = true;
        }

        entries.push_back (entry);
    }

    // Entries (zOrder 1, widget 4), (0, 9) and (1, 2) come out as (0, 9), (1, 2), (1, 4).
    std::stable_sort (entries.begin(), entries.end(),
                      [] (const auto& a, const auto& b)
                      {
                          if (a.zOrder != b.zOrder)
                              return a.zOrder < b.zOrder;

                          return a.topWidgetId < b.topWidgetId;
                      });
    return entries;
}

bool hasDistinctZOrders (const juce::ValueTree& plugin)
{
    std::set<int> seen;

    for (const auto& group : plugin)
    {
        // The same test as in instrumentsInStackOrder: a group without a sound source cannot spoil
        // the result.
        if (!group.hasType (TF::GROUP) || !findChildOfTypeRecursively (group, TF::SOUND_SOURCE).isValid())
            continue;

        // A missing zOrder fails the check here, although the sort reads it as 0. The insert
        // reports false for a number already seen.
        if (!group.hasProperty (TF::zOrder) || !seen.insert ((int)group.getProperty (TF::zOrder)).second)
            return false;
    }

    return true;
}
} // namespace klom
