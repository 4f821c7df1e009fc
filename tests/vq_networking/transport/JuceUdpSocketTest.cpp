#include "vq_networking/transport/JuceUdpSocket.h"
#include "vq_networking/RawUdpEndpoint.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

namespace vq_networking
{
namespace
{

    using test::RawUdpEndpoint;

    // Only 1 means that something can be read; a timeout gives 0 and a failed socket -1, and both
    // count as no input here.
    bool waitForInput (UdpSocketInterface& socket) { return socket.waitUntilReady (true, 20000) == 1; }

    // An unbound socket already has a handle but no port. A read that does not wait treats this as
    // nothing received, while a read that would wait fails, as no datagram could end the wait.
    TEST (JuceUdpSocket, NonBlockingReadWithSenderOnAnUnboundSocketReturnsZeroAndLeavesTheSenderAlone)
    {
        JuceUdpSocketT<true> socket;
        ASSERT_GE (socket.getRawSocketHandle(), 0);
        EXPECT_EQ (socket.getBoundPort(), -1);

        char buffer[64];
        // Neither value can come from a real sender in this test, so a read that wrote to them by
        // mistake would show.
        juce::String sender ("untouched");
        int senderPort = 4242;

        EXPECT_EQ (socket.read (buffer, sizeof (buffer), false, sender, senderPort), 0);
        EXPECT_EQ (sender, "untouched");
        EXPECT_EQ (senderPort, 4242);

        EXPECT_EQ (socket.read (buffer, sizeof (buffer), true, sender, senderPort), -1);
    }

    TEST (JuceUdpSocket, NonBlockingReadWithSenderOnAnIdleBoundSocketReturnsZero)
    {
        JuceUdpSocketT<true> socket;
        ASSERT_TRUE (socket.bindToPort (0));

        char buffer[64];
        juce::String sender ("untouched");
        int senderPort = 4242;

        EXPECT_EQ (socket.read (buffer, sizeof (buffer), false, sender, senderPort), 0);
        EXPECT_EQ (sender, "untouched");
        EXPECT_EQ (senderPort, 4242);
    }

    // An empty datagram is valid in UDP and gives 0, so that value cannot also mean that nothing
    // waits. Both that case and a failed socket give -1, and errno tells them apart.
    TEST (JuceUdpSocket, ReadWaitingTellsAnEmptyDatagramFromNothingWaitingAndAFailedSocket)
    {
        JuceUdpSocketT<true> socket;
        ASSERT_TRUE (socket.bindToPort (0, "127.0.0.1"));

        char buffer[64];
        juce::String sender ("untouched");
        int senderPort = 4242;

        // A call that succeeds need not reset errno, so a value left from earlier could make the
        // check below pass by accident.
        errno = 0;
        EXPECT_EQ (socket.readWaiting (buffer, sizeof (buffer), sender, senderPort), -1);
        EXPECT_TRUE (errno == EAGAIN || errno == EWOULDBLOCK);
        EXPECT_EQ (sender, "untouched");

        RawUdpEndpoint other ("127.0.0.1", 0);
        ASSERT_TRUE (other.sendTo ("127.0.0.1", socket.getBoundPort(), "", 0));
        ASSERT_TRUE (other.sendTo ("127.0.0.1", socket.getBoundPort(), "x", 1));

        ASSERT_TRUE (waitForInput (socket));
        // The sender is reported even though the datagram carries no bytes.
        EXPECT_EQ (socket.readWaiting (buffer, sizeof (buffer), sender, senderPort), 0);
        EXPECT_EQ (sender, "127.0.0.1");
        EXPECT_EQ (senderPort, other.getPort());

        ASSERT_TRUE (waitForInput (socket));
        EXPECT_EQ (socket.readWaiting (buffer, sizeof (buffer), sender, senderPort), 1);

        // After shutdown errno has to be set, but not to EAGAIN, or a reading loop would keep
        // waiting on a dead socket.
        socket.shutdown();
        errno = 0;
        EXPECT_EQ (socket.readWaiting (buffer, sizeof (buffer), sender, senderPort), -1);
        EXPECT_NE (errno, EAGAIN);
        EXPECT_NE (errno, 0);
    }

    TEST (JuceUdpSocket, ReadReportsTheSenderAndCutsLongDatagrams)
    {
        JuceUdpSocketT<true> socket;
        ASSERT_TRUE (socket.bindToPort (0, "198.18.0.1"));
        const auto port = socket.getBoundPort();
        ASSERT_GT (port, 0);

        // Sending from another address than the receiver's shows that the reported host is the
        // sender's and not the socket's own.
        RawUdpEndpoint sender ("198.18.0.2", 0);
        ASSERT_TRUE (sender.isBound());

        // At 1500 bytes the datagram is 476 longer than the read buffer.
        std::vector<unsigned char> longDatagram (1500);

        for (size_t i = 0; i < longDatagram.size(); ++i)
            longDatagram[i] = (unsigned char)(i * 7);

        ASSERT_TRUE (sender.sendTo ("198.18.0.1", port, longDatagram.data(), longDatagram.size()));
        ASSERT_TRUE (sender.sendTo ("198.18.0.1", port, "next"));

        std::vector<unsigned char> buffer (1024);
        juce::String senderHost;
        int senderPort = 0;

        ASSERT_TRUE (waitForInput (socket));
        // The result is the number of bytes stored, 1024, and not the datagram's full length.
        ASSERT_EQ (socket.read (buffer.data(), (int)buffer.size(), false, senderHost, senderPort), 1024);
        EXPECT_TRUE (std::equal (buffer.begin(), buffer.end(), longDatagram.begin()));
        EXPECT_EQ (senderHost, "198.18.0.2");
        EXPECT_EQ (senderPort, sender.getPort());

        // What did not fit is gone: the next read starts with the next datagram.
        ASSERT_TRUE (waitForInput (socket));
        ASSERT_EQ (socket.read (buffer.data(), (int)buffer.size(), false, senderHost, senderPort), 4);
        EXPECT_EQ (juce::String::fromUTF8 ((const char*)buffer.data(), 4), "next");
    }

    // Datagrams are taken from the system in batches: a burst longer than a
    // batch still comes out whole, in order, each with its own sender and
    // length, a long one cut, and then nothing waits.
    TEST (JuceUdpSocket, ABurstComesOutWholeAndInOrderWithEachSender)
    {
        JuceUdpSocketT<true> socket;
        ASSERT_TRUE (socket.bindToPort (0, "198.18.0.1"));
        const auto port = socket.getBoundPort();
        // The senders differ in both address and port, so a datagram paired with the wrong sender
        // is noticed.
        RawUdpEndpoint first ("198.18.0.2", 0), second ("198.18.0.1", 0);
        ASSERT_TRUE (first.isBound() && second.isBound());

        constexpr int count = 40;
        // Length and letter both depend on the index: 0 gives "a" and 3 gives "dddd". Index 26 has
        // the letter "a" again but 27 of them, so no two payloads are alike. Index 17 is longer
        // than the read buffer.
        const auto payloadOf = [] (int i)
        { return std::string ((size_t)(i == 17 ? 3000 : 1 + i), (char)('a' + i % 26)); };

        for (int i = 0; i < count; ++i)
        {
            const auto payload = payloadOf (i);
            // Indexes 0, 3, 6 and so on come from the second endpoint, so the sender changes again
            // and again within a batch.
            ASSERT_TRUE ((i % 3 == 0 ? second : first).sendTo ("198.18.0.1", port, payload.data(), payload.size()));
        }

        std::vector<char> buffer (1024);

        for (int i = 0; i < count; ++i)
        {
            SCOPED_TRACE (i);
            const auto payload = payloadOf (i);
            const auto expected = (int)std::min<size_t> (payload.size(), buffer.size());
            juce::String senderHost;
            int senderPort = 0;
            // The rest of a batch may already have left the system's queue, so the wait has to
            // report those datagrams as ready too.
            ASSERT_TRUE (waitForInput (socket));
            ASSERT_EQ (socket.readWaiting (buffer.data(), (int)buffer.size(), senderHost, senderPort), expected);
            EXPECT_EQ (std::string (buffer.data(), (size_t)expected), payload.substr (0, (size_t)expected));
            EXPECT_EQ (senderPort, (i % 3 == 0 ? second : first).getPort());
            EXPECT_EQ (senderHost, i % 3 == 0 ? "198.18.0.1" : "198.18.0.2");
        }

        juce::String senderHost;
        int senderPort = 0;
        errno = 0;
        EXPECT_EQ (socket.readWaiting (buffer.data(), (int)buffer.size(), senderHost, senderPort), -1);
        EXPECT_TRUE (errno == EAGAIN || errno == EWOULDBLOCK);
        // Once the burst is used up, the wait must no longer report input, or callers would spin
        // on an empty socket.
        EXPECT_EQ (socket.waitUntilReady (true, 0), 0);
    }

    TEST (JuceUdpSocket, JoinsAGroupOnANamedInterfaceBeforeBinding)
    {
        JuceUdpSocketT<true> socket;

        EXPECT_TRUE (socket.joinMulticast ("239.255.42.1", "198.18.0.1"));
        EXPECT_FALSE (socket.joinMulticast ("239.255.42.1"));
        EXPECT_FALSE (socket.setMulticastLoopbackEnabled (true));

        // One argument is bad at a time, first the group and then the interface, so each has to be
        // rejected by itself.
        EXPECT_FALSE (socket.joinMulticast ("not a group", "198.18.0.1"));
        EXPECT_FALSE (socket.joinMulticast ("239.255.42.2", "nowhere"));
    }

    TEST (JuceUdpSocket, PortReuseLetsTwoSocketsShareAPortAndBothHearMulticast)
    {
        JuceUdpSocketT<true> first, second;

        // Port reuse has to be set before binding; without it the second socket could not bind to
        // the port the first one holds.
        for (auto* socket : {&first, &second})
        {
            ASSERT_TRUE (socket->setEnablePortReuse (true));
            ASSERT_TRUE (socket->bindToPort (17606));
            ASSERT_TRUE (socket->joinMulticast ("239.255.42.1", "198.18.0.1"));
        }

        JuceUdpSocketT<true> sender;
        // The datagram leaves through the interface on which both receivers joined the group; on
        // another one it might not reach them.
        ASSERT_TRUE (sender.setMulticastInterface ("198.18.0.1"));
        ASSERT_EQ (sender.write ("239.255.42.1", 17606, "hello", 5), 5);

        for (auto* socket : {&first, &second})
        {
            // The zeroed buffer ends the five received bytes, so they can be compared as a C
            // string.
            char buffer[16] = {};
            ASSERT_TRUE (waitForInput (*socket));
            EXPECT_EQ (socket->read (buffer, sizeof (buffer), false), 5);
            EXPECT_STREQ (buffer, "hello");
        }
    }

    // The first two writes have a working handle but an unusable target: a host that does not
    // resolve, then a port above 65535. After shutdown it is the other way round, and a good
    // address fails for lack of a handle.
    TEST (JuceUdpSocket, WriteFailsWithoutAHandleOrAnAddress)
    {
        JuceUdpSocketT<true> socket;

        EXPECT_EQ (socket.write ("no such host.invalid", 17606, "x", 1), -1);
        EXPECT_EQ (socket.write ("198.18.0.1", 70000, "x", 1), -1);

        socket.shutdown();
        EXPECT_EQ (socket.getRawSocketHandle(), -1);
        EXPECT_EQ (socket.write ("198.18.0.1", 17606, "x", 1), -1);
        EXPECT_EQ (socket.waitUntilReady (true, 0), -1);
        EXPECT_FALSE (socket.setEnablePortReuse (true));
        EXPECT_FALSE (socket.joinMulticast ("239.255.42.1", "198.18.0.1"));
    }

} // namespace
} // namespace vq_networking
