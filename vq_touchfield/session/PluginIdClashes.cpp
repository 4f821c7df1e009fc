#include "vq_touchfield/session/PluginIdClashes.h"

#include "vq_touchfield/IDs.h"
#include "vq_touchfield/map/MapSchema.h"

#include <algorithm>
#include <set>
#include <vector>

namespace vq_touchfield
{
std::map<juce::Uuid, int, vq_networking::UuidLess>
settlePluginIdClashes (const juce::ValueTree& touchField, const std::function<bool (const juce::Uuid&)>& isLive,
                       int capacity)
{
    const vq_networking::UuidLess less;
    std::set<int> taken;
    std::map<int, std::vector<juce::Uuid>> claimants;

    for (const auto& child : touchField)
    {
        if (!child.hasProperty (IDs::pluginId))
            continue;

        const auto pluginId = (int)child.getProperty (IDs::pluginId);
        taken.insert (pluginId);

        if (!child.hasType (IDs::PLUGIN) || !child.hasProperty (IDs::peerUuid))
            continue;

        const auto owner = readPeerUuid (child.getProperty (IDs::peerUuid));

        if (owner.isNull() || !isLive (owner))
            continue;

        auto& claims = claimants[pluginId];

        if (std::find (claims.begin(), claims.end(), owner) == claims.end())
            claims.push_back (owner);
    }

    // Every claimant but the greatest of its id, once (an owner that holds two
    // contested elements moves once: its second element is its own to drop).
    std::set<juce::Uuid, vq_networking::UuidLess> movers;

    for (auto& [pluginId, claims] : claimants)
    {
        if (claims.size() < 2)
            continue;

        std::sort (claims.begin(), claims.end(), less);
        movers.insert (claims.begin(), claims.end() - 1);
    }

    std::map<juce::Uuid, int, vq_networking::UuidLess> moves;
    auto freeId = 0;

    for (const auto& mover : movers)
    {
        while (freeId < capacity && taken.count (freeId) > 0)
            ++freeId;

        if (freeId < capacity)
        {
            moves[mover] = freeId;
            taken.insert (freeId);
        }
        else
        {
            moves[mover] = -1;
        }
    }

    return moves;
}
} // namespace vq_touchfield
