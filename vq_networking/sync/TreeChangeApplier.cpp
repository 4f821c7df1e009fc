/*
 * Decodes one change received as bytes and carries it out on a local tree. A whole tree is handled
 * first and replaces root; for the other kinds readTreeChangeHeader gives the address, findNode
 * walks to the node, and the switch performs the edit. Each case finishes its reading and range
 * tests before it touches the tree, so a refused change leaves it as it was. The edits pass no
 * undo manager.
 */
#include "vq_networking/sync/TreeChangeApplier.h"

#include "vq_networking/sync/PortableNames.h"
#include "vq_networking/sync/TreeChangeReader.h"

#include <algorithm>

namespace vq_networking
{

namespace
{
    // An empty path names the node passed in. The parameter is a handle that is moved down level
    // by level, so the result is the node in the tree itself and not a copy.
    juce::ValueTree findNode (juce::ValueTree node, const std::vector<int>& path, int maxDepth)
    {
        if ((int)path.size() > maxDepth)
            return {};

        for (const auto index : path)
        {
            // Tested at each level, since an index is only meaningful against the node reached so
            // far.
            if (!juce::isPositiveAndBelow (index, node.getNumChildren()))
                return {};

            node = node.getChild (index);
        }

        return node;
    }

    // A tree from another host, as this peer may hold and save it: names that
    // are not portable are left out with what is below them.
    juce::ValueTree readPortableTree (const BoundedValueTreeReader& reader, const juce::uint8* data, size_t size)
    {
        return withPortableNamesOnly (reader.read (data, size));
    }
} // namespace

std::optional<AppliedTreeChange> applyTreeChange (juce::ValueTree& root, const void* data, size_t size,
                                                  const BoundedValueTreeReader& reader,
                                                  juce::ValueTree::Listener* listenerToSkip)
{
    if (data == nullptr || size == 0)
        return std::nullopt;

    const auto* bytes = static_cast<const juce::uint8*> (data);
    const auto type = static_cast<TreeChangeType> (bytes[0]);

    if (type == TreeChangeType::fullSync)
    {
        // The first byte is the type; the encoded tree starts right after it.
        auto whole = readPortableTree (reader, bytes + 1, size - 1);

        if (!whole.isValid())
            return std::nullopt;

        root = whole;
        return AppliedTreeChange{type, {}};
    }

    // The same reading of the change's head as its placing past other
    // changes: what one refuses, the other does too.
    const auto header = readTreeChangeHeader (data, size);

    if (!header.has_value())
        return std::nullopt;

    const auto& address = header->change.address;
    auto node = findNode (root, address.path, BoundedValueTreeReader::Limits().maxDepth);

    if (!node.isValid())
        return std::nullopt;

    // What follows the header is the value for a set property and the child's tree for an
    // addition. The other kinds do not use it.
    const auto* rest = bytes + header->valueOffset;
    const auto restSize = size - header->valueOffset;

    switch (type)
    {
    case TreeChangeType::propertyChanged:
    {
        auto value = reader.readValue (rest, restSize);

        if (!value.has_value())
            return std::nullopt;

        // The property is present here because the header reader returns these two types only with
        // a name, and only with a portable one, so the Identifier is built from plain ASCII.
        node.setPropertyExcludingListener (listenerToSkip, juce::Identifier (*address.property), std::move (*value),
                                           nullptr);
        return AppliedTreeChange{type, node};
    }

    case TreeChangeType::propertyRemoved:
        // Removing a property the node does not have changes nothing but still counts as applied.
        node.removeProperty (juce::Identifier (*address.property), nullptr);
        return AppliedTreeChange{type, node};

    case TreeChangeType::childAdded:
    {
        auto child = readPortableTree (reader, rest, restSize);

        // Also reached when the child was readable but its own type is not portable.
        if (!child.isValid())
            return std::nullopt;

        // An index beyond the end adds at the end, as the framework does; the
        // synchroniser records such an addition at the end, too.
        node.addChild (child, std::min (*address.index, node.getNumChildren()), nullptr);
        return AppliedTreeChange{type, child};
    }

    case TreeChangeType::childRemoved:
    {
        // Unlike an added child's index, this one is not clamped: with 3 children, index 3 is
        // refused rather than taking the last child.
        if (!juce::isPositiveAndBelow (*address.index, node.getNumChildren()))
            return std::nullopt;

        node.removeChild (*address.index, nullptr);
        // The removed child is no longer part of the tree, so no node is reported.
        return AppliedTreeChange{type, {}};
    }

    case TreeChangeType::childMoved:
    {
        const auto oldIndex = *address.index;
        const auto newIndex = *address.newIndex;

        // Both indexes must name existing places; with 3 children a move to 3 is refused, not
        // turned into a move to the end.
        if (!juce::isPositiveAndBelow (oldIndex, node.getNumChildren()) ||
            !juce::isPositiveAndBelow (newIndex, node.getNumChildren()))
            return std::nullopt;

        node.moveChild (oldIndex, newIndex, nullptr);
        // The child now stands at newIndex, so looking it up there gives the moved one.
        return AppliedTreeChange{type, node.getChild (newIndex)};
    }

    // A whole tree has already returned before the switch.
    case TreeChangeType::fullSync:
    default:
        return std::nullopt;
    }
}

} // namespace vq_networking
