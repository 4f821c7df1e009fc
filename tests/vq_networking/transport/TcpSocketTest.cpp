/*
 * These tests run TcpSocket over real loopback connections, against a second TcpSocket or against
 * raw sockets that write and read the wire bytes themselves. A frame on the wire is a four-byte
 * big-endian length followed by its payload, and a dialler's first frame carries its listening
 * port. Handlers run on the socket's manager thread, so tests gather results in shared recorders
 * or atomics and poll them with eventually. Handlers are attached before bindToPort, and objects
 * they write into are declared before the socket so that they outlive it. Ports are fixed numbers,
 * so two tests using the same ones can't run at the same time on one machine.
 */
#include "vq_networking/TcpTestSupport.h"

#include <netinet/tcp.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <random>
#include <string>

using namespace vq_networking;
using namespace vq_networking::test;

namespace
{
constexpr int portA = 40200;
constexpr int portB = 40201;
// Nothing may listen here: the failed-connect test counts on a dial to this port being refused.
constexpr int closedPort = 40299;

//==============================================================================
// Exchanging frames between two managers.
struct FramePlan
{
    // Payload size of each frame, by its place in the sequence. Sender and receiver share one
    // plan, so the receiver knows what to expect without anything extra on the wire.
    std::vector<size_t> sizes;

    // The seed makes the sizes repeatable within a build. Frame 0 is empty and frame 1 is exactly
    // 1 MiB, so both extremes occur whatever is drawn. After that every 200th frame may reach 1
    // MiB and the rest stay within 2048 bytes; 10000 frames contain 49 such large draws (200, 400,
    // up to 9800).
    FramePlan (unsigned seed, int count)
    {
        std::mt19937 random (seed);
        std::uniform_int_distribution<size_t> small (0, 2048), large (0, 1 << 20);

        for (int i = 0; i < count; ++i)
        {
            if (i == 0)
                sizes.push_back (0);
            else if (i == 1)
                sizes.push_back (1 << 20);
            else
                sizes.push_back (i % 200 == 0 ? large (random) : small (random));
        }
    }

    // The content depends on frame and offset, so a swapped frame or a shifted byte shows up.
    // Index 2, offset 3 gives 262 + 21 = 283, and the low byte is 27. Both factors are odd, so
    // neighbouring frames differ at every offset; the pattern repeats only 256 frames or 256 bytes
    // further on.
    static char byteAt (size_t index, size_t offset) { return (char)((index * 131 + offset * 7) & 0xff); }

    juce::MemoryBlock payload (size_t index) const
    {
        juce::MemoryBlock block (sizes[index]);

        for (size_t j = 0; j < sizes[index]; ++j)
            block[j] = byteAt (index, j);

        return block;
    }

    bool matches (size_t index, const juce::MemoryBlock& block) const
    {
        // An index past the plan counts as a mismatch, so a surplus frame is reported instead of
        // reading beyond the sizes.
        if (index >= sizes.size() || block.getSize() != sizes[index])
            return false;

        for (size_t j = 0; j < block.getSize(); ++j)
            if (block[j] != byteAt (index, j))
                return false;

        return true;
    }
};

/** Checks, on the receiving manager thread, that frames arrive whole and in order. */
struct OrderedReceiver
{
    // Keeps a reference, so the plan has to outlive the receiver.
    explicit OrderedReceiver (const FramePlan& p)
        : plan (p)
    {
    }

    // The handler captures this, so the receiver must stay in place and alive for as long as the
    // socket can deliver.
    void attach (TcpSocket& socket)
    {
        socket.onMessage = [this] (juce::MemoryBlock&& payload, const Address&)
        {
            // Loading and storing separately is enough because one manager thread is the only
            // writer; the atomic is for the test thread that polls.
            const auto index = received.load();

            if (!plan.matches (index, payload))
                ++mismatches;

            // Stored last: once the test sees the full count, the verdict on the final frame is
            // already in mismatches.
            received = index + 1;
        };
    }

    const FramePlan& plan;
    std::atomic<size_t> received{0};
    std::atomic<int> mismatches{0};
};

// Counts how often each frame's callback ran and with which result. Counters rather than flags let
// a frame completed twice show up as 2.
struct CompletionCounts
{
    explicit CompletionCounts (size_t n)
        : successes (n)
        , failures (n)
    {
    }

    TcpSocket::CompletionCallback callbackFor (size_t index)
    {
        return [this, index] (bool ok, const TcpSocketError&)
        {
            // The total goes up after the per-frame counter, so a test that has waited for the
            // total finds the individual counters filled in.
            ++(ok ? successes : failures)[index];
            ++total;
        };
    }

    // Sized in the constructor and never resized, since atomics can be neither copied nor moved.
    std::vector<std::atomic<int>> successes, failures;
    // Not proof on its own: one frame completing twice and another not at all would reach the same
    // total. The per-frame counters tell these apart.
    std::atomic<size_t> total{0};
};

//==============================================================================
// A socket that takes the opening frames and then never another byte, like a
// peer that stopped reading.
class StalledSocket : public TcpSocketInterface
{
public:
    explicit StalledSocket (int bytesTaken)
        : budget (bytesTaken)
    {
    }

    bool createListener (int, const juce::String&) override { return false; }
    std::unique_ptr<TcpSocketInterface> waitForNextConnection() const override { return nullptr; }
    bool connect (const juce::String& h, int, int) override
    {
        host = h;
        connected = true;
        return true;
    }

    // Takes bytes until the budget is used up and returns 0 from then on, which says "nothing
    // taken" rather than "failed". With a budget of 8, a first write of 8 bytes is accepted whole
    // and the next one gets 0.
    int write (const void*, int size) override
    {
        const auto taken = juce::jmin (size, budget);
        budget -= taken;
        return taken;
    }

    int read (void*, int, bool) override { return 0; }
    // 0 is JUCE's answer for a wait that timed out, so the socket seems alive but is neither
    // readable nor writable.
    int waitUntilReady (bool, int) override { return 0; }
    bool isConnected() const override { return connected; }
    const juce::String& getHostName() const override { return host; }
    void close() override { connected = false; }
    // There is no descriptor behind this object, so there is none to hand to a system call.
    int getRawSocketHandle() const override { return -1; }

private:
    int budget;
    bool connected = false;
    juce::String host;
};

/** Listening works as usual; every outgoing socket is a StalledSocket. */
class StallingFactory : public TcpSocketFactoryInterface
{
public:
    // Relies on the listener being the first socket asked for. A test has to bind before anything
    // is dialled, or the listener itself would be a stalled one.
    std::unique_ptr<TcpSocketInterface> createSocket() override
    {
        if (!listenerMade)
        {
            listenerMade = true;
            return std::make_unique<JuceTcpSocket>();
        }

        // Four bytes of length plus four of port: the budget runs out exactly at the end of the
        // port frame, so no byte of a message is ever taken.
        return std::make_unique<StalledSocket> (4 + 4); // the port frame only
    }

private:
    bool listenerMade = false;
};
} // namespace

//==============================================================================
TEST (TcpSocket, TwoSocketsExchangeTenThousandFramesEachWayInOrderAndCompleteEachOnce)
{
    constexpr int frameCount = 10000;
    const FramePlan plan (1234, frameCount);

    // What the sockets' threads call into outlives the sockets.
    OrderedReceiver atA (plan), atB (plan);
    CompletionCounts fromA (frameCount), fromB (frameCount);
    auto a = makeJuceBackedSocket();
    auto b = makeJuceBackedSocket();
    atA.attach (*a);
    atB.attach (*b);
    a->bindToPort (portA);
    b->bindToPort (portB);
    ASSERT_EQ (a->getState(), TcpSocket::State::listening);
    ASSERT_EQ (b->getState(), TcpSocket::State::listening);

    // The first frame opens the one connection both ways. Two sockets that
    // dial each other at once may carry their first frames over two
    // connections, and those can arrive out of turn.
    a->sendMessage (plan.payload (0), {"127.0.0.1", portB}, fromA.callbackFor (0), 0.0);
    // Waiting for b to know the connection under a's listening port is what makes b's first
    // message reuse it instead of dialling.
    ASSERT_TRUE (eventually ([&] { return atB.received == 1 && b->isConnectedTo ({"127.0.0.1", portA}); }));
    b->sendMessage (plan.payload (0), {"127.0.0.1", portA}, fromB.callbackFor (0), 0.0);

    // Both directions are queued alternately without waiting, so large and small frames are in
    // flight both ways at the same time.
    for (size_t i = 1; i < (size_t)frameCount; ++i)
    {
        a->sendMessage (plan.payload (i), {"127.0.0.1", portB}, fromA.callbackFor (i), 0.0);
        b->sendMessage (plan.payload (i), {"127.0.0.1", portA}, fromB.callbackFor (i), 0.0);
    }

    ASSERT_TRUE (
        eventually ([&] { return atA.received == (size_t)frameCount && atB.received == (size_t)frameCount; }, 120000));
    // Delivery and completion are reported by different sockets, so the last frame can have
    // arrived before its sender's callback has run. Hence a wait of its own.
    ASSERT_TRUE (eventually ([&] { return fromA.total == (size_t)frameCount && fromB.total == (size_t)frameCount; }));

    EXPECT_EQ (atA.mismatches, 0);
    EXPECT_EQ (atB.mismatches, 0);

    for (size_t i = 0; i < (size_t)frameCount; ++i)
    {
        ASSERT_EQ (fromA.successes[i], 1) << i;
        ASSERT_EQ (fromB.successes[i], 1) << i;
        ASSERT_EQ (fromA.failures[i], 0) << i;
        ASSERT_EQ (fromB.failures[i], 0) << i;
    }

    EXPECT_TRUE (a->isConnectedTo ({"127.0.0.1", portB}));
    EXPECT_TRUE (b->isConnectedTo ({"127.0.0.1", portA}));
}

//==============================================================================
TEST (TcpSocket, DiallerSendsPortFrameThenGreetingAndAcceptorAnswersWithGreetingOnly)
{
    RawListener peer (portB);
    ASSERT_TRUE (peer.listening);

    Recorder recorder;
    auto socket = makeJuceBackedSocket();
    recorder.attach (*socket);
    // The provider is given the address being dialled, so the greeting read below must name portB,
    // not the socket's own port.
    socket->greetingProvider = [] (const Address& to) { return bytesOf (("hello " + to.toString()).toRawUTF8()); };
    socket->bindToPort (portA);
    socket->sendMessage (bytesOf ("first"), {"127.0.0.1", portB}, {}, 0.0);

    auto wire = peer.accept();
    const auto port = wire.readFrame();
    ASSERT_TRUE (port.has_value());
    ASSERT_EQ (port->size(), 4u);
    // Skips the four length bytes of the expected frame and compares just the four that hold the
    // port.
    EXPECT_EQ (std::memcmp (port->data(), portFrame (portA).data() + 4, 4), 0);
    EXPECT_EQ (wire.readFrame(), std::vector<char> ({'h', 'e', 'l', 'l', 'o', ' ', '1', '2', '7', '.', '0',
                                                     '.', '0', '.', '1', ':', '4', '0', '2', '0', '1'}));
    // The message was queued before the connection existed, yet it must come third, after port
    // frame and greeting.
    EXPECT_EQ (wire.readFrame(), std::vector<char> ({'f', 'i', 'r', 's', 't'}));

    // The dialled side's frames all go to onMessage, its port being known from the start.
    ASSERT_TRUE (wire.sendAll (frameBytes ("back", 4)));
    ASSERT_TRUE (eventually ([&] { return recorder.frameCount() == 1; }));
    const auto frames = recorder.framesCopy();
    EXPECT_EQ (frames[0].payload, bytesOf ("back"));
    EXPECT_EQ (frames[0].from, (Address{"127.0.0.1", portB}));

    // Accepting side: after a port frame it greets, names the connection and uses it.
    Recorder atAcceptor;
    // A second socket on a port of its own, because portA and portB are both still in use by the
    // first half of the test.
    auto acceptor = makeJuceBackedSocket();
    acceptor->greetingProvider = [] (const Address&) { return bytesOf ("welcome"); };
    atAcceptor.attach (*acceptor);
    acceptor->bindToPort (portB + 1);

    RawSocket dialler;
    ASSERT_TRUE (dialler.connect (portB + 1));
    // 41234 is only the port the dialler claims to listen on; its actual source port is picked by
    // the system. The acceptor has to file the connection under the claimed one.
    ASSERT_TRUE (dialler.sendAll (portFrame (41234)));
    EXPECT_EQ (dialler.readFrame(), std::vector<char> ({'w', 'e', 'l', 'c', 'o', 'm', 'e'}));
    ASSERT_TRUE (eventually ([&] { return acceptor->getState() == TcpSocket::State::accepted; }));
    EXPECT_TRUE (acceptor->isConnectedTo ({"127.0.0.1", 41234}));

    // The test opens no listener on 41234, so the message can reach the dialler only through the
    // connection it opened itself.
    acceptor->sendMessage (bytesOf ("over the same connection"), {"127.0.0.1", 41234}, {}, 0.0);
    EXPECT_EQ (dialler.readFrame(), std::vector<char> ({'o', 'v', 'e', 'r', ' ', 't', 'h', 'e', ' ', 's', 'a', 'm',
                                                        'e', ' ', 'c', 'o', 'n', 'n', 'e', 'c', 't', 'i', 'o', 'n'}));
}

TEST (TcpSocket, DiallerThatLeavesRightAfterWritingHasAllItsFramesDelivered)
{
    Recorder recorder;
    std::atomic<bool> holding{false}, released{false};
    auto acceptor = makeJuceBackedSocket();
    acceptor->greetingProvider = [] (const Address&) { return bytesOf ("welcome"); };
    recorder.attach (*acceptor);

    // The first connection's frame holds the manager thread until the diallers
    // have written everything and left: each one's frames and the end of its
    // stream are then in before its port frame is read, so the greeting meets
    // a connection that is already closed.
    acceptor->onMessage = [&, record = acceptor->onMessage] (juce::MemoryBlock&& payload, const Address& from)
    {
        // The lambda captured a copy of the recorder's handler in record before onMessage was
        // replaced. Calling acceptor->onMessage from here instead would recurse.
        if (payload == bytesOf ("hold"))
        {
            holding = true;
            eventually ([&] { return released.load(); });
            // The hold frame isn't recorded, so it doesn't count towards the number of frames
            // expected at the end.
            return;
        }

        record (std::move (payload), from);
    };

    acceptor->bindToPort (portA);

    RawSocket holder;
    ASSERT_TRUE (holder.connect (portA));
    // The port frame and the hold frame go out in one buffer, the port first, since a connection
    // has to name itself before its frames are delivered.
    auto holdBytes = portFrame (40999);
    const auto holdFrame = frameBytes ("hold", 4);
    holdBytes.insert (holdBytes.end(), holdFrame.begin(), holdFrame.end());
    ASSERT_TRUE (holder.sendAll (holdBytes));
    // The diallers may start only once the manager thread is really inside the handler. Otherwise
    // it could read their port frames while they are still connected, and the case under test
    // wouldn't arise.
    ASSERT_TRUE (eventually ([&] { return holding.load(); }));

    constexpr int rounds = 10;
    const std::vector<std::string> sent{"/path-hello", "/quit"};

    for (int round = 0; round < rounds; ++round)
    {
        // Each round claims a port of its own, 41000 to 41009, by which its frames are told apart
        // later.
        auto bytes = portFrame (41000 + round);

        for (auto& text : sent)
        {
            const auto frame = frameBytes (text.data(), text.size());
            bytes.insert (bytes.end(), frame.begin(), frame.end());
        }

        // Scoped to the round: the dialler goes away at the closing brace, straight after its
        // single write and without reading the greeting.
        RawSocket dialler;
        ASSERT_TRUE (dialler.connect (portA));
        ASSERT_TRUE (dialler.sendAll (bytes));
    }

    released = true;
    ASSERT_TRUE (eventually ([&] { return recorder.frameCount() == sent.size() * rounds; }));

    // The order between diallers isn't fixed, so frames are grouped by claimed port and only the
    // order within one connection is compared.
    std::map<int, std::vector<std::string>> byDialler;

    for (auto& frame : recorder.framesCopy())
        byDialler[frame.from.port].push_back (frame.payload.toString().toStdString());

    ASSERT_EQ (byDialler.size(), (size_t)rounds);

    for (auto& [port, texts] : byDialler)
        EXPECT_EQ (texts, sent) << "dialler " << port;
}

//==============================================================================
struct FrameLimitCase
{
    // The length as written in the header: it counts the payload without the four header bytes.
    uint32_t declaredSize;
    bool delivered;
};

class TcpSocketFrameLimit : public testing::TestWithParam<FrameLimitCase>
{
};

TEST_P (TcpSocketFrameLimit, LargestFrameIsDeliveredAndOneByteMoreClosesTheConnection)
{
    const auto param = GetParam();
    Recorder recorder;
    auto socket = makeJuceBackedSocket();
    recorder.attach (*socket);
    socket->bindToPort (portA);

    RawSocket wire;
    ASSERT_TRUE (wire.connect (portA));
    ASSERT_TRUE (wire.sendAll (portFrame (portB)));

    if (param.delivered)
    {
        std::vector<char> payload (param.declaredSize, 'z');
        // A different last byte shows that the very end of the payload arrived, which a size check
        // or a block of equal bytes wouldn't.
        payload.back() = 'e';
        ASSERT_TRUE (wire.sendAll (frameBytes (payload.data(), payload.size())));
        ASSERT_TRUE (eventually ([&] { return recorder.frameCount() == 1; }));
        const auto frames = recorder.framesCopy();
        ASSERT_EQ (frames[0].payload.getSize(), (size_t)param.declaredSize);
        EXPECT_EQ (frames[0].payload[param.declaredSize - 1], 'e');
        EXPECT_TRUE (recorder.errorsCopy().empty());
    }
    else
    {
        // The header is written by hand because only two payload bytes follow it: the refusal has
        // to come from the declared length alone, before the payload is there. 10485761 is
        // 0x00A00001, so the bytes are 00, A0, 00, 01.
        const uint8_t header[] = {(uint8_t)(param.declaredSize >> 24),
                                  (uint8_t)(param.declaredSize >> 16),
                                  (uint8_t)(param.declaredSize >> 8),
                                  (uint8_t)param.declaredSize,
                                  'a',
                                  'b'};
        ASSERT_TRUE (wire.sendAll (header, sizeof (header)));
        EXPECT_TRUE (wire.waitUntilClosedByPeer());

        // Copied without a further wait, so this expects the error to have been reported by the
        // time the peer sees the close.
        const auto errors = recorder.errorsCopy();
        ASSERT_EQ (errors.size(), 1u);
        EXPECT_EQ (errors[0].kind, TcpSocketError::Kind::readFailed);
        EXPECT_EQ (errors[0].message,
                   "Frame size " + juce::String (param.declaredSize) + " bytes exceeds maximum of 10485760 bytes.");
        EXPECT_EQ (recorder.frameCount(), 0u);
    }
}

// The first two cases sit on either side of the limit. The third has all bits set: read as a
// signed 32-bit number it would be -1 and slip under a plain "greater than" test.
INSTANTIATE_TEST_SUITE_P (Sizes, TcpSocketFrameLimit,
                          testing::Values (FrameLimitCase{10485760, true}, FrameLimitCase{10485761, false},
                                           FrameLimitCase{0xffffffffu, false}),
                          [] (const testing::TestParamInfo<FrameLimitCase>& info)
                          { return "Declared" + std::to_string (info.param.declaredSize); });

//==============================================================================
struct PortFrameCase
{
    // Becomes the end of the test's name, where GoogleTest accepts only letters, digits and
    // underscores.
    const char* name;
    // Complete frames, length header included, sent in this order right after connecting.
    std::vector<std::vector<char>> opening;
};

class TcpSocketBadPortFrame : public testing::TestWithParam<PortFrameCase>
{
};

TEST_P (TcpSocketBadPortFrame, ClosesTheConnectionWithoutDeliveringAnything)
{
    Recorder recorder;
    auto socket = makeJuceBackedSocket();
    recorder.attach (*socket);
    socket->bindToPort (portA);

    RawSocket wire;
    ASSERT_TRUE (wire.connect (portA));

    for (auto& frame : GetParam().opening)
        ASSERT_TRUE (wire.sendAll (frame));

    EXPECT_TRUE (wire.waitUntilClosedByPeer());
    ASSERT_TRUE (eventually ([&] { return !recorder.errorsCopy().empty(); }));

    const auto errors = recorder.errorsCopy();
    ASSERT_EQ (errors.size(), 1u);
    EXPECT_EQ (errors[0].kind, TcpSocketError::Kind::readFailed);
    EXPECT_EQ (errors[0].message, "Failed to read port number from connection");
    // The connection never gave a valid listening port, so the error carries -1 in its place.
    EXPECT_EQ (errors[0].address, (Address{"127.0.0.1", -1}));
    EXPECT_EQ (recorder.frameCount(), 0u);
    // Only the one connection ends; the listener goes on.
    EXPECT_EQ (socket->getState(), TcpSocket::State::listening);
}

// A first frame is refused if its payload isn't four bytes long (0, 5 and 11 here) or if the
// number is above 65535, as 70000 is. In the last case -1 is accepted as "not known yet", and the
// connection fails because the next frame is a greeting rather than another port.
INSTANTIATE_TEST_SUITE_P (Openings, TcpSocketBadPortFrame,
                          testing::Values (PortFrameCase{"EmptyFirstFrame", {frameBytes ("", 0)}},
                                           PortFrameCase{"FiveBytePortFrame", {frameBytes ("12345", 5)}},
                                           PortFrameCase{"GreetingFirst", {frameBytes ("/path-hello", 11)}},
                                           PortFrameCase{"PortBeyondRange", {portFrame (70000)}},
                                           PortFrameCase{"UnknownPortThenGreeting",
                                                         {portFrame (-1), frameBytes ("/path-hello", 11)}}),
                          [] (const testing::TestParamInfo<PortFrameCase>& info)
                          { return std::string (info.param.name); });

TEST (TcpSocket, UnknownPortFrameIsFollowedByAnotherPortFrame)
{
    Recorder recorder;
    auto socket = makeJuceBackedSocket();
    recorder.attach (*socket);
    socket->bindToPort (portA);

    RawSocket wire;
    ASSERT_TRUE (wire.connect (portA));
    // -1 leaves the connection open but still unnamed, so the frame after it is read as a port
    // again.
    ASSERT_TRUE (wire.sendAll (portFrame (-1)));
    ASSERT_TRUE (wire.sendAll (portFrame (portB)));
    // Once the connection has a name, an empty frame is an ordinary message and is delivered. As
    // the very first frame it would close the connection.
    ASSERT_TRUE (wire.sendAll (frameBytes ("", 0)));

    ASSERT_TRUE (eventually ([&] { return recorder.frameCount() == 1; }));
    EXPECT_EQ (recorder.framesCopy()[0].payload.getSize(), 0u);
    EXPECT_EQ (recorder.framesCopy()[0].from, (Address{"127.0.0.1", portB}));
    EXPECT_TRUE (recorder.errorsCopy().empty());
}

//==============================================================================
// However the stream is cut into reads (a header split over two, many frames in
// one, a large frame followed by small ones), every frame arrives whole and in order.
class TcpSocketStreamCuts : public testing::TestWithParam<size_t>
{
};

TEST_P (TcpSocketStreamCuts, FramesArriveWholeAndInOrder)
{
    Recorder recorder;
    auto socket = makeJuceBackedSocket();
    recorder.attach (*socket);
    socket->bindToPort (portA);

    // Small sizes around the four-byte header are mixed with large ones, so cuts fall inside
    // headers, inside payloads and on their borders. Payloads come to 49131 bytes; with 14 headers
    // and the 8-byte port frame the stream is 49195 bytes long.
    const std::vector<size_t> sizes{0, 1, 3, 4, 5, 20000, 7, 0, 9000, 2, 13107, 1, 1, 7000};
    std::vector<char> stream = portFrame (portB);

    for (size_t i = 0; i < sizes.size(); ++i)
    {
        std::vector<char> payload (sizes[i]);

        for (size_t j = 0; j < payload.size(); ++j)
            payload[j] = FramePlan::byteAt (i, j);

        const auto frame = frameBytes (payload.data(), payload.size());
        stream.insert (stream.end(), frame.begin(), frame.end());
    }

    RawSocket wire;
    ASSERT_TRUE (wire.connect (portA));
    // Turns off Nagle's algorithm, which would otherwise hold small pieces back and merge them,
    // undoing the cuts.
    const int one = 1;
    ::setsockopt (wire.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof (one));

    // Pieces of the given size, with a pause now and then so the reads see the cuts.
    const auto cut = GetParam();

    for (size_t offset = 0, pieces = 0; offset < stream.size(); offset += cut, ++pieces)
    {
        // The last piece is usually shorter: with cuts of 4099, twelve pieces cover 49188 bytes
        // and the thirteenth carries the remaining 7.
        ASSERT_TRUE (wire.sendAll (stream.data() + offset, juce::jmin (cut, stream.size() - offset)));

        // Pausing after every piece would take far too long with one-byte cuts. Every 64th gives
        // 769 short pauses for 49195 pieces; with 4099 only the first piece is followed by one.
        if (pieces % 64 == 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    ASSERT_TRUE (eventually ([&] { return recorder.frameCount() == sizes.size(); }));
    const auto frames = recorder.framesCopy();

    // Indexing by send order checks sequence as well as content, since the pattern depends on the
    // frame's number.
    for (size_t i = 0; i < sizes.size(); ++i)
    {
        ASSERT_EQ (frames[i].payload.getSize(), sizes[i]) << i;
        EXPECT_EQ (frames[i].from, (Address{"127.0.0.1", portB}));

        for (size_t j = 0; j < sizes[i]; ++j)
            ASSERT_EQ (frames[i].payload[j], FramePlan::byteAt (i, j)) << i << " " << j;
    }

    EXPECT_TRUE (recorder.errorsCopy().empty());
}

// 1 splits every header, 3 puts the first split after three of its four bytes, 4099 gives uneven
// large pieces, and 65536 sends the whole stream in one call.
INSTANTIATE_TEST_SUITE_P (PieceSizes, TcpSocketStreamCuts, testing::Values (1, 3, 4099, 1 << 16),
                          [] (const testing::TestParamInfo<size_t>& info)
                          { return "Pieces" + std::to_string (info.param); });

//==============================================================================
TEST (TcpSocket, The51stIncomingConnectionIsRefusedAndTheOthersStay)
{
    Recorder recorder;
    auto socket = makeJuceBackedSocket();
    recorder.attach (*socket);
    socket->bindToPort (portA);

    // Holds all fifty connections open until the end of the test; one closing early would free a
    // place for the extra peer.
    std::vector<RawSocket> peers (50);

    for (int i = 0; i < 50; ++i)
    {
        ASSERT_TRUE (peers[(size_t)i].connect (portA));
        // Distinct claimed ports, 41000 to 41049, give the connections distinct addresses. The
        // same port twice would leave fewer than fifty to tell apart.
        ASSERT_TRUE (peers[(size_t)i].sendAll (portFrame (41000 + i)));
    }

    // All fifty must be in before the next connect, otherwise the refused connection might not be
    // the extra one.
    ASSERT_TRUE (eventually (
        [&]
        {
            for (int i = 0; i < 50; ++i)
                if (!socket->isConnectedTo ({"127.0.0.1", 41000 + i}))
                    return false;

            return true;
        }));

    RawSocket extra;
    ASSERT_TRUE (extra.connect (portA));
    EXPECT_TRUE (extra.waitUntilClosedByPeer());
    EXPECT_TRUE (recorder.hasError ("Maximum connections reached (50), rejecting connection"));
    // The refused peer sent no port frame, so only its host is known.
    EXPECT_EQ (recorder.errorsCopy().front().address, (Address{"127.0.0.1", -1}));

    // The first and the last of the fifty still carry frames both ways.
    for (int i : {0, 49})
    {
        ASSERT_TRUE (peers[(size_t)i].sendAll (frameBytes ("ping", 4)));
        socket->sendMessage (bytesOf ("pong"), {"127.0.0.1", 41000 + i}, {}, 0.0);
        EXPECT_EQ (peers[(size_t)i].readFrame(), std::vector<char> ({'p', 'o', 'n', 'g'}));
    }

    // Two pings, one from each peer tried above. The pongs are frames the socket sent, so the
    // recorder doesn't see them.
    ASSERT_TRUE (eventually ([&] { return recorder.frameCount() == 2; }));
}

TEST (TcpSocket, AcceptedConnectionThatNeverNamesItsPortIsClosedAfterTheIdentifyTimeout)
{
    Recorder recorder;
    auto socket = makeJuceBackedSocket();
    recorder.attach (*socket);
    // Long enough that the named connection's port frame, written right after
    // its connect, is in before the limit even when this thread is held up.
    socket->setIdentifyTimeout (2000);
    socket->bindToPort (portA);

    // Both connect at about the same time, but only one names itself. That shows the limit applies
    // per connection and stops once the port is known.
    RawSocket silent, named;
    ASSERT_TRUE (silent.connect (portA));
    ASSERT_TRUE (named.connect (portA));
    ASSERT_TRUE (named.sendAll (portFrame (portB)));

    // The named connection sends nothing while this waits, so it has also been idle past the limit
    // when it is used again.
    EXPECT_TRUE (silent.waitUntilClosedByPeer());
    EXPECT_TRUE (recorder.hasError ("Failed to read port number from connection"));

    // Well past the time-out, the connection that named itself is still served.
    ASSERT_TRUE (named.sendAll (frameBytes ("still here", 10)));
    ASSERT_TRUE (eventually ([&] { return recorder.frameCount() == 1; }));
    EXPECT_TRUE (socket->isConnectedTo ({"127.0.0.1", portB}));
}

//==============================================================================
TEST (TcpSocketBackoff, DelaysDoubleUpTo4000MsAndStartAgainAfterSuccess)
{
    TcpSocket::ConnectBackoffs backoffs;
    const Address peer{"198.18.0.2", 18607};
    const double expectedDelays[] = {500.0, 1000.0, 2000.0, 4000.0, 4000.0};
    // Time is an argument here, not a clock reading, so the test needs no sleeping and can look at
    // the exact edge.
    double now = 1000.0;

    for (auto delay : expectedDelays)
    {
        // In the first round the failure at 1000 gives a retry time of 1500: at 1499 the address
        // is still backing off, at 1500 it no longer is. The next failure comes at 1510 with a
        // delay of 1000, so its retry time is 2510.
        backoffs.noteFailed (peer, now);
        const auto entry = backoffs.find (peer);
        ASSERT_TRUE (entry.has_value());
        EXPECT_DOUBLE_EQ (entry->delayMs, delay);
        EXPECT_DOUBLE_EQ (entry->retryAt, now + delay);
        EXPECT_TRUE (backoffs.isBackingOff (peer, now + delay - 1.0));
        EXPECT_FALSE (backoffs.isBackingOff (peer, now + delay));

        // Retrying after the wait does not clear the entry: the next failure doubles.
        now += delay + 10.0;
    }

    // Same host, other port: back-off belongs to the full address.
    EXPECT_FALSE (backoffs.isBackingOff ({"198.18.0.2", 18608}, now));

    // Without forget the next delay would be 4000 again; with it the series restarts at 500.
    backoffs.forget (peer);
    backoffs.noteFailed (peer, now);
    EXPECT_DOUBLE_EQ (backoffs.find (peer)->delayMs, 500.0);
}

TEST (TcpSocket, FailedConnectReportsAndPutsTheAddressIntoBackoff)
{
    Recorder recorder;
    Outcomes first, second;
    auto socket = makeJuceBackedSocket();
    recorder.attach (*socket);
    socket->bindToPort (portA);

    // Taken before the first send, so the measured time is at least as long as the time since the
    // failure. Staying under 450 ms therefore means the 500 ms back-off still held at the second
    // send.
    const auto sentAt = std::chrono::steady_clock::now();
    socket->sendMessage (bytesOf ("x"), {"127.0.0.1", closedPort}, first.callback(), 0.0);
    // The second message may be sent only after the first has failed; before that there is no
    // back-off to run into.
    ASSERT_TRUE (eventually ([&] { return first.count() == 1; }));
    socket->sendMessage (bytesOf ("y"), {"127.0.0.1", closedPort}, second.callback(), 0.0);
    ASSERT_TRUE (eventually ([&] { return second.count() == 1; }));
    const auto elapsed = std::chrono::steady_clock::now() - sentAt;

    const auto firstResult = first.copy()[0];
    EXPECT_FALSE (firstResult.first);
    EXPECT_EQ (firstResult.second.kind, TcpSocketError::Kind::connectFailed);
    EXPECT_EQ (firstResult.second.message, "Failed to connect to 127.0.0.1:40299");
    EXPECT_TRUE (recorder.hasError ("Failed to connect to 127.0.0.1:40299"));

    // The back-off lasts 500 ms from the failure. A machine so loaded that both
    // sends took longer may have let it pass and dialled again: nothing to check then.
    if (elapsed >= std::chrono::milliseconds (450))
        GTEST_SKIP() << "the machine took longer than the back-off";

    const auto secondResult = second.copy()[0];
    EXPECT_FALSE (secondResult.first);
    EXPECT_EQ (secondResult.second.message, "Not connecting yet, the last attempt failed");
    EXPECT_EQ (secondResult.second.address, (Address{"127.0.0.1", closedPort}));
    // The refused second message is reported to its own callback alone. The error handler heard of
    // the failed dial and nothing more.
    EXPECT_EQ (recorder.errorsCopy().size(), 1u);
    // One failed connect in the statistics shows that the second message caused no dial.
    EXPECT_EQ (socket->getStats().snapshot().connecting.failed, 1);
}

//==============================================================================
TEST (TcpSocket, PeerThatStopsReadingFailsTheWholeOutboxAfterTheStallTimeout)
{
    Recorder recorder;
    Outcomes outcomes;
    // Built directly rather than through makeJuceBackedSocket, so that outgoing sockets come from
    // the stalling factory.
    TcpSocket socket (std::make_unique<StallingFactory>());
    recorder.attach (socket);
    socket.setStallTimeout (150);
    // Binding comes before sending because the factory gives its one real socket to the first
    // request, the listener.
    socket.bindToPort (portA);

    // StalledSocket accepts the connect without dialling, so this address needn't be reachable.
    const Address peer{"198.18.0.2", 18607};
    socket.sendMessage (bytesOf ("one"), peer, outcomes.callback(), 0.0);
    socket.sendMessage (bytesOf ("two"), peer, outcomes.callback(), 0.0);
    // Not a byte of either message was written, as the port frame used up the budget, yet both
    // have to complete, each with the same error.
    ASSERT_TRUE (eventually ([&] { return outcomes.count() == 2; }));

    for (auto& [ok, error] : outcomes.copy())
    {
        EXPECT_FALSE (ok);
        EXPECT_EQ (error.kind, TcpSocketError::Kind::connectionLost);
        EXPECT_EQ (error.message, "Nothing written for 150 ms, the peer doesn't read");
        EXPECT_EQ (error.address, peer);
    }

    EXPECT_TRUE (recorder.hasError ("Nothing written for 150 ms, the peer doesn't read"));
    EXPECT_FALSE (socket.isConnectedTo (peer));

    // The port frame's write had begun more than 150 ms before: a failed write stall.
    const auto snapshot = socket.getStats().snapshot();
    EXPECT_EQ (snapshot.writing.failed, 1);
    // One failure per queued message, whereas the write counts as failed once for the connection.
    EXPECT_EQ (snapshot.queueLatency.failed, 2);
    const auto summary = socket.getStats().formatSummary (snapshot);
    EXPECT_TRUE (summary.contains ("recent stalls (oldest first):\n"));
    EXPECT_TRUE (summary.contains (" write 198.18.0.2:18607 ")) << summary;
    EXPECT_TRUE (summary.trimEnd().endsWith (" ms (failed)")) << summary;
}

struct UnfinishedFrameCase
{
    const char* name;
    bool peerCloses;
    // Used both as the socket's limit and, in the stalled case, in the expected message, so the
    // two have to be changed together.
    int stallTimeoutMs;
    const char* expected;
};

class TcpSocketUnfinishedFrame : public testing::TestWithParam<UnfinishedFrameCase>
{
};

TEST_P (TcpSocketUnfinishedFrame, EndsTheConnectionWithItsError)
{
    Recorder recorder;
    auto socket = makeJuceBackedSocket();
    recorder.attach (*socket);
    socket->setStallTimeout (GetParam().stallTimeoutMs);
    socket->bindToPort (portA);

    RawSocket wire;
    ASSERT_TRUE (wire.connect (portA));
    ASSERT_TRUE (wire.sendAll (portFrame (portB)));
    // The connection must have its name first, or the error would carry port -1 and the identify
    // step would be what fails.
    ASSERT_TRUE (eventually ([&] { return socket->isConnectedTo ({"127.0.0.1", portB}); }));

    // The header announces 10 bytes, so the frame is 14 long on the wire. Four header bytes and
    // three of payload are there, which is where the 7 in both messages comes from.
    const char partial[] = {0, 0, 0, 10, 'a', 'b', 'c'}; // 7 of 14 bytes
    ASSERT_TRUE (wire.sendAll (partial, sizeof (partial)));

    // One case ends from the peer's side; in the other the peer stays connected and silent, and
    // the socket itself has to close.
    if (GetParam().peerCloses)
        wire.close();
    else
        EXPECT_TRUE (wire.waitUntilClosedByPeer());

    ASSERT_TRUE (eventually ([&] { return !recorder.errorsCopy().empty(); }));
    const auto errors = recorder.errorsCopy();
    ASSERT_EQ (errors.size(), 1u);
    EXPECT_EQ (errors[0].kind, TcpSocketError::Kind::connectionLost);
    EXPECT_EQ (errors[0].message, GetParam().expected);
    EXPECT_EQ (errors[0].address, (Address{"127.0.0.1", portB}));
    // Waited for separately, as the error may be reported just before the connection is taken off
    // the list.
    EXPECT_TRUE (eventually ([&] { return !socket->isConnectedTo ({"127.0.0.1", portB}); }));
}

INSTANTIATE_TEST_SUITE_P (
    Cases, TcpSocketUnfinishedFrame,
    testing::Values (UnfinishedFrameCase{"Stalled", false, 100,
                                         "Frame unfinished for 100 ms (7 bytes in). Closing the connection."},
                     // A limit far beyond the moment between writing and closing, however slow the machine.
                     UnfinishedFrameCase{"PeerClosed", true, 30000, "Connection closed mid-frame (7 bytes unread)"}),
    [] (const testing::TestParamInfo<UnfinishedFrameCase>& info) { return std::string (info.param.name); });

// A large payload that keeps coming, however slowly, is not a stalled one,
// even while the socket is told to wake only once all of it is there.
TEST (TcpSocket, LargeFrameArrivingSlowerThanTheStallTimeoutButSteadilyIsDelivered)
{
    Recorder recorder;
    auto socket = makeJuceBackedSocket();
    recorder.attach (*socket);
    // Shorter than the 2.5 s the whole frame takes. A limit counted from the frame's start would
    // therefore fail it, while one counted from the last progress doesn't.
    socket->setStallTimeout (2000);
    socket->bindToPort (portA);

    RawSocket wire;
    ASSERT_TRUE (wire.connect (portA));
    ASSERT_TRUE (wire.sendAll (portFrame (portB)));
    ASSERT_TRUE (eventually ([&] { return socket->isConnectedTo ({"127.0.0.1", portB}); }));

    std::vector<char> payload (65536);

    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = (char)(i * 7);

    const auto frame = frameBytes (payload.data(), payload.size());
    constexpr size_t pieces = 25;

    // 2.5 s in all, 0.1 s between two pieces: the pacing is the behaviour under
    // test, not a wait for another thread. The limit leaves a loaded machine
    // nearly two seconds of lateness between two pieces.
    for (size_t i = 0; i < pieces; ++i)
    {
        // Multiplying before dividing spreads the rounding, so pieces join without gap or overlap
        // and the last ends exactly at the frame's end. The 65540 bytes split at 2621 and 5243,
        // giving pieces of 2621 or 2622 bytes.
        const auto begin = i * frame.size() / pieces, end = (i + 1) * frame.size() / pieces;
        ASSERT_TRUE (wire.sendAll (frame.data() + begin, end - begin));
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
    }

    // Also stops on an error, so a wrongly closed connection fails at once with its message
    // instead of running out the wait.
    ASSERT_TRUE (eventually ([&] { return recorder.frameCount() == 1 || !recorder.errorsCopy().empty(); }));
    EXPECT_TRUE (recorder.errorsCopy().empty());
    ASSERT_EQ (recorder.frameCount(), 1u);
    const auto received = recorder.framesCopy()[0].payload;
    EXPECT_TRUE (received.matches (payload.data(), payload.size()));
}

//==============================================================================
TEST (TcpSocket, QueueChangesApplyToMessagesQueuedBeforeTheThreadRuns)
{
    RawListener target (portB);
    ASSERT_TRUE (target.listening);

    Outcomes dropped, redirected, expired;
    auto socket = makeJuceBackedSocket();
    const Address gone{"127.0.0.1", closedPort}, moved{"127.0.0.1", 40298};

    // The socket isn't bound yet, so these messages only queue up and the changes below reach all
    // of them before any dial.
    socket->sendMessage (bytesOf ("drop me"), gone, dropped.callback(), 0.0);
    socket->sendMessage (bytesOf ("move me"), moved, redirected.callback(), 0.0);
    // The last argument is the longest time in milliseconds the message may wait. 0.0 sets no
    // limit: "move me" waits just as long and is still sent.
    socket->sendMessage (bytesOf ("too late"), {"127.0.0.1", portB}, expired.callback(), 1.0);
    socket->dropQueuedMessages (gone);
    socket->redirectQueuedMessages (moved, {"127.0.0.1", portB});
    std::this_thread::sleep_for (std::chrono::milliseconds (5)); // let the 1 ms wait pass

    // Starts the thread that works through the queue, with the changes and the expiry already in
    // place.
    socket->bindToPort (portA);

    auto wire = target.accept();
    ASSERT_TRUE (wire.readFrame().has_value()); // port frame
    // Coming directly after the port frame, this also shows that "too late" wasn't written
    // although it was queued for the same address.
    EXPECT_EQ (wire.readFrame(), std::vector<char> ({'m', 'o', 'v', 'e', ' ', 'm', 'e'}));
    ASSERT_TRUE (eventually ([&] { return dropped.count() == 1 && redirected.count() == 1 && expired.count() == 1; }));

    EXPECT_EQ (dropped.copy()[0].second.kind, TcpSocketError::Kind::dropped);
    EXPECT_EQ (dropped.copy()[0].second.message, "Dropped, its destination is gone");
    // The redirected message completes as an ordinary success, its callback having moved along
    // with it.
    EXPECT_TRUE (redirected.copy()[0].first);
    EXPECT_EQ (redirected.copy()[0].second.kind, TcpSocketError::Kind::none);
    EXPECT_EQ (expired.copy()[0].second.kind, TcpSocketError::Kind::expired);
    EXPECT_EQ (expired.copy()[0].second.message, "Waited too long to be worth sending");
}

TEST (TcpSocket, CloseFailsWhatIsQueuedAndACallbackMaySendAgain)
{
    Outcomes outcomes;
    std::atomic<int> resentCalls{0};
    auto socket = makeJuceBackedSocket();

    // A named block, so that its state after the move can be looked at below.
    auto first = bytesOf ("a");
    socket->sendMessage (std::move (first), {"127.0.0.1", portB}, outcomes.callback(), 0.0);
    EXPECT_EQ (first.getSize(), 0u); // taken over, and left usable
    first.append ("again", 5);

    socket->sendMessage (
        bytesOf ("b"), {"127.0.0.1", portB},
        [&] (bool, const TcpSocketError&)
        {
            ++resentCalls;
            // Sending from inside a completion callback re-enters the socket while it is closing.
            // If callbacks ran under a non-recursive lock that sendMessage also takes, this would
            // deadlock.
            socket->sendMessage (bytesOf ("c"), {"127.0.0.1", portB}, {}, 0.0);
        },
        0.0);

    // The socket was never bound, so there is no manager thread: the callbacks run inside this
    // call, and the results can be checked without waiting.
    socket->close();

    ASSERT_EQ (outcomes.count(), 1u);
    EXPECT_FALSE (outcomes.copy()[0].first);
    EXPECT_EQ (outcomes.copy()[0].second.kind, TcpSocketError::Kind::dropped);
    EXPECT_EQ (outcomes.copy()[0].second.message, "TcpSocket shutting down");
    EXPECT_EQ (resentCalls, 1);
    EXPECT_EQ (socket->getState(), TcpSocket::State::closed);

    // Closing again must be harmless, even after a message was sent during the first close.
    socket->close();
    EXPECT_EQ (socket->getState(), TcpSocket::State::closed);
}

TEST (TcpSocket, BindingToAPortInUseOrMinusOneFailsWithoutAThread)
{
    RawListener occupant (portB);
    ASSERT_TRUE (occupant.listening);
    // Checks the helper in both directions: once with the occupied port, once with a free one.
    EXPECT_FALSE (isTcpPortAvailable (portB));
    EXPECT_TRUE (isTcpPortAvailable (portA));

    for (int port : {portB, -1})
    {
        Recorder recorder;
        auto socket = makeJuceBackedSocket();
        recorder.attach (*socket);
        socket->bindToPort (port);

        // State and error are checked without waiting, so bindToPort has to report a failure
        // before it returns.
        EXPECT_EQ (socket->getState(), TcpSocket::State::bindFailed);
        const auto errors = recorder.errorsCopy();
        ASSERT_EQ (errors.size(), 1u);
        EXPECT_EQ (errors[0].kind, TcpSocketError::Kind::listenFailed);
        EXPECT_EQ (errors[0].message, "Couldn't create listener on port " + juce::String (port));
    }
}

TEST (TcpSocket, RebindingClosesFirstAndServesAgain)
{
    Recorder recorder;
    auto socket = makeJuceBackedSocket();
    recorder.attach (*socket);
    socket->bindToPort (portA);
    // The second bind to the same port succeeds only if the first listener has been closed
    // beforehand; otherwise the port would still be in use.
    socket->bindToPort (portA);
    ASSERT_EQ (socket->getState(), TcpSocket::State::listening);
    EXPECT_EQ (socket->getListeningPort(), portA);

    // No peer is involved: the injected block reaches onMessage under the address given here,
    // which shows that the thread serves again after the rebind.
    socket->injectMessage (bytesOf ("to myself"), {"127.0.0.1", portA});
    ASSERT_TRUE (eventually ([&] { return recorder.frameCount() == 1; }));
    EXPECT_EQ (recorder.framesCopy()[0].payload, bytesOf ("to myself"));
    EXPECT_EQ (recorder.framesCopy()[0].from, (Address{"127.0.0.1", portA}));
}

TEST (TcpSocket, ThrowingHandlersCostOnlyTheirOwnFrameOrCallback)
{
    std::vector<juce::String> seen;
    // seen is filled on the manager thread and read by the test thread, so both sides take this
    // lock.
    std::mutex seenLock;
    Outcomes after;
    std::atomic<int> throwingCalls{0};
    auto socket = makeJuceBackedSocket();
    socket->onMessage = [&] (juce::MemoryBlock&& payload, const Address&)
    {
        const auto text = payload.toString();
        {
            // The lock covers just the push and is released before the throw below. The text is
            // noted first, so "bad" appears in the list as well.
            const std::lock_guard<std::mutex> guard (seenLock);
            seen.push_back (text);
        }

        if (text == "bad")
            throw std::runtime_error ("undecodable");
    };
    socket->bindToPort (portA);

    RawSocket wire;
    ASSERT_TRUE (wire.connect (portA));
    // All three frames go out in one write, so they may well be read together. The exception in
    // the middle one mustn't lose the frame behind it.
    std::vector<char> burst = portFrame (portB);

    for (auto* text : {"one", "bad", "two"})
    {
        const auto frame = frameBytes (text, std::strlen (text));
        burst.insert (burst.end(), frame.begin(), frame.end());
    }

    ASSERT_TRUE (wire.sendAll (burst));
    ASSERT_TRUE (eventually (
        [&]
        {
            const std::lock_guard<std::mutex> guard (seenLock);
            return seen.size() == 3;
        }));

    socket->sendMessage (
        bytesOf ("x"), {"127.0.0.1", portB},
        [&] (bool, const TcpSocketError&)
        {
            ++throwingCalls;
            // An int, not a std::exception: a handler that caught only std::exception would let
            // this one through and end the thread.
            throw 1;
        },
        0.0);
    // Sent after the throwing one to the same address, so its success shows that the connection
    // and the queue survived the exception.
    socket->sendMessage (bytesOf ("y"), {"127.0.0.1", portB}, after.callback(), 0.0);
    ASSERT_TRUE (eventually ([&] { return after.count() == 1; }));

    const std::lock_guard<std::mutex> guard (seenLock);
    EXPECT_EQ (seen, (std::vector<juce::String>{"one", "bad", "two"}));
    EXPECT_EQ (throwingCalls, 1);
    EXPECT_TRUE (after.copy()[0].first);
}

// Blocks circulate between written frames, received frames and the senders'
// payloads: a block the receiver keeps must never be handed out again, and
// one it leaves must be whole again by the time it is delivered anew.
TEST (TcpSocket, LargeFramesOfOneSizeArriveIntactWhetherTheReceiverKeepsTheirBlocksOrNot)
{
    constexpr size_t frameSize = 65536;
    constexpr int framesEachWay = 300;

    // Each frame carries its number first, then a pattern of that number: the
    // two sockets dial each other at once, so the first frames may come over
    // the other connection, and late.
    auto byteAt = [] (int index, size_t offset) { return (char)((index * 31 + (int)(offset / 97)) & 0xff); };
    // Copies the number out, which needs no alignment. A block too small to hold one gives -1,
    // which isWhole rejects.
    auto indexOf = [] (const juce::MemoryBlock& block)
    {
        int index = -1;

        if (block.getSize() >= sizeof (index))
            std::memcpy (&index, block.getData(), sizeof (index));

        return index;
    };
    // Reads from offset 4, behind the number, and looks at every step-th byte. A larger step keeps
    // the check cheap on the manager thread; step 1 compares them all.
    auto isWhole = [byteAt, indexOf] (const juce::MemoryBlock& block, size_t step)
    {
        const auto index = indexOf (block);
        bool whole = block.getSize() == frameSize && index >= 0 && index < framesEachWay;

        for (size_t j = sizeof (int); whole && j < frameSize; j += step)
            whole = block[j] == byteAt (index, j);

        return whole;
    };

    // Everything one end of the exchange needs. The handler captures a pointer to it, so a Side
    // must not be moved or copied once attached.
    struct Side
    {
        std::vector<juce::MemoryBlock> kept; // manager thread only until the end
        // Counted per number, because the order isn't fixed here: a lost frame shows as 0 and a
        // repeated one as 2.
        std::vector<int> timesReceived = std::vector<int> (framesEachWay, 0);
        std::atomic<int> received{0}, mismatches{0};
        // Last, so that it goes first: its thread writes into the members above.
        std::unique_ptr<TcpSocket> socket = makeJuceBackedSocket();
    };

    Side a, b;

    for (auto* side : {&a, &b})
    {
        side->socket->onMessage = [side, isWhole, indexOf] (juce::MemoryBlock&& payload, const Address&)
        {
            // Has to come before the counting, since it also ensures that the number is a valid
            // position in timesReceived.
            if (!isWhole (payload, 61))
            {
                ++side->mismatches;
            }
            else
            {
                const auto index = indexOf (payload);
                ++side->timesReceived[(size_t)index];

                // Two out of three blocks are moved away and kept; the others stay with the socket
                // and may be used again. This mixes both kinds of ownership in one run.
                if (index % 3 != 0)
                    side->kept.push_back (std::move (payload));
            }

            ++side->received;
        };
    }

    a.socket->bindToPort (portA);
    b.socket->bindToPort (portB);

    for (int i = 0; i < framesEachWay; ++i)
    {
        for (auto [from, to] : {std::pair{&a, portB}, std::pair{&b, portA}})
        {
            // The block may have been used before, so its old content can't be relied on. Number
            // and pattern together overwrite all 65536 bytes.
            auto payload = from->socket->makePayloadBlock (frameSize);
            ASSERT_EQ (payload.getSize(), frameSize);
            std::memcpy (payload.getData(), &i, sizeof (i));

            for (size_t j = sizeof (i); j < frameSize; ++j)
                payload[j] = byteAt (i, j);

            from->socket->sendMessage (std::move (payload), {"127.0.0.1", to}, {}, 0.0);
        }
    }

    ASSERT_TRUE (eventually ([&] { return a.received == framesEachWay && b.received == framesEachWay; }, 60000));
    // Both sockets are closed before the lists are read, because kept and timesReceived have no
    // lock and belong to the manager threads until then.
    a.socket->close();
    b.socket->close();

    for (auto* side : {&a, &b})
    {
        EXPECT_EQ (side->mismatches, 0);
        EXPECT_EQ (std::count (side->timesReceived.begin(), side->timesReceived.end(), 1), framesEachWay);
        // Numbers divisible by 3 weren't kept. From 0 to 299 that is (300 + 2) / 3 = 100, which
        // leaves 200 blocks.
        ASSERT_EQ (side->kept.size(), (size_t)(framesEachWay - (framesEachWay + 2) / 3));

        // What the receiver kept was never handed out again.
        for (const auto& block : side->kept)
            EXPECT_TRUE (isWhole (block, 1)) << indexOf (block);
    }
}
