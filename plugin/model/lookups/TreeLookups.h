#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <utility>
#include <vector>

/** Finding nodes of the kit model: by type, a pad's gesture nodes, the notes
    of a gesture's layers and the stacking order of a plug-in's instruments.
    Nothing here changes a tree; invalid input gives invalid or empty results. */
namespace klom
{
/** The tree itself when it has the type, else the first node of that type
    below it, depth first in document order. */
juce::ValueTree findChildOfTypeRecursively (const juce::ValueTree& tree, const juce::Identifier& type);

/** The pre-order walk of the model's rewrites: visits the node, then the
    subtree of each child in child order (a node before its children). An
    invalid node visits nothing. The walk changes nothing; the visit may
    change the node it is given, not the children still to come. */
template <typename Visit>
void preOrder (juce::ValueTree node, Visit&& visit)
{
    if (!node.isValid())
        return;

    visit (node);

    for (int i = 0; i < node.getNumChildren(); ++i)
        preOrder (node.getChild (i), visit);
}

/** The node of a pad's gesture: 0 touch (also any number outside 0..8), 1..4
    the left, right, top and bottom edges, 5..8 shake left, right, up, down. */
juce::ValueTree padGestureNode (const juce::ValueTree& pad, int gesture);

/** `padGestureNode` of gestures 0..8 at once, each parent looked up once. */
std::array<juce::ValueTree, 9> padGestureNodes (const juce::ValueTree& pad);

/** A `NOTE` child's layer: its `layer`, else the number of earlier `NOTE`
    siblings that lack one. */
int layerOfNote (const juce::ValueTree& gestureNode, int childIndex);

/** The gesture's `NOTE` children by layer, equal layers in child order. */
std::vector<juce::ValueTree> gestureLayerNotes (const juce::ValueTree& gestureNode);

/** (layer, note) of each of the gesture's notes, in layer order. */
std::vector<std::pair<int, int>> padLayerNotes (const juce::ValueTree& pad, int gesture);

/** One instrument of a plug-in element in stacking order. */
struct InstrumentStackEntry
{
    juce::ValueTree group;
    juce::String soundSourceId;
    int zOrder = 0;
    int topWidgetId = -1;
    /** The group's sound source (its first `SOUND_SOURCE`, depth first). */
    juce::ValueTree source;
};

/** The plug-in element's instruments (groups holding a sound source), by
    `zOrder`, then by their pads' largest `widgetId`, otherwise in child order. */
std::vector<InstrumentStackEntry> instrumentsInStackOrder (const juce::ValueTree& plugin);

/** True when every instrument of the element has a `zOrder` and no two share one. */
bool hasDistinctZOrders (const juce::ValueTree& plugin);
} // namespace klom
