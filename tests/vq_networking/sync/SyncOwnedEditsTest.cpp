// Random edits of peers that each own one plug-in element of a nested map, as
// the probe scripts make them, in one process: every owner's last acknowledged
// name and every pad it added and did not remove are there at the end, once.
//
// A few scripts that once lost an edit run in the suite. The whole random run
// is run by hand (VQ_SYNC_OWNED_RANDOM=1): thousands of seeds in each mode,
// too long for the suite. The seeds, their number and the steps: VQ_SYNC_OWNED_FIRST_SEED, _SEEDS, _STEPS;
// VQ_SYNC_OWNED_PARTITIONS=0 keeps every link up; VQ_SYNC_OWNED_TICKS=1 lets
// time pass during the edits (digests go out, held edits expire);
// VQ_SYNC_OWNED_RESTARTS=1 stops one peer once the room agrees and starts it
// again from its tree, as a new peer; VQ_SYNC_OWNED_TRACE=1 prints every edit
// and delivery with each peer's clock and plug-ins. The peers' UUIDs are made
// from the seed (and VQ_SYNC_OWNED_UUIDS=N, 0 by default, for other ones): a
// restarted peer's rank among the others decides much of what follows, and
// with random UUIDs two runs of one seed went different ways.

#include "SyncRoom.h"

#include "vq_networking/sync/TreeIdentity.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <random>
#include <set>

using namespace vq_networking;
using vq_test::SyncRoom;

namespace sync_owned_edits
{
ChildOrder sortedById (const juce::ValueTree& parent)
{
    const auto byKey = [] (const char* key) -> ChildOrder
    {
        return {ChildOrder::sorted,
                [key] (const juce::ValueTree& a, const juce::ValueTree& b) { return (int)a[key] < (int)b[key]; }};
    };

    if (parent.hasType ("MAP"))
        return {ChildOrder::sorted, [] (const juce::ValueTree& a, const juce::ValueTree& b)
                { return a.getType().toString() < b.getType().toString(); }};

    if (parent.hasType ("TOUCHFIELD"))
        return byKey ("pluginId");

    if (parent.hasType ("PLUGIN"))
        return byKey ("widgetId");

    return {};
}

juce::ValueTree pluginOf (const juce::ValueTree& map, int pluginId)
{
    return map.getChild (0).getChildWithProperty ("pluginId", pluginId);
}

struct Ledger
{
    std::set<int> pads;
    juce::String name;
};

void setLinks (SyncRoom& room, int who, bool connected)
{
    if (!connected)
    {
        // What was on the way is lost with the link.
        std::deque<vq_test::Envelope> kept;

        for (auto& envelope : room.queue)
            if (envelope.from != who && envelope.to != who)
                kept.push_back (envelope);

        room.queue = kept;
    }

    for (int other = 0; other < room.size(); ++other)
    {
        if (other == who)
            continue;

        if (connected)
        {
            room[who].connected.insert (other);
            room[other].connected.insert (who);
            room[who].sync->onPeerConnected (room[other].uuid(), {});
            room[other].sync->onPeerConnected (room[who].uuid(), {});
        }
        else
        {
            room[who].connected.erase (other);
            room[other].connected.erase (who);
            room[who].sync->onPeerDisconnected (room[other].uuid());
            room[other].sync->onPeerDisconnected (room[who].uuid());
        }
    }
}

void printRoom (SyncRoom& room, const juce::String& what)
{
    std::printf ("%s\n", what.toRawUTF8());

    for (int i = 0; i < room.size(); ++i)
    {
        juce::String line;
        line << "  " << i << " {";

        for (const auto& [peer, count] : room[i].sync->getClock().getEntries())
            line << " " << room.indexOf (peer) << ":" << (int)count;

        line << " }";

        for (const auto& plugin : room[i].tree.getChild (0))
        {
            line << " " << (int)plugin["pluginId"] << "(" << plugin["name"].toString() << ":";

            for (const auto& pad : plugin)
                line << " " << (int)pad["widgetId"];

            line << ")";
        }

        std::printf ("%s\n", line.toRawUTF8());
    }
}

struct OwnedEditsRun
{
    unsigned firstSeed = 1;
    int seeds = 1, steps = 80;
    bool partitions = true, trace = false;
    bool restarts = false;            // one peer is stopped once the room agrees, and restarted from its tree
    bool ticks = false;               // time passes during the edits: digests go out, held edits expire
    std::optional<unsigned> uuidSalt; // the UUIDs made from the seed and this, not at random
};

/** Takes the message at index off the room's queue and delivers it, showing
    the room after it when traced. */
void deliverAt (SyncRoom& room, size_t index, bool trace, const char* when)
{
    const auto envelope = room.queue[index];
    room.queue.erase (room.queue.begin() + (long)index);
    room.deliver (envelope);

    if (trace)
        printRoom (room, juce::String (when) + " " + juce::String (envelope.from) + " -> " +
                             juce::String (envelope.to) +
                             (envelope.isWholeTree() ? " whole tree"
                              : envelope.isRequest() ? " request"
                              : envelope.isDigest()  ? " digest"
                                                     : " edit"));
}

std::function<juce::Uuid()> ownedEditsUuids (unsigned seed, std::optional<unsigned> salt)
{
    if (!salt.has_value())
        return {};

    auto random = std::make_shared<std::mt19937_64> (((std::uint64_t)seed << 32) ^ *salt);

    return [random]
    {
        juce::uint8 bytes[16];

        for (auto& byte : bytes)
            byte = (juce::uint8) ((*random)() >> 56);

        return juce::Uuid (bytes);
    };
}

void runOwnedEdits (const OwnedEditsRun& run)
{
    constexpr int size = 5;
    const auto firstSeed = run.firstSeed;
    const auto seeds = run.seeds;
    const auto steps = run.steps;
    const auto partitions = run.partitions;
    const auto trace = run.trace;

    for (unsigned seed = firstSeed; seed < firstSeed + (unsigned)seeds; ++seed)
    {
        juce::ValueTree initial ("MAP");
        juce::ValueTree field ("TOUCHFIELD");

        for (int i = 0; i < size; ++i)
            field.appendChild (juce::ValueTree ("PLUGIN").setProperty ("pluginId", i + 1, nullptr), nullptr);

        initial.appendChild (field, nullptr);
        SyncRoom room (size, sortedById, initial, ownedEditsUuids (seed, run.uuidSalt));
        std::mt19937 random (seed);
        const auto pick = [&random] (int n) { return (int)(random() % (unsigned)n); };
        std::vector<Ledger> ledgers (size);
        int nextPad = 100, cut = -1, down = -1;

        if (trace)
            for (int i = 0; i < size; ++i)
                std::printf ("peer %d is %s\n", i, room[i].uuid().toString().substring (0, 4).toRawUTF8());

        const auto deliver = [&] (size_t index, const char* when) { deliverAt (room, index, trace, when); };

        // Everything on the way, then digest rounds until the room agrees;
        // traced, one delivery at a time.
        const auto settleRoom = [&] (int rounds, const char* when)
        {
            for (int limit = 0; trace && !room.queue.empty() && limit < 10000; ++limit)
                deliver (0, when);

            for (int round = 0; trace && round < rounds; ++round)
            {
                room.clock->counter += 2100;

                for (int i = 0; i < room.size(); ++i)
                    room[i].sync->runDigestTick();

                for (int limit = 0; !room.queue.empty() && limit < 10000; ++limit)
                    deliver (0, (juce::String (when) + " settle " + juce::String (round)).toRawUTF8());
            }

            ASSERT_TRUE (room.deliverAll()) << seed;
            ASSERT_TRUE (room.settle (rounds)) << seed;
        };

        for (int step = 0; step < steps; ++step)
        {
            if (partitions && step == steps / 4)
                setLinks (room, cut = pick (size), false);

            if (cut >= 0 && step == steps / 2)
            {
                setLinks (room, cut, true);
                cut = -1;
            }

            if (run.restarts && step == 3 * steps / 5)
            {
                settleRoom (10, "before the stop:");
                ASSERT_FALSE (::testing::Test::HasFatalFailure());
                down = pick (size);
                setLinks (room, down, false);
            }

            if (down >= 0 && step == 3 * steps / 5 + steps / 10)
            {
                room.restart (down, sortedById);
                down = -1;

                if (trace)
                    printRoom (room, "restarted");
            }

            if (run.ticks && step % 8 == 7)
            {
                room.clock->counter += 400;

                for (int i = 0; i < room.size(); ++i)
                    room[i].sync->runDigestTick();
            }

            if (pick (3) == 0 || room.queue.empty())
            {
                const auto who = pick (size);

                if (who == down)
                    continue;
                auto plugin = pluginOf (room[who].tree, who + 1);
                ASSERT_TRUE (plugin.isValid()) << seed;
                auto& ledger = ledgers[(size_t)who];
                const auto choice = pick (10);

                if (choice < 4 || ledger.pads.empty())
                {
                    plugin.appendChild (juce::ValueTree ("PAD").setProperty ("widgetId", nextPad, nullptr), nullptr);
                    ledger.pads.insert (nextPad++);
                }
                else if (choice < 6)
                {
                    auto chosen = ledger.pads.begin();
                    std::advance (chosen, pick ((int)ledger.pads.size()));
                    const auto pad = plugin.getChildWithProperty ("widgetId", *chosen);
                    ASSERT_TRUE (pad.isValid()) << "pad " << *chosen << " gone, seed " << seed;
                    plugin.removeChild (pad, nullptr);
                    ledger.pads.erase (chosen);
                }
                else if (choice < 8)
                {
                    room[who].tree.setProperty ("shared", pick (1000), nullptr);
                }
                else
                {
                    ledger.name = "p" + juce::String (who) + "-" + juce::String (pick (1000));
                    plugin.setProperty ("name", ledger.name, nullptr);
                }

                if (trace)
                    printRoom (room, "step " + juce::String (step) + ": peer " + juce::String (who) + " edits");
            }
            else
            {
                const auto index = room.nextOnLinkOf ((size_t)pick ((int)room.queue.size()));

                deliver (index, ("step " + juce::String (step) + ":").toRawUTF8());
            }
        }

        if (cut >= 0)
            setLinks (room, cut, true);

        if (down >= 0)
            room.restart (down, sortedById);

        settleRoom (40, "end:");
        ASSERT_FALSE (::testing::Test::HasFatalFailure());
        EXPECT_TRUE (room.allEqual()) << seed;

        for (int i = 0; i < room.size(); ++i)
        {
            for (int owner = 0; owner < size; ++owner)
            {
                const auto plugin = pluginOf (room[i].tree, owner + 1);
                std::multiset<int> pads;

                for (const auto& pad : plugin)
                    pads.insert ((int)pad["widgetId"]);

                const std::multiset<int> expected (ledgers[(size_t)owner].pads.begin(),
                                                   ledgers[(size_t)owner].pads.end());
                EXPECT_EQ (pads, expected) << "pads of " << owner << ", seed " << seed << " peer " << i;
                EXPECT_EQ (plugin["name"].toString(), ledgers[(size_t)owner].name)
                    << "name of " << owner << ", seed " << seed << " peer " << i;
            }
        }
    }
}

struct MeetingEditsRun
{
    unsigned firstSeed = 1;
    int seeds = 1;
    bool trace = false;
    unsigned uuidSalt = 0;
    bool ticks = false; // time passes while they meet: digests go out, held edits expire
};

// Instances that meet, each with a session map of its own: some bring a touch
// field holding their plug-in element, and go on editing that element (a pad's
// value, a pad added, a pad removed) while the room's messages arrive in a
// random order. The map, as the session orders it: every parent sorted.
// Returns the seeds that lost an edit or never agreed.
std::vector<unsigned> runMeetingEdits (const MeetingEditsRun& run)
{
    std::vector<unsigned> failed;

    for (unsigned seed = run.firstSeed; seed < run.firstSeed + (unsigned)run.seeds; ++seed)
    {
        std::mt19937 random (seed);
        const auto pick = [&random] (int n) { return (int)(random() % (unsigned)n); };
        const int size = 2 + pick (7);
        const bool emptyMap = pick (2) == 0;
        juce::ValueTree map ("MAP");

        if (!emptyMap)
            map.setProperty ("name", "room", nullptr);

        SyncRoom room (size, sortedById, map, ownedEditsUuids (seed, run.uuidSalt));

        // Where the room's map is empty, it is the first peer's, at a clock it counted.
        if (emptyMap)
            room[0].tree = juce::ValueTree ("MAP");

        room.deliverAll();
        room.settle (3);

        // Each owner's pads by widget id, and the value it last set (-1: none).
        std::vector<std::optional<std::map<int, int>>> ledgers ((size_t)size);

        for (int i = 0; i < size; ++i)
        {
            if (emptyMap && i != 0 && pick (2) != 0)
                continue;

            juce::ValueTree plugin ("PLUGIN");
            plugin.setProperty ("pluginId", i + 1, nullptr);
            plugin.setProperty ("peerUuid", room[i].uuid().toString(), nullptr);
            ledgers[(size_t)i].emplace();

            for (int w = 0; w < 3; ++w)
            {
                plugin.appendChild (juce::ValueTree ("PAD").setProperty ("widgetId", w, nullptr), nullptr);
                (*ledgers[(size_t)i])[w] = -1;
            }

            juce::ValueTree field ("TOUCHFIELD");
            field.appendChild (plugin, nullptr);
            room[i].tree.appendChild (field, nullptr);
        }

        if (run.trace)
            printRoom (room, "seed " + juce::String (seed) + (emptyMap ? ", empty map" : ", named map"));

        const auto deliverOne = [&] (const char* when)
        { deliverAt (room, room.nextOnLinkOf ((size_t)pick ((int)room.queue.size())), run.trace, when); };

        int nextPad = 20;

        for (int step = 0; step < 400 && !room.queue.empty(); ++step)
        {
            if (run.ticks && step % 8 == 7)
            {
                room.clock->counter += 400;

                for (int i = 0; i < size; ++i)
                    room[i].sync->runDigestTick();
            }

            if (pick (10) < 7)
            {
                deliverOne ("deliver");
                continue;
            }

            const int who = pick (size);
            auto& ledger = ledgers[(size_t)who];
            auto plugin = pluginOf (room[who].tree, who + 1);

            if (!ledger.has_value() || !plugin.isValid() || plugin.getNumChildren() == 0)
                continue;

            const auto what = pick (3);

            if (what == 0)
            {
                // A new pad has the greatest id: its sorted place is the end.
                plugin.appendChild (juce::ValueTree ("PAD").setProperty ("widgetId", nextPad, nullptr), nullptr);
                (*ledger)[nextPad++] = -1;
            }
            else if (what == 1)
            {
                auto pad = plugin.getChild (pick (plugin.getNumChildren()));
                const auto value = pick (100);
                pad.setProperty ("v", value, nullptr);
                (*ledger)[(int)pad["widgetId"]] = value;
            }
            else if (plugin.getNumChildren() > 1)
            {
                const auto k = pick (plugin.getNumChildren());
                ledger->erase ((int)plugin.getChild (k)["widgetId"]);
                plugin.removeChild (k, nullptr);
            }
            else
            {
                continue;
            }

            if (run.trace)
                printRoom (room, "step " + juce::String (step) + ": peer " + juce::String (who) + " edits");
        }

        for (int round = 0; round < 60; ++round)
        {
            while (!room.queue.empty())
                deliverOne ("end");

            if (room.allEqual())
                break;

            room.clock->counter += 1100;

            for (int i = 0; i < size; ++i)
                room[i].sync->runDigestTick();
        }

        bool kept = room.allEqual();

        for (int owner = 0; owner < size; ++owner)
        {
            if (!ledgers[(size_t)owner].has_value())
                continue;

            for (int i = 0; i < size; ++i)
            {
                const auto plugin = pluginOf (room[i].tree, owner + 1);
                std::map<int, int> found;

                for (const auto& pad : plugin)
                {
                    const auto& ledger = *ledgers[(size_t)owner];
                    const auto own = ledger.find ((int)pad["widgetId"]);
                    // Values the owner never set are whatever the room made of them.
                    found[(int)pad["widgetId"]] = own != ledger.end() && own->second < 0 ? -1 : (int)pad["v"];
                }

                if (found != *ledgers[(size_t)owner])
                {
                    kept = false;

                    if (run.trace)
                        std::printf ("seed %u: edits of %d lost at %d\n", seed, owner, i);
                }
            }
        }

        if (!kept)
        {
            failed.push_back (seed);
            std::printf ("seed %u lost an edit (%d peers, %s map)\n", seed, size, emptyMap ? "empty" : "named");

            if (run.trace)
                for (int i = 0; i < size; ++i)
                {
                    std::printf ("peer %d: %s\n", i, room[i].tree.toXmlString().toRawUTF8());

                    if (ledgers[(size_t)i].has_value())
                    {
                        std::printf ("own %d:", i);

                        for (const auto& [pad, value] : *ledgers[(size_t)i])
                            std::printf (" %d=%d", pad, value);

                        std::printf ("\n");
                    }
                }
        }
    }

    return failed;
}
} // namespace sync_owned_edits

TEST (SyncOwnedEdits, RandomEditsOfOwnElementsAreAllKept)
{
    if (std::getenv ("VQ_SYNC_OWNED_RANDOM") == nullptr)
        GTEST_SKIP() << "set VQ_SYNC_OWNED_RANDOM to run the random edits of owned elements";

    const auto env = [] (const char* name, int fallback)
    { return std::getenv (name) != nullptr ? std::atoi (std::getenv (name)) : fallback; };

    const auto uuidSalt = (unsigned)env ("VQ_SYNC_OWNED_UUIDS", 0);

    sync_owned_edits::runOwnedEdits ({(unsigned)env ("VQ_SYNC_OWNED_FIRST_SEED", 1), env ("VQ_SYNC_OWNED_SEEDS", 20),
                                      env ("VQ_SYNC_OWNED_STEPS", 80), env ("VQ_SYNC_OWNED_PARTITIONS", 1) != 0,
                                      env ("VQ_SYNC_OWNED_TRACE", 0) != 0, env ("VQ_SYNC_OWNED_RESTARTS", 0) != 0,
                                      env ("VQ_SYNC_OWNED_TICKS", 0) != 0, uuidSalt});
}

// Scripts of the random run that each once lost an edit, every link up:
// a name replaced after another peer saw the first one, lost when that peer's
// tree was merged; a pad taken only in a stale whole tree, kept by the merge
// of a tree that saw it removed; a pad whose addition was given up for its
// sender's tree, which already lacked it, brought back by a stale tree; a name
// taken only in a whole tree, which a merge kept over the owner's later one.
// Then scripts with one peer cut off for a while (time passing in one, and a
// peer restarted too in another), under UUIDs made from the seed, that each
// once brought a removed pad back: a peer that learnt the pad only in a whole
// tree handed its merge over to the remover, and took the remover's tree that
// crossed its own on the way as the answer, merging it by its coarse records;
// and (the last, time passing) the same peers tossing the merge to each other
// until the one that could not tell merged it.
// The meeting script, run by hand (VQ_SYNC_OWNED_MEETING=1) over the seeds of
// VQ_SYNC_OWNED_FIRST_SEED and _SEEDS, under UUIDs made from each seed and
// VQ_SYNC_OWNED_UUIDS; VQ_SYNC_OWNED_TICKS=1 lets time pass while they meet;
// VQ_SYNC_OWNED_TRACE=1 prints every step.
TEST (SyncOwnedEdits, RandomEditsOfOwnElementsWhileMeetingAreAllKept)
{
    if (std::getenv ("VQ_SYNC_OWNED_MEETING") == nullptr)
        GTEST_SKIP() << "set VQ_SYNC_OWNED_MEETING to run the random edits of instances meeting";

    const auto env = [] (const char* name, int fallback)
    { return std::getenv (name) != nullptr ? std::atoi (std::getenv (name)) : fallback; };

    const auto failed = sync_owned_edits::runMeetingEdits (
        {(unsigned)env ("VQ_SYNC_OWNED_FIRST_SEED", 1), env ("VQ_SYNC_OWNED_SEEDS", 20),
         env ("VQ_SYNC_OWNED_TRACE", 0) != 0, (unsigned)env ("VQ_SYNC_OWNED_UUIDS", 0),
         env ("VQ_SYNC_OWNED_TICKS", 0) != 0});
    std::printf ("%zu seeds lost an edit\n", failed.size());
    EXPECT_TRUE (failed.empty());
}

TEST (SyncOwnedEdits, ScriptsThatOnceLostAnEdit)
{
    struct Script
    {
        unsigned seed;
        int steps;
        bool partitions = false, ticks = false, restarts = false;
        std::optional<unsigned> uuidSalt = {};
    };

    for (const auto& script : std::vector<Script>{{1313, 20},
                                                  {1018, 10},
                                                  {1599, 10},
                                                  {249, 40},
                                                  {24, 80, true, false, false, 1},
                                                  {185, 80, true, false, false, 1},
                                                  {218, 80, true, false, false, 1},
                                                  {49, 80, true, true, false, 1},
                                                  {6, 80, true, true, true, 2},
                                                  {225, 80, true, true, false, 1},
                                                  // A peer restarted from its tree removes a pad by index:
                                                  // placed past the changes its new clock does not know,
                                                  // the removal took the pad beside it.
                                                  {1230, 80, true, true, true, 1},
                                                  // A peer took a tree equal to its own at a newer clock,
                                                  // past a pad's addition and removal it never saw: a
                                                  // tree of a peer that saw only the addition then
                                                  // brought the pad back in its merge.
                                                  {991, 80, true, false, false, 1},
                                                  // A value and a pad taken in a whole tree, dated by
                                                  // that tree's clock: a merge took the old name for
                                                  // one set after the other side's, and (time passing)
                                                  // a removed pad for one added after the remover's
                                                  // tree, once that tree came back unmerged.
                                                  {675, 80, true, false, false, 1},
                                                  {448, 80, true, true, false, 1},
                                                  // A tree equal to ours at a concurrent clock moved
                                                  // the clock past a pad's addition and removal never
                                                  // seen here, unnoted: the tree of a peer that saw only
                                                  // the addition was then merged by records that could
                                                  // not tell, and the pad came back.
                                                  {2507, 80, true, true, true, 0},
                                                  // (Time passing.) A merge handed over came back, and
                                                  // was merged here by records that could not tell,
                                                  // though a whole tree learnt here since, which the
                                                  // sender's merge never saw, had a pad come and go.
                                                  {1395, 80, true, true, false, 0},
                                                  // (Time passing.) Two peers tossed the merge to each
                                                  // other, each unable to tell, until one merged it by
                                                  // records learnt whole, though the sender had dated
                                                  // the pad's addition at a clock it knew.
                                                  {9859, 80, true, true, false, 0},
                                                  {10375, 80, true, true, false, 0},
                                                  // (A peer restarted.) The record of a name the other
                                                  // side had seen was pruned, every peer holding it; the
                                                  // copy of the common past kept predated it: the old
                                                  // name looked new there, and won over the owner's later
                                                  // one on the UUID rule.
                                                  {12471, 80, true, false, true, 0},
                                                  // (Time passing, a longer script.) A peer back from
                                                  // away, whose others had sent no clock yet, kept
                                                  // copies of its tree at every tick, and the oldest,
                                                  // before its first name, went: the tree of a peer
                                                  // that never saw that name was merged with no common
                                                  // past, and its lack of a name took the name away.
                                                  {2830, 160, true, true, false, 0}})
    {
        SCOPED_TRACE (script.seed);
        sync_owned_edits::OwnedEditsRun run;
        run.firstSeed = script.seed;
        run.steps = script.steps;
        run.partitions = script.partitions;
        run.ticks = script.ticks;
        run.restarts = script.restarts;
        run.uuidSalt = script.uuidSalt;
        sync_owned_edits::runOwnedEdits (run);
    }
}

// Scripts of the meeting run that each once lost an edit.
TEST (SyncOwnedEdits, MeetingScriptsThatOnceLostAnEdit)
{
    struct Script
    {
        unsigned seed;
        const char* fault;
    };

    for (const auto& script : std::vector<Script>{
             // A touch field that came from another peer was folded into the
             // one here, and the record of its addition named this one: a merge
             // with a peer that never saw that edit took all it held for this
             // side's own, and pads its owner had removed came back.
             {518, "removed pads back after a fold"},
             // A pad taken in a whole tree was dated by its sender's clock
             // of its addition, and the value set in it since with it: a
             // peer that knew only the addition seemed to have removed the
             // value, and the next merge with its tree took it away.
             {775, "a value in a pad taken whole"},
         })
    {
        SCOPED_TRACE (script.fault);
        EXPECT_EQ (sync_owned_edits::runMeetingEdits ({script.seed}), std::vector<unsigned>{}) << script.seed;
    }
}

// Scripts of the random run with one peer restarted from its tree and time
// passing, under UUIDs made from the seed, that each once brought a removed
// pad back: the restarted peer's tree merged as a union by peers whose records
// no longer reached it; then trees it sent before it saw theirs.
TEST (SyncOwnedEdits, RestartScriptsThatOnceBroughtAPadBack)
{
    for (const unsigned seed : {53u, 57u})
    {
        SCOPED_TRACE (seed);
        sync_owned_edits::OwnedEditsRun run;
        run.firstSeed = seed;
        run.partitions = false;
        run.restarts = true;
        run.ticks = true;
        run.uuidSalt = 1;
        sync_owned_edits::runOwnedEdits (run);
    }
}
