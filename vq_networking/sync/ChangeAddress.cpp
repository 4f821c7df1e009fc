#include "vq_networking/sync/ChangeAddress.h"

#include "vq_networking/sync/PortableNames.h"

#include <cstring>
#include <optional>

namespace vq_networking
{

namespace
{
    // Reads past the end give 0 and an empty text, as the framework's stream does.
    class LenientReader
    {
    public:
        LenientReader (const void* dataToRead, size_t sizeToRead)
            : data (static_cast<const juce::uint8*> (dataToRead))
            , size (sizeToRead)
        {
        }

        juce::uint8 readByte() { return position < size ? data[position++] : 0; }

        int readCompressedInt()
        {
            const auto sizeByte = readByte();
            const int numBytes = sizeByte & 0x7f;

            if (numBytes > 4)
                return 0;

            if (size - position < static_cast<size_t> (numBytes))
            {
                position = size;
                return 0;
            }

            juce::uint32 magnitude = 0;

            for (int i = 0; i < numBytes; ++i)
                magnitude |= static_cast<juce::uint32> (data[position++]) << (8 * i);

            return static_cast<juce::int32> ((sizeByte & 0x80) != 0 ? 0u - magnitude : magnitude);
        }

        /** The name up to the next 0 byte, or nothing when it is not one a
            tree may hold (the applier refuses those changes alike); a name
            cut short to nothing reads empty. */
        std::optional<juce::String> readName()
        {
            const auto* start = data + position;
            const auto* terminator = static_cast<const juce::uint8*> (std::memchr (start, 0, size - position));
            const auto length = terminator != nullptr ? static_cast<size_t> (terminator - start) : size - position;
            position = std::min (size, position + length + 1);

            if (length == 0)
                return juce::String();

            if (!isPortableName (start, length))
                return std::nullopt;

            return juce::String::fromUTF8 (reinterpret_cast<const char*> (start), static_cast<int> (length));
        }

    private:
        const juce::uint8* data;
        size_t size;
        size_t position = 0;
    };
} // namespace

std::vector<ChangeAddress> parseChangeAddresses (const void* data, size_t size)
{
    if (data == nullptr || size == 0)
        return {};

    LenientReader reader (data, size);
    const auto type = static_cast<TreeChangeType> (reader.readByte());
    ChangeAddress address;

    if (type == TreeChangeType::fullSync)
    {
        address.kind = ChangeAddress::Kind::wholeTree;
        return {address};
    }

    const auto numLevels = reader.readCompressedInt();

    if (numLevels < 0 || numLevels > 65535)
        return {};

    for (int i = 0; i < numLevels; ++i)
    {
        const auto index = reader.readCompressedInt();

        if (index < 0)
            return {};

        address.path.push_back (index);
    }

    switch (type)
    {
    case TreeChangeType::propertyChanged:
    case TreeChangeType::propertyRemoved:
        address.kind = ChangeAddress::Kind::propertyChange;
        if (auto property = reader.readName())
            address.property = *property;
        else
            return {};

        break;

    case TreeChangeType::childAdded:
    case TreeChangeType::childRemoved:
        address.kind = ChangeAddress::Kind::childrenChange;
        address.index = reader.readCompressedInt();
        break;

    case TreeChangeType::childMoved:
        address.kind = ChangeAddress::Kind::childrenChange;
        address.index = reader.readCompressedInt();
        address.newIndex = reader.readCompressedInt();
        break;

    case TreeChangeType::fullSync:
    default:
        return {};
    }

    return {address};
}

} // namespace vq_networking
