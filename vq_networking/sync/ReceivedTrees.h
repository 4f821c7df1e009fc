#pragma once

#include "vq_networking/sync/TreeChangeApplier.h"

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

} // namespace vq_networking::receiving
