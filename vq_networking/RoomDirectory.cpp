/*
 * Tracks announcing peers per room in nested maps, from room number to UUID to occupant. Announces
 * insert, move or refresh an entry, and a periodic sweep with the caller's clock drops silent
 * ones. Whatever removes an occupant also removes a room left empty, which isEmpty relies on.
 */
#include "vq_networking/RoomDirectory.h"

#include <algorithm>

namespace vq_networking
{

bool RoomDirectory::noteHeard (int room, const juce::Uuid& uuid, const juce::String& host, int tcpPort, int64_t nowMs)
{
    bool changed = false;

    for (auto it = rooms.begin(); it != rooms.end();)
    {
        // Leaving another room counts as a change.
        if (it->first != room && it->second.erase (uuid) > 0)
            changed = true;

        if (it->first != room && it->second.empty())
            it = rooms.erase (it);
        else
            ++it;
    }

    // Creates the room if needed; it is filled at once, so it never stays empty.
    auto& occupants = rooms[room];
    auto found = occupants.find (uuid);

    if (found == occupants.end())
    {
        found = occupants.emplace (uuid, Occupant { uuid, {}, -1, 0 }).first;
        changed = true;
    }
    else if (found->second.host != host || found->second.tcpPort != tcpPort)
    {
        changed = true;
    }

    auto& occupant = found->second;
    occupant.host = host;
    occupant.tcpPort = tcpPort;
    // An older timestamp cannot turn the clock back: 900 after 1000 keeps 1000.
    occupant.lastHeardMs = std::max (occupant.lastHeardMs, nowMs);
    return changed;
}

std::vector<RoomDirectory::Occupant> RoomDirectory::getOccupants (int room) const
{
    std::vector<Occupant> result;
    const auto found = rooms.find (room);

    if (found == rooms.end())
        return result;

    for (const auto& entry : found->second)
        result.push_back (entry.second);

    // The map yields UUID order, and a stable sort preserves it among equal times.
    std::stable_sort (result.begin(), result.end(), [] (const Occupant& a, const Occupant& b)
                      { return a.lastHeardMs > b.lastHeardMs; });
    return result;
}

void RoomDirectory::forgetSilent (int64_t nowMs)
{
    for (auto room = rooms.begin(); room != rooms.end();)
    {
        auto& occupants = room->second;

        for (auto it = occupants.begin(); it != occupants.end();)
        {
            // Silence of exactly 5000 ms is kept; 5001 is dropped.
            if (nowMs - it->second.lastHeardMs > silenceLimitMs)
                it = occupants.erase (it);
            else
                ++it;
        }

        if (occupants.empty())
            room = rooms.erase (room);
        else
            ++room;
    }
}

void RoomDirectory::shiftForFreeze (int64_t gapMs, int64_t nowMs)
{
    // Last heard at 1000 with a gap of 3000 and now at 3500 gives 3500, not 4000.
    for (auto& room : rooms)
        for (auto& entry : room.second)
            entry.second.lastHeardMs = std::min (nowMs, entry.second.lastHeardMs + gapMs);
}

} // namespace vq_networking
