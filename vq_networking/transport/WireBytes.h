#pragma once

#include <juce_core/juce_core.h>

#include <cstring>
#include <limits>
#include <string>

namespace vq_networking::wire
{

/* Byte-level helpers shared by the peer message codec, the node messages and
   the relay records. Everything here works on explicit (pointer, size) ranges
   so that callers never read past what they were given. */

inline juce::int32 readInt32LE (const juce::uint8* p) noexcept
{
    return (juce::int32) ((juce::uint32)p[0] | ((juce::uint32)p[1] << 8) | ((juce::uint32)p[2] << 16) |
                          ((juce::uint32)p[3] << 24));
}

inline void writeInt32LE (juce::uint8* p, juce::int32 value) noexcept
{
    const auto v = (juce::uint32)value;
    p[0] = (juce::uint8)v;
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

/** The length of the well-formed UTF-8 sequence at p (shortest form, no
    surrogates, nothing above U+10FFFF), or 0 when there is none. */
inline size_t utf8SequenceLength (const juce::uint8* p, size_t available) noexcept
{
    const auto lead = p[0];

    if (lead < 0x80)
        return 1;

    size_t length = 0;
    juce::uint8 low = 0x80, high = 0xbf;

    if (lead >= 0xc2 && lead <= 0xdf)
        length = 2;
    else if (lead == 0xe0)
    {
        length = 3;
        low = 0xa0;
    }
    else if (lead == 0xed)
    {
        length = 3;
        high = 0x9f;
    }
    else if (lead >= 0xe1 && lead <= 0xef)
        length = 3;
    else if (lead == 0xf0)
    {
        length = 4;
        low = 0x90;
    }
    else if (lead == 0xf4)
    {
        length = 4;
        high = 0x8f;
    }
    else if (lead >= 0xf1 && lead <= 0xf3)
        length = 4;
    else
        return 0;

    if (available < length || p[1] < low || p[1] > high)
        return 0;

    for (size_t i = 2; i < length; ++i)
        if ((p[i] & 0xc0) != 0x80)
            return 0;

    return length;
}

/** True when every byte of the range belongs to a well-formed UTF-8 sequence
    (shortest form, no surrogates, nothing above U+10FFFF). The framework's own
    check lets overlong forms through, whose decoding its text functions get
    wrong, so text from outside is checked with this one before it becomes a
    juce::String. */
inline bool isWellFormedUtf8 (const void* data, size_t size) noexcept
{
    auto* bytes = static_cast<const juce::uint8*> (data);

    for (size_t i = 0; i < size;)
    {
        const auto length = utf8SequenceLength (bytes + i, size - i);

        if (length == 0)
            return false;

        i += length;
    }

    return true;
}

/** Text from a byte range that came from outside, ending at the first 0 byte
    or at the end of the range. Well-formed UTF-8 is taken as it is; every
    byte that does not start a well-formed sequence becomes U+FFFD. JUCE's own
    decoder trusts its input (it reads continuation bytes a lead byte promises,
    even past the range, and turns malformed sequences into strings that later
    confuse its tokenisers), so it only ever sees well-formed text. */
inline juce::String textFromBytes (const void* data, size_t size)
{
    if (size == 0)
        return {};

    auto* bytes = static_cast<const juce::uint8*> (data);

    if (auto* zero = std::memchr (bytes, 0, size))
        size = (size_t)(static_cast<const juce::uint8*> (zero) - bytes);

    if (size > (size_t)std::numeric_limits<int>::max() / 4)
        return {};

    size_t i = 0;

    while (i < size)
    {
        const auto length = utf8SequenceLength (bytes + i, size - i);

        if (length == 0)
            break;

        i += length;
    }

    if (i == size)
        return juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes), (int)size);

    std::string repaired (reinterpret_cast<const char*> (bytes), i);

    while (i < size)
    {
        const auto length = utf8SequenceLength (bytes + i, size - i);

        if (length == 0)
        {
            repaired += "\xef\xbf\xbd";
            ++i;
        }
        else
        {
            repaired.append (reinterpret_cast<const char*> (bytes + i), length);
            i += length;
        }
    }

    return juce::String::fromUTF8 (repaired.data(), (int)repaired.size());
}

/** A UUID carried as its 16 raw bytes; anything shorter is taken as no UUID
    rather than padded, so a cut-off blob can never pose as some other peer. */
inline juce::Uuid uuidFromBlob (const juce::MemoryBlock& blob)
{
    if (blob.getSize() < 16)
        return juce::Uuid::null();

    return juce::Uuid (static_cast<const juce::uint8*> (blob.getData()));
}

inline juce::MemoryBlock uuidBlob (const juce::Uuid& uuid) { return juce::MemoryBlock (uuid.getRawData(), 16); }

} // namespace vq_networking::wire
