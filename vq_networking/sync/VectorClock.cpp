#include "vq_networking/sync/VectorClock.h"

#include "vq_networking/transport/WireBytes.h"

#include <limits>

namespace vq_networking
{

juce::int32 VectorClock::get (const juce::Uuid& peer) const
{
    const auto found = entries.find (peer);
    return found != entries.end() ? found->second : 0;
}

void VectorClock::increment (const juce::Uuid& peer)
{
    auto& counter = entries[peer];

    if (counter < std::numeric_limits<juce::int32>::max())
        ++counter;
}

void VectorClock::mergeWith (const VectorClock& other)
{
    // Both maps are in UUID order: one walk, each new entry placed by a hint.
    auto own = entries.begin();
    const UuidLess less;

    for (const auto& [peer, counter] : other.entries)
    {
        while (own != entries.end() && less (own->first, peer))
            ++own;

        if (own != entries.end() && !less (peer, own->first))
            own->second = std::max (own->second, counter);
        else
            own = std::next (entries.emplace_hint (own, peer, std::max (0, counter)));
    }
}

VectorClock::Ordering VectorClock::compare (const VectorClock& other) const
{
    bool noneGreater = true; // every counter here is at most the other's
    bool noneSmaller = true; // every counter here is at least the other's

    const auto visit = [&] (juce::int32 mine, juce::int32 theirs)
    {
        noneGreater = noneGreater && mine <= theirs;
        noneSmaller = noneSmaller && mine >= theirs;
    };

    // Both maps are in UUID order: one walk over the two.
    auto mine = entries.begin();
    auto theirs = other.entries.begin();
    const UuidLess less;

    // Once each has a greater counter, nothing further changes the answer.
    while ((mine != entries.end() || theirs != other.entries.end()) && (noneGreater || noneSmaller))
    {
        if (theirs == other.entries.end() || (mine != entries.end() && less (mine->first, theirs->first)))
            visit ((mine++)->second, 0);
        else if (mine == entries.end() || less (theirs->first, mine->first))
            visit (0, (theirs++)->second);
        else
            visit ((mine++)->second, (theirs++)->second);
    }

    if (noneGreater && noneSmaller)
        return Ordering::equal;

    if (noneGreater)
        return Ordering::before;

    return noneSmaller ? Ordering::after : Ordering::concurrent;
}

// Asked of every record a peer keeps for each edit it places: one walk that
// stops at the first counter the other lacks.
bool VectorClock::isKnownTo (const VectorClock& other) const
{
    auto mine = entries.begin();
    auto theirs = other.entries.begin();
    const UuidLess less;

    while (mine != entries.end() || theirs != other.entries.end())
    {
        if (theirs == other.entries.end() || (mine != entries.end() && less (mine->first, theirs->first)))
        {
            if ((mine++)->second > 0)
                return false;
        }
        else if (mine == entries.end() || less (theirs->first, mine->first))
        {
            if ((theirs++)->second < 0)
                return false;
        }
        else if ((mine++)->second > (theirs++)->second)
        {
            return false;
        }
    }

    return true;
}

juce::MemoryBlock VectorClock::toMemoryBlock() const
{
    juce::MemoryBlock block (4 + 20 * entries.size(), true);
    auto* bytes = static_cast<juce::uint8*> (block.getData());

    wire::writeInt32LE (bytes, static_cast<juce::int32> (entries.size()));
    bytes += 4;

    for (const auto& [peer, counter] : entries)
    {
        std::memcpy (bytes, peer.getRawData(), 16);
        wire::writeInt32LE (bytes + 16, counter);
        bytes += 20;
    }

    return block;
}

VectorClock VectorClock::fromMemoryBlock (const juce::MemoryBlock& block)
{
    VectorClock clock;
    const auto* bytes = static_cast<const juce::uint8*> (block.getData());
    const auto size = block.getSize();

    if (size < 4)
        return clock;

    const auto count = wire::readInt32LE (bytes);
    std::size_t offset = 4;

    // The count is only a promise: reading stops where the bytes do.
    for (juce::int32 i = 0; i < count && size - offset >= 16; ++i)
    {
        const juce::Uuid peer (bytes + offset);
        offset += 16;

        juce::int32 counter = 0;

        if (size - offset >= 4)
        {
            counter = wire::readInt32LE (bytes + offset);
            offset += 4;
        }
        else
        {
            offset = size;
        }

        clock.entries[peer] = counter;
    }

    return clock;
}

} // namespace vq_networking
