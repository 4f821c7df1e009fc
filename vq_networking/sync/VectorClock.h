#pragma once

#include "vq_networking/peer/UuidOrder.h"

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

namespace vq_networking
{

/** How many changes of a replicated tree this peer knows of, per peer that
    made them. Peers stamp every change with it, so a receiver can tell an edit
    it has not seen from a stale one and from one made beside its own.

    A peer without an entry counts 0. Counters only grow, except when the whole
    clock is cleared. */
class VectorClock
{
public:
    enum class Ordering : int
    {
        before = 0,     // the other clock dominates this one
        after = 1,      // this clock dominates the other
        concurrent = 2, // each knows a change the other does not
        equal = 3
    };

    /** One entry a peer, in UUID order. Held in one block rather than a node
        a peer: every change record, element and message carries a clock of
        every peer of the room, and a room of sixteen playing keeps thousands. */
    using Entries = std::vector<std::pair<juce::Uuid, juce::int32>>;

    juce::int32 get (const juce::Uuid& peer) const;
    void set (const juce::Uuid& peer, juce::int32 value);

    /** Adds one to the peer's counter; a counter at its largest value stays there. */
    void increment (const juce::Uuid& peer);

    /** Takes the larger counter of the two clocks for every peer of the other one. */
    void mergeWith (const VectorClock& other);

    Ordering compare (const VectorClock& other) const;

    /** Whether other knows every change this clock counts: no counter here
        exceeds the other's (before it or equal). */
    bool isKnownTo (const VectorClock& other) const;

    const Entries& getEntries() const noexcept { return entries; }
    bool isEmpty() const noexcept { return entries.empty(); }
    void clear() { entries.clear(); }

    /** A count, then per entry the 16 UUID bytes and the counter; numbers are
        32-bit little-endian, entries in UUID order. */
    juce::MemoryBlock toMemoryBlock() const;

    /** Reads what toMemoryBlock writes, in any entry order. Bytes that end early
        give the entries read so far; a counter cut short counts 0. */
    static VectorClock fromMemoryBlock (const juce::MemoryBlock& bytes);

    bool operator== (const VectorClock& other) const { return compare (other) == Ordering::equal; }

private:
    Entries entries;
};

} // namespace vq_networking
