#pragma once

#include <juce_core/juce_core.h>

#include <cstring>

namespace vq_networking::wire
{

/* Byte-level helpers shared by the peer message codec, the node messages and
   the relay records. Everything here works on explicit (pointer, size) ranges
   so that callers never read past what they were given. */

inline juce::int32 readInt32LE (const juce::uint8* p) noexcept
{
    return (juce::int32) ((juce::uint32) p[0]
                          | ((juce::uint32) p[1] << 8)
                          | ((juce::uint32) p[2] << 16)
                          | ((juce::uint32) p[3] << 24));
}

inline void writeInt32LE (juce::uint8* p, juce::int32 value) noexcept
{
    const auto v = (juce::uint32) value;
    p[0] = (juce::uint8) v;
    p[1] = (juce::uint8) (v >> 8);
    p[2] = (juce::uint8) (v >> 16);
    p[3] = (juce::uint8) (v >> 24);
}

inline juce::uint64 readUInt64LE (const juce::uint8* p) noexcept
{
    juce::uint64 v = 0;

    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];

    return v;
}

inline void writeUInt64LE (juce::uint8* p, juce::uint64 value) noexcept
{
    for (int i = 0; i < 8; ++i)
        p[i] = (juce::uint8) (value >> (8 * i));
}

inline juce::MemoryBlock uint64Blob (juce::uint64 value)
{
    juce::MemoryBlock block (8, false);
    writeUInt64LE (static_cast<juce::uint8*> (block.getData()), value);
    return block;
}

/** UTF-8 text from a byte range, ending at the first 0 byte or at the end of
    the range. JUCE's UTF-8 decoder looks ahead for continuation bytes, so a
    range that carries no terminator of its own is copied first: a lead byte at
    the very end must not make it read beyond the range. */
inline juce::String textFromBytes (const void* data, size_t size)
{
    if (size == 0)
        return {};

    auto* chars = static_cast<const char*> (data);
    auto* zero = static_cast<const char*> (std::memchr (chars, 0, size));

    if (zero != nullptr)
        return juce::String::fromUTF8 (chars, (int) (zero - chars));

    if (size > (size_t) std::numeric_limits<int>::max() - 1)
        return {};

    juce::HeapBlock<char> terminated (size + 1);
    std::memcpy (terminated.get(), chars, size);
    terminated[size] = 0;
    return juce::String::fromUTF8 (terminated.get(), (int) size);
}

/** A UUID carried as its 16 raw bytes; anything shorter is taken as no UUID
    rather than padded, so a cut-off blob can never pose as some other peer. */
inline juce::Uuid uuidFromBlob (const juce::MemoryBlock& blob)
{
    if (blob.getSize() < 16)
        return juce::Uuid::null();

    return juce::Uuid (static_cast<const juce::uint8*> (blob.getData()));
}

inline juce::MemoryBlock uuidBlob (const juce::Uuid& uuid)
{
    return juce::MemoryBlock (uuid.getRawData(), 16);
}

} // namespace vq_networking::wire
