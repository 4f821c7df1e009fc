/*
 * Checks a relay that stands between a phone and the network: what its sockets receive is wrapped
 * with channel and sender and handed to the phone, and the phone's records go out over TCP.
 * BoundRelay drives the relay's owner in this process and records its output in a ToDevice, while
 * Destination plays a listening peer. The owner has to be bound before the phone's records have an
 * effect. Once the phone has named itself, a new destination is greeted first, and closing sends
 * "/quit" to the destinations used. The last test takes the same route through a separate probe
 * process, with commands and answers as lines of text.
 */
#include "TestSupport.h"
#include "tools/ProbeRelayOwner.h"
#include "vq_networking/ProbeProcess.h"
#include "vq_networking/TcpTestSupport.h"

#include "vq_networking/messages/OSCMessage.h"
#include "vq_networking/messages/PathHelloMessage.h"

#include <gtest/gtest.h>

using namespace vq_networking;
using vq_networking::test::Recorder;
using vq_test::pumpUntil;

namespace
{
/** What the relay and its owner hand to the phone, from any thread. */
struct ToDevice
{
    void add (juce::MemoryBlock&& bytes)
    {
        const std::lock_guard<std::mutex> sl (lock);
        blocks.push_back (std::move (bytes));
    }

    std::vector<juce::MemoryBlock> all() const
    {
        // Returns a copy made under the lock, so a test can go through it while other threads go
        // on adding.
        const std::lock_guard<std::mutex> sl (lock);
        return blocks;
    }

    mutable std::mutex lock;
    std::vector<juce::MemoryBlock> blocks;
};

/** A relay and its owner, the owner's output recorded. */
struct BoundRelay
{
    // Passing false leaves the owner unbound, for the tests of what happens before the bind.
    explicit BoundRelay (bool bindNow = true)
    {
        if (bindNow)
            owner.bind();
    }

    // The record is encoded first, so it takes the same way in as bytes from a real phone,
    // decoding included.
    void fromDevice (const relay::Record& record) { owner.handleDeviceMessage (relay::encode (record)); }

    void sendTcpFromDevice (const juce::String& text, int port)
    {
        // In this direction host and port name the destination; in records towards the phone they
        // name the sender.
        fromDevice (relay::Traffic{relay::Channel::tcp, "127.0.0.1", port,
                                   juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8())});
    }

    // Declared before the owner, whose callback writes to it. Members are destroyed in reverse, so
    // it outlives the owner and can still take what comes out while that shuts down.
    ToDevice toDevice;
    vq_probe::RelayOwner owner{[this] (juce::MemoryBlock&& bytes) { toDevice.add (std::move (bytes)); }};
    PeerRelay& relay = owner.relay;
};

/** A peer's TCP socket somewhere on the network, listening on a free port. */
struct Destination
{
    Destination()
    {
        // Attached before the socket is bound, so that no frame can arrive unrecorded.
        recorder.attach (*socket);

        // Takes the first free port from 23000 upwards. Several destinations in one test get
        // different ports, as the earlier ones are already bound.
        for (port = 23000; !isTcpPortAvailable (port); ++port)
        {
        }

        socket->bindToPort (port);
    }

    // Closed by hand because the recorder, declared after the socket, is destroyed before it and
    // must not be reported to any more.
    ~Destination() { socket->close(); }

    /** The addresses of what it received, in order; a blank for non-messages. */
    juce::StringArray received() const
    {
        juce::StringArray texts;

        for (const auto& frame : recorder.framesCopy())
        {
            try
            {
                const auto message = OSCMessage::fromMemoryBlock (frame.payload);
                texts.add (message.getAddressPattern().toString());
            }
            catch (const juce::OSCFormatError&)
            {
                // A payload such as "first" does not parse as a message, so its own text goes into
                // the list. That lets a test compare greetings, plain texts and goodbyes in a
                // single list.
                texts.add (frame.payload.toString());
            }
        }

        return texts;
    }

    std::unique_ptr<TcpSocket> socket = test::makeJuceBackedSocket();
    Recorder recorder;
    int port = 0;
};

// Builds the expected bytes by hand instead of with relay::encode, so that a mistake in the
// encoder cannot hide in both sides of a comparison. The host's length is a single byte, so the
// host can have at most 255 bytes.
juce::MemoryBlock trafficBytes (int channel, const juce::String& host, int port, const juce::String& payload)
{
    juce::MemoryBlock bytes;
    // One byte is enough only for channel numbers below 128, which UTF-8 writes as a single byte.
    bytes.append (juce::String::charToString ((juce::juce_wchar)channel).toRawUTF8(), 1);
    const auto hostLength = (juce::uint8)host.getNumBytesAsUTF8();
    bytes.append (&hostLength, 1);
    bytes.append (host.toRawUTF8(), host.getNumBytesAsUTF8());
    // The high byte goes first: 18607 is 72 * 256 + 175, which gives 0x48 0xAF.
    const juce::uint8 portBytes[] = {(juce::uint8) (port >> 8), (juce::uint8) (port & 0xff)};
    bytes.append (portBytes, 2);
    bytes.append (payload.toRawUTF8(), payload.getNumBytesAsUTF8());
    return bytes;
}

juce::MemoryBlock textBlock (const juce::String& text) { return {text.toRawUTF8(), text.getNumBytesAsUTF8()}; }
} // namespace

TEST (PeerRelay, WrapsWhatEachSocketReceivesWithItsChannelAndSender)
{
    BoundRelay relay;
    ASSERT_GT (relay.owner.udpPort, 0);
    ASSERT_GT (relay.owner.tcpPort, 0);

    // Unicast and broadcast datagrams from port 18607.
    juce::DatagramSocket sender;
    // A fixed port makes the sender's port in the expected records known in advance.
    ASSERT_TRUE (sender.bindToPort (18607));
    sender.write ("127.0.0.1", relay.owner.udpPort, "uni", 3);
    // This goes to the loopback address too. The port it arrives on is what makes it channel 1
    // instead of 2.
    sender.write ("127.0.0.1", Peer::getBroadcastPort(), "broad", 5);

    // One TCP frame from a peer that listens on a port of its own.
    Destination tcpPeer;
    // The expected record names the port this peer listens on, not the temporary one of its
    // outgoing connection, so the phone can answer to it.
    tcpPeer.socket->sendMessage (textBlock ("frame"), {"127.0.0.1", relay.owner.tcpPort}, {}, 0.0);

    const auto expected = std::vector<juce::MemoryBlock>{trafficBytes (2, "127.0.0.1", 18607, "uni"),
                                                         trafficBytes (1, "127.0.0.1", 18607, "broad"),
                                                         trafficBytes (3, "127.0.0.1", tcpPeer.port, "frame")};
    const auto hasAll = [&]
    {
        // The three come in through different sockets, so their order is open and each is looked
        // for anywhere in the output.
        const auto got = relay.toDevice.all();
        return std::all_of (expected.begin(), expected.end(),
                            [&] (const juce::MemoryBlock& e)
                            { return std::find (got.begin(), got.end(), e) != got.end(); });
    };

    ASSERT_TRUE (pumpUntil (hasAll));

    // The unicast record byte for byte: 02, the host's length, the host, the port (0x48 0xAF), the payload.
    const auto unicast = trafficBytes (2, "127.0.0.1", 18607, "uni");
    const auto* raw = static_cast<const juce::uint8*> (unicast.getData());
    EXPECT_EQ (raw[0], 0x02);
    EXPECT_EQ (raw[1], 9);
    EXPECT_EQ (raw[11], 0x48);
    EXPECT_EQ (raw[12], 0xaf);
}

TEST (PeerRelay, GreetsAsThePhoneOnceItHasNamedItself)
{
    BoundRelay relay;
    // Two destinations are needed: the first is written to before the phone has a name and gets no
    // greeting, the second is new once it has one.
    Destination before, after;

    relay.sendTcpFromDevice ("first", before.port);
    ASSERT_TRUE (pumpUntil ([&] { return before.recorder.frameCount() >= 1; }));
    EXPECT_EQ (before.received(), juce::StringArray ({"first"}));

    const juce::Uuid phone;
    relay.fromDevice (relay::PeerIdentity{phone});

    // The owner answers with the relay's ports.
    const auto answers = relay.toDevice.all();
    // Read without pumping, so the answer has to be given while the identity is being handled.
    ASSERT_FALSE (answers.empty());
    const auto ports = relay::decode (answers.back());
    ASSERT_TRUE (ports.has_value());
    ASSERT_TRUE (std::holds_alternative<relay::Ports> (*ports));
    EXPECT_EQ (std::get<relay::Ports> (*ports).udpPort, relay.owner.udpPort);
    EXPECT_EQ (std::get<relay::Ports> (*ports).tcpPort, relay.owner.tcpPort);

    relay.sendTcpFromDevice ("second", after.port);
    ASSERT_TRUE (pumpUntil ([&] { return after.recorder.frameCount() >= 2; }));
    EXPECT_EQ (after.received(), juce::StringArray ({"/path-hello", "second"}));

    const auto hello =
        PathHelloMessage::fromMessage (OSCMessage::fromMemoryBlock (after.recorder.framesCopy()[0].payload));
    ASSERT_TRUE (hello.has_value());
    EXPECT_EQ (hello->uuid, phone);
    EXPECT_TRUE (hello->viaUsb);
}

TEST (PeerRelay, MessagesFromThePhoneWaitForTheBindAndNonsenseIsIgnored)
{
    BoundRelay relay (false);
    // This identity is not kept for later: the relayed peer is still null after the bind below.
    relay.fromDevice (relay::PeerIdentity{juce::Uuid()});
    EXPECT_TRUE (relay.toDevice.all().empty());
    EXPECT_TRUE (relay.relay.relayedPeer.isNull());

    relay.owner.bind();
    // Ports is a record the relay sends to the phone, so it has no effect coming from the phone.
    // The malformed and empty blocks after it must leave no trace either.
    relay.fromDevice (relay::Ports{1, 2});
    relay.owner.handleDeviceMessage (juce::MemoryBlock ("\x05\x01", 2));
    relay.owner.handleDeviceMessage (juce::MemoryBlock ("\x09xyz", 4));
    relay.owner.handleDeviceMessage (juce::MemoryBlock());
    EXPECT_TRUE (relay.toDevice.all().empty());
    EXPECT_TRUE (relay.relay.relayedPeer.isNull());
}

TEST (PeerRelay, TheWatchdogRebindsOncePerInterfaceChange)
{
    BoundRelay relay;
    EXPECT_TRUE (relay.relay.watchdog.isTimerRunning());

    const auto real = relay.relay.broadcastSocket.getCandidateInterfaces();
    juce::StringArray current = real;
    // The lambda refers to the local list, so each step's change is what the watchdog sees at its
    // next callback.
    relay.relay.getCurrentInterfaces = [&] { return current; };
    auto& watchdog = relay.relay.watchdog;

    struct Step
    {
        const char* name;
        std::function<void()> change;
        // A running total, not the number of rebinds in this one step.
        int expectedRebinds;
    };

    // The list is compared with the one last bound to. After the added interface and the empty
    // list, going back to the first list therefore counts as a change and brings the total to 2.
    const std::vector<Step> steps{
        {"unchanged interfaces", [] {}, 0},
        {"still unchanged", [] {}, 0},
        {"an interface added", [&] { current.add ("10.11.12.13"); }, 1},
        {"the same list again", [] {}, 1},
        {"no interfaces at all: nothing to join", [&] { current.clear(); }, 1},
        {"back to the first list", [&] { current = real; }, 2},
        {"and again", [] {}, 2},
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.name);
        step.change();
        // Called directly, so the steps need not wait for the timer.
        watchdog.timerCallback();
        EXPECT_EQ (relay.relay.getRebindCount(), step.expectedRebinds);
    }

    EXPECT_EQ (relay.relay.broadcastSocket.status.load(), UdpSocket::Status::running);

    relay.relay.close();
    EXPECT_FALSE (watchdog.isTimerRunning());
    // After the close even a changed list must not bring the sockets back, so the count stays at
    // 2.
    current.add ("10.11.12.14");
    watchdog.timerCallback();
    EXPECT_EQ (relay.relay.getRebindCount(), 2);
}

TEST (PeerRelay, ClosingTellsEachTcpDestinationOnceThatThePhoneLeft)
{
    BoundRelay relay;
    Destination destinations[3];

    // Two messages to each destination show that the goodbye is sent per destination and not per
    // message.
    for (auto& destination : destinations)
    {
        relay.sendTcpFromDevice ("hello", destination.port);
        relay.sendTcpFromDevice ("again", destination.port);
    }

    for (auto& destination : destinations)
        ASSERT_TRUE (pumpUntil ([&] { return destination.recorder.frameCount() >= 2; }));

    relay.relay.close();
    EXPECT_FALSE (relay.relay.bound.load());

    for (auto& destination : destinations)
        ASSERT_TRUE (pumpUntil ([&] { return destination.recorder.frameCount() >= 3; }));

    relay.relay.close();
    // The condition is never met, so this is simply a wait of 300 ms in which a second "/quit"
    // from the second close could still arrive.
    pumpUntil ([] { return false; }, 300);

    for (auto& destination : destinations)
        EXPECT_EQ (destination.received(), juce::StringArray ({"hello", "again", "/quit"}));

    EXPECT_TRUE (relay.relay.tcpDestinations.empty());
}

TEST (PeerRelay, ARelayDestroyedWhileBoundSaysGoodbyeAndAnUnboundOneNothing)
{
    Destination destination;

    {
        // The inner block ends the relay's life without a call to close(), so the destructor has
        // to send the goodbye itself.
        BoundRelay relay;
        relay.sendTcpFromDevice ("hello", destination.port);
        ASSERT_TRUE (pumpUntil ([&] { return destination.recorder.frameCount() >= 1; }));
    }

    ASSERT_TRUE (pumpUntil ([&] { return destination.recorder.frameCount() >= 2; }));
    EXPECT_EQ (destination.received(), juce::StringArray ({"hello", "/quit"}));

    BoundRelay neverBound (false);
    neverBound.relay.close();
    EXPECT_FALSE (neverBound.relay.bound.load());
    EXPECT_TRUE (neverBound.toDevice.all().empty());
}

//==============================================================================
TEST (PeerRelayProbe, RelaysForThePhoneOnItsStandardInput)
{
    vq_test::ProbeProcess probe ({"--relay"});
    const auto start = probe.readLine();
    ASSERT_TRUE (start.has_value());
    // The line has the form "VQ_RELAY udp=<port> tcp=<port>", which gives three tokens.
    const auto tokens = juce::StringArray::fromTokens (*start, " ", "");
    ASSERT_EQ (tokens.size(), 3);
    ASSERT_EQ (tokens[0], "VQ_RELAY");
    const auto udpPort = tokens[1].fromFirstOccurrenceOf ("udp=", false, false).getIntValue();
    const auto tcpPort = tokens[2].fromFirstOccurrenceOf ("tcp=", false, false).getIntValue();
    // The first free ports of their ranges (in a fresh network, the first ones).
    EXPECT_GE (udpPort, Peer::getBroadcastPort() + 1);
    EXPECT_LE (udpPort, Peer::getBroadcastPort() + 255);
    EXPECT_GE (tcpPort, Peer::getBroadcastPort() + 1001);
    EXPECT_LE (tcpPort, Peer::getBroadcastPort() + 1255);

    // A group size of 0 leaves out the spaces between bytes, so a record stays one word in its
    // line.
    const auto hexOf = [] (const juce::MemoryBlock& bytes)
    { return juce::String::toHexString (bytes.getData(), (int)bytes.getSize(), 0); };

    // The phone names itself: the answer holds the relay's ports.
    const juce::Uuid phone;
    ASSERT_TRUE (probe.writeLine ("device " + hexOf (relay::encode (relay::PeerIdentity{phone}))));
    // The relay's output comes before the "VQ_OK" of the command that caused it, so the lines have
    // to be read in this order. The datagram below belongs to no command and brings no "VQ_OK".
    EXPECT_EQ (probe.readLine(), "VQ_RELAY_OUT " + hexOf (relay::encode (relay::Ports{udpPort, tcpPort})));
    EXPECT_EQ (probe.readLine(), "VQ_OK");

    // A datagram to the relay reaches the phone.
    juce::DatagramSocket sender;
    ASSERT_TRUE (sender.bindToPort (18707));
    sender.write ("127.0.0.1", udpPort, "uni", 3);
    EXPECT_EQ (probe.readLine(), "VQ_RELAY_OUT " + hexOf (trafficBytes (2, "127.0.0.1", 18707, "uni")));

    // The phone's TCP frame goes out greeted as the phone; closing says goodbye.
    Destination destination;
    const relay::Traffic frame{relay::Channel::tcp, "127.0.0.1", destination.port, textBlock ("hello")};
    ASSERT_TRUE (probe.writeLine ("device " + hexOf (relay::encode (frame))));
    EXPECT_EQ (probe.readLine(), "VQ_OK");
    ASSERT_TRUE (pumpUntil ([&] { return destination.recorder.frameCount() >= 2; }));

    ASSERT_TRUE (probe.writeLine ("close"));
    EXPECT_EQ (probe.readLine(), "VQ_CLOSED");
    ASSERT_TRUE (pumpUntil ([&] { return destination.recorder.frameCount() >= 3; }));
    EXPECT_EQ (destination.received(), juce::StringArray ({"/path-hello", "hello", "/quit"}));

    // "zz" is not hexadecimal. The probe answers with an error and goes on running, so it can
    // still be stopped cleanly.
    ASSERT_TRUE (probe.writeLine ("device zz"));
    EXPECT_EQ (probe.readLine(), "VQ_ERR malformed");
    EXPECT_TRUE (probe.stop());
}
