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
    are left, limits nesting, the number of nodes and values, the input size and
    the memory the tree will take for its size, and refuses the whole tree (an
    invalid ValueTree) when anything does not fit.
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

        /** The memory the read tree may take, as a multiple of the bytes it was
            read from (the framework spends far more on a node or a value than
            the few bytes that encode it), and at least memoryFloor. The memory
            is an estimate charged per node, value and text as they are read. */
        std::size_t maxMemoryPerInputByte = 24;
        std::size_t memoryFloor = 256 * 1024;
    };

    /** What the reader charges for each part of a tree, in bytes: near what the
        framework allocates for it, with its arrays' spare room. */
    struct MemoryCosts
    {
        static constexpr std::size_t node = 320;
        static constexpr std::size_t property = 64;
        static constexpr std::size_t child = 16;
        static constexpr std::size_t array = 256;
        static constexpr std::size_t arrayElement = 32;
        static constexpr std::size_t text = 48;   // plus its bytes
        static constexpr std::size_t name = 8;    // plus its bytes; names are pooled
        static constexpr std::size_t binary = 80; // plus its bytes
    };

    BoundedValueTreeReader() = default;
    explicit BoundedValueTreeReader (Limits limitsToUse)
        : limits (limitsToUse)
    {
    }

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
