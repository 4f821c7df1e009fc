#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace vq_touchfield
{
/** The order in which the children of the session map's container elements
    (and of the kit model's trees) are kept.

    Peers add elements in whatever order their users do; keeping the children
    of these containers in an order that depends only on their content lets
    every peer of a room arrive at the same tree, and lets the merge of two
    concurrent copies sort its result the same way on both sides. The children
    of every other element keep the order they were put in: a pipeline's nodes
    run in that order.

    Free functions without state; they work on any tree.
*/

/** True for the element types whose children are kept in canonical order. */
bool hasCanonicallyOrderedChildren (const juce::Identifier& elementType);

/** A strict weak order: true when `a` must come before `b` among siblings. */
bool canonicallyBefore (const juce::ValueTree& a, const juce::ValueTree& b);

/** Where `child` belongs among `parent`'s children: after every child it does
    not precede (so after children equal to it). Parents whose children are not
    ordered get the end of their list; an invalid parent gives 0. */
int canonicalInsertionIndex (const juce::ValueTree& parent, const juce::ValueTree& child);

/** Moves `tree` within its parent to its canonical index, after a change of
    one of its sort keys. Does nothing without a parent or under a parent whose
    children are not ordered. */
void moveToCanonicalPosition (juce::ValueTree tree, juce::UndoManager* undo);

/** Puts the whole subtree into canonical order. Moves only the children that
    are out of place; a tree already in order is not touched at all, so its
    listeners hear nothing. */
void canonicalise (juce::ValueTree tree, juce::UndoManager* undo);

/** True when the whole subtree is in canonical order. */
bool isCanonical (const juce::ValueTree& tree);
} // namespace vq_touchfield
