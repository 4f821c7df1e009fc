#pragma once

#include "vq_networking/sync/TreeChangeApplier.h"
#include "vq_networking/sync/VectorClock.h"

#include <juce_data_structures/juce_data_structures.h>

#include <optional>
#include <vector>

/** What the files of the synchroniser's receiving side ask alike of received
    changes and of the trees they reach. */
namespace vq_networking::receiving
{
inline bool isEmptyTree (const juce::ValueTree& tree)
{
    return !tree.isValid() || (tree.getNumProperties() == 0 && tree.getNumChildren() == 0);
}

inline bool isWholeTree (const juce::MemoryBlock& change)
{
    return change.getSize() > 0 && static_cast<juce::uint8> (change[0]) == (juce::uint8)TreeChangeType::fullSync;
}

// A scratch tree of the local tree's type holding a received whole tree.
inline std::optional<juce::ValueTree> readWholeTree (const juce::ValueTree& local, const juce::MemoryBlock& change)
{
    juce::ValueTree scratch (local.isValid() ? local.getType() : juce::Identifier ("STATE"));

    if (applyTreeChange (scratch, change.getData(), change.getSize()).has_value())
        return scratch;

    return std::nullopt;
}

/** The node a path of child indexes names from root; invalid where the
    path leads past the tree. */
inline juce::ValueTree nodeAtPath (const juce::ValueTree& root, const std::vector<int>& path)
{
    auto node = root;

    for (const auto index : path)
        node = node.getChild (index);

    return node;
}

// A clock with no entry but its owner's: a peer started anew from a saved
// tree (a new UUID, an empty clock) that has made edits since. Its records
// reach back to the tree it started from.
inline bool knowsOnlyItself (const VectorClock& clock, const juce::Uuid& owner)
{
    for (const auto& [peer, count] : clock.getEntries())
        if (peer != owner && count > 0)
            return false;

    return clock.get (owner) > 0;
}

// An edit addressed through child indexes below the root, or one that removes
// or moves a child of the root by its index: where its sender's indexes may no
// longer be ours, it can land on another element than its author's.
inline bool mayNameAnotherElement (const std::vector<ChangeAddress>& addresses, const juce::MemoryBlock& change)
{
    if (addresses.empty() || change.getSize() == 0)
        return false;

    const auto& address = addresses.front();

    if (!address.path.empty())
        return true;

    const auto type = static_cast<TreeChangeType> (static_cast<juce::uint8> (change[0]));
    return type == TreeChangeType::childRemoved || type == TreeChangeType::childMoved;
}
} // namespace vq_networking::receiving
