/*
 * Reads the head of an encoded tree change without touching a tree: the type, the path of child
 * indexes, then the property name or child indexes. TreeChangeBytes is a cursor whose reads move
 * one shared position forward, so they must be made in the order of the encoding.
 * readTreeChangeHeader uses the strict rule throughout and gives up at the first part that does
 * not read. Its offsets tell the caller where the undecoded remainder begins.
 */
#include "vq_networking/sync/TreeChangeReader.h"

#include "vq_networking/sync/PortableNames.h"

#include <algorithm>
#include <cstring>

namespace vq_networking
{

// Null data gets size 0, so the bounds tests refuse it whatever size was passed.
TreeChangeBytes::TreeChangeBytes (const void* dataToRead, size_t sizeToRead) noexcept
    : data (static_cast<const juce::uint8*> (dataToRead))
    , size (dataToRead != nullptr ? sizeToRead : 0)
{
}

// A 0 can be a real byte or the end of the data; a caller that must tell them apart checks the
// size first.
juce::uint8 TreeChangeBytes::readByte() noexcept { return at < size ? data[at++] : 0; }

// The first byte holds the number of bytes that follow in its low seven bits and the sign in its
// top bit; the magnitude comes next, lowest byte first. 82 2c 01 is two bytes, negative, 0x012c,
// so -300. Where the strict rule gives no result, the lenient one gives 0.
std::optional<int> TreeChangeBytes::readCompressedInt (Rule rule) noexcept
{
    const auto lenient = rule == Rule::lenient;

    if (at >= size)
        return lenient ? std::optional<int> (0) : std::nullopt;

    const auto sizeByte = data[at++];
    const int numBytes = sizeByte & 0x7f;

    // The lenient rule has used up only the size byte here, so the next read starts right behind
    // it.
    if (numBytes > 4)
        return lenient ? std::optional<int> (0) : std::nullopt;

    // Subtracting cannot wrap, because the position never passes size.
    if (size - at < (size_t)numBytes)
    {
        if (!lenient)
            return std::nullopt;

        at = size;
        return 0;
    }

    juce::uint32 magnitude = 0;

    for (int i = 0; i < numBytes; ++i)
        magnitude |= (juce::uint32)data[at++] << (8 * i);

    // Negated as unsigned, where wrapping is defined; a magnitude of 0x80000000 would overflow as
    // a signed int.
    return (juce::int32) ((sizeByte & 0x80) != 0 ? 0u - magnitude : magnitude);
}

std::optional<juce::String> TreeChangeBytes::readName (Rule rule)
{
    const auto* start = data + at;
    const auto* terminator = static_cast<const juce::uint8*> (std::memchr (start, 0, size - at));

    if (terminator == nullptr && rule == Rule::strict)
        return std::nullopt;

    // Without a terminator the lenient rule takes all remaining bytes as the name.
    const auto length = terminator != nullptr ? (size_t)(terminator - start) : size - at;
    // Steps over the terminator too. Without one the sum would be size + 1, hence the min.
    at = std::min (size, at + length + 1);

    if (length == 0 && rule == Rule::lenient)
        return juce::String();

    // Applies under both rules. The position has already moved past the name when it is refused.
    if (!isPortableName (start, length))
        return std::nullopt;

    return juce::String::fromUTF8 (reinterpret_cast<const char*> (start), (int)length);
}

namespace
{
    std::optional<int> readIndex (TreeChangeBytes& input)
    {
        const auto value = input.readCompressedInt (TreeChangeBytes::Rule::strict);
        return value.has_value() && *value >= 0 ? value : std::nullopt;
    }
} // namespace

std::optional<TreeChangeHeader> readTreeChangeHeader (const void* bytes, size_t size)
{
    if (bytes == nullptr || size == 0)
        return std::nullopt;

    TreeChangeBytes input (bytes, size);
    const auto typeByte = input.readByte();
    const auto type = (TreeChangeType)typeByte;

    if (type == TreeChangeType::fullSync || typeByte < 1 || typeByte > 6)
        return std::nullopt;

    TreeChangeHeader header;
    header.change.type = type;
    auto& address = header.change.address;

    const auto levels = input.readCompressedInt (TreeChangeBytes::Rule::strict);

    // Each level takes at least one byte, so the loop below also ends early when the data runs
    // out.
    if (!levels.has_value() || *levels < 0 || *levels > 65535)
        return std::nullopt;

    for (int level = 0; level < *levels; ++level)
    {
        const auto index = readIndex (input);

        if (!index.has_value())
            return std::nullopt;

        address.path.push_back (*index);
    }

    // A property's name and value stay in the rest; indexes do not.
    header.restOffset = input.position();

    switch (type)
    {
    case TreeChangeType::propertyChanged:
    case TreeChangeType::propertyRemoved:
    {
        address.kind = ChangeAddress::Kind::propertyChange;
        auto name = input.readName (TreeChangeBytes::Rule::strict);

        if (!name.has_value())
            return std::nullopt;

        // restOffset keeps the position before the name, while valueOffset is set behind it.
        address.property = std::move (*name);
        header.valueOffset = input.position();
        return header;
    }

    case TreeChangeType::childAdded:
    case TreeChangeType::childRemoved:
        address.kind = ChangeAddress::Kind::childrenChange;
        address.index = readIndex (input);

        if (!address.index.has_value())
            return std::nullopt;

        break;

    case TreeChangeType::childMoved:
        address.kind = ChangeAddress::Kind::childrenChange;
        // The encoding has the old index first, then the new one; swapping these reads would
        // reverse the move.
        address.index = readIndex (input);
        address.newIndex = readIndex (input);

        if (!address.index.has_value() || !address.newIndex.has_value())
            return std::nullopt;

        break;

    case TreeChangeType::fullSync:
    default:
        return std::nullopt;
    }

    // The indexes are now part of the address, so both offsets point behind them.
    header.restOffset = header.valueOffset = input.position();
    return header;
}

std::optional<TypedChange> readTypedChange (const void* data, size_t size)
{
    // For callers that need the address but not the offsets.
    if (const auto header = readTreeChangeHeader (data, size))
        return header->change;

    return std::nullopt;
}

} // namespace vq_networking
