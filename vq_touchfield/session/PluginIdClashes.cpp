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

    // An owner seen under two ids has moved, and merges elsewhere brought back
    // the element it left: only the owner knows which of them is its own, and
    // it drops the others. Until then it contests neither id, or an instance
    // could move away from an id its holder has left.
    std::map<juce::Uuid, int, vq_networking::UuidLess> elementsOf;

    for (const auto& child : touchField)
        if (child.hasType (IDs::PLUGIN) && child.hasProperty (IDs::pluginId) && child.hasProperty (IDs::peerUuid))
            ++elementsOf[readPeerUuid (child.getProperty (IDs::peerUuid))];

    for (const auto& child : touchField)
    {
        if (!child.hasProperty (IDs::pluginId))
            continue;

        const auto pluginId = (int)child.getProperty (IDs::pluginId);
        taken.insert (pluginId);

        if (!child.hasType (IDs::PLUGIN) || !child.hasProperty (IDs::peerUuid))
            continue;

        const auto owner = readPeerUuid (child.getProperty (IDs::peerUuid));

        if (owner.isNull() || !isLive (owner) || elementsOf[owner] > 1)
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
