// Children moved by several peers at once: whichever move each peer applied
// first, every pair of peers that applied the same moves holds one tree, in
// parents whose order is behaviour and in sorted ones alike.

#include "SyncRoom.h"

#include "vq_networking/sync/TreeIdentity.h"

#include <gtest/gtest.h>

#include <random>

using namespace vq_networking;
using vq_test::SyncRoom;

namespace sync_concurrent_moves
{
// A gesture's nodes run in their order; a map's and a plug-in's children are
// kept sorted.
ChildOrder touchAsSequenceMapSorted (const juce::ValueTree& parent)
{
    if (parent.hasType ("TOUCH"))
        return {ChildOrder::sequence, {}};

    if (parent.hasType ("MAP") || parent.hasType ("PLUGIN"))
        return {ChildOrder::sorted, [] (const juce::ValueTree& a, const juce::ValueTree& b)
                {
                    if (a.getType() != b.getType())
                        return a.getType().toString() < b.getType().toString();

                    return (int)a["widgetId"] < (int)b["widgetId"];
                }};

    return {};
}

juce::ValueTree pad (int x) { return juce::ValueTree ("PAD").setProperty ("widgetId", x, nullptr); }

// A plug-in element with three pads, the first of which holds a gesture of
// the given nodes.
juce::ValueTree mapWithATouch (std::initializer_list<const char*> nodes)
{
    juce::ValueTree map ("MAP"), plugin ("PLUGIN"), touch ("TOUCH");
    plugin.setProperty ("pluginId", 1, nullptr);

    for (const auto* type : nodes)
        touch.appendChild (juce::ValueTree (type), nullptr);

    for (int id = 1; id <= 3; ++id)
        plugin.appendChild (pad (id), nullptr);

    plugin.getChild (0).appendChild (touch, nullptr);
    map.appendChild (plugin, nullptr);
    return map;
}

juce::ValueTree pluginOf (SyncRoom& room, int i) { return room[i].tree.getChild (0); }
juce::ValueTree touchOf (SyncRoom& room, int i)
{
    return pluginOf (room, i).getChildWithProperty ("widgetId", 1).getChild (0);
}

juce::String childTypes (const juce::ValueTree& parent)
{
    juce::StringArray types;

    for (const auto& child : parent)
        types.add (child.getType().toString() + child["widgetId"].toString());

    return types.joinIntoString (" ");
}
} // namespace sync_concurrent_moves

using namespace sync_concurrent_moves;

TEST (SyncConcurrentMoves, TwoMovesOfDifferentChildrenToOnePlaceEndInOneOrder)
{
    // Both mean "CCX before NOTE": one peer moves NOTE after CCX, the other
    // CCX before NOTE. Each put the child it received first; whichever of
    // the two is the greater author, both peers must hold one order. In a
    // plug-in element, whose children are kept sorted, a move can only be a
    // move to the child's own place: both peers end in the sorted order.
    struct Case
    {
        const char* what;
        bool inTouch;
        int from[2], to[2];
    };

    const Case cases[] = {
        {"the first node after the second, the second before the first", true, {0, 1}, {1, 0}},
        {"the second before the first, the first after the second", true, {1, 0}, {0, 1}},
        {"two nodes to the front", true, {1, 2}, {0, 0}},
        {"two nodes to the end", true, {0, 1}, {2, 2}},
        {"two pads to one place in a sorted parent", false, {0, 2}, {1, 1}},
        {"two pads swapped in a sorted parent", false, {0, 1}, {1, 0}},
        // One child moved to one place by both: at the greater author's, the
        // lesser one's move is then a move to its own place.
        {"one pad moved to one place by both in a sorted parent", false, {0, 0}, {1, 1}},
        {"one node moved to one place by both", true, {0, 0}, {2, 2}},
    };

    for (const auto& c : cases)
    {
        SyncRoom room (2, touchAsSequenceMapSorted, mapWithATouch ({"NOTE", "CCX", "CCY"}));

        for (int i = 0; i < 2; ++i)
        {
            auto parent = c.inTouch ? touchOf (room, i) : pluginOf (room, i);
            parent.moveChild (c.from[i], c.to[i], nullptr);
        }

        ASSERT_TRUE (room.deliverAll()) << c.what;
        EXPECT_TRUE (identicalTrees (room[0].tree, room[1].tree))
            << c.what << ": " << childTypes (c.inTouch ? touchOf (room, 0) : pluginOf (room, 0)) << " and "
            << childTypes (c.inTouch ? touchOf (room, 1) : pluginOf (room, 1));

        ASSERT_TRUE (room.settle()) << c.what;
        EXPECT_TRUE (room.allEqual()) << c.what;
        EXPECT_EQ (touchOf (room, 0).getNumChildren(), 3) << c.what;
    }
}

TEST (SyncConcurrentMovesRandom, ConcurrentMovesAgreeAndKeepEveryChild)
{
    // Moves, and now and then an edit of a moved node, by three peers at
    // once, delivered in random order: every peer holds every node once and
    // all hold one tree.
    for (unsigned seed = 1; seed <= 40; ++seed)
    {
        SyncRoom room (3, touchAsSequenceMapSorted, mapWithATouch ({"NOTE", "CCX", "CCY", "ACTION", "STEPS"}));
        std::mt19937 random (seed);
        const auto pick = [&random] (int n) { return (int)(random() % (unsigned)n); };

        for (int step = 0; step < 40; ++step)
        {
            if (pick (3) == 0 || room.queue.empty())
            {
                const auto peer = pick (room.size());
                auto parent = pick (4) == 0 ? pluginOf (room, peer) : touchOf (room, peer);
                const auto n = parent.getNumChildren();

                if (pick (5) == 0)
                    parent.getChild (pick (n)).setProperty ("v", pick (100), nullptr);
                else
                    parent.moveChild (pick (n), pick (n), nullptr);
            }
            else
            {
                const auto index = room.nextOnLinkOf ((size_t)pick ((int)room.queue.size()));
                const auto envelope = room.queue[index];
                room.queue.erase (room.queue.begin() + (long)index);
                room.deliver (envelope);
            }
        }

        ASSERT_TRUE (room.deliverAll()) << seed;
        ASSERT_TRUE (room.settle (40)) << seed;
        EXPECT_TRUE (room.allEqual()) << seed;

        for (int i = 0; i < room.size(); ++i)
        {
            EXPECT_EQ (touchOf (room, i).getNumChildren(), 5) << seed << " peer " << i;
            EXPECT_EQ (pluginOf (room, i).getNumChildren(), 3) << seed << " peer " << i;
        }
    }
}
