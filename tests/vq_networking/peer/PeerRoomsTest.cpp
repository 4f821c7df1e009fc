/*
 * Puts Peer through room moves, occupancy tracking and preview exchange, using real sockets on
 * this machine while each test pumps the message loop with pumpUntil. Remote peers are played in
 * three ways: announces fed in as bytes by hearAnnounce, a RecordingTcpEndpoint that collects what
 * it is sent, or further real peers, one of them in another process. Listeners and the room hook
 * write into event logs and counters, which the tests compare with a baseline taken beforehand. To
 * show that something has no effect, a test sends it first and a message with a visible effect
 * behind it, then checks what was added once the second has arrived.
 */
#include "vq_networking/ProbeProcess.h"
#include "vq_networking/diagnostics/Diagnostics.h"
#include "vq_networking/messages/AnnounceMessage.h"
#include "vq_networking/messages/RoomPreviewMessage.h"
#include "vq_networking/messages/RoomPreviewRequestMessage.h"
#include "vq_networking/peer/Peer.h"
#include "vq_networking/sync/Fnv1a64.h"
#include "vq_networking/transport/JuceTcpSocket.h"
#include "vq_networking/transport/TcpSocket.h"

#include <gtest/gtest.h>

#include "TestSupport.h"

#include <condition_variable>
#include <mutex>

using namespace vq_networking;

namespace
{
using vq_test::pumpUntil;
using vq_test::TemporaryFolder;
/** What the peers of a test did, in the order they did it. */
struct EventLog
{
    void add (const juce::String& event) { events.add (event); }
    juce::StringArray events;
};

// A concrete peer whose name, event log and preview content the test controls. It makes
// receiveBroadcast public so that hearAnnounce can hand over announce bytes without going through
// a socket.
class RoomPeer final : public Peer
{
public:
    using Peer::receiveBroadcast;

    explicit RoomPeer (juce::String nameToUse = "KLOM", EventLog* eventsToUse = nullptr)
        : name (std::move (nameToUse))
        , events (eventsToUse)
    {
    }

    // Disconnects while the overrides and members of this class still exist. In the base
    // destructor a virtual call would no longer reach onRoomChanged or makeRoomPreviewContent
    // here.
    ~RoomPeer() override { disconnect(); }

    PeerDefinition getPeerDefinition() const override
    {
        PeerDefinition definition;
        definition.name = name;
        definition.version = {1, 0, 1};
        return definition;
    }

    PeerContext getPeerContext() const override
    {
        PeerContext context;
        context.computerName = "test-computer";
        return context;
    }

    // Writes to the same log as a DisconnectRecorder when a test gives both the same EventLog,
    // which is how the order of dropped peers and this hook becomes visible. Peers made without a
    // log skip it.
    void onRoomChanged (int oldRoom, int newRoom) override
    {
        if (events != nullptr)
            events->add ("room changed " + juce::String (oldRoom) + " -> " + juce::String (newRoom));
    }

    // A ValueTree is a handle to a shared node, so this returns the member's own node and not a
    // duplicate. A node can have only one parent, so whoever builds a preview from it must leave
    // the member as it was; OwnPreviewListsThisPeerAndKeepsTheContentWithItsOwner checks that.
    juce::ValueTree makeRoomPreviewContent() const override { return content; }

    juce::String name;
    EventLog* events = nullptr;
    juce::ValueTree content;
};

struct DisconnectRecorder : public Peer::PeerDisconnectedListener
{
    DisconnectRecorder (const Peer& p, EventLog& e)
        : peer (p)
        , events (e)
    {
    }

    void onPeerDisconnected (const juce::Uuid& other) override
    {
        // The flag has to be read inside the callback: it is false again by the time setRoom
        // returns.
        events.add ("disconnected " + other.toString() + (peer.isChangingRoom() ? " while changing room" : ""));
    }

    // Both references are borrowed, so the peer and the log must outlive the recorder.
    const Peer& peer;
    EventLog& events;
};

// Tests compare calls with an earlier reading rather than with zero, because connecting and
// arriving peers may already have caused some.
struct RoomsCounter : public Peer::RoomsListener
{
    void onRoomsChanged() override { ++calls; }
    int calls = 0;
};

/** A bare TCP endpoint playing a peer of another room: it keeps every message it gets. */
class RecordingTcpEndpoint
{
public:
    explicit RecordingTcpEndpoint (int portToUse)
        : port (portToUse)
    {
        // The handler is set before the port is bound, so no message can arrive while there is
        // nothing to take it.
        socket.onMessage = [this] (juce::MemoryBlock&& bytes, const Address&)
        {
            auto message = OSCMessage::fromMemoryBlock (bytes);

            // Greetings are left out so that count() and get() hold only the requests or answers a
            // test is waiting for.
            if (message.getAddressPattern().toString() == "/path-hello")
                return;

            const std::lock_guard<std::mutex> sl (lock);
            received.push_back (std::move (message));
            changed.notify_all();
        };
        socket.bindToPort (port);
    }

    // Closes the socket explicitly because its handler uses lock, changed and received. These are
    // declared after socket and would therefore be destroyed before it.
    ~RecordingTcpEndpoint() { socket.close(); }

    void send (const OSCMessage& message, int toPort)
    {
        socket.sendMessage (message.toMemoryBlock(), {"127.0.0.1", toPort}, {}, 0.0);
    }

    std::vector<OSCMessage> get()
    {
        // Returns a copy made under the lock, so a caller can loop over it while the handler goes
        // on appending.
        const std::lock_guard<std::mutex> sl (lock);
        return received;
    }

    size_t count()
    {
        const std::lock_guard<std::mutex> sl (lock);
        return received.size();
    }

    const int port;
    TcpSocket socket{std::make_unique<TcpSocketFactory<JuceTcpSocket>>()};

private:
    std::mutex lock;
    std::condition_variable changed;
    std::vector<OSCMessage> received;
};

// Repeats one hexadecimal digit to the 32 that a UUID has, so '2' gives 2222... throughout. The
// results sort by their digit, which the tests on the order of asking depend on.
juce::Uuid uuidOf (char digit)
{
    return juce::Uuid (juce::String::repeatedString (juce::String::charToString (digit), 32));
}

/** What a peer of another room would announce; fed straight into the peer's broadcast receive path. */
void hearAnnounce (RoomPeer& peer, const juce::Uuid& from, int room, int tcpPort)
{
    // AnnounceMessage takes the TCP port before the room, the reverse of this helper. The sender's
    // host is the loopback address, so a preview request for this occupant goes to tcpPort on this
    // machine, where a RecordingTcpEndpoint can listen.
    peer.receiveBroadcast (AnnounceMessage (from, 45000, tcpPort, room).toMemoryBlock(), {"127.0.0.1", 45000});
}

juce::MemoryBlock bytesOfTree (const juce::ValueTree& tree)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream stream (block, false);
    tree.writeToStream (stream);
    return block;
}

// Builds a preview with the same outer shape as makeRoomPreview: PEERS first, then CONTENT. For
// one room only peerName differs between two such trees, and that is enough to give them different
// digests.
juce::ValueTree makePreviewTree (int room, const juce::String& peerName)
{
    juce::ValueTree peer ("PEER");
    peer.setProperty ("uuid", uuidOf ('2').toString(), nullptr);
    peer.setProperty ("name", peerName, nullptr);

    juce::ValueTree peers ("PEERS");
    peers.appendChild (peer, nullptr);

    juce::ValueTree preview ("ROOM_PREVIEW");
    preview.setProperty ("room", room, nullptr);
    preview.appendChild (peers, nullptr);
    preview.appendChild (juce::ValueTree ("CONTENT"), nullptr);
    return preview;
}

// Joins all log files into one text, so a line written twice is found by comparing indexOf with
// lastIndexOf even if the two copies are in different files.
juce::String readLog()
{
    juce::String text;

    for (const auto& file : Diagnostics::getLogFiles())
        text << file.loadFileAsString();

    return text;
}

} // namespace

//==============================================================================
TEST (PeerRooms, RoomIsClampedAndAnOfflineMoveOnlyStoresIt)
{
    struct Case
    {
        int start, requested, expected;
    };

    // Rooms run from 1 to 16 and anything outside goes to the nearer end: -5 becomes 1 and 17
    // becomes 16. The last two cases start in room 5, one staying there and one moving down.
    const Case cases[] = {
        {1, 0, 1}, {1, -5, 1}, {1, 1, 1}, {1, 2, 2}, {1, 16, 16}, {1, 17, 16}, {1, 40, 16}, {5, 5, 5}, {5, 1, 1},
    };

    TemporaryFolder logs;
    Diagnostics::initialise ("KLOM", logs.folder);
    // Logging has to be on here, or the missing line checked at the end would prove nothing.
    Diagnostics::setEnabled (true);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.start) + " -> " + juce::String (c.requested));
        EventLog events;
        RoomPeer peer ("KLOM", &events);
        peer.setRoom (c.start);
        // Drops whatever the move to the starting room noted, so the check below is about the
        // requested move alone.
        events.events.clear();

        peer.setRoom (c.requested);
        EXPECT_EQ (peer.getRoom(), c.expected);
        EXPECT_TRUE (events.events.isEmpty()) << events.events.joinIntoString (", ");
    }

    // Moves of a peer that is not on the network are not logged.
    EXPECT_FALSE (readLog().contains ("moving from room"));
}

TEST (PeerRooms, TheSameRoomDoesNothingAtAllWhileConnected)
{
    TemporaryFolder logs;
    Diagnostics::initialise ("KLOM", logs.folder);
    Diagnostics::setEnabled (true);

    EventLog events;
    RoomPeer peer ("KLOM", &events);
    RoomsCounter rooms;
    peer.addRoomsListener (&rooms);
    peer.connect();
    ASSERT_TRUE (pumpUntil ([&] { return peer.hasHeardOwnAnnounce(); }));
    // Read only after the peer has heard itself, so calls caused by connecting are not counted
    // against the moves below.
    const auto callsBefore = rooms.calls;

    // 0 and -5 are clamped to 1 before the comparison with the current room, so all three requests
    // ask for the room the peer is already in.
    for (const auto requested : {1, 0, -5})
        peer.setRoom (requested);

    EXPECT_EQ (peer.getRoom(), 1);
    EXPECT_TRUE (events.events.isEmpty());
    EXPECT_EQ (rooms.calls, callsBefore);
    EXPECT_FALSE (readLog().contains ("moving from room"));

    peer.setRoom (40);
    EXPECT_EQ (peer.getRoom(), 16);
    // 99 is clamped to 16, the room reached by the move before, so there is neither a second event
    // nor a second log line.
    peer.setRoom (99);
    EXPECT_EQ (events.events, juce::StringArray{"room changed 1 -> 16"});

    const auto log = readLog();
    const auto line = "Peer " + peer.getUuid().toString() + ": moving from room 1 to room 16";
    EXPECT_TRUE (log.contains (line)) << log;
    // The first and last positions are equal only if the line occurs once. The next check widens
    // this to moves between any rooms.
    EXPECT_EQ (log.indexOf (line), log.lastIndexOf (line));
    EXPECT_EQ (log.indexOf ("moving from room"), log.lastIndexOf ("moving from room"));

    peer.removeRoomsListener (&rooms);
}

TEST (PeerRooms, AMoveSaysQuitToTheMetPeersThenForgetsThemThenCallsTheHook)
{
    TemporaryFolder logs;
    Diagnostics::initialise ("KLOM", logs.folder);
    Diagnostics::setEnabled (true);

    // The mover has a log of its own, since its exact order of events is checked and must not be
    // mixed with what b and c note at moments that vary.
    EventLog moverEvents, othersEvents;
    RoomPeer mover ("Mover", &moverEvents), b ("B"), c ("C");
    DisconnectRecorder moverDisconnects (mover, moverEvents), bDisconnects (b, othersEvents),
        cDisconnects (c, othersEvents);
    mover.addPeerDisconnectedListener (&moverDisconnects);
    b.addPeerDisconnectedListener (&bDisconnects);
    c.addPeerDisconnectedListener (&cDisconnects);

    mover.connect();
    b.connect();
    c.connect();

    const auto hasMet = [] (const Peer& peer, const Peer& other, const char* name)
    {
        const auto& definitions = peer.getPeerDefinitions();
        const auto found = definitions.find (other.getUuid());
        // Being listed is not enough: a peer whose definition has not arrived yet is listed under
        // a placeholder name. The goodbye log lines checked later contain the real name.
        return found != definitions.end() && found->second.name == name;
    };

    ASSERT_TRUE (pumpUntil (
        [&]
        {
            return hasMet (mover, b, "B") && hasMet (mover, c, "C") && hasMet (b, mover, "Mover") &&
                   hasMet (c, mover, "Mover");
        }));

    moverEvents.events.clear();
    othersEvents.events.clear();
    // The move is finished when setRoom returns. Nothing is pumped before the checks that follow,
    // so the old peers are dropped and the hook is called within this call.
    mover.setRoom (3);
    EXPECT_EQ (mover.getRoom(), 3);
    EXPECT_TRUE (mover.getPeerDefinitions().empty());
    EXPECT_FALSE (mover.isChangingRoom());

    // Every old peer is dropped while the move is under way, in UUID order, and
    // the hook runs after that.
    auto first = b.getUuid(), second = c.getUuid();

    // The UUIDs are random, so which of b and c is dropped first changes from run to run and has
    // to be worked out here.
    if (UuidLess() (second, first))
        std::swap (first, second);

    EXPECT_EQ (moverEvents.events, (juce::StringArray{"disconnected " + first.toString() + " while changing room",
                                                      "disconnected " + second.toString() + " while changing room",
                                                      "room changed 1 -> 3"}));

    // Both heard the goodbye (not the silence that follows a move).
    ASSERT_TRUE (pumpUntil ([&] { return othersEvents.events.size() == 2; }));
    // b and c write the same text, so it does not matter who hears the quit first. The suffix is
    // missing because neither of them is moving.
    EXPECT_EQ (othersEvents.events, (juce::StringArray{"disconnected " + mover.getUuid().toString(),
                                                       "disconnected " + mover.getUuid().toString()}));

    const auto log = readLog();
    EXPECT_EQ (log.indexOf ("moving from room"), log.lastIndexOf ("moving from room"));
    EXPECT_TRUE (log.contains ("Peer " + mover.getUuid().toString() + ": moving from room 1 to room 3"));
    const auto goodbye = "peer disconnected Mover@" + mover.getUuid().toString();
    EXPECT_NE (log.indexOf (goodbye), -1) << log;
    // Different first and last positions mean at least two such lines, as b and c log into the
    // same files. The check after it rules out that the mover was dropped by time-out.
    EXPECT_NE (log.indexOf (goodbye), log.lastIndexOf (goodbye)) << log;
    EXPECT_FALSE (log.contains (mover.getUuid().toString() + " not seen for long"));

    // The others now see the mover in room 3.
    ASSERT_TRUE (pumpUntil ([&] { return b.getRoomOccupants (3) == std::vector<juce::Uuid>{mover.getUuid()}; }));

    // The recorders are declared after the peers and so are destroyed first. They are removed here
    // so that the disconnect in the peers' destructors cannot call them.
    mover.removePeerDisconnectedListener (&moverDisconnects);
    b.removePeerDisconnectedListener (&bDisconnects);
    c.removePeerDisconnectedListener (&cDisconnects);
}

TEST (PeerRooms, RoomsListenersHearOfOccupancyChangesOnly)
{
    RoomPeer peer;
    RoomsCounter rooms;
    peer.addRoomsListener (&rooms);
    peer.connect();

    const auto u1 = uuidOf ('1'), u2 = uuidOf ('2'), u3 = uuidOf ('3');

    hearAnnounce (peer, u1, 4, 31001);
    ASSERT_TRUE (pumpUntil ([&] { return peer.getRoomOccupants (4) == std::vector<juce::Uuid>{u1}; }));
    const auto afterArrival = rooms.calls;
    EXPECT_GE (afterArrival, 1);

    // The same announce again, and then a new port: no change of who is where.
    // The marker behind them is handled after them.
    hearAnnounce (peer, u1, 4, 31001);
    hearAnnounce (peer, u1, 4, 31002);
    hearAnnounce (peer, u2, 6, 31003);
    ASSERT_TRUE (pumpUntil ([&] { return !peer.getRoomOccupants (6).empty(); }));
    // The one added call is for u2 arriving in room 6; the repeat and the new port of u1 added
    // none.
    EXPECT_EQ (rooms.calls, afterArrival + 1);

    // A move is one change: room 4 empties, room 5 fills.
    hearAnnounce (peer, u1, 5, 31001);
    ASSERT_TRUE (pumpUntil ([&] { return peer.getRoomOccupants (5) == std::vector<juce::Uuid>{u1}; }));
    EXPECT_TRUE (peer.getRoomOccupants (4).empty());
    EXPECT_EQ (rooms.calls, afterArrival + 2);

    // Announces of rooms nobody can show are kept out of the view.
    hearAnnounce (peer, u3, 17, 31004);
    // The same peer in a room that can be shown is the marker: it is handled after the announce
    // from room 17, so one added call in all means that room 17 added none.
    hearAnnounce (peer, u3, 7, 31004);
    ASSERT_TRUE (pumpUntil ([&] { return !peer.getRoomOccupants (7).empty(); }));
    EXPECT_EQ (rooms.calls, afterArrival + 3);

    peer.removeRoomsListener (&rooms);
}

TEST (PeerRooms, PreviewsAreAskedOfEachOccupantInTurn)
{
    RoomPeer watcher;
    watcher.connect();
    ASSERT_TRUE (pumpUntil ([&] { return watcher.hasHeardOwnAnnounce(); }));

    const auto u1 = uuidOf ('1'), u2 = uuidOf ('2'), u3 = uuidOf ('3');
    RecordingTcpEndpoint e1 (31101), e2 (31102), e3 (31103);
    // Listed out of UUID order on purpose, so that asking in the order of announcing would not
    // pass for asking in UUID order.
    const std::pair<juce::Uuid, RecordingTcpEndpoint*> occupants[] = {{u3, &e3}, {u1, &e1}, {u2, &e2}};

    const auto announceAll = [&]
    {
        for (const auto& [id, endpoint] : occupants)
            hearAnnounce (watcher, id, 2, endpoint->port);

        // Occupants that cannot be reached are never asked.
        hearAnnounce (watcher, uuidOf ('4'), 2, -1);
        hearAnnounce (watcher, uuidOf ('5'), 3, -1);
    };

    announceAll();
    // Four and not three: the occupant without a usable TCP port is still listed, and is passed
    // over only when asking.
    ASSERT_TRUE (pumpUntil ([&] { return watcher.getRoomOccupants (2).size() == 4; }));

    const auto total = [&] { return e1.count() + e2.count() + e3.count(); };
    std::vector<RecordingTcpEndpoint*> order;

    for (int pass = 0; pass < 4; ++pass)
    {
        announceAll(); // keep them from going silent

        // Counted before asking: a quick answer must be credited to the one asked.
        const auto before = std::make_tuple (e1.count(), e2.count(), e3.count());
        watcher.askRoomsForPreviews();
        ASSERT_TRUE (pumpUntil ([&] { return total() == (size_t)pass + 1; }));

        if (e1.count() > std::get<0> (before))
            order.push_back (&e1);
        else if (e2.count() > std::get<1> (before))
            order.push_back (&e2);
        else
            order.push_back (&e3);
    }

    // Four passes over three reachable occupants show the turn coming round: after u3, the largest
    // UUID, it starts again at u1.
    EXPECT_EQ (order, (std::vector<RecordingTcpEndpoint*>{&e1, &e2, &e3, &e1}));

    for (auto* endpoint : {&e1, &e2, &e3})
    {
        for (const auto& message : endpoint->get())
        {
            const auto request = RoomPreviewRequestMessage::fromMessage (message);
            ASSERT_TRUE (request.has_value());
            EXPECT_EQ (request->uuid, watcher.getUuid());
            EXPECT_EQ (request->tcpPort, watcher.getTcpPort());
            // The endpoints never answer, so the watcher holds no preview of room 2 and has no
            // digest to offer.
            EXPECT_EQ (request->knownDigest, 0u);
        }
    }

    // The one asked last moves away: its old room starts again at the smallest,
    // and its new room asks it.
    hearAnnounce (watcher, u1, 9, e1.port);
    for (const auto& id : {u2, u3})
        hearAnnounce (watcher, id, 2, id == u2 ? e2.port : e3.port);
    ASSERT_TRUE (pumpUntil ([&] { return watcher.getRoomOccupants (9) == std::vector<juce::Uuid>{u1}; }));

    watcher.askRoomsForPreviews();
    // Four requests came from the passes above, and this round adds one for room 2 and one for
    // room 9.
    ASSERT_TRUE (pumpUntil ([&] { return total() == 6; }));
    // u1 was asked in the first and fourth pass and now as the occupant of room 9, which makes 3.
    // u2 was asked in the second pass and now as the smallest left in room 2, which makes 2. u3
    // had only the third pass.
    EXPECT_EQ (e1.count(), 3u);
    EXPECT_EQ (e2.count(), 2u);
    EXPECT_EQ (e3.count(), 1u);
}

TEST (PeerRooms, AnsweredPreviewsAreStoredAndCraftedOnesRefused)
{
    RoomPeer watcher;
    RoomsCounter rooms;
    watcher.addRoomsListener (&rooms);
    watcher.connect();
    ASSERT_TRUE (pumpUntil ([&] { return watcher.hasHeardOwnAnnounce(); }));

    const auto u2 = uuidOf ('2');
    RecordingTcpEndpoint occupant (31201);
    hearAnnounce (watcher, u2, 2, occupant.port);
    ASSERT_TRUE (pumpUntil ([&] { return watcher.getRoomOccupants (2) == std::vector<juce::Uuid>{u2}; }));

    // Every reply leaves through the same endpoint and names u2 as its sender, so they differ only
    // in room, digest and content and are handled in the order sent.
    const auto reply = [&] (int room, juce::uint64 digest, juce::MemoryBlock content)
    { occupant.send (RoomPreviewMessage (u2, room, digest, std::move (content)), watcher.getTcpPort()); };

    // Crafted contents: each must be refused without harm.
    juce::MemoryBlock hugeChildCount;
    {
        // The inner scope ends the stream before the block is used, because a MemoryOutputStream
        // settles the final size of its target block only when flushed or destroyed.
        juce::MemoryOutputStream out (hugeChildCount, false);
        out.writeString ("ROOM_PREVIEW");
        out.writeCompressedInt (0);          // no properties
        out.writeCompressedInt (0x7fffffff); // ...and "two billion" children
    }

    juce::MemoryBlock deepNesting;
    {
        juce::MemoryOutputStream out (deepNesting, false);

        // Each level promises one child and the bytes simply end after the last. A reader that
        // called itself for each level without a limit could run out of stack at this depth.
        for (int level = 0; level < 200000; ++level)
        {
            out.writeString ("ROOM_PREVIEW");
            out.writeCompressedInt (0);
            out.writeCompressedInt (1);
        }
    }

    auto truncated = bytesOfTree (makePreviewTree (2, "cut"));
    truncated.setSize (truncated.getSize() / 2);

    const auto valid = makePreviewTree (2, "whole");
    const auto validDigest = digestOf (valid);

    const auto callsBefore = rooms.calls;
    // Each crafted reply gets a digest of its own, 1001 to 1005, so that it is judged by its
    // content and not passed over as a digest already held.
    juce::uint64 craftedDigest = 1000;

    for (const auto& content : {hugeChildCount, deepNesting, truncated, bytesOfTree (juce::ValueTree ("OTHER_TYPE")),
                                juce::MemoryBlock ("garbage", 7)})
        reply (2, ++craftedDigest, content);

    reply (1, 2001, bytesOfTree (makePreviewTree (1, "own room")));     // the watcher's own room
    reply (11, 2002, bytesOfTree (makePreviewTree (11, "empty room"))); // nobody is heard there
    reply (2, 2003, {});                                                // a new digest without content
    // The only acceptable reply goes last. Once it is stored, all the others have been handled, so
    // one preview and one added call show that they left nothing behind.
    reply (2, validDigest, bytesOfTree (valid));

    ASSERT_TRUE (pumpUntil ([&] { return watcher.getRoomPreviews().count (2) > 0; }));
    EXPECT_EQ (watcher.getRoomPreviews().size(), 1u);
    EXPECT_EQ (rooms.calls, callsBefore + 1);

    const auto stored = watcher.getRoomPreviews().at (2);
    EXPECT_EQ (stored.room, 2);
    EXPECT_EQ (stored.digest, validDigest);
    EXPECT_EQ (stored.from, u2);
    EXPECT_TRUE (stored.tree.isEquivalentTo (valid));

    // The same digest again (with or without content) changes nothing. The
    // newer preview behind them comes over the same connection, so it is
    // handled after them.
    reply (2, validDigest, {});
    reply (2, validDigest, bytesOfTree (makePreviewTree (2, "same digest, other tree")));
    const auto newer = makePreviewTree (2, "newer");
    reply (2, digestOf (newer), bytesOfTree (newer));
    ASSERT_TRUE (pumpUntil ([&] { return watcher.getRoomPreviews().at (2).digest == digestOf (newer); }));
    EXPECT_TRUE (watcher.getRoomPreviews().at (2).tree.isEquivalentTo (newer));
    // The second added call belongs to the newer preview. Had either repeat of the old digest been
    // reported as a change, the count would be higher.
    EXPECT_EQ (rooms.calls, callsBefore + 2);

    // The next request carries the digest held.
    hearAnnounce (watcher, u2, 2, occupant.port);
    watcher.askRoomsForPreviews();
    ASSERT_TRUE (pumpUntil ([&] { return occupant.count() >= 1; }));
    const auto request = RoomPreviewRequestMessage::fromMessage (occupant.get().back());
    ASSERT_TRUE (request.has_value());
    EXPECT_EQ (request->knownDigest, digestOf (newer));

    // The room empties: its preview goes with it.
    hearAnnounce (watcher, u2, 6, occupant.port);
    ASSERT_TRUE (pumpUntil ([&] { return watcher.getRoomPreviews().empty(); }));

    watcher.removeRoomsListener (&rooms);
}

TEST (PeerRooms, APeerAnswersWithItsPreviewAndOnlyADigestWhenItIsCurrent)
{
    RoomPeer occupant ("VANTORQUELL");
    occupant.content = juce::ValueTree ("MAP");
    occupant.content.setProperty ("pads", 16, nullptr);
    occupant.setRoom (2);
    occupant.connect();
    ASSERT_TRUE (pumpUntil ([&] { return occupant.hasHeardOwnAnnounce(); }));

    RecordingTcpEndpoint asker (31301);
    // The asker never announces itself: the occupant answers to the port named in the request,
    // even for a UUID it has not heard of.
    const auto ask = [&] (int replyPort, juce::uint64 knownDigest)
    { asker.send (RoomPreviewRequestMessage (uuidOf ('9'), replyPort, knownDigest), occupant.getTcpPort()); };

    // Made by the test from the same state the occupant answers from, so tree and digest must
    // match the replies exactly.
    const auto preview = occupant.makeRoomPreview();
    const auto digest = digestOf (preview);

    ask (asker.port, 0);
    ASSERT_TRUE (pumpUntil ([&] { return asker.count() == 1; }));

    // No usable port to answer to: no answer. The request behind it is answered.
    ask (0, 0);
    ask (-1, 0);
    ask (asker.port, digest);
    ASSERT_TRUE (pumpUntil ([&] { return asker.count() >= 2; }));
    ask (asker.port, digest + 1);
    ASSERT_TRUE (pumpUntil ([&] { return asker.count() >= 3; }));

    const auto replies = asker.get();
    // Five requests were sent, and the two with ports 0 and -1 must have produced nothing. The
    // waits above accept more answers than expected, so a surplus one shows up here as a wrong
    // count.
    ASSERT_EQ (replies.size(), 3u);

    std::vector<RoomPreviewMessage> answers;

    for (const auto& message : replies)
    {
        auto answer = RoomPreviewMessage::fromMessage (message);
        ASSERT_TRUE (answer.has_value());
        EXPECT_EQ (answer->uuid, occupant.getUuid());
        EXPECT_EQ (answer->room, 2);
        EXPECT_EQ (answer->digest, digest);
        answers.push_back (std::move (*answer));
    }

    // Full, then only the digest, then full again for a digest that is not current.
    const auto tree = answers[0].getContentTree();
    EXPECT_TRUE (tree.isEquivalentTo (preview)) << tree.toXmlString() << preview.toXmlString();
    EXPECT_EQ ((int)tree.getProperty ("room"), 2);
    EXPECT_EQ (tree.getChildWithName ("PEERS").getChild (0).getProperty ("name").toString(), "VANTORQUELL");
    EXPECT_EQ ((int)tree.getChildWithName ("CONTENT").getChild (0).getProperty ("pads"), 16);
    EXPECT_TRUE (answers[1].content.isEmpty());
    EXPECT_TRUE (answers[2].getContentTree().isEquivalentTo (preview));
}

TEST (PeerRooms, TwoPeersInDifferentRoomsSeeEachOthersPreviews)
{
    RoomPeer a ("A"), b ("B");
    b.content = juce::ValueTree ("MAP");
    b.setRoom (4);

    RoomsCounter aRooms;
    a.addRoomsListener (&aRooms);
    a.connect();
    b.connect();
    // Watching makes a peer send preview requests by itself; askRoomsForPreviews is not called in
    // this test.
    a.setWatchingRooms (true);
    b.setWatchingRooms (true);

    ASSERT_TRUE (pumpUntil ([&] { return a.getRoomPreviews().count (4) > 0 && b.getRoomPreviews().count (1) > 0; }));
    EXPECT_TRUE (a.getRoomPreviews().at (4).tree.isEquivalentTo (b.makeRoomPreview()));
    EXPECT_TRUE (b.getRoomPreviews().at (1).tree.isEquivalentTo (a.makeRoomPreview()));
    EXPECT_EQ (a.getRoomPreviews().at (4).digest, digestOf (b.makeRoomPreview()));
    EXPECT_GE (aRooms.calls, 2); // b arrived in room 4, its preview arrived

    // b's preview changes: a gets the new one on a later round.
    b.content.setProperty ("pads", 8, nullptr);
    ASSERT_TRUE (pumpUntil ([&] { return a.getRoomPreviews().at (4).tree.isEquivalentTo (b.makeRoomPreview()); }));

    a.setWatchingRooms (false);
    b.setWatchingRooms (false);
    a.removeRoomsListener (&aRooms);
}

TEST (PeerRooms, OwnPreviewListsThisPeerAndKeepsTheContentWithItsOwner)
{
    RoomPeer peer ("VANTORQUELL");
    peer.setRoom (9);

    // The base content: none.
    const auto bare = peer.makeRoomPreview();
    EXPECT_EQ (bare.getType().toString(), "ROOM_PREVIEW");
    EXPECT_EQ ((int)bare.getProperty ("room"), 9);
    ASSERT_EQ (bare.getNumChildren(), 2);
    EXPECT_EQ (bare.getChild (0).getType().toString(), "PEERS");
    EXPECT_EQ (bare.getChild (1).getType().toString(), "CONTENT");
    EXPECT_EQ (bare.getChild (1).getNumChildren(), 0);

    const auto self = bare.getChild (0);
    ASSERT_EQ (self.getNumChildren(), 1);
    const auto own = self.getChild (0);
    ASSERT_EQ (own.getNumProperties(), 5);
    const juce::StringArray names{"uuid", "name", "hostName", "dawName", "isSessionHolder"};

    // Names are compared by position, so the order of the properties is fixed along with their
    // number.
    for (int i = 0; i < names.size(); ++i)
        EXPECT_EQ (own.getPropertyName (i).toString(), names[i]);

    EXPECT_EQ (own.getProperty ("uuid").toString(), peer.getUuid().toString());
    EXPECT_EQ (own.getProperty ("name").toString(), "VANTORQUELL");
    EXPECT_EQ (own.getProperty ("hostName").toString(), "test-computer");

    // A content tree the peer keeps as a member is in every preview it makes.
    peer.content = juce::ValueTree ("MAP");
    const auto first = peer.makeRoomPreview();
    const auto second = peer.makeRoomPreview();
    EXPECT_EQ (first.getChild (1).getNumChildren(), 1);
    EXPECT_EQ (second.getChild (1).getNumChildren(), 1);
    // Equal digests show that a preview depends only on the peer's state. If anything varied from
    // one call to the next, askers would be sent the full content each time.
    EXPECT_EQ (digestOf (first), digestOf (second));
}

TEST (PeerRooms, APeerOfAnotherProcessShowsItsRoomUntilItLeaves)
{
    vq_test::ProbeProcess probe ({"--name", "Probe", "--room", "3"});
    ASSERT_TRUE (probe.isRunning()) << "VQ_BUILD_DIR must name the build folder";
    const auto start = probe.readStartLine();
    ASSERT_TRUE (start.has_value());
    const auto probeUuid = juce::Uuid (start->uuid);

    RoomPeer watcher;
    RoomsCounter rooms;
    watcher.addRoomsListener (&rooms);
    watcher.connect();
    watcher.setWatchingRooms (true);

    ASSERT_TRUE (pumpUntil ([&] { return watcher.getRoomPreviews().count (3) > 0; }));
    const auto preview = watcher.getRoomPreviews().at (3);
    EXPECT_EQ (preview.from, probeUuid);
    EXPECT_EQ (watcher.getRoomOccupants (3), std::vector<juce::Uuid>{probeUuid});
    // Recomputing the digest from the received tree shows that the tree survives the transfer
    // unchanged and that both processes compute digests alike.
    EXPECT_EQ (preview.digest, digestOf (preview.tree));
    EXPECT_EQ ((int)preview.tree.getProperty ("room"), 3);
    const auto peers = preview.tree.getChildWithName ("PEERS");
    ASSERT_EQ (peers.getNumChildren(), 1);
    EXPECT_EQ (peers.getChild (0).getProperty ("name").toString(), "Probe");
    EXPECT_EQ (juce::Uuid (peers.getChild (0).getProperty ("uuid").toString()), probeUuid);
    EXPECT_TRUE (watcher.getPeerDefinitions().empty()); // heard, never met

    // The probe leaves: once its silence is long enough its room empties,
    // the preview goes and the listeners hear of it.
    const auto callsBefore = rooms.calls;
    ASSERT_TRUE (probe.stop());
    // A limit of its own is given because the room empties only after the probe has been silent
    // for long enough. The preview must be gone at that same moment, as nothing is pumped before
    // the next check.
    ASSERT_TRUE (pumpUntil ([&] { return watcher.getRoomOccupants (3).empty(); }, 30000));
    EXPECT_TRUE (watcher.getRoomPreviews().empty());
    EXPECT_GT (rooms.calls, callsBefore);

    watcher.setWatchingRooms (false);
    watcher.removeRoomsListener (&rooms);
}
