// A room of many peers after a burst of concurrent edits: how many digest
// rounds, whole trees and requests it takes until every copy is the same.
// Not in the default run: VQ_SYNC_BURST_PEERS=16 (or 8) runs it and prints
// one line per round.

#include "SyncRoom.h"

#include "vq_networking/sync/SyncTrace.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

using vq_test::SyncRoom;

namespace sync_burst
{
TEST (SyncBurst, ARoomAgreesAfterABurstOfConcurrentEditsAndKeepsEveryAddition)
{
    const auto* peersText = getenv ("VQ_SYNC_BURST_PEERS");

    if (peersText == nullptr)
        GTEST_SKIP() << "set VQ_SYNC_BURST_PEERS to run the burst";

    const auto peers = juce::jlimit (2, 32, atoi (peersText));
    juce::ValueTree map ("MAP");

    for (int i = 0; i < 200; ++i)
        map.appendChild (juce::ValueTree ("PAD").setProperty ("widgetId", i, nullptr), nullptr);

    SyncRoom room (peers, {}, map);
    room.queue.clear();
    std::mt19937 random (7);
    const auto pick = [&random] (int n) { return (int)(random() % (unsigned)n); };
    std::set<int> added;

    // 100 edits before any of them arrives anywhere: additions, overwrites and new properties.
    for (int edit = 0; edit < 100; ++edit)
    {
        auto& tree = room[pick (peers)].tree;
        const auto child = tree.getChild (pick (tree.getNumChildren()));

        switch (pick (3))
        {
        case 0:
            added.insert (1000 + edit);
            tree.addChild (juce::ValueTree ("PAD").setProperty ("widgetId", 1000 + edit, nullptr),
                           pick (tree.getNumChildren() + 1), nullptr);
            break;
        case 1:
            juce::ValueTree (child).setProperty ("v", pick (100), nullptr);
            break;
        default:
            juce::ValueTree (child).setProperty ("n" + juce::String (pick (5)), pick (100), nullptr);
            break;
        }
    }

    // Then everything in a random order that keeps each link's order, and a
    // digest from every peer between rounds (a second apart).
    int rounds = 0, wholeTrees = 0, requests = 0, quietRounds = 0;

    for (; rounds < 60 && quietRounds < 3; ++rounds)
    {
        int roundTrees = 0, roundRequests = 0;

        while (!room.queue.empty())
        {
            const auto index = room.nextOnLinkOf ((size_t)pick ((int)room.queue.size()));
            const auto envelope = room.queue[index];
            room.queue.erase (room.queue.begin() + (long)index);
            roundTrees += envelope.isWholeTree() ? 1 : 0;
            roundRequests += envelope.isRequest() ? 1 : 0;
            room.deliver (envelope);
        }

        const auto agreed = room.allEqual();
        std::printf ("round %d: %d whole trees, %d requests, %s\n", rounds, roundTrees, roundRequests,
                     agreed ? "agreed" : "not agreed");
        if (getenv ("VQ_SYNC_BURST_CLOCKS") != nullptr)
            for (int i = 0; i < peers; ++i)
                std::printf ("  peer %d digest %016llx clock %s\n", i,
                             (unsigned long long)room[i].sync->currentDigest(),
                             vq_networking::clockText (room[i].sync->getClock()).toRawUTF8());

        wholeTrees += roundTrees;
        requests += roundRequests;
        quietRounds = agreed && roundTrees == 0 ? quietRounds + 1 : 0;

        room.clock->counter += 1100;

        for (int i = 0; i < peers; ++i)
            room[i].sync->runDigestTick();
    }

    std::printf ("%d peers: %d rounds, %d whole trees, %d requests\n", peers, rounds, wholeTrees, requests);
    EXPECT_TRUE (room.allEqual());

    for (int i = 0; i < peers; ++i)
        for (const auto id : added)
            EXPECT_TRUE (room[i].tree.getChildWithProperty ("widgetId", id).isValid())
                << "pad " << id << " lost at peer " << i;
}
} // namespace sync_burst

namespace sync_burst
{
// Of three peers that each changed a pad, the greatest merges both others'
// trees and the middle one merges the least's: the middle one's tree then
// differs from the greatest's only by its own merge, as its clock shows, and
// it takes the greatest's tree when it comes, with no digest round between.
TEST (SyncBurst, APeerWhoseTreeDiffersOnlyByItsOwnMergeTakesATreeMadeOfAllItHolds)
{
    juce::ValueTree map ("MAP");

    for (int i = 0; i < 3; ++i)
        map.appendChild (juce::ValueTree ("PAD").setProperty ("widgetId", i, nullptr), nullptr);

    SyncRoom room (3, {}, map);
    room.queue.clear();

    for (int i = 0; i < 3; ++i)
        room[i].tree.getChild (i).setProperty ("v", 10 + i, nullptr);

    room.queue.clear(); // the edits never arrive: only whole trees carry them

    // Each answer is handled at once; what the merges send waits.
    std::vector<vq_test::Envelope> held;
    const auto answer = [&room, &held] (int from, int to)
    {
        const auto before = room.take();
        held.insert (held.end(), before.begin(), before.end());
        room[from].sync->handleSyncRequest (room[to].uuid());
        const auto sent = room.take();
        ASSERT_EQ (sent.size(), 1u);
        room.deliver (sent.front());
    };

    // The greatest merges the middle one's tree and then the least's; the
    // middle one merges the least's.
    answer (1, 2);
    answer (0, 2);
    answer (0, 1);

    // What the merges sent goes out, in order, and nothing else is asked.
    const auto last = room.take();
    held.insert (held.end(), last.begin(), last.end());

    for (const auto& envelope : held)
    {
        EXPECT_FALSE (envelope.isRequest());
        room.deliver (envelope);
    }

    EXPECT_TRUE (room.queue.empty());

    for (int i = 0; i < 3; ++i)
        for (int pad = 0; pad < 3; ++pad)
            EXPECT_EQ ((int)room[i].tree.getChild (pad)["v"], 10 + pad) << "peer " << i << " pad " << pad;

    EXPECT_TRUE (room.allEqual());

    // And the digests find nothing left to trade.
    room.clock->counter += 1100;

    for (int i = 0; i < 3; ++i)
        room[i].sync->runDigestTick();

    int wholeTrees = 0;

    for (int round = 0; round < 100 && !room.queue.empty(); ++round)
        for (const auto& envelope : room.take())
        {
            wholeTrees += envelope.isWholeTree() || envelope.isRequest() ? 1 : 0;
            room.deliver (envelope);
        }

    EXPECT_EQ (wholeTrees, 0);
    EXPECT_TRUE (room.allEqual());
}
} // namespace sync_burst

namespace sync_burst
{
juce::ValueTree pluginWithPads (int pluginId)
{
    juce::ValueTree plugin ("PLUGIN");
    plugin.setProperty ("pluginId", pluginId, nullptr);

    for (int w = 0; w < 3; ++w)
        plugin.appendChild (juce::ValueTree ("PAD").setProperty ("widgetId", w, nullptr), nullptr);

    return plugin;
}

// Two peers add pads under one plug-in element while a third sets a value of
// a pad, none knowing of the others: the value is placed at once, without the
// third's tree, where the additions renumber nothing its path goes through
// (under another parent, or past the pad under the same one). Added before
// the pad, by two peers, the tree is asked for.
TEST (SyncBurst, AnEditIsPlacedPastChildrenSeveralPeersAddedUnderAnotherParent)
{
    struct Case
    {
        const char* name;
        bool sameParent, beforeThePad;
    };

    for (const auto& [name, sameParent, beforeThePad] :
         {Case{"under another parent", false, false}, Case{"past the pad under the same parent", true, false},
          Case{"before the pad under the same parent", true, true}})
    {
        SCOPED_TRACE (name);
        juce::ValueTree map ("MAP");
        map.appendChild (pluginWithPads (1), nullptr);
        map.appendChild (pluginWithPads (2), nullptr);

        SyncRoom room (4, {}, map);
        ASSERT_TRUE (room.deliverAll());
        ASSERT_TRUE (room.settle (3));
        ASSERT_TRUE (room.allEqual());

        constexpr int receiver = 0, firstAdder = 1, secondAdder = 2, setter = 3;
        const auto at = beforeThePad ? 0 : -1;
        room[firstAdder].tree.getChild (0).addChild (juce::ValueTree ("PAD").setProperty ("widgetId", 10, nullptr), at,
                                                     nullptr);
        room[secondAdder].tree.getChild (0).addChild (juce::ValueTree ("PAD").setProperty ("widgetId", 11, nullptr), at,
                                                      nullptr);
        room[setter].tree.getChild (sameParent ? 0 : 1).getChild (1).setProperty ("v", 5, nullptr);

        // The receiver takes both additions, then the value.
        auto envelopes = room.take();
        const auto firstTo = [&envelopes] (int from, int to)
        {
            return std::find_if (envelopes.begin(), envelopes.end(),
                                 [from, to] (const vq_test::Envelope& e) { return e.from == from && e.to == to; });
        };

        for (const auto from : {firstAdder, secondAdder, setter})
        {
            const auto found = firstTo (from, receiver);
            ASSERT_NE (found, envelopes.end());
            room.deliver (*found);
            envelopes.erase (found);
        }

        const auto asked = std::any_of (room.queue.begin(), room.queue.end(),
                                        [] (const vq_test::Envelope& e)
                                        { return e.from == receiver && e.to == setter && e.isRequest(); });
        EXPECT_EQ (asked, beforeThePad);

        if (!beforeThePad)
        {
            const auto pad = room[receiver].tree.getChild (sameParent ? 0 : 1).getChildWithProperty ("widgetId", 1);
            EXPECT_EQ ((int)pad["v"], 5);
        }

        room.queue.insert (room.queue.end(), envelopes.begin(), envelopes.end());
        ASSERT_TRUE (room.deliverAll());
        ASSERT_TRUE (room.settle (10));
        EXPECT_TRUE (room.allEqual());

        for (int i = 0; i < room.size(); ++i)
        {
            const auto& tree = room[i].tree;
            EXPECT_TRUE (tree.getChild (0).getChildWithProperty ("widgetId", 10).isValid()) << i;
            EXPECT_TRUE (tree.getChild (0).getChildWithProperty ("widgetId", 11).isValid()) << i;
            EXPECT_EQ ((int)tree.getChild (sameParent ? 0 : 1).getChildWithProperty ("widgetId", 1)["v"], 5) << i;
        }
    }
}

// Edits of a burst that nothing their sender had not seen bears on are placed
// as they came, without their sender's tree: an addition to a sorted parent
// beside additions there of several other peers (it lands at its sorted
// place), and a value set beside changes of other nodes that reached this
// peer in other orders than the sender's.
TEST (SyncBurst, NoTreeIsAskedForAnEditThatNothingUnseenByItsSenderBearsOn)
{
    const auto byWidgetId = [] (const juce::ValueTree& parent) -> vq_networking::ChildOrder
    {
        if (!parent.hasType ("PLUGIN"))
            return {};

        return {vq_networking::ChildOrder::sorted, [] (const juce::ValueTree& a, const juce::ValueTree& b)
                { return (int)a["widgetId"] < (int)b["widgetId"]; }};
    };

    const auto newPad = [] (int widgetId)
    { return juce::ValueTree ("PAD").setProperty ("widgetId", widgetId, nullptr); };

    struct Case
    {
        const char* name;
        bool additions;
    };

    for (const auto& [name, additions] : {Case{"additions of four peers to one sorted parent", true},
                                          Case{"a value beside changes elsewhere seen in other orders", false}})
    {
        SCOPED_TRACE (name);
        juce::ValueTree map ("MAP");
        map.appendChild (pluginWithPads (1), nullptr);
        map.appendChild (pluginWithPads (2), nullptr);

        SyncRoom room (5, byWidgetId, map);
        ASSERT_TRUE (room.deliverAll());
        ASSERT_TRUE (room.settle (3));
        ASSERT_TRUE (room.allEqual());

        constexpr int receiver = 0;
        auto envelopes = std::vector<vq_test::Envelope>();
        const auto carry = [&room, &envelopes] (int from, int to)
        {
            const auto found =
                std::find_if (envelopes.begin(), envelopes.end(),
                              [from, to] (const vq_test::Envelope& e) { return e.from == from && e.to == to; });
            ASSERT_NE (found, envelopes.end());
            room.deliver (*found);
            envelopes.erase (found);
        };
        const auto takeNew = [&room, &envelopes]
        {
            const auto sent = room.take();
            envelopes.insert (envelopes.end(), sent.begin(), sent.end());
        };

        if (additions)
        {
            // Four peers add a pad each to the first plug-in at once; the
            // receiver takes them one after another.
            for (int adder = 1; adder <= 4; ++adder)
                room[adder].tree.getChild (0).appendChild (newPad (10 + adder), nullptr);

            takeNew();

            for (int adder = 1; adder <= 4; ++adder)
                carry (adder, receiver);
        }
        else
        {
            // One peer adds a pad, another sets a value; a third, knowing
            // neither, sets another; the receiver takes all three in that
            // order. The sender of the last edit saw the addition and the
            // third's value (which did not know the addition), not the
            // second's value.
            constexpr int adder = 1, unseenSetter = 2, apartSetter = 3, sender = 4;
            room[adder].tree.getChild (0).appendChild (newPad (10), nullptr);
            room[unseenSetter].tree.getChild (1).getChild (0).setProperty ("v", 1, nullptr);
            room[apartSetter].tree.getChild (1).getChild (1).setProperty ("v", 2, nullptr);
            takeNew();

            for (const auto from : {adder, unseenSetter, apartSetter})
                carry (from, receiver);

            carry (adder, sender);
            carry (apartSetter, sender);
            room[sender].tree.getChild (1).getChild (2).setProperty ("v", 3, nullptr);
            takeNew();
            carry (sender, receiver);
        }

        EXPECT_TRUE (std::none_of (room.queue.begin(), room.queue.end(),
                                   [] (const vq_test::Envelope& e) { return e.from == receiver && e.isRequest(); }));

        room.queue.insert (room.queue.end(), envelopes.begin(), envelopes.end());
        ASSERT_TRUE (room.deliverAll());
        ASSERT_TRUE (room.settle (10));
        EXPECT_TRUE (room.allEqual());

        for (int i = 0; i < room.size(); ++i)
        {
            const auto& tree = room[i].tree;

            if (additions)
            {
                std::vector<int> ids;

                for (const auto& pad : tree.getChild (0))
                    ids.push_back ((int)pad["widgetId"]);

                EXPECT_EQ (ids, (std::vector<int>{0, 1, 2, 11, 12, 13, 14})) << i;
            }
            else
            {
                EXPECT_TRUE (tree.getChild (0).getChildWithProperty ("widgetId", 10).isValid()) << i;

                for (int pad = 0; pad < 3; ++pad)
                    EXPECT_EQ ((int)tree.getChild (1).getChild (pad)["v"], pad + 1) << i;
            }
        }
    }
}

// Two edits of one peer that follow pads two others added before them, unseen
// by it: the first asks for its tree; the second, held behind the first until
// past its time, waits for that tree, which holds it, instead of asking again. Both values are there once all agree.
TEST (SyncBurst, ATreeAskedForIsNotAskedAgainWhileItsAnswerIsOnTheWay)
{
    juce::ValueTree map ("MAP");
    map.appendChild (pluginWithPads (1), nullptr);
    SyncRoom room (4, {}, map);
    ASSERT_TRUE (room.deliverAll());
    ASSERT_TRUE (room.settle (3));

    constexpr int receiver = 0, firstAdder = 1, secondAdder = 2, setter = 3;
    room[firstAdder].tree.getChild (0).addChild (juce::ValueTree ("PAD").setProperty ("widgetId", 10, nullptr), 0,
                                                 nullptr);
    room[secondAdder].tree.getChild (0).addChild (juce::ValueTree ("PAD").setProperty ("widgetId", 11, nullptr), 0,
                                                  nullptr);
    room[setter].tree.getChild (0).getChild (1).setProperty ("v", 5, nullptr);
    room[setter].tree.getChild (0).getChild (2).setProperty ("v", 6, nullptr);

    // The receiver takes both additions, then the two values.
    auto envelopes = room.take();

    for (const auto from : {firstAdder, secondAdder, setter, setter})
    {
        const auto found =
            std::find_if (envelopes.begin(), envelopes.end(),
                          [from] (const vq_test::Envelope& e) { return e.from == from && e.to == receiver; });
        ASSERT_NE (found, envelopes.end());
        room.deliver (*found);
        envelopes.erase (found);
    }

    // The answer is slow to come (a busy machine): the second edit, held for
    // the first, waits past its time.
    room.clock->counter += 1100;
    room[receiver].sync->runDigestTick();

    const auto requests = std::count_if (room.queue.begin(), room.queue.end(),
                                         [] (const vq_test::Envelope& e)
                                         { return e.from == receiver && e.to == setter && e.isRequest(); });
    EXPECT_EQ (requests, 1);

    room.queue.insert (room.queue.end(), envelopes.begin(), envelopes.end());
    ASSERT_TRUE (room.deliverAll());
    ASSERT_TRUE (room.settle (10));
    EXPECT_TRUE (room.allEqual());

    for (int i = 0; i < room.size(); ++i)
    {
        const auto plugin = room[i].tree.getChild (0);
        EXPECT_EQ ((int)plugin.getChildWithProperty ("widgetId", 1)["v"], 5) << i;
        EXPECT_EQ ((int)plugin.getChildWithProperty ("widgetId", 2)["v"], 6) << i;
    }
}
} // namespace sync_burst

namespace sync_burst
{
// As the session orders its map: by type, then by identity.
vq_networking::ChildOrder byPluginId (const juce::ValueTree& parent)
{
    if (!parent.hasType ("MAP") && !parent.hasType ("TOUCHFIELD"))
        return {};

    return {vq_networking::ChildOrder::sorted, [] (const juce::ValueTree& a, const juce::ValueTree& b)
            {
                if (a.getType() != b.getType())
                    return a.getType().toString() < b.getType().toString();

                return (int)a["pluginId"] < (int)b["pluginId"];
            }};
}

// Instances loaded together into one host meet at once. Each holds its own
// plug-in element in a parent that keeps them sorted, in a tree of its own
// that it sends to every peer it meets, and goes on editing that element
// while the room's messages are on the way. The room agrees, with every element and value in every tree, and no peer
// sends another more than a few trees it did not ask for (merges handed over, and handed back): on a busy message
// thread each such tree waits a second or more, and a room whose pairs tossed their trees to and fro until the hand-
// overs ran out kept trading whole trees for seconds after its first round.
TEST (SyncBurst, InstancesLoadedAtOnceAgreeWithoutTradingTreesToAndFro)
{
    constexpr int peers = 16;

    // Two orders in which the room's messages arrive.
    for (const auto seed : {1u, 3u})
    {
        SCOPED_TRACE (seed);
        juce::ValueTree map ("MAP");
        map.appendChild (juce::ValueTree ("TOUCHFIELD"), nullptr);
        SyncRoom room (peers, byPluginId, map);
        room.queue.clear();

        const auto ownElementOf = [&room] (int i)
        { return room[i].tree.getChild (0).getChildWithProperty ("peerUuid", room[i].uuid().toString()); };

        // Each made its element before it met any peer, and sends its tree to each.
        for (int i = 0; i < peers; ++i)
        {
            auto plugin = pluginWithPads (i + 1);
            plugin.setProperty ("peerUuid", room[i].uuid().toString(), nullptr);
            room[i].tree.getChild (0).appendChild (plugin, nullptr);
            ownElementOf (i).getChild (0).setProperty ("v", i, nullptr);
            room.queue.clear();
        }

        for (int i = 0; i < peers; ++i)
            for (int j = 0; j < peers; ++j)
                if (i != j)
                    room[i].sync->onPeerConnected (room[j].uuid(), {});

        std::mt19937 random (seed);
        const auto pick = [&random] (int n) { return (int)(random() % (unsigned)n); };

        // Answers nobody asked for, by pair and direction: a merge handed to
        // the other side, or handed back.
        std::map<std::pair<int, int>, int> asked, unasked;
        int rounds = 0, wholeTrees = 0, requests = 0, quietRounds = 0, delivered = 0;

        for (; rounds < 60 && quietRounds < 3 && delivered < 200000; ++rounds)
        {
            int roundTrees = 0, roundRequests = 0;

            while (!room.queue.empty() && ++delivered < 200000)
            {
                const auto index = room.nextOnLinkOf ((size_t)pick ((int)room.queue.size()));
                const auto envelope = room.queue[index];
                room.queue.erase (room.queue.begin() + (long)index);
                roundTrees += envelope.isWholeTree() ? 1 : 0;
                roundRequests += envelope.isRequest() ? 1 : 0;

                if (envelope.isRequest())
                    ++asked[{envelope.from, envelope.to}];
                else if (envelope.isWholeTree() && envelope.sync()->isResponse)
                {
                    if (auto& count = asked[{envelope.to, envelope.from}]; count > 0)
                        --count;
                    else
                        ++unasked[{envelope.from, envelope.to}];
                }

                room.deliver (envelope);

                // What each instance writes into its own element while the
                // room's messages come in.
                if (rounds == 0 && delivered % 40 == 0)
                    if (const auto i = pick (peers); ownElementOf (i).getNumChildren() > 2)
                        ownElementOf (i).getChild (1 + pick (2)).setProperty ("w", delivered, nullptr);
            }

            const auto agreed = room.allEqual();
            wholeTrees += roundTrees;
            requests += roundRequests;
            quietRounds = agreed && roundTrees == 0 && roundRequests == 0 ? quietRounds + 1 : 0;

            room.clock->counter += 1100;

            for (int i = 0; i < peers; ++i)
                room[i].sync->runDigestTick();
        }

        int mostUnasked = 0;

        for (const auto& [pair, count] : unasked)
            mostUnasked = std::max (mostUnasked, count);

        std::printf ("%d peers: %d rounds, %d whole trees, %d requests; at most %d unasked answers one way\n", peers,
                     rounds, wholeTrees, requests, mostUnasked);

        EXPECT_TRUE (room.allEqual());
        EXPECT_LE (mostUnasked, 3);

        for (int i = 0; i < peers; ++i)
            for (int j = 0; j < peers; ++j)
            {
                const auto plugin = room[i].tree.getChild (0).getChildWithProperty ("pluginId", j + 1);
                EXPECT_TRUE (plugin.isValid()) << "plug-in " << j + 1 << " missing at peer " << i;
                EXPECT_EQ ((int)plugin.getChild (0)["v"], j) << "plug-in " << j + 1 << " at peer " << i;
            }
    }
}
} // namespace sync_burst

namespace sync_burst
{
// Instances that already share a room each add their plug-in element to the
// sorted parent by an edit, then set a value and add a pad inside it, before any of the
// others' edits arrive; everything is then carried in a random order, with a
// digest from every peer whenever nothing is left on the way. Each value and
// pad is placed as it came, past the elements the others added: the room agrees,
// keeping every element and value, with no tree asked for or sent. Asked for
// instead, sixteen instances loaded at once traded nearly two thousand whole
// trees. VQ_SYNC_ADD_PEERS (default 4) and VQ_SYNC_ADD_SEEDS (orders, default
// 2) make it larger.
TEST (SyncBurst, PeersAddingTheirElementsToASortedParentAtOnceAgree)
{
    const auto* peersText = getenv ("VQ_SYNC_ADD_PEERS");
    const auto peers = peersText != nullptr ? juce::jlimit (2, 32, atoi (peersText)) : 4;
    const auto* seedsText = getenv ("VQ_SYNC_ADD_SEEDS");
    const auto seeds = seedsText != nullptr ? juce::jmax (1, atoi (seedsText)) : 2;

    for (unsigned seed = 1; seed <= (unsigned)seeds; ++seed)
    {
        SCOPED_TRACE (seed);
        juce::ValueTree map ("MAP");
        map.appendChild (juce::ValueTree ("TOUCHFIELD"), nullptr);
        SyncRoom room (peers, byPluginId, map);
        ASSERT_TRUE (room.deliverAll());
        ASSERT_TRUE (room.settle (3));
        ASSERT_TRUE (room.allEqual());

        for (int i = 0; i < peers; ++i)
        {
            auto plugin = pluginWithPads (i + 1);
            plugin.setProperty ("peerUuid", room[i].uuid().toString(), nullptr);
            room[i].tree.getChild (0).appendChild (plugin, nullptr);
            room[i]
                .tree.getChild (0)
                .getChildWithProperty ("pluginId", i + 1)
                .getChild (0)
                .setProperty ("v", i, nullptr);
            room[i]
                .tree.getChild (0)
                .getChildWithProperty ("pluginId", i + 1)
                .addChild (juce::ValueTree ("PAD").setProperty ("widgetId", 10, nullptr), 1, nullptr);
        }

        std::mt19937 random (seed);
        SyncRoom::Traffic traffic;
        int round = 0;

        for (; round < 60; ++round)
        {
            room.deliverAtRandom (random, traffic, 200000);

            if (room.allEqual() || !room.queue.empty())
                break;

            room.clock->counter += 1100;

            for (int i = 0; i < peers; ++i)
                room[i].sync->runDigestTick();
        }

        std::printf ("%d peers, order %u: %d digest rounds, %d messages, %d whole trees, %d requests\n", peers, seed,
                     round, traffic.delivered, traffic.wholeTrees, traffic.requests);
        ASSERT_TRUE (room.queue.empty()) << "the room never stopped trading";
        EXPECT_TRUE (room.allEqual());
        EXPECT_EQ (traffic.wholeTrees, 0);
        EXPECT_EQ (traffic.requests, 0);

        for (int i = 0; i < peers; ++i)
            for (int j = 0; j < peers; ++j)
            {
                const auto plugin = room[i].tree.getChild (0).getChildWithProperty ("pluginId", j + 1);
                EXPECT_TRUE (plugin.isValid()) << "plug-in " << j + 1 << " missing at peer " << i;
                EXPECT_EQ ((int)plugin.getChild (0)["v"], j) << "plug-in " << j + 1 << " at peer " << i;
                EXPECT_EQ ((int)plugin.getChild (1)["widgetId"], 10) << "plug-in " << j + 1 << " at peer " << i;
            }
    }
}
} // namespace sync_burst

namespace sync_burst
{
// Instances that each found the room's map without its touch field add one of
// their own at once, their element in it, and go on editing inside their
// element before any of the others' edits arrive. The touch fields fold into
// one on every peer; each later edit made in one of them is placed past the
// elements the others brought into it, with no tree asked for. Asked for
// instead, every fold cost a tree from each sender whose touch field came.
// Where the map the room shares is empty, the peers that add nothing to it
// apply the first edits that come as they came, having all that their
// senders built them on: asked for as trees, each made one more merge there.
TEST (SyncBurst, PeersThatEachAddTheirOwnTouchFieldAtOnceAgreeWithoutTrees)
{
    constexpr int peers = 6;

    struct Case
    {
        const char* name;
        bool emptyMap; // shared empty, at a clock its first peer counted
        int everyNthAdds;
    };

    for (const auto& row : {Case{"named map, all add", false, 1}, Case{"empty map, every other adds", true, 2}})
        for (const auto seed : {1u, 2u, 3u})
        {
            SCOPED_TRACE (juce::String (row.name) + ", order " + juce::String (seed));
            juce::ValueTree map ("MAP");

            if (!row.emptyMap)
                map.setProperty ("name", "room", nullptr);

            SyncRoom room (peers, byPluginId, map);

            if (row.emptyMap)
                room[0].tree = juce::ValueTree ("MAP");

            ASSERT_TRUE (room.deliverAll());
            ASSERT_TRUE (room.settle (3));
            ASSERT_TRUE (room.allEqual());
            std::vector<int> adding;

            for (int i = 0; i < peers; i += row.everyNthAdds)
            {
                adding.push_back (i);
                juce::ValueTree field ("TOUCHFIELD");
                auto plugin = pluginWithPads (i + 1);
                plugin.setProperty ("peerUuid", room[i].uuid().toString(), nullptr);
                field.appendChild (plugin, nullptr);
                room[i].tree.appendChild (field, nullptr);
                auto own = room[i].tree.getChild (0).getChildWithProperty ("pluginId", i + 1);
                own.getChild (0).setProperty ("v", i, nullptr);
                own.addChild (juce::ValueTree ("PAD").setProperty ("widgetId", 10, nullptr), 1, nullptr);
            }

            std::mt19937 random (seed);
            SyncRoom::Traffic traffic;

            for (int round = 0; round < 60; ++round)
            {
                room.deliverAtRandom (random, traffic);

                if (room.allEqual())
                    break;

                room.clock->counter += 1100;

                for (int i = 0; i < peers; ++i)
                    room[i].sync->runDigestTick();
            }

            EXPECT_TRUE (room.allEqual());
            EXPECT_EQ (traffic.requests, 0);
            EXPECT_EQ (traffic.wholeTrees, 0);

            for (int i = 0; i < peers; ++i)
            {
                ASSERT_EQ (room[i].tree.getNumChildren(), 1) << "at peer " << i;

                for (const auto j : adding)
                {
                    const auto plugin = room[i].tree.getChild (0).getChildWithProperty ("pluginId", j + 1);
                    EXPECT_TRUE (plugin.isValid()) << "plug-in " << j + 1 << " missing at peer " << i;
                    EXPECT_EQ ((int)plugin.getChild (0)["v"], j) << "plug-in " << j + 1 << " at peer " << i;
                    EXPECT_TRUE (plugin.getChildWithProperty ("widgetId", 10).isValid())
                        << "plug-in " << j + 1 << " at peer " << i;
                }
            }
        }
}
} // namespace sync_burst
