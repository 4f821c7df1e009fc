#include "vq_networking/sync/ChangeTransform.h"

#include "vq_networking/peer/UuidOrder.h"

#include <algorithm>

namespace vq_networking
{

namespace
{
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
    const auto header = readTreeChangeHeader (change.getData(), change.getSize());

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
