/*
 * Drives the relays from both ends: RelayHost hands real links to a running host, RelayPhone
 * speaks relay records over such a link, and TcpInbox plays a peer on the network. A new link gets
 * its relay entry without the message loop, but the ports are bound in a start step that the loop
 * runs later. Tests therefore wait with waitWithoutLoop() to stay ahead of that step and with
 * pumpUntil() to let it happen. The relays are made after the host and go before it.
 */
#include "bridge/usb/UsbRelays.h"

#include "TestSupport.h"
#include "vq_networking/messages/PathHelloMessage.h"
#include "vq_networking/messages/QuitMessage.h"
#include "vq_networking/peer/Peer.h"
#include "vq_networking/transport/JuceTcpSocket.h"
#include "vq_networking/transport/JuceUdpSocket.h"
#include "vq_usblink/host/HandingBackend.h"
#include "vq_usblink/link/FakePhone.h"

#include <gtest/gtest.h>

/* Phones on links, as the bridge's relays see them: each phone is the far end
   of a socketpair under a real link, the relays bind real sockets on the
   test's private network and the message loop runs. */

namespace
{
using namespace vq_networking;
using vq_test::FakePhone;
using vq_usblink::FrameType;

// Polls by sleeping, so queued message loop work stays queued while other threads get on. The
// condition is asked once more after the 20 s, so a success at the last moment still counts.
bool waitWithoutLoop (const std::function<bool()>& condition)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + 20000;

    while (!condition() && juce::Time::getMillisecondCounterHiRes() < end)
        std::this_thread::sleep_for (std::chrono::milliseconds (2));

    return condition();
}

struct RelayHost
{
    RelayHost()
        : host (options(),
                [this] (vq_usblink::Host::BackendKind, const vq_usblink::BackendContext& c,
                        const vq_usblink::Host::Options&)
                {
                    // The host takes ownership of the backend; the raw pointer kept here is only
                    // for handing links in, and holds only as long as the host keeps the backend.
                    auto made = std::make_unique<vq_test::HandingBackend> (c);
                    backend = made.get();
                    return made;
                })
    {
        // Starting here lets connect() use the backend, which it does without a null check, as
        // soon as the fixture exists.
        host.start();
    }

    // Stops the host while backend and the rest of the fixture still exist. A test may have
    // stopped it already, so stop() has to bear a second call.
    ~RelayHost() { host.stop(); }

    static vq_usblink::Host::Options options()
    {
        vq_usblink::Host::Options o;
        o.identity = {"studio", "macOS", "VANTORQUELL", "0.8.3"};
        o.useLoopbackTcp = true;
        o.link = {0, 0, 0};
        return o;
    }

    // Builds a link on the phone's socketpair and passes it to the host as if the backend had
    // found it. The key tells phones apart, so two phones in one test need different ones.
    std::shared_ptr<vq_usblink::Link> connect (FakePhone& phone, const juce::String& key)
    {
        auto link = vq_usblink::Link::create (phone.linkSide, "tcp", key, host.getOptions().identity,
                                              host.getOptions().link, nullptr);
        backend->hand (link);
        return link;
    }

    // Declared before host so that it is already null when host is constructed with the factory
    // that writes it; in the other order this initialiser would run afterwards and could wipe the
    // pointer.
    vq_test::HandingBackend* backend = nullptr;
    vq_usblink::Host host;
};

/** A phone's side of the relay protocol over its fake link. */
struct RelayPhone
{
    FakePhone phone;
    juce::Uuid uuid;

    void send (const relay::Record& record)
    {
        const auto bytes = relay::encode (record);
        phone.send (FrameType::data, bytes.getData(), bytes.getSize());
    }

    // Goes round relay::encode, so a test can send records that the encoder would not produce.
    void sendRaw (std::vector<uint8_t> bytes) { phone.send (FrameType::data, bytes.data(), bytes.size()); }

    /** Sends an echo and waits for its answer: everything sent before was read by the link. */
    void sync()
    {
        // Frames on a link are handled in order, so the reply shows that the bridge has read what
        // went before it.
        phone.send (FrameType::echo, "sync", 4);

        for (;;)
        {
            auto frame = pumpedNext();
            // A fatal assertion here leaves only sync(), and the calling test carries on.
            ASSERT_TRUE (frame.has_value());

            if (frame->type == FrameType::echoReply)
                return;

            // Records that overtake the reply are set aside for nextRecord() instead of being
            // lost. They must decode, as the result is used unchecked.
            if (frame->type == FrameType::data)
                received.push_back (*relay::decode (frame->payload));
        }
    }

    // Polls the phone in short turns with the message loop running in between, because the relays'
    // start step needs that loop. Empty when pumpUntil() gives up before a frame arrives.
    std::optional<vq_usblink::Frame> pumpedNext()
    {
        std::optional<vq_usblink::Frame> found;
        vq_test::pumpUntil (
            [&]
            {
                found = phone.next (true, 1);
                return found.has_value();
            });
        return found;
    }

    /** The next relay record from the bridge, skipping its hello. */
    std::optional<relay::Record> nextRecord()
    {
        // Records set aside by sync() are older than anything still on the link, so they go first
        // to keep the order.
        if (!received.empty())
        {
            auto record = received.front();
            received.erase (received.begin());
            return record;
        }

        for (;;)
        {
            auto frame = pumpedNext();

            if (!frame.has_value())
                return std::nullopt;

            // Frames of other types are skipped. An empty result therefore means either that no
            // frame came in time or that a data frame did not decode.
            if (frame->type == FrameType::data)
                return relay::decode (frame->payload);
        }
    }

    // Names the phone and reads on to the Ports answer. Up to 100 records are looked at, since
    // relayed traffic may come first; the others are dropped, so a test should not ask while it
    // still wants earlier traffic.
    std::optional<relay::Ports> askPorts()
    {
        send (relay::PeerIdentity{uuid});

        for (int i = 0; i < 100; ++i)
        {
            auto record = nextRecord();

            if (!record.has_value())
                return std::nullopt;

            if (auto* ports = std::get_if<relay::Ports> (&*record))
                return *ports;
        }

        return std::nullopt;
    }

    std::vector<relay::Record> received;
};

// Makes a kind 5 record of the given size, which must be at least 1. A kind byte and a 16-byte
// UUID make 17, so sizes 16 and 18 miss by one on either side.
std::vector<uint8_t> identityBytes (size_t size)
{
    std::vector<uint8_t> bytes (size, 0x42);
    bytes[0] = 5;
    return bytes;
}

/** Frames one TCP socket received, in order. */
struct TcpInbox
{
    TcpInbox()
    {
        socket.onMessage = [this] (juce::MemoryBlock&& bytes, const Address&)
        {
            // The socket may call back on another thread while the test reads frames, so both
            // sides take the lock.
            const std::lock_guard<std::mutex> guard (lock);
            frames.push_back (std::move (bytes));
        };
    }

    // Members go in reverse order, frames and lock before socket, so the socket is closed first to
    // stop callbacks from reaching them.
    ~TcpInbox() { socket.close(); }

    // Counts whole frames that are equal byte for byte, so a text inside a longer frame is not
    // counted.
    size_t count (const juce::MemoryBlock& wanted)
    {
        const std::lock_guard<std::mutex> guard (lock);
        return (size_t)std::count (frames.begin(), frames.end(), wanted);
    }

    // Returns a copy, so the caller can look through it without holding the lock.
    std::vector<juce::MemoryBlock> all()
    {
        const std::lock_guard<std::mutex> guard (lock);
        return frames;
    }

    TcpSocket socket{std::make_unique<TcpSocketFactory<JuceTcpSocket>>()};
    std::mutex lock;
    std::vector<juce::MemoryBlock> frames;
};

// The length comes from strlen, so the terminating zero is not part of the block.
juce::MemoryBlock block (const char* text) { return {text, strlen (text)}; }
} // namespace

TEST (UsbRelaysPhone, AnswersEveryWellFormedIdentityOnceStartedWithPortsInTheirRanges)
{
    RelayHost fixture;
    UsbRelays relays (fixture.host);
    RelayPhone phone;
    fixture.connect (phone.phone, "a");

    // Before the start step (the message loop has not run) an identity goes unanswered.
    ASSERT_TRUE (waitWithoutLoop ([&] { return relays.getNumEntries() == 1; }));
    phone.send (relay::PeerIdentity{phone.uuid});
    phone.phone.send (FrameType::echo, "early", 5);
    // Read straight from the phone, as pumpedNext() would turn the message loop and let the start
    // step run.
    auto frame = phone.phone.next();
    ASSERT_EQ (frame->type, FrameType::hello);
    frame = phone.phone.next();
    // The echo was sent after the identity, so an answer to the identity would have stood here in
    // its place.
    ASSERT_EQ (frame->type, FrameType::echoReply);
    EXPECT_TRUE (relays.getRelayPorts().empty());

    ASSERT_TRUE (vq_test::pumpUntil ([&] { return relays.getRelayPorts().size() == 1; }));

    // Kind 5 of 16 or 18 bytes, kind 4 from the phone, empty and unknown records: ignored.
    phone.sendRaw (identityBytes (16));
    phone.sendRaw (identityBytes (18));
    phone.sendRaw ({4, 0, 1, 0, 2});
    phone.sendRaw ({9, 1, 2});
    phone.phone.send (FrameType::data, nullptr, 0);
    // Once the echo is answered, the five records above have been read, so an empty list shows
    // they were ignored and not merely late.
    phone.sync();
    EXPECT_TRUE (phone.received.empty());

    const auto announce = Peer::getBroadcastPort();

    // The second round shows that a repeated identity is answered again, still with the ports the
    // relay reports as its own.
    for (int i = 0; i < 2; ++i)
    {
        const auto ports = phone.askPorts();
        ASSERT_TRUE (ports.has_value());
        EXPECT_GE (ports->udpPort, announce + 1);
        EXPECT_LE (ports->udpPort, announce + 255);
        EXPECT_GE (ports->tcpPort, announce + 1001);
        EXPECT_LE (ports->tcpPort, announce + 1255);
        EXPECT_EQ (relays.getRelayPorts()[0], std::make_pair (ports->udpPort, ports->tcpPort));
    }
}

TEST (UsbRelaysPhone, CarriesDatagramsAndTcpBothWaysAndSaysQuitOncePerDestination)
{
    RelayHost fixture;
    UsbRelays relays (fixture.host);
    RelayPhone phone;
    auto link = fixture.connect (phone.phone, "a");
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return relays.getRelayPorts().size() == 1; }));
    const auto ports = phone.askPorts();
    ASSERT_TRUE (ports.has_value());

    // Channel 1: broadcast on the announce port whatever address the phone wrote.
    std::mutex heardLock;
    // Filled by the socket's callback and read by the test, both under heardLock.
    std::vector<juce::MemoryBlock> heard;
    UdpSocket room (std::make_unique<UdpSocketFactory<JuceUdpSocketT<true>>>());
    room.onMessage = [&] (juce::MemoryBlock&& bytes, const Address&)
    {
        const std::lock_guard<std::mutex> guard (heardLock);
        heard.push_back (std::move (bytes));
    };
    room.bindToPort (Peer::getBroadcastPort());
    // The address and port 4 are decoys: the room socket, bound to the announce port, has to hear
    // the message all the same.
    phone.send (relay::Traffic{relay::Channel::broadcastUdp, "10.99.99.99", 4, block ("/announce phone")});
    EXPECT_TRUE (vq_test::pumpUntil (
        [&]
        {
            const std::lock_guard<std::mutex> guard (heardLock);
            // One copy or more will do; the number of times a broadcast arrives is not part of the
            // check.
            return std::count (heard.begin(), heard.end(), block ("/announce phone")) > 0;
        }));
    room.close();

    // Channel 2: to the address the phone names, and the answer comes back to it.
    juce::DatagramSocket peerUdp;
    // Port 0 lets the system pick a free port, which getBoundPort() then tells.
    ASSERT_TRUE (peerUdp.bindToPort (0, "127.0.0.1"));
    phone.send (relay::Traffic{relay::Channel::unicastUdp, "127.0.0.1", peerUdp.getBoundPort(), block ("ping")});
    char buffer[256];
    juce::String senderHost;
    int senderPort = 0;
    ASSERT_EQ (peerUdp.waitUntilReady (true, 20000), 1);
    ASSERT_EQ (peerUdp.read (buffer, sizeof (buffer), false, senderHost, senderPort), 4);
    EXPECT_EQ (std::string (buffer, 4), "ping");
    // The datagram leaves from the relay's own UDP port, so a peer that answers the sender reaches
    // the relay again.
    EXPECT_EQ (senderPort, ports->udpPort);
    peerUdp.write (senderHost, senderPort, "pong", 4);

    std::optional<relay::Traffic> answer;
    // Other records, such as relayed broadcasts, may come before the answer, so up to 50 are
    // looked through.
    for (int i = 0; i < 50 && !answer.has_value(); ++i)
    {
        auto record = phone.nextRecord();
        ASSERT_TRUE (record.has_value());
        if (auto* traffic = std::get_if<relay::Traffic> (&*record);
            traffic != nullptr && traffic->channel == relay::Channel::unicastUdp)
            answer = *traffic;
    }
    ASSERT_TRUE (answer.has_value());
    EXPECT_EQ (answer->payload, block ("pong"));
    EXPECT_EQ (answer->port, peerUdp.getBoundPort());

    // Channel 3: the relay's connection greets with the phone's UUID, then
    // carries the phone's messages; closing says "/quit" once to each.
    TcpInbox first, second;
    // Both peers listen before any traffic is sent, so the relay's connections find someone there.
    first.socket.bindToPort (19500);
    second.socket.bindToPort (19501);
    // Three messages go to two destinations. 19500 gets two of them but must still hear only one
    // "/quit" at the end.
    phone.send (relay::Traffic{relay::Channel::tcp, "127.0.0.1", 19500, block ("/one")});
    phone.send (relay::Traffic{relay::Channel::tcp, "127.0.0.1", 19500, block ("/two")});
    phone.send (relay::Traffic{relay::Channel::tcp, "127.0.0.1", 19501, block ("/three")});

    const auto hello = PathHelloMessage (phone.uuid, true).toMemoryBlock();
    ASSERT_TRUE (
        vq_test::pumpUntil ([&] { return first.count (block ("/two")) == 1 && second.count (block ("/three")) == 1; }));
    EXPECT_EQ (first.all().front(), hello);
    EXPECT_EQ (second.all().front(), hello);

    // Closing the phone's end breaks the link, and its relay entry is expected to go in turn.
    phone.phone.phoneSide->close();
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return relays.getNumEntries() == 0; }));

    const auto quit = QuitMessage().toMemoryBlock();
    EXPECT_TRUE (vq_test::pumpUntil ([&] { return first.count (quit) == 1 && second.count (quit) == 1; }));
    // The wait above ends as soon as each count is 1. This condition is never true, so the loop
    // runs for the full 300 ms and a second "/quit" would have time to show up.
    vq_test::pumpUntil ([] { return false; }, 300);
    EXPECT_EQ (first.count (quit), 1u);
    EXPECT_EQ (second.count (quit), 1u);
}

// Both relays search the same ranges while both are alive, so the second has to pass over the
// ports the first one holds.
TEST (UsbRelaysPhone, TwoPhonesGetTwoRelaysOnDifferentPorts)
{
    RelayHost fixture;
    UsbRelays relays (fixture.host);
    RelayPhone a, b;
    fixture.connect (a.phone, "a");
    fixture.connect (b.phone, "b");
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return relays.getRelayPorts().size() == 2; }));

    const auto portsA = a.askPorts();
    const auto portsB = b.askPorts();
    ASSERT_TRUE (portsA.has_value() && portsB.has_value());
    EXPECT_NE (portsA->udpPort, portsB->udpPort);
    EXPECT_NE (portsA->tcpPort, portsB->tcpPort);
}

TEST (UsbRelaysPhone, ALinkClosedBeforeTheStartStepLeavesNothing)
{
    RelayHost fixture;
    UsbRelays relays (fixture.host);
    RelayPhone phone;
    auto link = fixture.connect (phone.phone, "a");
    ASSERT_TRUE (waitWithoutLoop ([&] { return relays.getNumEntries() == 1; }));
    // The entry exists but the message loop has not turned, so the link closes while its start
    // step is still waiting.
    link->markClosed();

    vq_test::pumpUntil ([&] { return relays.getNumEntries() == 0; });
    EXPECT_EQ (relays.getNumEntries(), 0u);
    EXPECT_TRUE (relays.getRelayPorts().empty());

    // Its ports were never taken.
    const auto announce = Peer::getBroadcastPort();
    // The search gives the lowest free port, and a relay that had started would be holding
    // announce + 1.
    EXPECT_EQ (UsbRelays::findFreeUdpPort (announce + 1, announce + 255), announce + 1);
}

// The relays go at the end of the inner scope with a start step still queued, while host, link and
// phone live on.
TEST (UsbRelaysPhone, StartStepsQueuedWhenTheRelaysGoDoNothing)
{
    RelayHost fixture;
    RelayPhone phone;

    {
        UsbRelays relays (fixture.host);
        fixture.connect (phone.phone, "a");
        ASSERT_TRUE (waitWithoutLoop ([&] { return relays.getNumEntries() == 1; }));
    }

    // Runs the loop for 200 ms so that the leftover step gets its turn; it must neither touch the
    // destroyed relays nor bind a port.
    vq_test::pumpUntil ([] { return false; }, 200);
    const auto announce = Peer::getBroadcastPort();
    EXPECT_EQ (UsbRelays::findFreeTcpPort (announce + 1001, announce + 1255), announce + 1001);
}

TEST (UsbRelaysPhone, WithNoFreePortTheRelayTellsZeroForIt)
{
    const auto announce = Peer::getBroadcastPort();
    // The vectors keep the sockets open to the end of the test, so the ports stay taken while the
    // relay searches.
    std::vector<std::unique_ptr<juce::DatagramSocket>> udp;
    std::vector<std::unique_ptr<juce::StreamingSocket>> tcp;

    // Both ends are included, so this takes 255 UDP ports, and the next loop as many for TCP.
    for (int port = announce + 1; port <= announce + 255; ++port)
    {
        udp.push_back (std::make_unique<juce::DatagramSocket>());
        udp.back()->bindToPort (port);
    }

    for (int port = announce + 1001; port <= announce + 1255; ++port)
    {
        tcp.push_back (std::make_unique<juce::StreamingSocket>());
        tcp.back()->createListener (port);
    }

    EXPECT_EQ (UsbRelays::findFreeUdpPort (announce + 1, announce + 255), 0);
    EXPECT_EQ (UsbRelays::findFreeTcpPort (announce + 1001, announce + 1255), 0);

    RelayHost fixture;
    UsbRelays relays (fixture.host);
    RelayPhone phone;
    fixture.connect (phone.phone, "a");
    // A relay without ports still starts and is listed, which is why the phone gets an answer at
    // all.
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return relays.getRelayPorts().size() == 1; }));
    const auto ports = phone.askPorts();
    ASSERT_TRUE (ports.has_value());
    EXPECT_EQ (ports->udpPort, 0);
    EXPECT_EQ (ports->tcpPort, 0);
}

// Both objects are held by pointer so that the test can end them by hand, one step at a time.
TEST (UsbRelaysPhone, TheBridgesShutdownOrderClosesLinksWhileTheRelaysStillExist)
{
    // As the bridge's main component goes: the host stops first, then the
    // relays go, then the host.
    auto fixture = std::make_unique<RelayHost>();
    auto relays = std::make_unique<UsbRelays> (fixture->host);
    RelayPhone phone;
    auto link = fixture->connect (phone.phone, "a");
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return relays->getRelayPorts().size() == 1; }));
    ASSERT_TRUE (phone.askPorts().has_value());

    TcpInbox peer;
    peer.socket.bindToPort (19502);
    phone.send (relay::Traffic{relay::Channel::tcp, "127.0.0.1", 19502, block ("/hi")});
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return peer.count (block ("/hi")) == 1; }));

    // After stop() returns, the link must be closed, its threads ended and the relays' list of
    // links empty, all checked at once without turning the loop.
    fixture->host.stop();
    EXPECT_TRUE (link->isClosed());
    EXPECT_EQ (link->getThreads()->getNumRunning(), 0);
    EXPECT_EQ (relays->getNumLinks(), 0u);

    relays.reset();
    fixture.reset();

    const auto quit = QuitMessage().toMemoryBlock();
    // The relays and the host are gone by now, yet the peer must still get its single "/quit".
    EXPECT_TRUE (vq_test::pumpUntil ([&] { return peer.count (quit) == 1; }));
    EXPECT_TRUE (phone.phone.waitForEnd());
}
