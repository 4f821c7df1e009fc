#include "vq_networking/sync/ChangeTransform.h"

#include "vq_networking/peer/UuidOrder.h"
#include "vq_networking/sync/PortableNames.h"

#include <cstring>

namespace vq_networking
{

namespace
{
    // The header of a change: type, path and indexes, and where the rest begins.
    struct ChangeHeader
    {
        TypedChange change;
        size_t restOffset = 0;
    };

    class HeaderReader
    {
    public:
        HeaderReader (const juce::uint8* dataToRead, size_t sizeToRead)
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

        size_t position = 0;

    private:
        const juce::uint8* data;
        size_t size;
    };

    std::optional<ChangeHeader> readHeader (const void* bytes, size_t size)
    {
        if (bytes == nullptr || size == 0)
            return std::nullopt;

        const auto* data = static_cast<const juce::uint8*> (bytes);
        const auto type = (TreeChangeType)data[0];

        if (type == TreeChangeType::fullSync || data[0] < 1 || data[0] > 6)
            return std::nullopt;

        HeaderReader input (data + 1, size - 1);
        ChangeHeader header;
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

        switch (type)
        {
        case TreeChangeType::propertyChanged:
        case TreeChangeType::propertyRemoved:
        {
            address.kind = ChangeAddress::Kind::propertyChange;
            const auto* start = data + 1 + input.position;
            const auto left = size - 1 - input.position;
            const auto* end = static_cast<const juce::uint8*> (std::memchr (start, 0, left));

            if (end == nullptr || !isPortableName (start, (size_t)(end - start)))
                return std::nullopt;

            address.property = juce::String::fromUTF8 (reinterpret_cast<const char*> (start), (int)(end - start));
            break;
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

        // A property's name and value stay in the rest; indexes do not.
        header.restOffset = 1 + input.position;
        return header;
    }

    bool startsWith (const std::vector<int>& path, const std::vector<int>& prefix)
    {
        return prefix.size() <= path.size() && std::equal (prefix.begin(), prefix.end(), path.begin());
    }

    // Where the child at index k stands after the child at from moved to to.
    int afterMove (int k, int from, int to)
    {
        if (k == from)
            return to;

        const auto withoutMoved = k > from ? k - 1 : k;
        return withoutMoved >= to ? withoutMoved + 1 : withoutMoved;
    }

    bool greater (const juce::Uuid& a, const juce::Uuid& b) { return UuidLess() (b, a); }
} // namespace

std::optional<TypedChange> readTypedChange (const void* data, size_t size)
{
    if (const auto header = readHeader (data, size))
        return header->change;

    return std::nullopt;
}

bool transformPast (TypedChange& received, const juce::Uuid& receivedAuthor, const TypedChange& applied,
                    const juce::Uuid& appliedAuthor)
{
    using Type = TreeChangeType;
    auto& a = received.address;
    const auto& b = applied.address;

    if (applied.isPropertyChange())
    {
        // The same property of the same node: the greater author's value stays.
        if (received.isPropertyChange() && a.path == b.path && a.property == b.property)
            return greater (receivedAuthor, appliedAuthor);

        return true;
    }

    if (!startsWith (a.path, b.path))
        return true;

    const auto i = b.index.value_or (0);
    const auto j = b.newIndex.value_or (i);

    // Below one of the children that the applied change renumbered.
    if (a.path.size() > b.path.size())
    {
        auto& k = a.path[b.path.size()];

        switch (applied.type)
        {
        case Type::childAdded:
            k += k >= i ? 1 : 0;
            break;

        case Type::childRemoved:
            if (k == i)
                return false;

            k -= k > i ? 1 : 0;
            break;

        case Type::childMoved:
            k = afterMove (k, i, j);
            break;

        case Type::propertyChanged:
        case Type::propertyRemoved:
        case Type::fullSync:
        default:
            break;
        }

        return true;
    }

    // The same node: a property of it is where it was.
    if (received.isPropertyChange())
        return true;

    auto& x = *a.index;

    switch (received.type)
    {
    case Type::childAdded:
        if (applied.type == Type::childAdded)
            x += (i < x || (i == x && greater (appliedAuthor, receivedAuthor))) ? 1 : 0;
        else if (applied.type == Type::childRemoved)
            x -= i < x ? 1 : 0;
        else if (applied.type == Type::childMoved)
        {
            const auto withoutMoved = x > i ? x - 1 : x;
            x = withoutMoved >= j ? withoutMoved + 1 : withoutMoved; // after the moved child
        }
        break;

    case Type::childRemoved:
        if (applied.type == Type::childAdded)
            x += i <= x ? 1 : 0;
        else if (applied.type == Type::childRemoved)
        {
            if (i == x)
                return false;

            x -= i < x ? 1 : 0;
        }
        else if (applied.type == Type::childMoved)
            x = afterMove (x, i, j);
        break;

    case Type::childMoved:
    {
        // y is a place in the list without the moved child; i and j are
        // turned into places in that list too.
        auto& y = *a.newIndex;

        if (applied.type == Type::childAdded)
        {
            const auto place = i > x ? i - 1 : i;
            x += x >= i ? 1 : 0;
            y += y > place ? 1 : 0;
        }
        else if (applied.type == Type::childRemoved)
        {
            if (x == i)
                return false;

            const auto place = i > x ? i - 1 : i;
            x -= x > i ? 1 : 0;
            y -= y > place ? 1 : 0;
        }
        else if (applied.type == Type::childMoved)
        {
            // Both moved the same child: the greater author's place holds.
            if (x == i)
            {
                if (!greater (receivedAuthor, appliedAuthor))
                    return false;

                x = j;
            }
            else
            {
                // Among the children neither moved, both may go to one
                // place: there, as for two additions at one index, the
                // greater author's child comes first, so both peers put the
                // two in one order whichever move each applied first.
                const auto from = i > x ? i - 1 : i;
                x = afterMove (x, i, j);
                const auto to = j > x ? j - 1 : j;
                const auto withoutOther = y > from ? y - 1 : y;
                const auto afterOther =
                    withoutOther > to || (withoutOther == to && greater (appliedAuthor, receivedAuthor));
                y = afterOther ? withoutOther + 1 : withoutOther;
            }
        }
        break;
    }

    case Type::propertyChanged:
    case Type::propertyRemoved:
    case Type::fullSync:
    default:
        break;
    }

    return true;
}

std::optional<juce::MemoryBlock> withAddress (const juce::MemoryBlock& change, const ChangeAddress& address)
{
    const auto header = readHeader (change.getData(), change.getSize());

    if (!header.has_value())
        return std::nullopt;

    juce::MemoryOutputStream out;
    out.writeByte ((char)change[0]);
    out.writeCompressedInt ((int)address.path.size());

    for (auto index : address.path)
        out.writeCompressedInt (index);

    const auto type = header->change.type;

    if (type == TreeChangeType::childAdded || type == TreeChangeType::childRemoved)
        out.writeCompressedInt (address.index.value_or (0));
    else if (type == TreeChangeType::childMoved)
    {
        out.writeCompressedInt (address.index.value_or (0));
        out.writeCompressedInt (address.newIndex.value_or (0));
    }

    out.write (static_cast<const char*> (change.getData()) + header->restOffset, change.getSize() - header->restOffset);
    return out.getMemoryBlock();
}

} // namespace vq_networking
