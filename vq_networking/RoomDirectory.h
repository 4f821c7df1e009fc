#pragma once

#include <juce_core/juce_core.h>

#include "vq_networking/UuidOrder.h"

#include <cstdint>
#include <map>
#include <vector>

namespace vq_networking
{

/** Who was heard announcing in which room, with when each was last heard.
    A peer sits in at most one room; rooms without occupants are not kept.
    Message thread only. */
class RoomDirectory
{
public:
    struct Occupant
    {
        juce::Uuid uuid;
        juce::String host;
        int tcpPort = -1;
        int64_t lastHeardMs = 0;
    };

    /** Records one announce; true when the occupancy changed (new occupant, moved,
        or another host or TCP port). */
    bool noteHeard (int room, const juce::Uuid& uuid, const juce::String& host, int tcpPort, int64_t nowMs);

    /** The room's occupants, most recently heard first (UUID order on a tie). */
    std::vector<Occupant> getOccupants (int room) const;

    /** Erases occupants silent for more than 5000 ms. */
    void forgetSilent (int64_t nowMs);

    /** Moves every occupant's last-heard time forward by gapMs, never past now. */
    void shiftForFreeze (int64_t gapMs, int64_t nowMs);

    void clear() { rooms.clear(); }
    bool isEmpty() const { return rooms.empty(); }

    static constexpr int64_t silenceLimitMs = 5000;

private:
    std::map<int, std::map<juce::Uuid, Occupant, UuidOrder>> rooms;
};

} // namespace vq_networking
