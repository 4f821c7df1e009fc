#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>
#include <optional>

namespace vq_networking
{

/** Reads the framework's binary tree format (juce::ValueTree::writeToStream)
    from bytes that may come from any host on the network.

    The framework's own reader believes the counts and lengths in the bytes and
    recurses without limit, so a single crafted frame could exhaust the memory or
    the stack of the host. This one never believes a count beyond the bytes that
    are left, limits nesting, the number of nodes and values and the input size,
    and refuses the whole tree (an invalid ValueTree) when anything does not fit.
    A tree written by writeToStream reads back equivalent. */
class BoundedValueTreeReader
{
public:
    struct Limits
    {
        /** Larger inputs are refused unread; matches the largest network frame. */
        std::size_t maxBytes = 10485760;

        /** Levels of trees and of arrays nested in values, counted together. */
        int maxDepth = 64;

        int maxNodes = 100000;

        /** Properties and array elements, counted together over the whole tree. */
        int maxValues = 1000000;
    };

    BoundedValueTreeReader() = default;
    explicit BoundedValueTreeReader (Limits limitsToUse) : limits (limitsToUse) {}

    /** The tree at the start of the data, or an invalid tree when the data is
        refused. Bytes after the tree are ignored, as the framework does. */
    juce::ValueTree read (const void* data, std::size_t size) const;

    /** One value in the framework's binary var form (juce::var::writeToStream)
        at the start of the data, under the same limits; nothing when refused.
        bytesRead, when given, receives where the value ended. */
    std::optional<juce::var> readValue (const void* data, std::size_t size, std::size_t* bytesRead = nullptr) const;

private:
    Limits limits;
};

/** Reads a tree with the default limits; an invalid tree means "no content". */
juce::ValueTree readBoundedValueTree (const void* data, std::size_t size);

} // namespace vq_networking
