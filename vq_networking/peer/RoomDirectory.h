#pragma once

#include "vq_networking/peer/UuidOrder.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <map>
#include <vector>

namespace vq_networking
{

/** Who was heard announcing in which room, and when.

    Fed with every announce of another peer, of any room, so that a room picker
    can show all rooms before joining one. A peer is in at most one room; a room
    without occupants is not kept. Occupants leave after 5000 ms of silence, so
    the directory needs no size limit of its own.

    Times are wall-clock milliseconds since 1970, given by the caller.

    Not thread-safe: it belongs to the peer's message thread.
*/
class RoomDirectory
{
public:
    /** One peer heard in one room. */
    struct Occupant
    {
        juce::Uuid uuid;
        juce::String host;       // where its latest announce came from
        int32_t tcpPort = -1;    // -1 when unknown: the older announce form carries none
        int64_t lastHeardMs = 0; // never moves backwards

        bool operator== (const Occupant&) const = default;
    };

    /** How long an occupant may stay silent before forgetSilent() drops it. */
    static constexpr int64_t silenceLimitMs = 5000;

    /** Records an announce of a peer in a room, moving it out of any other room.
        Returns true when the occupancy changed: the peer arrived, moved, or now
        announces from another host or TCP port.
    */
    bool noteHeard (int32_t room, const juce::Uuid& uuid, const juce::String& host, int32_t tcpPort, int64_t nowMs);

    /** The occupants of a room, most recently heard first (UUID order among
        those heard in the same millisecond); empty for an unknown room.
    */
    std::vector<Occupant> getOccupants (int32_t room) const;

    /** The UUIDs of the occupants of a room, in UUID order. */
    std::vector<juce::Uuid> getOccupantUuids (int32_t room) const;

    /** Drops the occupants not heard for more than silenceLimitMs, and the rooms
        they leave empty.
    */
    void forgetSilent (int64_t nowMs);

    /** After the process was frozen for about gapMs, moves every occupant's last
        heard time forward by the gap (but not past now), so that the silence of
        the freeze is not held against the other peers.
    */
    void shiftForFreeze (int64_t gapMs, int64_t nowMs);

    /** Counts the changes of who is in which room (arrivals, moves, peers
        forgotten), not those of an occupant's host or port: what the room
        occupancy is made of. */
    uint64_t getMembershipChanges() const noexcept { return membershipChanges; }

private:
    using Room = std::map<juce::Uuid, Occupant, UuidLess>;

    std::map<int32_t, Room> rooms;
    uint64_t membershipChanges = 0;

    JUCE_LEAK_DETECTOR (RoomDirectory)
};

} // namespace vq_networking
