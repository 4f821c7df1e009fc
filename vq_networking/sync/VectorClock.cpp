#include "vq_networking/sync/VectorClock.h"

#include "vq_networking/transport/WireBytes.h"

#include <algorithm>
#include <limits>

namespace vq_networking
{

namespace
{
    template <typename Entries>
    auto entryAtOrAfter (Entries& entries, const juce::Uuid& peer)
    {
        return std::lower_bound (entries.begin(), entries.end(), peer,
                                 [] (const auto& entry, const juce::Uuid& wanted)
                                 { return UuidLess{}(entry.first, wanted); });
    }
} // namespace

juce::int32 VectorClock::get (const juce::Uuid& peer) const
{
    const auto found = entryAtOrAfter (entries, peer);
    return found != entries.end() && found->first == peer ? found->second : 0;
}

void VectorClock::set (const juce::Uuid& peer, juce::int32 value)
{
    const auto found = entryAtOrAfter (entries, peer);

    if (found != entries.end() && found->first == peer)
        found->second = value;
    else
        entries.insert (found, {peer, value});
}

void VectorClock::increment (const juce::Uuid& peer)
{
    auto found = entryAtOrAfter (entries, peer);

    if (found == entries.end() || !(found->first == peer))
        found = entries.insert (found, {peer, 0});

    if (found->second < std::numeric_limits<juce::int32>::max())
        ++found->second;
}

void VectorClock::mergeWith (const VectorClock& other)
{
    // Both lists are in UUID order: one walk raises the counters this clock
    // has; only an other clock that names a peer this one lacks makes a new
    // list, of the two merged.
    auto own = entries.begin();
    const UuidLess less;
    size_t lacking = 0;

    for (const auto& [peer, counter] : other.entries)
    {
        while (own != entries.end() && less (own->first, peer))
            ++own;

        if (own != entries.end() && !less (peer, own->first))
            own->second = std::max (own->second, counter);
        else
            ++lacking;
    }

    if (lacking == 0)
        return;

    Entries merged;
    merged.reserve (entries.size() + lacking);
    auto mine = entries.cbegin();
    auto theirs = other.entries.cbegin();

    while (mine != entries.cend() || theirs != other.entries.cend())
    {
        if (theirs == other.entries.cend() || (mine != entries.cend() && less (mine->first, theirs->first)))
        {
            merged.push_back (*mine++);
        }
        else if (mine == entries.cend() || less (theirs->first, mine->first))
        {
            merged.emplace_back (theirs->first, std::max (0, theirs->second));
            ++theirs;
        }
        else
        {
            merged.push_back (*mine++); // raised by the walk above
            ++theirs;
        }
    }

    entries = std::move (merged);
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

    // Both lists are in UUID order: one walk over the two.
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

        clock.set (peer, counter);
    }

    return clock;
}

} // namespace vq_networking
