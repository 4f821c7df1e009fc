#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>
#include <cstdint>

namespace vq_networking
{

/** 64-bit FNV-1a over a byte stream. Peers compare these digests to find out
    whether their copies of a tree agree without sending the trees, so every
    value is fed in one fixed, platform-independent byte order. */
class Fnv1a64
{
public:
    static constexpr std::uint64_t offsetBasis = 0xcbf29ce484222325ull;
    static constexpr std::uint64_t prime = 0x100000001b3ull;

    /** Feeds the 8 bytes of the value, least significant first. */
    void add (std::int64_t value) noexcept;

    /** Feeds the UTF-8 byte count as a 64-bit integer, then the bytes. */
    void add (const juce::String& text) noexcept;

    void addByte (std::uint8_t byte) noexcept { state = (state ^ byte) * prime; }

    void addBytes (const void* data, std::size_t numBytes) noexcept;

    std::uint64_t state = offsetBasis;
};

/** Feeds one var: a tag byte for its kind, then its value. */
void addVar (Fnv1a64& hash, const juce::var& value);

/** Feeds a whole tree: type, properties in name order, children in order, so
    that the order in which properties were set never changes the digest. */
void addTree (Fnv1a64& hash, const juce::ValueTree& tree);

/** The digest peers exchange for a tree; a null tree adds nothing and so has
    the offset basis as its digest. */
std::uint64_t digestOf (const juce::ValueTree& tree);

} // namespace vq_networking
