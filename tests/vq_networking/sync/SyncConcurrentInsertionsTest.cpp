// Children without identity (a node's SENDs) inserted at one index by several
// peers at once: every one is kept at every peer, in one order all agree on,
// whichever way the peers learn of them, edit by edit or in whole trees.

#include "SyncRoom.h"

#include "vq_networking/sync/TreeIdentity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

using namespace vq_networking;
using vq_test::between;
using vq_test::Envelope;
using vq_test::SyncRoom;

namespace sync_concurrent_insertions
{
ChildOrder pipelinesAndSendsAsSequences (const juce::ValueTree& parent)
{
    if (parent.hasType ("PIPELINE") || parent.hasType ("SEND"))
        return {ChildOrder::sequence, {}};

    return {};
}

juce::ValueTree send (const juce::String& target)
{
    juce::ValueTree send ("SEND");
    send.setProperty ("target", target, nullptr);
    send.appendChild (juce::ValueTree ("ARG").setProperty ("value", target + "-arg", nullptr), nullptr);
    return send;
}

// A plug-in's pipeline whose one note already sends to "x".
juce::ValueTree mapWithANote()
{
    juce::ValueTree map ("MAP");
    map.setProperty ("connection", "P2P", nullptr);
    juce::ValueTree plugin ("PLUGIN");
    plugin.setProperty ("pluginId", 1, nullptr);
    juce::ValueTree pipeline ("PIPELINE");
    pipeline.setProperty ("pipelineId", 1, nullptr);
    juce::ValueTree note ("NOTE");
    note.setProperty ("note", 36, nullptr);
    note.appendChild (send ("x"), nullptr);
    pipeline.appendChild (juce::ValueTree ("SOUND_SOURCE").setProperty ("sample", "kick", nullptr), nullptr);
    pipeline.appendChild (note, nullptr);
    plugin.appendChild (pipeline, nullptr);
    map.appendChild (plugin, nullptr);
    return map;
}

juce::ValueTree noteOf (const juce::ValueTree& map)
{
    return map.getChildWithProperty ("pluginId", 1).getChildWithProperty ("pipelineId", 1).getChildWithName ("NOTE");
}

std::vector<juce::String> sendTargets (const juce::ValueTree& map)
{
    std::vector<juce::String> targets;

    for (const auto& child : noteOf (map))
        targets.push_back (child["target"].toString());

    return targets;
}

juce::String text (const std::vector<juce::String>& targets)
{
    juce::StringArray parts;

    for (const auto& target : targets)
        parts.add (target);

    return "[" + parts.joinIntoString (", ") + "]";
}

// Each author, in turn, inserts its own SEND at index, before it hears of any other.
std::vector<Envelope> insertAtOnce (SyncRoom& room, const std::vector<int>& authors, int index)
{
    std::vector<Envelope> sent;

    for (const auto author : authors)
    {
        noteOf (room[author].tree).addChild (send ("p" + juce::String (author)), index, nullptr);

        for (auto& envelope : room.take())
            sent.push_back (std::move (envelope));
    }

    return sent;
}

// The order the room must reach: the authors' SENDs at the index, the
// greater author's first, around the SEND that was there.
std::vector<juce::String> expectedTargets (std::vector<int> authors, int index)
{
    std::sort (authors.begin(), authors.end(), std::greater<>());
    std::vector<juce::String> targets{"x"};

    for (auto author = authors.rbegin(); author != authors.rend(); ++author)
        targets.insert (targets.begin() + index, "p" + juce::String (*author));

    return targets;
}

std::vector<juce::String> sorted (std::vector<juce::String> targets)
{
    std::sort (targets.begin(), targets.end());
    return targets;
}

// Every peer holds the same tree and every SEND in it; in the expected order
// where the records placed them, in any one order where whole trees were merged.
void expectEveryPeerHolds (SyncRoom& room, const std::vector<juce::String>& expected, bool inThatOrder)
{
    EXPECT_TRUE (room.allEqual());

    for (int i = 0; i < room.size(); ++i)
    {
        const auto targets = sendTargets (room[i].tree);

        if (inThatOrder)
            EXPECT_EQ (text (targets), text (expected)) << "peer " << i;
        else
            EXPECT_EQ (text (sorted (targets)), text (sorted (expected))) << "peer " << i;

        for (const auto& child : noteOf (room[i].tree))
            EXPECT_EQ (child.getChild (0)["value"].toString(), child["target"].toString() + "-arg") << "peer " << i;
    }
}

struct Insertion
{
    const char* name;
    int roomSize;
    std::vector<int> authors; // by rank of UUID: 0 the least
    int index;
};

const std::vector<Insertion> insertions{
    {"two lesser authors, the leader looks on", 3, {0, 1}, 0},
    {"the least and the greatest, a middle peer looks on", 3, {0, 2}, 0},
    {"two greater authors, the least looks on", 3, {2, 1}, 0},
    {"two authors at the end", 3, {0, 2}, 1},
    {"three authors of four", 4, {3, 0, 2}, 0},
};

//==============================================================================
// Every edit is delivered, in every order the links allow: the authors' own
// edits cross, and the other peers hear them in either order.
TEST (SyncConcurrentInsertions, KeylessChildrenInsertedAtOneIndexAreAllKeptInOneOrderEditByEdit)
{
    for (const auto& insertion : insertions)
    {
        for (unsigned seed = 1; seed <= 12; ++seed)
        {
            SCOPED_TRACE (juce::String (insertion.name) + ", delivery order " + juce::String (seed));
            SyncRoom room (insertion.roomSize, pipelinesAndSendsAsSequences, mapWithANote());
            room.queue.clear();

            for (const auto& envelope : insertAtOnce (room, insertion.authors, insertion.index))
                room.queue.push_back (envelope);

            // Seed 1 delivers as sent, seed 2 the other way round, the rest at random.
            std::mt19937 random (seed);

            while (!room.queue.empty())
            {
                auto pick = seed == 1 ? 0 : seed == 2 ? room.queue.size() - 1 : random() % room.queue.size();
                pick = room.nextOnLinkOf (pick);
                const auto envelope = room.queue[pick];
                room.queue.erase (room.queue.begin() + (long)pick);
                room.deliver (envelope);
            }

            ASSERT_TRUE (room.settle (10));
            // The records place two insertions at one index; past those of
            // several peers the senders' trees are merged by element instead.
            expectEveryPeerHolds (room, expectedTargets (insertion.authors, insertion.index),
                                  insertion.authors.size() == 2);
        }
    }
}

// The edits never arrive: each peer learns the others' SENDs only in their
// whole trees, merged wherever the peers' clocks leave them concurrent.
TEST (SyncConcurrentInsertions, KeylessChildrenInsertedAtOneIndexAreAllKeptInOneOrderThroughWholeTrees)
{
    for (const auto& insertion : insertions)
    {
        for (const auto askerIsLesser : {true, false})
        {
            SCOPED_TRACE (juce::String (insertion.name) + (askerIsLesser ? ", the lesser asks" : ", the greater asks"));
            SyncRoom room (insertion.roomSize, pipelinesAndSendsAsSequences, mapWithANote());
            room.queue.clear();
            insertAtOnce (room, insertion.authors, insertion.index);

            auto authors = insertion.authors;
            std::sort (authors.begin(), authors.end());
            const auto asker = askerIsLesser ? authors.front() : authors.back();
            const auto answerer = askerIsLesser ? authors.back() : authors.front();

            room[answerer].sync->handleSyncRequest (room[asker].uuid());
            ASSERT_TRUE (room.deliverAll());
            ASSERT_TRUE (room.settle (20));
            expectEveryPeerHolds (room, expectedTargets (insertion.authors, insertion.index), false);
        }
    }
}

// One author's edit reaches a peer, the other author's only in its whole tree
// (the edit lost on the way): the tree's SEND still stands beside the edit's.
TEST (SyncConcurrentInsertions, AKeylessChildFromAnEditAndOneFromAWholeTreeAreBothKept)
{
    for (const auto treeFromGreater : {true, false})
    {
        SCOPED_TRACE (treeFromGreater ? "the greater author's tree" : "the lesser author's tree");
        const int lesser = 0, greater = 1, bystander = 2;
        SyncRoom room (3, pipelinesAndSendsAsSequences, mapWithANote());
        room.queue.clear();
        const auto sent = insertAtOnce (room, {lesser, greater}, 0);
        const auto byEdit = treeFromGreater ? lesser : greater;
        const auto byTree = treeFromGreater ? greater : lesser;

        for (const auto& envelope : between (sent, byEdit, bystander))
            room.deliver (envelope);

        for (const auto& envelope : between (sent, byEdit, byTree))
            room.deliver (envelope);

        room.queue.clear();
        room[byTree].sync->onPeerConnected (room[bystander].uuid(), {});
        ASSERT_TRUE (room.deliverAll());
        ASSERT_TRUE (room.settle (20));
        expectEveryPeerHolds (room, expectedTargets ({lesser, greater}, 0), false);
    }
}

} // namespace sync_concurrent_insertions

namespace sync_concurrent_insertions
{
// Random edits of SENDs under one note by five peers, their messages crossing:
// every peer ends with the same SENDs, every one added and not removed kept
// (and, where noneBack, none removed back). One in removalsOneIn of the edits
// removes a SEND (0: none).
void runRandomSendEdits (unsigned firstSeed, unsigned seeds, int removalsOneIn, bool noneBack)
{
    for (unsigned seed = firstSeed; seed < firstSeed + seeds; ++seed)
    {
        SCOPED_TRACE ("seed " + juce::String (seed));
        SyncRoom room (5, pipelinesAndSendsAsSequences, mapWithANote());
        room.queue.clear();
        std::mt19937 random (seed);
        const auto pick = [&random] (int n) { return (int)(random() % (unsigned)n); };
        std::set<juce::String> added{"x"}, removed;
        int next = 0;

        // A SEND no one removed that leaves a peer is lost there: told at once
        // (with VQ_SYNC_TRACE, beside the trace of that delivery).
        std::vector<std::set<juce::String>> held ((size_t)room.size());
        std::map<juce::String, VectorClock> removalClocks;
        std::vector<std::set<juce::String>> revived ((size_t)room.size());
        const auto tracing = getenv ("VQ_SYNC_TRACE") != nullptr;

        if (tracing)
            for (int i = 0; i < room.size(); ++i)
                std::fprintf (stderr, "VQ_SYNC_TRACE peer %d is %s\n", i,
                              room[i].uuid().toString().substring (0, 8).toRawUTF8());
        room.afterDelivery = [&] (const Envelope& envelope)
        {
            for (int i = 0; i < room.size(); ++i)
            {
                const auto targets = sendTargets (room[i].tree);
                std::set<juce::String> now (targets.begin(), targets.end());

                for (const auto& target : held[(size_t)i])
                {
                    if (removed.count (target) == 0 && now.count (target) == 0)
                    {
                        std::fprintf (stderr, "VQ_SYNC_TRACE %s left peer %d\n", target.toRawUTF8(), i);
                        ADD_FAILURE() << target << " left peer " << i << " on a message from peer " << envelope.from
                                      << " to peer " << envelope.to;
                    }
                }

                if (tracing)
                {
                    for (const auto& target : now)
                        if (held[(size_t)i].count (target) == 0)
                            std::fprintf (stderr, "VQ_SYNC_TRACE %s came to peer %d\n", target.toRawUTF8(), i);

                    for (const auto& target : held[(size_t)i])
                        if (removed.count (target) > 0 && now.count (target) == 0)
                            std::fprintf (stderr, "VQ_SYNC_TRACE %s left peer %d\n", target.toRawUTF8(), i);
                }

                // A removal the peer knows of, undone: told where it happens.
                if (tracing)
                    for (const auto& [target, removal] : removalClocks)
                        if (now.count (target) > 0)
                            if (const auto o = removal.compare (room[i].sync->getClock());
                                (o == VectorClock::Ordering::before || o == VectorClock::Ordering::equal) &&
                                revived[(size_t)i].insert (target).second)
                                std::fprintf (stderr, "VQ_SYNC_TRACE %s revived at peer %d\n", target.toRawUTF8(), i);

                held[(size_t)i] = std::move (now);
            }
        };

        for (int step = 0; step < 80; ++step)
        {
            if (pick (3) == 0 || room.queue.empty())
            {
                const auto author = pick (room.size());
                auto note = noteOf (room[author].tree);
                const auto n = note.getNumChildren();

                if (removalsOneIn == 0 || pick (removalsOneIn) > 0 || n == 0)
                {
                    const auto target = "s" + juce::String (next++);
                    const auto index = pick (n + 1);
                    note.addChild (send (target), index, nullptr);
                    added.insert (target);

                    if (tracing)
                        std::fprintf (stderr, "VQ_SYNC_TRACE peer %d adds %s at %d\n", author, target.toRawUTF8(),
                                      index);
                }
                else
                {
                    const auto index = pick (n);
                    const auto target = note.getChild (index)["target"].toString();
                    removed.insert (target);
                    note.removeChild (index, nullptr);
                    removalClocks[target] = room[author].sync->getClock();

                    if (tracing)
                        std::fprintf (stderr, "VQ_SYNC_TRACE peer %d removes %s at %d\n", author, target.toRawUTF8(),
                                      index);
                }
            }
            else
            {
                const auto index = room.nextOnLinkOf ((size_t)pick ((int)room.queue.size()));
                const auto envelope = room.queue[index];
                room.queue.erase (room.queue.begin() + (long)index);
                room.deliver (envelope);
            }
        }

        ASSERT_TRUE (room.deliverAll (100000));
        ASSERT_TRUE (room.settle (30));
        EXPECT_TRUE (room.allEqual());

        for (int i = 0; i < room.size(); ++i)
        {
            const auto targets = sendTargets (room[i].tree);
            const std::set<juce::String> present (targets.begin(), targets.end());
            EXPECT_EQ (present.size(), targets.size()) << "a SEND twice at peer " << i;

            for (const auto& target : added)
            {
                if (removed.count (target) == 0)
                {
                    EXPECT_EQ (present.count (target), 1u) << target << " lost at peer " << i;
                }
            }

            if (noneBack)
            {
                for (const auto& target : removed)
                {
                    EXPECT_EQ (present.count (target), 0u) << target << " back at peer " << i;
                }
            }
        }
    }
}

unsigned numberFrom (const char* variable, unsigned otherwise)
{
    const auto* text = getenv (variable);
    return text != nullptr ? (unsigned)atoi (text) : otherwise;
}

// A burst of additions only, as a room makes when several peers add to one
// note at once: not one SEND may be lost. VQ_SYNC_SENDS_FIRST_SEED and
// VQ_SYNC_SENDS_SEEDS choose other seeds.
TEST (SyncConcurrentInsertions, RandomConcurrentAdditionsOfKeylessChildrenAreAllKept)
{
    runRandomSendEdits (numberFrom ("VQ_SYNC_SENDS_FIRST_SEED", 1), numberFrom ("VQ_SYNC_SENDS_SEEDS", 60), 0, false);
}

// Additions mixed with removals (one edit in three removes): no SEND that
// was not removed is lost.
TEST (SyncConcurrentInsertions, RandomAdditionsAndRemovalsOfKeylessChildrenLoseNothing)
{
    runRandomSendEdits (numberFrom ("VQ_SYNC_SENDS_FIRST_SEED", 1), numberFrom ("VQ_SYNC_SENDS_SEEDS", 20), 3, false);
}

// The same, and no removed SEND comes back. VQ_SYNC_SENDS_SEEDS (and
// VQ_SYNC_SENDS_FIRST_SEED) run more seeds than the default 40.
TEST (SyncConcurrentInsertions, RandomAdditionsAndRemovalsOfKeylessChildrenAgree)
{
    runRandomSendEdits (numberFrom ("VQ_SYNC_SENDS_FIRST_SEED", 1), numberFrom ("VQ_SYNC_SENDS_SEEDS", 40), 3, true);
}

// Seeds of the random runs that once went wrong past the default ones:
// - peers that never agreed (275, 711, 907, 1186; 493 and 933 with additions
//   only): two trees at one clock holding the same SENDs in other orders,
//   each merged by another pair of peers, each pair led by its greater peer,
//   made two new trees at the next clock, and so on for ever;
// - a removed SEND back (1090): kept by a merge because a SEND added here
//   was recorded at its place, though that record named another SEND.
TEST (SyncConcurrentInsertions, RandomEditsThatOnceWentWrong)
{
    for (const auto& [seed, removalsOneIn] :
         std::vector<std::pair<unsigned, int>>{{275, 3}, {711, 3}, {907, 3}, {1186, 3}, {493, 0}, {933, 0}, {1090, 3}})
        runRandomSendEdits (seed, 1, removalsOneIn, true);
}
} // namespace sync_concurrent_insertions

namespace sync_concurrent_insertions
{
// A scripted step of one peer, whose messages reach only the peers named:
// the rest are lost on the way.
struct Step
{
    enum Kind
    {
        add,    // the peer puts SEND target in at index
        remove, // the peer takes SEND target out
        answer  // the peer sends its whole tree to the one in to, as asked
    };

    Kind kind;
    int peer;
    juce::String target = {};
    int index = 0;
    std::vector<int> to = {};
};

void run (SyncRoom& room, const Step& step)
{
    auto note = noteOf (room[step.peer].tree);

    if (step.kind == Step::add)
        note.addChild (send (step.target), step.index, nullptr);
    else if (step.kind == Step::remove)
        note.removeChild (note.getChildWithProperty ("target", step.target), nullptr);
    else
        room[step.peer].sync->handleSyncRequest (room[step.to.front()].uuid());

    for (const auto& envelope : room.take())
        if (std::find (step.to.begin(), step.to.end(), envelope.to) != step.to.end())
            room.deliver (envelope);
}

struct Removal
{
    const char* name;
    int roomSize;
    std::vector<Step> steps;
    std::vector<juce::String> kept; // besides "x"
};

// Each ends with the greatest peer merging a whole tree in which a SEND
// removed by its author either stands or not, while the merger's records,
// named by place, hold other SENDs added: it must stay removed.
const std::vector<Removal> removals{
    {"the greater merges the remover's tree beside a SEND of its own",
     2,
     {{Step::add, 0, "s", 0, {1}}, {Step::add, 1, "g", 2}, {Step::remove, 0, "s"}, {Step::answer, 0, {}, 0, {1}}},
     {"g"}},
    {"a SEND added and removed before the merger learnt either comes back in a stale tree",
     3,
     {{Step::add, 1, "b0", 1, {0}},
      {Step::add, 0, "s", 0, {1, 2}}, // the merger holds it, lacking b0
      {Step::remove, 0, "s", 0, {2}},
      {Step::add, 2, "c", 0},
      {Step::answer, 0, {}, 0, {2}}, // s came and went: its held addition is known now
      {Step::add, 1, "b1", 0},
      {Step::answer, 1, {}, 0, {2}}}, // still holds s
     {"b0", "b1", "c"}},
    {"a SEND swapped for another at its place, learnt in a whole tree with as many SENDs, comes back in a stale tree",
     3,
     {{Step::add, 0, "s", 0, {1, 2}},
      {Step::remove, 0, "s"},
      {Step::add, 0, "t", 0},
      {Step::answer, 0, {}, 0, {2}}, // newer: taken whole, t where s was
      {Step::add, 1, "b", 2},
      {Step::add, 2, "c", 2},
      {Step::answer, 1, {}, 0, {2}}}, // still holds s
     {"b", "c", "t"}},
};

// The merge takes what was removed out, and what was added, every peer
// keeps; after that, no peer brings the SEND back.
TEST (SyncConcurrentInsertions, AKeylessChildRemovedByItsAuthorStaysRemovedThroughWholeTrees)
{
    for (const auto& removal : removals)
    {
        SCOPED_TRACE (removal.name);
        SyncRoom room (removal.roomSize, pipelinesAndSendsAsSequences, mapWithANote());
        room.queue.clear();

        for (const auto& step : removal.steps)
            run (room, step);

        auto expected = removal.kept;
        expected.push_back ("x");
        ASSERT_TRUE (room.deliverAll());
        ASSERT_TRUE (room.settle (20));
        expectEveryPeerHolds (room, expected, false);
    }
}
} // namespace sync_concurrent_insertions
