#pragma once

#include "vq_networking/sync/VectorClock.h"

#include <juce_core/juce_core.h>

#include <map>
#include <optional>

namespace vq_networking
{

/** When the elements and values of a whole tree were made, as its sender's
    records tell: the clock of the change that added each element, and of the
    one that set each value, by element key (ChangeHistory's). A receiver
    that takes the tree dates them by these instead of by the tree's clock,
    so that a later merge tells an old value or element carried in a newer
    tree from a new one.

    They travel behind the tree in the change bytes of a whole tree, after a
    footer that ends the bytes: readers of the tree stop where the tree ends
    (the framework's and ours alike), so a peer that knows nothing of them
    takes the tree as it always did. */
struct ElementClocks
{
    std::map<juce::String, VectorClock> additions; // element key
    std::map<juce::String, VectorClock> values;    // element key, a newline, the property name

    bool isEmpty() const noexcept { return additions.empty() && values.empty(); }
};

/** Appends the clocks to the change bytes of a whole tree; nothing when there are none. */
void appendElementClocks (juce::MemoryBlock& change, const ElementClocks& clocks);

/** The clocks behind a whole tree; nothing when the bytes end without them or
    they cannot be read (a change from a peer that sends none, or damaged). */
std::optional<ElementClocks> readElementClocks (const juce::MemoryBlock& change);

} // namespace vq_networking
