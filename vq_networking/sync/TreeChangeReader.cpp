#include "vq_networking/sync/TreeChangeReader.h"

#include "vq_networking/sync/PortableNames.h"

#include <cstring>

namespace vq_networking
{

namespace
{
    // The framework's compressed ints: a size byte (its top bit the sign),
    // then that many bytes of magnitude, lowest first. Cut short, nothing.
    class StrictReader
    {
    public:
        StrictReader (const juce::uint8* dataToRead, size_t sizeToRead)
            : data (dataToRead)
            , size (sizeToRead)
        {
        }

        std::optional<int> readCompressedInt()
        {
            if (position >= size)
                return std::nullopt;

            const auto sizeByte = data[position++];
            const int numBytes = sizeByte & 0x7f;

            if (numBytes > 4 || size - position < (size_t)numBytes)
                return std::nullopt;

            juce::uint32 magnitude = 0;

            for (int i = 0; i < numBytes; ++i)
                magnitude |= (juce::uint32)data[position++] << (8 * i);

            return (juce::int32) ((sizeByte & 0x80) != 0 ? 0u - magnitude : magnitude);
        }

        std::optional<int> readIndex()
        {
            const auto value = readCompressedInt();
            return value.has_value() && *value >= 0 ? value : std::nullopt;
        }

        // A property name that may be saved, its terminator inside the data.
        std::optional<juce::String> readName()
        {
            const auto* start = data + position;
            const auto* terminator = static_cast<const juce::uint8*> (std::memchr (start, 0, size - position));

            if (terminator == nullptr)
                return std::nullopt;

            const auto length = (size_t)(terminator - start);
            position += length + 1;

            if (!isPortableName (start, length))
                return std::nullopt;

            return juce::String::fromUTF8 (reinterpret_cast<const char*> (start), (int)length);
        }

        size_t position = 0;

    private:
        const juce::uint8* data;
        size_t size;
    };
} // namespace

std::optional<TreeChangeHeader> readTreeChangeHeader (const void* bytes, size_t size)
{
    if (bytes == nullptr || size == 0)
        return std::nullopt;

    const auto* data = static_cast<const juce::uint8*> (bytes);
    const auto type = (TreeChangeType)data[0];

    if (type == TreeChangeType::fullSync || data[0] < 1 || data[0] > 6)
        return std::nullopt;

    StrictReader input (data + 1, size - 1);
    TreeChangeHeader header;
    header.change.type = type;
    auto& address = header.change.address;

    const auto levels = input.readCompressedInt();

    if (!levels.has_value() || *levels < 0 || *levels > 65535)
        return std::nullopt;

    for (int level = 0; level < *levels; ++level)
    {
        const auto index = input.readIndex();

        if (!index.has_value())
            return std::nullopt;

        address.path.push_back (*index);
    }

    // A property's name and value stay in the rest; indexes do not.
    header.restOffset = 1 + input.position;

    switch (type)
    {
    case TreeChangeType::propertyChanged:
    case TreeChangeType::propertyRemoved:
    {
        address.kind = ChangeAddress::Kind::propertyChange;
        auto name = input.readName();

        if (!name.has_value())
            return std::nullopt;

        address.property = std::move (*name);
        header.valueOffset = 1 + input.position;
        return header;
    }

    case TreeChangeType::childAdded:
    case TreeChangeType::childRemoved:
        address.kind = ChangeAddress::Kind::childrenChange;
        address.index = input.readIndex();

        if (!address.index.has_value())
            return std::nullopt;

        break;

    case TreeChangeType::childMoved:
        address.kind = ChangeAddress::Kind::childrenChange;
        address.index = input.readIndex();
        address.newIndex = input.readIndex();

        if (!address.index.has_value() || !address.newIndex.has_value())
            return std::nullopt;

        break;

    case TreeChangeType::fullSync:
    default:
        return std::nullopt;
    }

    header.restOffset = header.valueOffset = 1 + input.position;
    return header;
}

std::optional<TypedChange> readTypedChange (const void* data, size_t size)
{
    if (const auto header = readTreeChangeHeader (data, size))
        return header->change;

    return std::nullopt;
}

} // namespace vq_networking
