#include "vq_networking/sync/TreeChangeApplier.h"

#include "vq_networking/sync/PortableNames.h"

#include <cstring>

namespace vq_networking
{

namespace
{
    // Strict where the address parser is lenient: anything cut short refuses.
    class StrictReader
    {
    public:
        StrictReader (const void* dataToRead, size_t sizeToRead)
            : data (static_cast<const juce::uint8*> (dataToRead))
            , size (sizeToRead)
        {
        }

        std::optional<int> readCompressedInt()
        {
            if (position >= size)
                return std::nullopt;

            const auto sizeByte = data[position++];
            const int numBytes = sizeByte & 0x7f;

            if (numBytes > 4 || size - position < static_cast<size_t> (numBytes))
                return std::nullopt;

            juce::uint32 magnitude = 0;

            for (int i = 0; i < numBytes; ++i)
                magnitude |= static_cast<juce::uint32> (data[position++]) << (8 * i);

            return static_cast<juce::int32> ((sizeByte & 0x80) != 0 ? 0u - magnitude : magnitude);
        }

        // A property name that may be saved, its terminator inside the data.
        std::optional<juce::Identifier> readName()
        {
            const auto* start = data + position;
            const auto* terminator = static_cast<const juce::uint8*> (std::memchr (start, 0, size - position));

            if (terminator == nullptr)
                return std::nullopt;

            const auto length = static_cast<size_t> (terminator - start);
            position += length + 1;

            if (!isPortableName (start, length))
                return std::nullopt;

            return juce::Identifier (juce::String::fromUTF8 (reinterpret_cast<const char*> (start), static_cast<int> (length)));
        }

        const juce::uint8* rest() const noexcept { return data + position; }
        size_t restSize() const noexcept { return size - position; }
        void skip (size_t numBytes) noexcept { position += std::min (numBytes, restSize()); }

    private:
        const juce::uint8* data;
        size_t size;
        size_t position = 0;
    };

    juce::ValueTree findNode (StrictReader& input, juce::ValueTree node, int maxDepth)
    {
        const auto numLevels = input.readCompressedInt();

        if (!numLevels.has_value() || *numLevels < 0 || *numLevels > maxDepth)
            return {};

        for (int level = 0; level < *numLevels; ++level)
        {
            const auto index = input.readCompressedInt();

            if (!index.has_value() || !juce::isPositiveAndBelow (*index, node.getNumChildren()))
                return {};

            node = node.getChild (*index);
        }

        return node;
    }

    // A tree from another host, as this peer may hold and save it: names that
    // are not portable are left out with what is below them.
    juce::ValueTree readPortableTree (const BoundedValueTreeReader& reader, const StrictReader& input)
    {
        return withPortableNamesOnly (reader.read (input.rest(), input.restSize()));
    }
} // namespace

std::optional<AppliedTreeChange> applyTreeChange (juce::ValueTree& root, const void* data, size_t size,
                                                  const BoundedValueTreeReader& reader,
                                                  juce::ValueTree::Listener* listenerToSkip)
{
    if (data == nullptr || size == 0)
        return std::nullopt;

    const auto type = static_cast<TreeChangeType> (*static_cast<const juce::uint8*> (data));
    StrictReader input (static_cast<const juce::uint8*> (data) + 1, size - 1);

    if (type == TreeChangeType::fullSync)
    {
        auto whole = readPortableTree (reader, input);

        if (!whole.isValid())
            return std::nullopt;

        root = whole;
        return AppliedTreeChange{type, {}};
    }

    auto node = findNode (input, root, BoundedValueTreeReader::Limits().maxDepth);

    if (!node.isValid())
        return std::nullopt;

    switch (type)
    {
    case TreeChangeType::propertyChanged:
    {
        const auto name = input.readName();

        if (!name.has_value())
            return std::nullopt;

        auto value = reader.readValue (input.rest(), input.restSize());

        if (!value.has_value())
            return std::nullopt;

        node.setPropertyExcludingListener (listenerToSkip, *name, std::move (*value), nullptr);
        return AppliedTreeChange{type, node};
    }

    case TreeChangeType::propertyRemoved:
    {
        const auto name = input.readName();

        if (!name.has_value())
            return std::nullopt;

        node.removeProperty (*name, nullptr);
        return AppliedTreeChange{type, node};
    }

    case TreeChangeType::childAdded:
    {
        const auto index = input.readCompressedInt();

        if (!index.has_value() || *index < 0)
            return std::nullopt;

        auto child = readPortableTree (reader, input);

        if (!child.isValid())
            return std::nullopt;

        // An index beyond the end adds at the end, as the framework does; the
        // synchroniser records such an addition at the end, too.
        node.addChild (child, std::min (*index, node.getNumChildren()), nullptr);
        return AppliedTreeChange{type, child};
    }

    case TreeChangeType::childRemoved:
    {
        const auto index = input.readCompressedInt();

        if (!index.has_value() || !juce::isPositiveAndBelow (*index, node.getNumChildren()))
            return std::nullopt;

        node.removeChild (*index, nullptr);
        return AppliedTreeChange{type, {}};
    }

    case TreeChangeType::childMoved:
    {
        const auto oldIndex = input.readCompressedInt();
        const auto newIndex = input.readCompressedInt();

        if (!oldIndex.has_value() || !newIndex.has_value() ||
            !juce::isPositiveAndBelow (*oldIndex, node.getNumChildren()) ||
            !juce::isPositiveAndBelow (*newIndex, node.getNumChildren()))
            return std::nullopt;

        node.moveChild (*oldIndex, *newIndex, nullptr);
        return AppliedTreeChange{type, node.getChild (*newIndex)};
    }

    case TreeChangeType::fullSync:
    default:
        return std::nullopt;
    }
}

} // namespace vq_networking
