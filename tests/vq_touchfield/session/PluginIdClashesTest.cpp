#include "vq_touchfield/session/PluginIdClashes.h"

#include "vq_touchfield/IDs.h"
#include "vq_touchfield/map/MapSchema.h"

#include <gtest/gtest.h>

#include <set>

using namespace vq_touchfield;

namespace pluginIdClashesTest
{
juce::Uuid ownerNumbered (int n)
{
    juce::uint8 bytes[16]{};
    bytes[15] = (juce::uint8)n;
    bytes[0] = 0x40; // never the null UUID
    return juce::Uuid (bytes);
}

/** Elements as (pluginId, owner number); owner -1 is an element without an owner. */
juce::ValueTree touchFieldWith (const std::vector<std::pair<int, int>>& elements)
{
    juce::ValueTree touchField (IDs::TOUCHFIELD);

    for (const auto& [pluginId, owner] : elements)
    {
        juce::ValueTree plugin (IDs::PLUGIN);
        plugin.setProperty (IDs::pluginId, pluginId, nullptr);

        if (owner >= 0)
            plugin.setProperty (IDs::peerUuid, peerUuidText (ownerNumbered (owner)), nullptr);

        touchField.appendChild (plugin, nullptr);
    }

    return touchField;
}

struct ClashCase
{
    const char* name;
    std::vector<std::pair<int, int>> elements;
    std::set<int> gone;               // owners that are not live
    std::map<int, int> expectedMoves; // owner number -> new id
};
} // namespace pluginIdClashesTest

// Instances that see the same map all move at once, each to an id of its own,
// so a room whose members all started on one id settles in one round.
TEST (PluginIdClashes, MoversTakeDistinctFreeIdsByRank)
{
    using namespace pluginIdClashesTest;

    std::vector<std::pair<int, int>> sixteenOnZero;
    std::map<int, int> fifteenMoves;

    for (int owner = 0; owner < 16; ++owner)
        sixteenOnZero.emplace_back (0, owner);

    for (int owner = 0; owner < 15; ++owner)
        fifteenMoves[owner] = owner + 1;

    const std::vector<ClashCase> cases{
        {"no clash", {{0, 1}, {1, 2}}, {}, {}},
        {"the lesser of two moves to the lowest free id", {{0, 1}, {0, 2}, {1, 3}}, {}, {{1, 2}}},
        {"sixteen on one id: fifteen move, each elsewhere", sixteenOnZero, {}, fifteenMoves},
        {"two clashes share the free ids by rank", {{0, 5}, {0, 1}, {2, 4}, {2, 3}}, {}, {{1, 1}, {3, 3}}},
        {"a gone owner contests nothing but keeps its id taken", {{0, 1}, {0, 9}, {1, 2}, {1, 3}}, {9}, {{2, 2}}},
        {"an element without an owner keeps its id taken", {{0, -1}, {1, 1}, {1, 2}}, {}, {{1, 2}}},
        {"an owner seen under two ids contests neither", {{0, 1}, {0, 5}, {3, 5}, {3, 2}}, {}, {}},
        {"nor is it moved itself", {{0, 9}, {0, 5}, {3, 5}}, {}, {}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto moves = settlePluginIdClashes (
            touchFieldWith (c.elements),
            [&] (const juce::Uuid& peer)
            {
                for (const auto gone : c.gone)
                    if (peer == ownerNumbered (gone))
                        return false;

                return true;
            },
            16);

        std::map<int, int> byOwner;

        for (int owner = 0; owner < 32; ++owner)
            if (const auto found = moves.find (ownerNumbered (owner)); found != moves.end())
                byOwner[owner] = found->second;

        EXPECT_EQ (byOwner, c.expectedMoves);
    }
}

TEST (PluginIdClashes, AMoverFindsNoIdInAFullRoom)
{
    using namespace pluginIdClashesTest;

    std::vector<std::pair<int, int>> elements;

    for (int id = 0; id < 4; ++id)
        elements.emplace_back (id, id + 10);

    elements.emplace_back (2, 1);
    elements.emplace_back (3, 2);

    const auto moves = settlePluginIdClashes (
        touchFieldWith (elements), [] (const juce::Uuid&) { return true; }, 5);
    ASSERT_EQ (moves.size(), 2u);
    EXPECT_EQ (moves.at (ownerNumbered (1)), 4);
    EXPECT_EQ (moves.at (ownerNumbered (2)), -1);
}
