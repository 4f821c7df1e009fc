#include "vq_networking/peer/Peer.h"
#include "vq_networking/diagnostics/DiagnosticReport.h"
#include "vq_networking/messages/AnnounceMessage.h"
#include "vq_networking/messages/GetDefinitionMessage.h"
#include "vq_networking/messages/MidiMessage.h"
#include "vq_networking/messages/PathHelloMessage.h"
#include "vq_networking/messages/PingMessage.h"
#include "vq_networking/messages/PongMessage.h"
#include "vq_networking/transport/JuceTcpSocket.h"
#include "vq_networking/transport/TcpSocket.h"
#include <thread>

#include <gmock/gmock.h>

#include "TestSupport.h"
#include <juce_events/juce_events.h>

#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace vq_networking;

namespace
{
using vq_test::pumpUntil;
class TestPeer final : public Peer
{
public:
    using Peer::receiveBroadcast;
    using Peer::receiveTcp;
    using Peer::receiveUnicast;

    TestPeer()
    {
        definition.name = "KLOM";
        definition.version = {1, 0, 1};
        definition.isSessionHolder = true;
    }

    ~TestPeer() override { disconnect(); }

    PeerDefinition getPeerDefinition() const override { return definition; }

    PeerContext getPeerContext() const override
    {
        PeerContext context;
        context.computerName = "test-computer";
        context.hostName = "Standalone";
        return context;
    }

    void onRoomChanged (int oldRoom, int newRoom) override { roomChanges.push_back ({oldRoom, newRoom}); }

    PeerDefinition definition;
    std::vector<std::pair<int, int>> roomChanges;
};

/** Everything a peer dispatches to its message listeners, in arrival order. */
class RecordingListener : public Peer::OSCMessageListener
{
public:
    struct Received
    {
        juce::String address;
        Address from;
        Peer::Protocol protocol;
        OSCMessage message;
    };

    RecordingListener()
    {
        setMessageCallback (
            [this] (const OSCMessage& message, const Address& from, Peer::Protocol protocol)
            {
                const std::lock_guard<std::mutex> sl (lock);
                received.push_back ({message.getAddressPattern().toString(), from, protocol, message});
                changed.notify_all();
            });
    }

    bool waitForCount (size_t count, int timeoutMs = 20000)
    {
        std::unique_lock<std::mutex> sl (lock);
        return changed.wait_for (sl, std::chrono::milliseconds (timeoutMs), [&] { return received.size() >= count; });
    }

    std::vector<Received> get()
    {
        const std::lock_guard<std::mutex> sl (lock);
        return received;
    }

    size_t countFrom (const juce::String& address, const Address& from)
    {
        const std::lock_guard<std::mutex> sl (lock);
        return (size_t)std::count_if (received.begin(), received.end(),
                                      [&] (const Received& r) { return r.address == address && r.from == from; });
    }

private:
    std::mutex lock;
    std::condition_variable changed;
    std::vector<Received> received;
};

/** A bare TCP endpoint that plays another peer and keeps the addresses of what it receives. */
class RawTcpEndpoint
{
public:
    explicit RawTcpEndpoint (int port)
    {
        socket.onMessage = [this] (juce::MemoryBlock&& bytes, const Address&)
        {
            const auto message = OSCMessage::fromMemoryBlock (bytes);
            const auto address = message.getAddressPattern().toString();

            if (address == "/path-hello")
                return;

            const std::lock_guard<std::mutex> sl (lock);
            received.add (address);
            changed.notify_all();
        };
        socket.bindToPort (port);
    }

    ~RawTcpEndpoint() { socket.close(); }

    void send (const OSCMessage& message, const Address& to)
    {
        socket.sendMessage (message.toMemoryBlock(), to, {}, 0.0);
    }

    bool waitForCount (int count, int timeoutMs = 20000)
    {
        std::unique_lock<std::mutex> sl (lock);
        return changed.wait_for (sl, std::chrono::milliseconds (timeoutMs), [&] { return received.size() >= count; });
    }

    juce::StringArray get()
    {
        const std::lock_guard<std::mutex> sl (lock);
        return received;
    }

    TcpSocket socket{std::make_unique<TcpSocketFactory<JuceTcpSocket>>()};

private:
    std::mutex lock;
    std::condition_variable changed;
    juce::StringArray received;
};

juce::MemoryBlock bytesOf (const OSCMessage& message) { return message.toMemoryBlock(); }

juce::String describeDiscovery (const Peer& peer)
{
    DiscoveryLog::PeerFacts facts;
    facts.ourUuid = peer.getUuid();
    facts.ourRoom = peer.getRoom();
    facts.nameOf = [] (const juce::Uuid&) { return std::optional<juce::String>(); };
    return peer.getDiscoveryLog().describe (facts, juce::Time::currentTimeMillis());
}
} // namespace

//==============================================================================
TEST (Peer, StartsOfflineInRoomOneWithItsOwnUuid)
{
    TestPeer a, b;
    EXPECT_FALSE (a.isConnected());
    EXPECT_EQ (a.getRoom(), 1);
    EXPECT_FALSE (a.getUuid().isNull());
    EXPECT_NE (a.getUuid(), b.getUuid());
    EXPECT_EQ (a.getUdpPort(), -1);
    EXPECT_EQ (a.getTcpPort(), -1);

    a.connect();
    EXPECT_TRUE (a.isConnected());
    const auto firstTcpPort = a.getTcpPort();
    EXPECT_GT (firstTcpPort, Peer::getBroadcastPort() + 1000);
    EXPECT_GT (a.getUdpPort(), Peer::getBroadcastPort());

    // A second connect leaves and binds again.
    a.connect();
    EXPECT_TRUE (a.isConnected());
    EXPECT_GT (a.getTcpPort(), 0);

    a.disconnect();
    a.disconnect();
    EXPECT_FALSE (a.isConnected());
}

TEST (Peer, TwoPeersOfOneProcessGetPortsOfTheirOwn)
{
    TestPeer a, b;
    a.connect();
    b.connect();
    EXPECT_NE (a.getUdpPort(), b.getUdpPort());
    EXPECT_NE (a.getTcpPort(), b.getTcpPort());
}

// Two peers that start at the same moment in two processes may both find a
// port free; the claim on it decides. Here another process's claim is played
// by the test holding the claim of the first port in the range.
TEST (Peer, APortClaimedByAnotherPeerIsLeftToIt)
{
    const auto first = Peer::getBroadcastPort() + 1;
    const auto claim = ::socket (AF_UNIX, SOCK_DGRAM, 0);
    ASSERT_GE (claim, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const auto name = "vq-networking-udp-port-" + std::to_string (first);
    std::memcpy (address.sun_path + 1, name.data(), name.size());
    ASSERT_EQ (::bind (claim, reinterpret_cast<const sockaddr*> (&address),
                       (socklen_t)(offsetof (sockaddr_un, sun_path) + 1 + name.size())),
               0);

    TestPeer a;
    a.connect();
    EXPECT_GT (a.getUdpPort(), first);

    // Let go, and a peer that binds again may take it.
    ::close (claim);
    a.disconnect();
    TestPeer b;
    b.connect();
    EXPECT_EQ (b.getUdpPort(), first);
}

TEST (Peer, SendsToItselfThroughItsOwnTcpReceivePath)
{
    RecordingListener recorder; // outlives the peer, whose threads call into it
    TestPeer peer;
    peer.addOSCMessageListener (&recorder);
    peer.connect();

    std::atomic<int> earlyPongs{0};
    Peer::OSCMessageListenerT<PongMessage> earlyListener (peer,
                                                          [&] (const PongMessage&, const juce::Uuid& sender)
                                                          {
                                                              if (sender == peer.getUuid())
                                                                  ++earlyPongs;
                                                          });
    peer.addOSCMessageListener (&earlyListener);

    // The message loop is not pumped yet, so the peer cannot have heard its own
    // announce: it does not know its own address.
    OSCMessage first ("/test/self");
    first.addInt32 (7);
    peer.sendTcp (std::move (first), peer.getUuid());

    // Even so it knows its own messages for its own.
    peer.sendTcp (PongMessage(), peer.getUuid());
    ASSERT_TRUE (recorder.waitForCount (2));

    // The recorder may hear it before the typed listener does.
    const auto deadline = juce::Time::getMillisecondCounter() + 20000;
    while (earlyPongs.load() == 0 && juce::Time::getMillisecondCounter() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    EXPECT_EQ (earlyPongs.load(), 1);
    peer.removeOSCMessageListener (&earlyListener);
    EXPECT_EQ (peer.getPeerUuidFromAddress ({{}, -1}, Peer::Protocol::TCP), peer.getUuid());
    auto received = recorder.get();
    EXPECT_EQ (received[0].address, "/test/self");
    EXPECT_EQ (received[0].from, (Address{{}, -1}));
    EXPECT_EQ (received[0].protocol, Peer::Protocol::TCP);
    ASSERT_EQ (received[0].message.size(), 1);
    EXPECT_EQ (received[0].message[0].getInt32(), 7);

    // Once its own announce came back it knows where it listens and recognises itself.
    ASSERT_TRUE (pumpUntil ([&] { return peer.getPeerAddresses().count (peer.getUuid()) > 0; }));
    const auto own = peer.getPeerAddresses().at (peer.getUuid());
    EXPECT_EQ (own.tcpPort, peer.getTcpPort());
    EXPECT_TRUE (peer.hasHeardOwnAnnounce());

    // Its own first message, which came without a host, was not taken for a stranger's.
    EXPECT_FALSE (describeDiscovery (peer).contains ("Reached us over TCP"));

    std::mutex lock;
    auto typedSender = juce::Uuid::null();
    std::atomic<bool> typedCalled{false};
    Peer::OSCMessageListenerT<PongMessage> pongListener (peer,
                                                         [&] (const PongMessage&, const juce::Uuid& sender)
                                                         {
                                                             const std::lock_guard<std::mutex> sl (lock);
                                                             typedSender = sender;
                                                             typedCalled = true;
                                                         });
    peer.addOSCMessageListener (&pongListener);

    peer.sendTcp (PongMessage(), peer.getUuid());
    ASSERT_TRUE (recorder.waitForCount (3));
    received = recorder.get();
    EXPECT_EQ (received[2].address, "/pong");
    EXPECT_EQ (received[2].from, (Address{own.host, own.tcpPort}));
    ASSERT_TRUE (pumpUntil ([&] { return typedCalled.load(); }));

    {
        const std::lock_guard<std::mutex> sl (lock);
        EXPECT_EQ (typedSender, peer.getUuid());
    }

    peer.removeOSCMessageListener (&pongListener);
    peer.removeOSCMessageListener (&recorder);
}

// A peer asks for the definition right after announcing itself, so its request
// can arrive before its announce has been handled. The request waits for the
// announce instead of being dropped, which would leave the asker waiting for
// its time-out and a later announce.
TEST (Peer, ADefinitionRequestThatArrivesBeforeItsAskersAnnounceIsAnsweredOnceTheAnnounceIsHandled)
{
    RecordingListener recorder; // outlives the peer, whose threads call into it
    TestPeer peer;
    peer.addOSCMessageListener (&recorder);
    peer.connect();

    RawTcpEndpoint asker (28005);
    const juce::Uuid askerUuid;
    const Address peerAddress{"127.0.0.1", peer.getTcpPort()};
    asker.send (GetDefinitionMessage(), peerAddress);
    ASSERT_TRUE (pumpUntil ([&] { return recorder.countFrom ("/getDefinition", {"127.0.0.1", 28005}) == 1; }));

    juce::DatagramSocket udp;
    const auto announce = bytesOf (AnnounceMessage (askerUuid, 28006, 28005, 1));
    ASSERT_GT (udp.write ("127.0.0.1", peer.getUdpPort(), announce.getData(), (int)announce.getSize()), 0);

    // Its answer, then the meeting of a peer that announced itself directly.
    ASSERT_TRUE (pumpUntil ([&] { return asker.get().size() >= 5; }));
    EXPECT_EQ (asker.get(),
               (juce::StringArray{"/definition", "/peerContext", "/definition", "/peerContext", "/getDefinition"}));

    peer.removeOSCMessageListener (&recorder);
}

TEST (Peer, AnswersDefinitionRequestsAndPingsOnlyFromPeersItCanPlace)
{
    RecordingListener recorder; // outlives the peer, whose threads call into it
    TestPeer peer;
    peer.addOSCMessageListener (&recorder);
    peer.connect();

    // Another peer announces itself directly: the peer meets it, sends its own
    // definition and context first, then asks for the other's definition.
    RawTcpEndpoint remote (28001);
    const juce::Uuid remoteUuid;
    juce::DatagramSocket udp;
    const auto announce = bytesOf (AnnounceMessage (remoteUuid, 28003, 28001, 1));
    ASSERT_GT (udp.write ("127.0.0.1", peer.getUdpPort(), announce.getData(), (int)announce.getSize()), 0);

    ASSERT_TRUE (pumpUntil ([&] { return remote.get().size() >= 3; }));
    EXPECT_EQ (remote.get(), (juce::StringArray{"/definition", "/peerContext", "/getDefinition"}));
    ASSERT_EQ (peer.getPeerDefinitions().count (remoteUuid), 1u);
    EXPECT_EQ (peer.getPeerDefinitions().at (remoteUuid).name, "Waiting...");

    const Address peerAddress{"127.0.0.1", peer.getTcpPort()};
    remote.send (GetDefinitionMessage(), peerAddress);
    ASSERT_TRUE (remote.waitForCount (5));
    remote.send (PingMessage(), peerAddress);
    ASSERT_TRUE (remote.waitForCount (6));

    // A sender the peer never heard of is not answered.
    RawTcpEndpoint stranger (28002);
    stranger.send (GetDefinitionMessage(), peerAddress);
    stranger.send (PingMessage(), peerAddress);
    const Address strangerAddress{"127.0.0.1", 28002};
    ASSERT_TRUE (pumpUntil ([&] { return recorder.countFrom ("/ping", strangerAddress) == 1; }));

    // Answers leave in order, so once this pong is back one for the stranger would have left too.
    remote.send (PingMessage(), peerAddress);
    ASSERT_TRUE (remote.waitForCount (7));

    EXPECT_EQ (remote.get(), (juce::StringArray{"/definition", "/peerContext", "/getDefinition", "/definition",
                                                "/peerContext", "/pong", "/pong"}));
    EXPECT_TRUE (stranger.get().isEmpty());

    // The remote never answers the definition request: the peer gives it up and
    // forgets the placeholder, ready to meet the remote again on its next announce.
    ASSERT_TRUE (pumpUntil ([&] { return peer.getPeerDefinitions().count (remoteUuid) == 0; }));

    peer.removeOSCMessageListener (&recorder);
}

TEST (Peer, OnlyANoteOnWithVelocityWaitsAtMostOneHundredMilliseconds)
{
    struct Case
    {
        const char* what;
        OSCMessage message;
        double expectedMaxWaitMs;
    };

    const juce::Time now = juce::Time::getCurrentTime();
    OSCMessage emptyMidi ("/midi");
    emptyMidi.addBlob ({});

    const std::vector<Case> cases{
        {"note-on, velocity 100", MidiMessage (juce::MidiMessage::noteOn (1, 60, (juce::uint8)100), now), 100.0},
        {"note-on, channel 16, velocity 1", MidiMessage (juce::MidiMessage::noteOn (16, 10, (juce::uint8)1), now),
         100.0},
        {"note-on, velocity 0", MidiMessage (juce::MidiMessage::noteOn (1, 60, (juce::uint8)0), now), 0.0},
        {"note-off", MidiMessage (juce::MidiMessage::noteOff (1, 60, (juce::uint8)64), now), 0.0},
        {"controller", MidiMessage (juce::MidiMessage::controllerEvent (1, 7, 100), now), 0.0},
        {"empty MIDI bytes", emptyMidi, 0.0},
        {"not MIDI", PingMessage(), 0.0},
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.what);
        EXPECT_EQ (Peer::getMaxWaitMs (testCase.message), testCase.expectedMaxWaitMs);
    }
}

TEST (Peer, ReceivePathsHandleOrIgnoreWhatTheyAreGiven)
{
    RecordingListener recorder; // outlives the peer, whose threads call into it
    TestPeer peer;
    peer.addOSCMessageListener (&recorder);

    const auto feed = [&] (void (TestPeer::*receive) (juce::MemoryBlock&&, const Address&), const OSCMessage& message,
                           const Address& from) { (peer.*receive) (bytesOf (message), from); };

    // The announce port hears announces only.
    const Address broadcaster{"198.18.0.2", 17606};
    OSCMessage oneArgumentAnnounce ("/announce");
    oneArgumentAnnounce.addInt32 (1);
    OSCMessage fiveArgumentAnnounce ("/announce");

    for (int i = 0; i < 5; ++i)
        fiveArgumentAnnounce.addInt32 (i);

    feed (&TestPeer::receiveBroadcast, PingMessage(), broadcaster);
    feed (&TestPeer::receiveBroadcast, oneArgumentAnnounce, broadcaster);
    feed (&TestPeer::receiveBroadcast, fiveArgumentAnnounce, broadcaster);
    EXPECT_TRUE (recorder.get().empty());
    EXPECT_FALSE (peer.getLastTrafficFrom (broadcaster).has_value());

    // Unicast: an announce only feeds discovery; anything else is traffic and dispatched.
    const Address unicastSender{"198.18.0.2", 17700};
    feed (&TestPeer::receiveUnicast, AnnounceMessage (juce::Uuid(), 17700, 18700, 5), unicastSender);
    EXPECT_TRUE (recorder.get().empty());
    EXPECT_FALSE (peer.getLastTrafficFrom (unicastSender).has_value());

    feed (&TestPeer::receiveUnicast, PingMessage(), unicastSender);
    ASSERT_EQ (recorder.get().size(), 1u);
    EXPECT_EQ (recorder.get()[0].address, "/ping");
    EXPECT_EQ (recorder.get()[0].protocol, Peer::Protocol::UDP);
    EXPECT_TRUE (peer.getLastTrafficFrom (unicastSender).has_value());

    // TCP: a greeting is never dispatched, but is traffic and notes an unplaced sender.
    const Address greeter{"198.18.0.7", 18700};
    feed (&TestPeer::receiveTcp, PathHelloMessage (juce::Uuid(), false), greeter);
    EXPECT_EQ (recorder.get().size(), 1u);
    EXPECT_TRUE (peer.getLastTrafficFrom (greeter).has_value());

    // A greeting whose UUID blob is one byte short is no greeting: it is dispatched.
    OSCMessage shortHello ("/path-hello");
    shortHello.addBlob (juce::MemoryBlock (15, true));
    shortHello.addInt32 (0);
    feed (&TestPeer::receiveTcp, shortHello, {"198.18.0.8", 18701});
    ASSERT_EQ (recorder.get().size(), 2u);
    EXPECT_EQ (recorder.get()[1].address, "/path-hello");
    EXPECT_EQ (recorder.get()[1].protocol, Peer::Protocol::TCP);

    // A message from a sender no peer uses is still dispatched, and the sender is noted once per message.
    const Address stranger{"198.18.0.9", 18702};
    feed (&TestPeer::receiveTcp, PingMessage(), stranger);
    ASSERT_EQ (recorder.get().size(), 3u);
    EXPECT_EQ (recorder.get()[2].from, stranger);

    ASSERT_TRUE (
        pumpUntil ([&] { return describeDiscovery (peer).contains ("unknown device from 198.18.0.9: 1 messages"); }));
    EXPECT_TRUE (describeDiscovery (peer).contains ("from 198.18.0.8: 1 messages"));

    // Bytes that do not decode reach no listener; the next message is handled as usual.
    const char garbage[] = "no address";

    try
    {
        peer.receiveTcp (juce::MemoryBlock (garbage, sizeof (garbage)), stranger);
    }
    catch (const std::exception&)
    {
    }

    EXPECT_EQ (recorder.get().size(), 3u);
    feed (&TestPeer::receiveTcp, PingMessage(), stranger);
    EXPECT_EQ (recorder.get().size(), 4u);

    peer.removeOSCMessageListener (&recorder);
}

namespace
{
struct PeerEvents : public Peer::PeerConnectedListener, public Peer::PeerDisconnectedListener
{
    void onPeerConnected (const juce::Uuid& peer, const PeerDefinition& definition) override
    {
        connected.push_back ({peer, definition});
    }

    void onPeerDisconnected (const juce::Uuid& peer) override { disconnected.push_back (peer); }

    std::vector<std::pair<juce::Uuid, PeerDefinition>> connected;
    std::vector<juce::Uuid> disconnected;
};
} // namespace

TEST (Peer, PeersOfOneRoomMeetShareContextsAndSayGoodbye)
{
    // The listeners outlive the peers, whose threads call into them.
    PeerEvents aEvents;
    RecordingListener aRecorder, bRecorder;
    TestPeer a, b;
    b.definition.name = "VANTORQUELL";
    b.definition.isSessionHolder = false;

    a.addPeerConnectedListener (&aEvents);
    a.addPeerDisconnectedListener (&aEvents);

    a.addOSCMessageListener (&aRecorder);
    b.addOSCMessageListener (&bRecorder);

    a.connect();
    b.connect();

    ASSERT_TRUE (pumpUntil ([&] { return !aEvents.connected.empty(); }));
    ASSERT_EQ (aEvents.connected.size(), 1u);
    EXPECT_EQ (aEvents.connected[0].first, b.getUuid());
    EXPECT_EQ (aEvents.connected[0].second, b.definition);
    ASSERT_TRUE (pumpUntil (
        [&] {
            return b.getPeerDefinitions().count (a.getUuid()) > 0 &&
                   b.getPeerDefinitions().at (a.getUuid()).name == "KLOM";
        }));
    ASSERT_TRUE (pumpUntil ([&] { return a.getPeerContextForUuid (b.getUuid()).computerName == "test-computer"; }));
    EXPECT_EQ (a.getPeerContextForUuid (b.getUuid()).hostName, "Standalone");
    EXPECT_EQ (a.getRoomOccupants (1), std::vector<juce::Uuid>{b.getUuid()});

    // Sent to all: once to the other peer, once to itself through its own receive path.
    ASSERT_TRUE (pumpUntil ([&] { return a.getPeerAddresses().count (a.getUuid()) > 0; }));
    OSCMessage hello ("/test/everyone");
    a.sendTcpToAll (std::move (hello));

    const auto countOf = [] (RecordingListener& recorder)
    {
        const auto received = recorder.get();
        return std::count_if (received.begin(), received.end(),
                              [] (const auto& r) { return r.address == "/test/everyone"; });
    };

    ASSERT_TRUE (pumpUntil ([&] { return countOf (aRecorder) == 1 && countOf (bRecorder) == 1; }));

    // The report section describes both ends of the meeting.
    DiagnosticReport report;
    a.addDiagnostics (report);
    ASSERT_EQ (report.getEntryNames(), (juce::StringArray{"network/peers.txt", "network/tcp-stats.txt"}));
    const auto peersText = report.getEntries().at ("network/peers.txt").text;
    EXPECT_TRUE (
        peersText.startsWith ("This peer: KLOM v1.0.1, " + a.getUuid().toString() + "\nRoom: 1\nConnected: yes\n"));
    EXPECT_TRUE (peersText.contains ("Known peers (1):\n  VANTORQUELL in Standalone on test-computer v1.0.1\n"));
    EXPECT_TRUE (peersText.contains ("    uuid " + b.getUuid().toString() + ", session holder: no, compatible: yes\n"));
    EXPECT_TRUE (peersText.contains ("    context: (Standalone test-computer)\n"));
    EXPECT_TRUE (peersText.contains ("Heard on the network"));

    // b leaves: a hears "/quit", tells its listeners once and keeps b's context.
    b.disconnect();
    ASSERT_TRUE (pumpUntil ([&] { return !aEvents.disconnected.empty(); }));
    EXPECT_EQ (aEvents.disconnected, std::vector<juce::Uuid>{b.getUuid()});
    EXPECT_EQ (a.getPeerDefinitions().count (b.getUuid()), 0u);
    EXPECT_EQ (a.getPeerAddresses().count (b.getUuid()), 0u);
    EXPECT_EQ (a.getPeerContextForUuid (b.getUuid()).computerName, "test-computer");
    EXPECT_EQ (countOf (aRecorder), 1);
    EXPECT_EQ (countOf (bRecorder), 1);

    a.removePeerConnectedListener (&aEvents);
    a.removePeerDisconnectedListener (&aEvents);
    a.removeOSCMessageListener (&aRecorder);
    b.removeOSCMessageListener (&bRecorder);
}

TEST (Peer, AQuitFromASenderItCannotPlaceChangesNothing)
{
    TestPeer peer;
    PeerEvents events;
    peer.addPeerDisconnectedListener (&events);

    OSCMessage quit ("/quit");
    peer.receiveTcp (bytesOf (quit), {"198.18.0.2", 18700});
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);

    EXPECT_TRUE (events.disconnected.empty());
    EXPECT_TRUE (peer.getPeerDefinitions().empty());
    peer.removePeerDisconnectedListener (&events);
}

TEST (Peer, AWatchingPeerGetsThePreviewOfAnotherRoom)
{
    TestPeer a, b;
    b.definition.name = "VANTORQUELL";
    b.setRoom (2);
    EXPECT_EQ (b.getRoom(), 2);

    struct RoomsCounter : public Peer::RoomsListener
    {
        void onRoomsChanged() override { ++calls; }
        int calls = 0;
    } rooms;
    a.addRoomsListener (&rooms);

    a.connect();
    b.connect();
    a.setWatchingRooms (true);

    ASSERT_TRUE (pumpUntil ([&] { return a.getRoomOccupants (2) == std::vector<juce::Uuid>{b.getUuid()}; }));
    EXPECT_GE (rooms.calls, 1);
    EXPECT_TRUE (a.getPeerDefinitions().empty()); // another room's peer is heard, never met

    ASSERT_TRUE (pumpUntil ([&] { return a.getRoomPreviews().count (2) > 0; }));
    const auto preview = a.getRoomPreviews().at (2);
    EXPECT_EQ (preview.from, b.getUuid());
    EXPECT_EQ ((int)preview.tree.getProperty ("room"), 2);
    const auto peers = preview.tree.getChildWithName ("PEERS");
    ASSERT_EQ (peers.getNumChildren(), 1);
    EXPECT_EQ (peers.getChild (0).getProperty ("name").toString(), "VANTORQUELL");
    EXPECT_EQ (peers.getChild (0).getProperty ("uuid").toString(), b.getUuid().toString());

    a.setWatchingRooms (false);
    a.removeRoomsListener (&rooms);
}

TEST (Peer, AnOlderAnnounceMakesAnUnknownPeerOnlyInRoomOne)
{
    for (const auto room : {1, 3})
    {
        SCOPED_TRACE (room);
        TestPeer peer;
        peer.setRoom (room);

        const juce::Uuid older;
        OSCMessage announce ("/announce");
        announce.addBlob (juce::MemoryBlock (older.getRawData(), 16));
        announce.addInt32 (17650);
        peer.receiveBroadcast (bytesOf (announce), {"198.18.0.2", 17650});

        ASSERT_TRUE (pumpUntil ([&] { return peer.getRoomOccupants (1) == std::vector<juce::Uuid>{older}; }));

        if (room == 1)
        {
            ASSERT_EQ (peer.getPeerDefinitions().count (older), 1u);
            EXPECT_EQ (peer.getPeerDefinitions().at (older).name, "Unknown");
            EXPECT_EQ (peer.getPeerAddresses().at (older), (PeerAddress{"198.18.0.2", 17650, -1}));
        }
        else
        {
            EXPECT_TRUE (peer.getPeerDefinitions().empty());
            EXPECT_TRUE (peer.getPeerAddresses().empty());
        }
    }
}

TEST (Peer, APeerHeardOnASecondHostIsReachedThereOnceTheFirstFallsSilent)
{
    TestPeer peer;
    peer.connect();

    const juce::Uuid other;
    const auto announceFrom = [&] (const juce::String& host) {
        peer.receiveBroadcast (bytesOf (AnnounceMessage (other, 27601, 28601, 1)), {host, 17606});
    };

    announceFrom ("198.18.0.2");
    ASSERT_TRUE (pumpUntil ([&] { return peer.getPeerAddresses().count (other) > 0; }));
    EXPECT_EQ (peer.getPeerAddresses().at (other), (PeerAddress{"198.18.0.2", 27601, 28601}));

    // Only the second host keeps talking: the first stays chosen while it is alive,
    // then the peer moves to the second and finally forgets the first path.
    auto lastAnnounce = juce::Time::getMillisecondCounter();
    const auto keepAnnouncingFromSecondHost = [&]
    {
        if (juce::Time::getMillisecondCounter() - lastAnnounce >= 200)
        {
            lastAnnounce = juce::Time::getMillisecondCounter();
            announceFrom ("198.18.0.3");
        }
    };

    announceFrom ("198.18.0.3");
    ASSERT_TRUE (pumpUntil (
        [&] {
            return peer.getPeerUuidFromAddress ({"198.18.0.3", 28601}, Peer::Protocol::TCP) == other;
        }));
    EXPECT_EQ (peer.getPeerAddresses().at (other).host, "198.18.0.2");

    ASSERT_TRUE (pumpUntil (
        [&]
        {
            keepAnnouncingFromSecondHost();
            return peer.getPeerAddresses().at (other).host == "198.18.0.3";
        }));
    EXPECT_EQ (peer.getPeerUuidFromAddress ({"198.18.0.3", 28601}, Peer::Protocol::TCP), other);

    ASSERT_TRUE (pumpUntil (
        [&]
        {
            keepAnnouncingFromSecondHost();
            return peer.getPeerUuidFromAddress ({"198.18.0.2", 28601}, Peer::Protocol::TCP).isNull();
        }));
    EXPECT_EQ (peer.getPeerUuidFromAddress ({"198.18.0.3", 27601}, Peer::Protocol::UDP), other);
}

TEST (Peer, MovingToAnotherRoomSaysGoodbyeAndForgetsTheOldRoom)
{
    TestPeer a, b;
    PeerEvents aEvents;
    a.addPeerDisconnectedListener (&aEvents);

    struct ChangingRoomWatcher : public Peer::PeerDisconnectedListener
    {
        explicit ChangingRoomWatcher (const Peer& p)
            : peer (p)
        {
        }
        void onPeerDisconnected (const juce::Uuid& other) override { seen.push_back ({other, peer.isChangingRoom()}); }
        const Peer& peer;
        std::vector<std::pair<juce::Uuid, bool>> seen;
    } bWatcher (b);
    b.addPeerDisconnectedListener (&bWatcher);

    b.setRoom (0); // clamped to room 1, where it already is: nothing happens
    EXPECT_TRUE (b.roomChanges.empty());

    a.connect();
    b.connect();
    ASSERT_TRUE (pumpUntil (
        [&]
        {
            return a.getPeerDefinitions().count (b.getUuid()) > 0 &&
                   a.getPeerDefinitions().at (b.getUuid()).name == "KLOM" &&
                   b.getPeerDefinitions().count (a.getUuid()) > 0 &&
                   b.getPeerDefinitions().at (a.getUuid()).name == "KLOM";
        }));

    b.setRoom (40);
    EXPECT_EQ (b.getRoom(), 16);
    EXPECT_EQ (b.roomChanges, (std::vector<std::pair<int, int>>{{1, 16}}));
    EXPECT_EQ (bWatcher.seen, (std::vector<std::pair<juce::Uuid, bool>>{{a.getUuid(), true}}));
    EXPECT_TRUE (b.getPeerDefinitions().empty());

    // a hears the goodbye and sees b announcing from room 16. An announce b sent
    // from room 1 just before moving may still arrive after either, so a is
    // looked at once it has settled, and then has heard one goodbye.
    EXPECT_TRUE (pumpUntil (
        [&]
        {
            return !aEvents.disconnected.empty() && a.getRoomOccupants (16) == std::vector<juce::Uuid>{b.getUuid()} &&
                   a.getRoomOccupants (1).empty() && a.getPeerDefinitions().empty();
        }));
    EXPECT_EQ (aEvents.disconnected, std::vector<juce::Uuid>{b.getUuid()});
    EXPECT_EQ (a.getRoomOccupants (16), std::vector<juce::Uuid>{b.getUuid()});
    EXPECT_TRUE (a.getRoomOccupants (1).empty());
    EXPECT_TRUE (a.getPeerDefinitions().empty());

    a.removePeerDisconnectedListener (&aEvents);
    b.removePeerDisconnectedListener (&bWatcher);
}
