/*
 * Tests how a session peer establishes, edits, cleans up, carries over and reports its shared map.
 * Each test builds a TestSession, introduces peers with fixed uuids through meet and dropPeer,
 * changes the ValueTree map, then reads counters, timers and the departed list. Timers are ticked
 * by hand or just asked for their interval, so no test sits through the real waits. Work that the
 * session queues shows after settle or pumpUntil, so a count read before that covers what happened
 * at once, and one read after it covers the queued work too.
 */
#include "vq_touchfield/session/TestSession.h"

#include "vq_networking/diagnostics/DiagnosticReport.h"
#include "vq_networking/sync/Fnv1a64.h"
#include "vq_networking/sync/SyncStateImage.h"
#include "vq_networking/sync/ValueTreeSyncMessage.h"
#include "vq_touchfield/IDs.h"
#include "vq_touchfield/map/CanonicalOrder.h"

#include <gtest/gtest.h>

using vq_test::TestSession;
using vq_test::uuidOfBytes;
using vq_touchfield::SystemicProcessor;
namespace IDs = vq_touchfield::IDs;

namespace
{
/** Counts the session requests that reach the session itself: it hears its own
    announce, so whatever it sends to all comes back to it. A note it sends to
    itself afterwards marks the end: what was sent before it has arrived. */
class RequestCounter
{
public:
    explicit RequestCounter (TestSession& sessionToWatch)
        : session (sessionToWatch)
    {
        // The callback is set before the listener is registered below, so no message can reach a
        // listener without one.
        listener.setMessageCallback (
            [this] (const vq_networking::OSCMessage& message, const vq_networking::Address&,
                    vq_networking::Peer::Protocol)
            {
                // A message of another kind gives an empty optional, and a request for another
                // tree has a different id; neither is counted.
                if (auto request = vq_networking::ValueTreeSyncRequestMessage::fromMessage (message);
                    request.has_value() && request->id == "session-state")
                    ++requests;

                if (message.getAddressPattern().toString() == "/test-end")
                    ended = true;
            });
        session.hearOwnAnnounce();
        session.addOSCMessageListener (&listener);
    }

    // The session was given a pointer to a member of this object, so it has to be dropped before
    // the member dies. For the same reason a counter is declared after its session and destroyed
    // first.
    ~RequestCounter() { session.removeOSCMessageListener (&listener); }

    // Runs the message loop until the end note is back, then reads the count. The ended flag is
    // not cleared afterwards, so just the first call on a counter waits.
    int countAll()
    {
        session.sendTcp (vq_networking::OSCMessage ("/test-end"), session.getUuid());
        vq_test::pumpUntil ([this] { return ended.load(); });
        return requests.load();
    }

private:
    TestSession& session;
    vq_networking::Peer::OSCMessageListener listener;
    std::atomic<int> requests{0};
    std::atomic<bool> ended{false};
};

// One row of the table: the peers to meet, given by uuid byte, and what the alone timer must then
// do before it establishes the session.
struct AloneCase
{
    const char* name;
    std::vector<std::pair<juce::uint8, vq_networking::PeerDefinition>> peers;
    int expectedRequests;
    // The first wait plus the interval set after each tick that leaves the timer running, summed
    // and not measured.
    int expectedEstablishMs;
};

// Stands for a peer that is connected but not yet described. The table expects it to be waited for
// like a greater plugin, with 12 requests, and not to be passed over like a bridge.
vq_networking::PeerDefinition waitingDefinition() { return {"Waiting...", {}, false}; }
} // namespace

// Plays the alone timer through by hand for several rooms. A greater plugin earns 12 requests,
// lesser ones 2, and bridges alone none at all, since they hold no session to ask for.
TEST (SystemicProcessor, AloneTimerRequestsTheSessionAsTheRankingSays)
{
    // The times fit 400 ms for each request on top of the first 3000 ms: 3000 + 12 * 400 = 7800
    // and 3000 + 2 * 400 = 3800. With no request the first tick establishes the session, at 3000.
    const std::vector<AloneCase> cases{
        {"alone", {}, 0, 3000},
        {"one greater holder", {{0xff, vq_test::pluginDefinition()}}, 12, 7800},
        {"a greater peer still without its definition", {{0xff, waitingDefinition()}}, 12, 7800},
        {"only lesser holders", {{0x00, vq_test::pluginDefinition()}, {0x01, vq_test::pluginDefinition()}}, 2, 3800},
        {"a greater bridge only", {{0xff, vq_test::bridgeDefinition()}}, 0, 3000},
        {"a greater bridge and a lesser holder",
         {{0xff, vq_test::bridgeDefinition()}, {0x00, vq_test::pluginDefinition()}},
         2,
         3800},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TestSession session;
        RequestCounter counter (session);

        // A failed ASSERT leaves the whole test, so the remaining cases are not run either.
        for (const auto& [byte, definition] : c.peers)
            ASSERT_TRUE (session.meet (uuidOfBytes (byte), definition));

        auto& timer = session.getAloneTimer();
        EXPECT_EQ (session.initialAloneInterval, 3000);
        // The count is -1 while no countdown is under way; the same value is expected again once
        // the session is established.
        EXPECT_EQ (timer.remainingRequests, -1);

        // The ticks are called here, without the message loop in between, so
        // the timer never fires by itself: it only tells the period it runs at.
        int elapsedMs = session.initialAloneInterval;
        int ticks = 0;

        // The limit keeps a timer that never establishes from looping forever. It must stay above
        // the longest case: 12 ticks with a request and one that establishes make 13.
        while (!session.isSessionEstablished() && ticks < 20)
        {
            timer.timerCallback();
            ++ticks;

            // The tick that establishes the session stops the timer, so it adds no further wait.
            // The interval is read after the callback because the callback may have changed it.
            if (timer.isTimerRunning())
                elapsedMs += timer.getTimerInterval();
        }

        EXPECT_FALSE (timer.isTimerRunning());

        EXPECT_TRUE (session.isSessionEstablished());
        EXPECT_EQ (elapsedMs, c.expectedEstablishMs);
        EXPECT_EQ (timer.remainingRequests, -1);
        // Counting runs the message loop, so it comes last, when the timer has been stepped
        // through and has stopped.
        EXPECT_EQ (counter.countAll(), c.expectedRequests);
    }
}

// The greatest uuid in the room belongs to a bridge, which must not count; a plugin counts if it
// is greater than this session.
TEST (SystemicProcessor, OutranksOnlyWhenNoCountedPeerIsGreater)
{
    TestSession session;
    EXPECT_TRUE (session.outranksConnectedSessionHolders());

    ASSERT_TRUE (session.meet (uuidOfBytes (0xff), vq_test::bridgeDefinition()));
    ASSERT_TRUE (session.meet (uuidOfBytes (0x00), vq_test::pluginDefinition()));
    EXPECT_TRUE (session.outranksConnectedSessionHolders());

    // 0xfe is still below the bridge's 0xff, but it belongs to a plugin above this session, and
    // that alone turns the answer.
    ASSERT_TRUE (session.meet (uuidOfBytes (0xfe), vq_test::pluginDefinition()));
    EXPECT_FALSE (session.outranksConnectedSessionHolders());
}

// The wait before cleaning up after departed plugins is 6500 ms for each live plugin ranked above
// this one, so the greatest survivor acts first and the others step in later.
TEST (SystemicProcessor, DepartedPluginsWaitForEachLivePeerAboveAndRestart)
{
    TestSession session;
    auto& timer = session.getDepartedPluginsTimer();
    // Releases are only queued for an audio routine that runs.
    session.runEmptyBlock();

    for (const juce::uint8 byte : {0xff, 0xfe, 0x00})
        ASSERT_TRUE (session.meet (uuidOfBytes (byte), vq_test::pluginDefinition()));

    // 0xff and 0xfe are still live and both rank above this session: 2 * 6500 = 13000.
    session.dropPeer (uuidOfBytes (0x00));
    EXPECT_TRUE (timer.isTimerRunning());
    EXPECT_EQ (timer.getTimerInterval(), 13000);
    EXPECT_EQ (session.getDepartedPeers().count (uuidOfBytes (0x00)), 1u);

    // A further departure before the wait is over starts it again, shorter.
    session.dropPeer (uuidOfBytes (0xff));
    EXPECT_TRUE (timer.isTimerRunning());
    EXPECT_EQ (timer.getTimerInterval(), 6500);

    // Now this peer is the greatest live one: it cleans up at once.
    session.dropPeer (uuidOfBytes (0xfe));
    EXPECT_FALSE (timer.isTimerRunning());
    // Cleaning up does not empty the departed list; all three stay on it until they come back.
    EXPECT_EQ (session.getDepartedPeers().size(), 3u);

    // A peer that comes back is no longer departed.
    ASSERT_TRUE (session.meet (uuidOfBytes (0xff), vq_test::pluginDefinition()));
    EXPECT_EQ (session.getDepartedPeers().count (uuidOfBytes (0xff)), 0u);

    // The return of 0xff took it off the departed list but did not withdraw its release, so three
    // are still queued, in the order of departure.
    const auto released = session.takePeersToRelease();
    ASSERT_EQ (released.size(), 3u);
    EXPECT_TRUE (released[0].hasLeft);
    EXPECT_EQ (released[0].peer, uuidOfBytes (0x00));
}

// While two instances clash on one pluginId, the departure of one removes its
// own element, not whichever of the two comes first.
TEST (SystemicProcessor, ADepartedPeersElementGoesNotALivePeersOnTheSameId)
{
    TestSession session;
    const auto live = uuidOfBytes (0x01);
    const auto departed = uuidOfBytes (0x02);
    ASSERT_TRUE (session.meet (live, vq_test::pluginDefinition()));
    ASSERT_TRUE (session.meet (departed, vq_test::pluginDefinition()));

    juce::ValueTree touchField (IDs::TOUCHFIELD);

    // The live peer's element goes in first, so a search by pluginId 3 alone would find and remove
    // the wrong one.
    for (const auto& owner : {live, departed})
        touchField.appendChild (juce::ValueTree (IDs::PLUGIN)
                                    .setProperty (IDs::pluginId, 3, nullptr)
                                    .setProperty (IDs::peerUuid, owner.toString(), nullptr),
                                nullptr);

    session.getSessionMap().appendChild (touchField, nullptr);

    // No live peer outranks this one: it cleans up at once.
    session.dropPeer (departed);
    // A ValueTree is a handle to shared data, so the local touchField shows the removal made
    // through the session's map.
    ASSERT_EQ (touchField.getNumChildren(), 1);
    EXPECT_EQ (juce::Uuid (touchField.getChild (0)[IDs::peerUuid].toString()), live);
}

// A bridge holds no session of its own. The map lasts as long as one holder is connected, and goes
// with the last one.
TEST (SystemicProcessor, ABridgeForgetsTheMapWhenTheLastSessionHolderLeaves)
{
    TestSession bridge (vq_test::bridgeDefinition());
    const auto holderA = uuidOfBytes (0x10);
    const auto holderB = uuidOfBytes (0x20);
    ASSERT_TRUE (bridge.meet (holderA, vq_test::pluginDefinition()));
    ASSERT_TRUE (bridge.meet (holderB, vq_test::pluginDefinition()));
    bridge.getSessionMap().appendChild (juce::ValueTree (IDs::TOUCHFIELD), nullptr);

    bridge.dropPeer (holderA);
    EXPECT_EQ (bridge.getSessionMap().getNumChildren(), 1);
    EXPECT_EQ (bridge.getDepartedPeers().count (holderA), 1u);

    // The map is emptied but remains a valid MAP tree. The departed list and the cleanup timer are
    // reset too, since there is no element left to clean up.
    bridge.dropPeer (holderB);
    EXPECT_TRUE (bridge.getSessionMap().hasType (IDs::MAP));
    EXPECT_EQ (bridge.getSessionMap().getNumChildren(), 0);
    EXPECT_TRUE (bridge.getDepartedPeers().empty());
    EXPECT_FALSE (bridge.getDepartedPluginsTimer().isTimerRunning());
}

// The counterpart of the bridge test: a plugin is a session holder itself, so losing its last peer
// must not cost it the map.
TEST (SystemicProcessor, APluginAmongBridgesKeepsItsMap)
{
    TestSession plugin;
    const auto bridgeId = uuidOfBytes (0xff);
    ASSERT_TRUE (plugin.meet (bridgeId, vq_test::bridgeDefinition()));
    plugin.getSessionMap().appendChild (juce::ValueTree (IDs::TOUCHFIELD), nullptr);

    plugin.dropPeer (bridgeId);
    EXPECT_EQ (plugin.getSessionMap().getNumChildren(), 1);
    EXPECT_EQ (plugin.getDepartedPeers().count (bridgeId), 1u);
}

// A reload is due when the room goes from no daemon to one or from one to none. A second daemon
// coming, or one of two leaving, changes nothing: 1, 0, 0, 1.
TEST (SystemicProcessor, FirstAndLastDaemonEachQueueOneReload)
{
    TestSession plugin;
    // Returns how many loads a step caused. The reload is queued, so the loop has to settle before
    // the second reading. ASSERT cannot be used here because the lambda returns a value.
    const auto loadsAfter = [&plugin] (auto&& step)
    {
        const auto before = plugin.getSessionLoadCount();
        step();
        EXPECT_TRUE (plugin.settle());
        return plugin.getSessionLoadCount() - before;
    };

    const auto first = uuidOfBytes (0xf0);
    const auto second = uuidOfBytes (0x0f);

    EXPECT_EQ (loadsAfter ([&] { ASSERT_TRUE (plugin.meet (first, vq_test::bridgeDefinition())); }), 1);
    EXPECT_EQ (loadsAfter ([&] { ASSERT_TRUE (plugin.meet (second, vq_test::bridgeDefinition())); }), 0);
    EXPECT_EQ (plugin.getDaemons(), (std::vector<juce::Uuid>{first, second}));
    EXPECT_EQ (loadsAfter ([&] { plugin.dropPeer (first); }), 0);
    EXPECT_EQ (loadsAfter ([&] { plugin.dropPeer (second); }), 1);
    EXPECT_TRUE (plugin.getDaemons().empty());
}

// A bridge counts as a daemon in its own room even before it has met a peer.
TEST (SystemicProcessor, ABridgeListsItselfFirstAmongTheDaemons)
{
    TestSession bridge (vq_test::bridgeDefinition());
    EXPECT_EQ (bridge.getDaemons(), std::vector<juce::Uuid>{bridge.getUuid()});

    const auto other = uuidOfBytes (0x42);
    ASSERT_TRUE (bridge.meet (other, vq_test::bridgeDefinition()));
    EXPECT_EQ (bridge.getDaemons(), (std::vector<juce::Uuid>{bridge.getUuid(), other}));
}

namespace
{
// Counts finished edits as listeners see them: one for an outermost scope, however many scopes
// were nested in it.
struct EditCounter final : SystemicProcessor::SessionEditListener
{
    void sessionEditFinished() override { ++finished; }
    int finished = 0;
};
} // namespace

TEST (SystemicProcessor, TenEditsInOneScopeMakeOneLoadAndOneNotice)
{
    TestSession session;
    auto& map = session.getSessionMap();
    juce::ValueTree touchField (IDs::TOUCHFIELD);
    juce::ValueTree plugin (IDs::PLUGIN);
    juce::ValueTree pipeline (IDs::PIPELINE);
    juce::ValueTree pad (IDs::PAD);
    plugin.setProperty (IDs::pluginId, 0, nullptr);
    pipeline.setProperty (IDs::pipelineId, 1, nullptr);
    pad.setProperty (IDs::widgetId, 2, nullptr);
    plugin.appendChild (pipeline, nullptr);
    plugin.appendChild (pad, nullptr);
    touchField.appendChild (plugin, nullptr);
    map.appendChild (touchField, nullptr);

    EditCounter a, b;
    session.addSessionEditListener (&a);
    session.addSessionEditListener (&b);
    // Read after the tree is attached, as attaching it may cause loads that are not part of this
    // test.
    auto loads = session.getSessionLoadCount();

    {
        // While this scope is open, the closing of an inner one must neither load nor notify.
        const SystemicProcessor::ScopedSessionEdit outer (session);

        for (int i = 0; i < 10; ++i)
        {
            const SystemicProcessor::ScopedSessionEdit inner (session);
            // ValueTree reports a property just when its value changes, so each round writes a
            // different number.
            pipeline.setProperty ("tag", i, nullptr);
        }

        EXPECT_EQ (session.getSessionLoadCount(), loads);
        EXPECT_EQ (a.finished, 0);
    }

    EXPECT_EQ (session.getSessionLoadCount(), loads + 1);
    EXPECT_EQ (a.finished, 1);
    EXPECT_EQ (b.finished, 1);

    // What the touch field reads itself rebuilds nothing; a pipeline's new node does.
    loads = session.getSessionLoadCount();
    pad.setProperty (IDs::name, "kick", nullptr);
    map.setProperty (IDs::lightFalloff, 0.5, nullptr);
    EXPECT_EQ (session.getSessionLoadCount(), loads);

    // No scope is open here, so the change is an edit of its own and loads at once, without
    // settling.
    pipeline.appendChild (juce::ValueTree (IDs::NOTE), nullptr);
    EXPECT_EQ (session.getSessionLoadCount(), loads + 1);

    // The counters are declared after the session and die before it, so they must be taken off its
    // list first.
    session.removeSessionEditListener (&a);
    session.removeSessionEditListener (&b);
}

// Compares the whole text, so a change to the wording or line order of the report has to be made
// here as well, and in the line indexes of the next report test.
TEST (SystemicProcessor, AFreshInstanceReportsItsSessionExactly)
{
    TestSession session;
    vq_networking::DiagnosticReport report;
    session.addDiagnostics (report);

    const auto& entries = report.getEntries();
    // Asserted, not just expected, because at() below throws on a missing key.
    ASSERT_EQ (entries.count ("session/session.txt"), 1u);
    ASSERT_EQ (entries.count ("session/map.xml"), 1u);
    EXPECT_EQ (entries.count ("network/peers.txt"), 1u);

    // The digest is computed from an empty map and not written out, so the test follows a change
    // of the digest itself.
    const auto emptyMapDigest = vq_networking::digestOf (juce::ValueTree (IDs::MAP));
    EXPECT_EQ (entries.at ("session/session.txt").text, "Session holder: yes\n"
                                                        "Our pluginId: -1\n"
                                                        "Connection mode: P2P\n"
                                                        "Daemons in the room: none\n"
                                                        "\n"
                                                        "Sync clock: {}\n"
                                                        "Content hash: " +
                                                            juce::String::toHexString ((juce::int64)emptyMapDigest) +
                                                            "\n"
                                                            "Pipelines: 0, widgets: 0\n"
                                                            "\n"
                                                            "Map validity problems: none\n");
    EXPECT_EQ (entries.at ("session/map.xml").text, juce::ValueTree (IDs::MAP).toXmlString());
}

TEST (SystemicProcessor, ReportListsMapProblemsAndConnectedDaemons)
{
    TestSession session (vq_test::bridgeDefinition());
    const auto other = uuidOfBytes (0x42);
    ASSERT_TRUE (session.meet (other, vq_test::bridgeDefinition()));

    juce::ValueTree touchField (IDs::TOUCHFIELD);
    // A PLUGIN without any properties is what the validity check has to complain about.
    touchField.appendChild (juce::ValueTree (IDs::PLUGIN), nullptr);
    session.getSessionMap().appendChild (touchField, nullptr);

    vq_networking::DiagnosticReport report;
    session.addDiagnostics (report);
    const auto lines = juce::StringArray::fromLines (report.getEntries().at ("session/session.txt").text);

    EXPECT_EQ (lines[0], "Session holder: no");
    EXPECT_EQ (lines[3], "Daemons in the room: " + session.getUuid().toString() + " " + other.toString());
    // With problems present the heading keeps its trailing space and the list starts on the next
    // line; without any, "none" follows on the same line.
    EXPECT_EQ (lines[9], "Map validity problems: ");
    EXPECT_TRUE (lines[10].startsWith ("  PLUGIN #0 (peerUuid="));
}

// The map may ask for DAEMON, but the mode stays P2P until a bridge is there to serve it.
TEST (SystemicProcessor, DaemonConnectionModeNeedsABridgeInTheRoom)
{
    TestSession session;
    session.getSessionMap().setProperty (IDs::connection, "DAEMON", nullptr);
    EXPECT_EQ (session.getConnectionMode(), SystemicProcessor::p2p);

    ASSERT_TRUE (session.meet (uuidOfBytes (0x42), vq_test::bridgeDefinition()));
    ASSERT_TRUE (session.settle());
    EXPECT_EQ (session.getConnectionMode(), SystemicProcessor::daemon);
}

// A restored state waits until the session is established and is then used up by a single
// bootstrap, which gives this session its old pluginId back.
TEST (SystemicProcessor, EstablishingBootstrapsOnceAndTakesTheWaitingState)
{
    TestSession session;
    juce::ValueTree plugin (IDs::PLUGIN);
    plugin.setProperty (IDs::pluginId, 2, nullptr);
    plugin.setProperty (IDs::peerUuid, session.getUuid().toString(), nullptr);
    juce::ValueTree touchField (IDs::TOUCHFIELD);
    touchField.appendChild (plugin, nullptr);
    juce::ValueTree map (IDs::MAP);
    map.appendChild (touchField, nullptr);
    juce::ValueTree stateElement ("STATE");
    stateElement.appendChild (map, nullptr);
    // The map sits several levels deep: SYSTEMIC_PROCESSOR, VT_SYNC_STATE, STATE, MAP. Both the
    // outer element and the plugin carry this session's uuid.
    juce::ValueTree image ("VT_SYNC_STATE");
    image.appendChild (stateElement, nullptr);
    juce::ValueTree state (IDs::SYSTEMIC_PROCESSOR);
    state.setProperty (IDs::peerUuid, session.getUuid().toString(), nullptr);
    state.appendChild (image, nullptr);
    session.setState (state);
    session.setState (juce::ValueTree (IDs::MAP)); // not a processor state: ignored
    ASSERT_TRUE (session.settle());
    ASSERT_TRUE (session.getPendingState().has_value());

    // Nobody else is in the room, so one tick is enough, as in the "alone" case of the first test.
    session.getAloneTimer().timerCallback();
    EXPECT_TRUE (session.isSessionEstablished());
    ASSERT_TRUE (session.settle());
    EXPECT_EQ (session.bootstraps, 1);
    EXPECT_FALSE (session.getPendingState().has_value());
    EXPECT_EQ (session.getOurPluginId(), 2);

    // Establishment happens once per room.
    session.getSessionMap().appendChild (juce::ValueTree (IDs::TOUCHFIELD), nullptr);
    ASSERT_TRUE (session.settle());
    EXPECT_EQ (session.bootstraps, 1);
}

// Establishes a session and fills its map first, so that the room change has something to undo.
// Afterwards the map, the clock and the alone timer must be as on a fresh start.
TEST (SystemicProcessor, ARoomChangeStartsOverWithAnEmptyMap)
{
    TestSession session;
    session.getAloneTimer().timerCallback();
    session.getSessionMap().appendChild (juce::ValueTree (IDs::TOUCHFIELD), nullptr);
    ASSERT_TRUE (session.isSessionEstablished());

    session.setRoom (3);
    EXPECT_FALSE (session.isSessionEstablished());
    EXPECT_EQ (session.getSessionMap().getNumChildren(), 0);
    EXPECT_TRUE (session.getSessionMap().hasType (IDs::MAP));
    EXPECT_TRUE (session.getAloneTimer().isTimerRunning());
    EXPECT_EQ (session.getAloneTimer().getTimerInterval(), 3000);
    EXPECT_TRUE (session.getSessionSync().getClock().isEmpty());
}

TEST (SystemicProcessor, AReplacedMapIsPutInCanonicalOrderInOneEdit)
{
    TestSession session;
    EditCounter edits;
    session.addSessionEditListener (&edits);

    juce::ValueTree map (IDs::MAP);
    juce::ValueTree touchField (IDs::TOUCHFIELD);

    // The ids go in backwards, 2 before 1, so the session has something to sort.
    for (const auto id : {2, 1})
    {
        juce::ValueTree plugin (IDs::PLUGIN);
        plugin.setProperty (IDs::pluginId, id, nullptr);
        touchField.appendChild (plugin, nullptr);
    }

    map.appendChild (touchField, nullptr);
    // Guards the test itself: with a map already in order, the checks below would prove nothing.
    ASSERT_FALSE (vq_touchfield::isCanonical (map));
    const auto loads = session.getSessionLoadCount();

    // This assigns through the reference to the session's own tree, which tells its listeners that
    // it now points elsewhere. Assigning to a local ValueTree copy would change just that copy.
    session.getSessionMap() = map;

    EXPECT_TRUE (vq_touchfield::isCanonical (session.getSessionMap()));
    EXPECT_EQ ((int)session.getSessionMap().getChild (0).getChild (0).getProperty (IDs::pluginId), 1);
    EXPECT_EQ (edits.finished, 1);
    // Sorting counts as a change by this peer, so its own entry in the sync clock goes up.
    EXPECT_GE (session.getSessionSync().getClock().get (session.getUuid()), 1);
    EXPECT_GT (session.getSessionLoadCount(), loads);

    // The alone timer was not counting: a replaced map is the room's session.
    EXPECT_TRUE (session.isSessionEstablished());
    session.removeSessionEditListener (&edits);
}

// A remote change that leaves the map without a touch field does not establish the session; it
// sends one request for the whole map instead.
TEST (SystemicProcessor, ARemoteChangeWithoutTheTouchFieldAsksForTheWholeMap)
{
    TestSession session;
    RequestCounter counter (session);

    // Setting the flag by hand makes the edit look like one that arrived from the room. It must be
    // lowered again before anything else is edited.
    session.getSessionSync().applyingRemoteChange = true;
    session.getSessionMap().appendChild (juce::ValueTree (IDs::CLOCK), nullptr);
    session.getSessionSync().applyingRemoteChange = false;
    EXPECT_FALSE (session.isSessionEstablished());

    ASSERT_TRUE (session.settle());
    EXPECT_EQ (counter.countAll(), 1);

    // The touch field itself establishes the session, remote or not.
    session.getSessionSync().applyingRemoteChange = true;
    session.getSessionMap().appendChild (juce::ValueTree (IDs::TOUCHFIELD), nullptr);
    session.getSessionSync().applyingRemoteChange = false;
    EXPECT_TRUE (session.isSessionEstablished());
}

// makeCarriedState wraps one plugin element in the nesting that setState takes, keeping the map's
// properties but none of its other children.
TEST (SystemicProcessor, TheCarriedStateHoldsTheOwnElementUnderTheMapSettings)
{
    TestSession session;
    session.getSessionMap().setProperty ("connection", "P2P", nullptr);
    // Must not turn up in the carried state, which is why the map there may have a single child.
    session.getSessionMap().appendChild (juce::ValueTree ("OTHER"), nullptr);

    juce::ValueTree plugin (vq_touchfield::IDs::PLUGIN);
    plugin.setProperty (vq_touchfield::IDs::pluginId, 4, nullptr);
    plugin.setProperty (vq_touchfield::IDs::peerUuid, uuidOfBytes (0x11).toString(), nullptr);
    plugin.appendChild (juce::ValueTree (vq_touchfield::IDs::PAD), nullptr);

    const auto state = session.makeCarriedState (plugin);
    ASSERT_TRUE (state.hasType (vq_touchfield::IDs::SYSTEMIC_PROCESSOR));
    EXPECT_EQ (state.getProperty (vq_touchfield::IDs::peerUuid).toString(), session.getUuid().toString());
    EXPECT_EQ ((int)state.getProperty (vq_touchfield::IDs::room), session.getRoom());

    const auto map = vq_networking::findSyncedState (state.getChildWithName ("VT_SYNC_STATE"));
    ASSERT_TRUE (map.hasType (vq_touchfield::IDs::MAP));
    EXPECT_EQ (map.getProperty ("connection").toString(), "P2P");
    ASSERT_EQ (map.getNumChildren(), 1);

    const auto touchField = map.getChild (0);
    ASSERT_TRUE (touchField.hasType (vq_touchfield::IDs::TOUCHFIELD));
    ASSERT_EQ (touchField.getNumChildren(), 1);
    const auto carried = touchField.getChild (0);
    EXPECT_EQ ((int)carried.getProperty (vq_touchfield::IDs::pluginId), 4);
    // The copy gets this session's uuid in place of 0x11, while the pluginId 4 and the child
    // element are taken over.
    EXPECT_EQ (carried.getProperty (vq_touchfield::IDs::peerUuid).toString(), session.getUuid().toString());
    EXPECT_EQ (carried.getNumChildren(), 1);
    EXPECT_EQ (plugin.getProperty (vq_touchfield::IDs::peerUuid).toString(), uuidOfBytes (0x11).toString())
        << "the element itself is left as it was";
}

// A merge or a whole map from the room changes many elements at once: the
// runtime session is rebuilt once after the message, not for every change.
TEST (SystemicProcessor, ChangesOfMessagesFromTheRoomMakeOneLoadPerTurnOfTheMessageLoop)
{
    TestSession session;
    auto& map = session.getSessionMap();
    juce::ValueTree touchField (IDs::TOUCHFIELD);
    juce::ValueTree plugin (IDs::PLUGIN);
    juce::ValueTree pipeline (IDs::PIPELINE);
    plugin.setProperty (IDs::pluginId, 0, nullptr);
    pipeline.setProperty (IDs::pipelineId, 1, nullptr);
    plugin.appendChild (pipeline, nullptr);
    touchField.appendChild (plugin, nullptr);
    map.appendChild (touchField, nullptr);
    // Lets the loads caused by building the tree run out, so they are not mistaken for those of
    // the messages.
    ASSERT_TRUE (session.settle());

    auto& sync = session.getSessionSync();
    // The session installs this wrapper on the sync object; calling it directly plays a received
    // message without a network.
    ASSERT_TRUE (sync.aroundReceivedMessage != nullptr);
    const auto loads = session.getSessionLoadCount();

    // Three messages with ten tags and one new node each make 33 changes, for which a single load
    // is expected.
    for (int message = 0; message < 3; ++message)
    {
        sync.aroundReceivedMessage (
            [&]
            {
                EXPECT_TRUE (session.isHandlingRoomMessage());
                sync.applyingRemoteChange = true;

                // The values run from 0 to 29 without a repeat, so each call is a real change and
                // is reported.
                for (int i = 0; i < 10; ++i)
                    pipeline.setProperty ("tag", message * 10 + i, nullptr);

                pipeline.appendChild (juce::ValueTree (IDs::NOTE), nullptr);
                sync.applyingRemoteChange = false;
            });
    }

    EXPECT_FALSE (session.isHandlingRoomMessage());
    // The message loop has not run since the messages, so the load is still waiting.
    EXPECT_EQ (session.getSessionLoadCount(), loads);
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return session.getSessionLoadCount() > loads; }));
    // pumpUntil stops at the first load; settling afterwards would bring out a second one.
    ASSERT_TRUE (session.settle());
    EXPECT_EQ (session.getSessionLoadCount(), loads + 1);

    // An own edit still rebuilds at once.
    pipeline.setProperty ("tag", -1, nullptr);
    // Read without running the loop, which shows that this load was not put off.
    EXPECT_EQ (session.getSessionLoadCount(), loads + 2);
}
