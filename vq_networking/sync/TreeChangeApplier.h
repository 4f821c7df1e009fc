#pragma once

#include "vq_networking/sync/BoundedValueTreeReader.h"
#include "vq_networking/sync/ChangeAddress.h"

#include <juce_data_structures/juce_data_structures.h>

#include <optional>

namespace vq_networking
{

/** What one applied change touched: the node whose property changed, or the
    child that was added or moved; invalid for a removal and a whole tree. */
struct AppliedTreeChange
{
    TreeChangeType type = TreeChangeType::fullSync;
    juce::ValueTree node;
};

/** Applies one change in the framework's change encoding (as
    juce::ValueTreeSynchroniser::applyChange does, without undo), but reads
    every tree and value through the bounded reader first, because the bytes
    come from another host: a change that does not read within the limits, a
    path deeper than the nesting limit, an index out of range (an added child's
    beyond the end adds it at the end) or a property name that is not portable
    (PortableNames.h) changes nothing and gives no result. A tree it brings
    comes without the properties and elements whose names are not portable.

    A whole tree is assigned to root as the framework does: root is re-pointed
    to the new tree, so root's listeners hear valueTreeRedirected.

    listenerToSkip, where given, is not told of a property set: a listener
    that would only encode the change again for nothing. */
std::optional<AppliedTreeChange> applyTreeChange (juce::ValueTree& root, const void* data, size_t size,
                                                  const BoundedValueTreeReader& reader = {},
                                                  juce::ValueTree::Listener* listenerToSkip = nullptr);

} // namespace vq_networking
