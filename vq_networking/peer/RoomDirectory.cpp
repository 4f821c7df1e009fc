#include "vq_networking/peer/RoomDirectory.h"

#include <algorithm>

namespace vq_networking
{

bool RoomDirectory::noteHeard (int32_t room, const juce::Uuid& uuid, const juce::String& host, int32_t tcpPort,
                               int64_t nowMs)
{
    bool changed = false;

    // A peer is in one room only: an announce naming another room means it moved.
    for (auto it = rooms.begin(); it != rooms.end();)
    {
        if (it->first != room && it->second.erase (uuid) > 0)
        {
            changed = true;
            ++membershipChanges;
        }

        if (it->second.empty())
            it = rooms.erase (it);
        else
            ++it;
    }

    auto& occupants = rooms[room];
    auto found = occupants.find (uuid);

    if (found == occupants.end())
    {
        found = occupants.emplace (uuid, Occupant{uuid, {}, -1, 0}).first;
        changed = true;
        ++membershipChanges;
    }
    else
    {
        // The same announce arrives by multicast and by broadcast; only another
        // interface or a restarted listener makes it news.
        changed = found->second.host != host || found->second.tcpPort != tcpPort;
    }

    auto& occupant = found->second;
    occupant.host = host;
    occupant.tcpPort = tcpPort;
    // Announces of one peer may arrive out of order over different paths.
    occupant.lastHeardMs = std::max (nowMs, occupant.lastHeardMs);

    return changed;
}

std::vector<RoomDirectory::Occupant> RoomDirectory::getOccupants (int32_t room) const
{
    std::vector<Occupant> result;

    if (auto found = rooms.find (room); found != rooms.end())
    {
        result.reserve (found->second.size());

        for (const auto& [uuid, occupant] : found->second)
            result.push_back (occupant);

        // Stable, so that peers heard in the same millisecond keep UUID order
        // and every peer shows the same list.
        std::stable_sort (result.begin(), result.end(),
                          [] (const Occupant& a, const Occupant& b) { return a.lastHeardMs > b.lastHeardMs; });
    }

    return result;
}

std::vector<juce::Uuid> RoomDirectory::getOccupantUuids (int32_t room) const
{
    std::vector<juce::Uuid> result;

    if (auto found = rooms.find (room); found != rooms.end())
    {
        result.reserve (found->second.size());

        for (const auto& entry : found->second)
            result.push_back (entry.first);
    }

    return result;
}

void RoomDirectory::forgetSilent (int64_t nowMs)
{
    for (auto roomIt = rooms.begin(); roomIt != rooms.end();)
    {
        auto& occupants = roomIt->second;

        for (auto it = occupants.begin(); it != occupants.end();)
        {
            if (nowMs - it->second.lastHeardMs > silenceLimitMs)
            {
                it = occupants.erase (it);
                ++membershipChanges;
            }
            else
                ++it;
        }

        if (occupants.empty())
            roomIt = rooms.erase (roomIt);
        else
            ++roomIt;
    }
}

void RoomDirectory::shiftForFreeze (int64_t gapMs, int64_t nowMs)
{
    for (auto& [room, occupants] : rooms)
        for (auto& [uuid, occupant] : occupants)
            occupant.lastHeardMs = std::min (nowMs, occupant.lastHeardMs + gapMs);
}

} // namespace vq_networking
