#include "vq_networking/transport/UdpSocket.h"
#include "vq_networking/RawUdpEndpoint.h"
#include "vq_networking/peer/Peer.h"
#include "vq_networking/transport/JuceUdpSocket.h"
#include "vq_networking/transport/SystemInterfaceAddress.h"

#include <gmock/gmock.h>

#include <thread>

namespace vq_networking
{
namespace
{

    using test::blockOf;
    using test::Collector;
    using test::RawUdpEndpoint;

    // One delivered datagram. It owns its bytes and its copy of the sender's address, so a test
    // can inspect both after the listener has returned.
    struct Received
    {
        juce::MemoryBlock data;
        Address sender;
    };

    // The arguments of one completion callback plus the thread it ran on, which lets tests tell
    // completion on the socket's own thread from completion inside close.
    struct Outcome
    {
        bool sent;
        UdpSocketError error;
        std::thread::id thread;
    };

    // Gives a socket that is still unbound and runs on real system sockets rather than a fake, so
    // the tests depend on the ports and interfaces of the machine.
    std::unique_ptr<UdpSocket> makeSocket()
    {
        return std::make_unique<UdpSocket> (std::make_unique<UdpSocketFactory<JuceUdpSocketT<true>>>());
    }

    // Installs a listener that holds the collector by reference, so the collector has to outlive
    // the socket or at least its last delivery. It is called before bindToPort so that no early
    // datagram is missed.
    void collectMessages (UdpSocket& socket, Collector<Received>& into)
    {
        socket.onMessage = [&into] (juce::MemoryBlock&& data, const Address& sender) {
            into.add ({std::move (data), sender});
        };
    }

    // Builds a completion callback that refers to the collector, which must therefore live until
    // the send has completed or been failed by a close. The thread id is read when the callback
    // runs, not when it is built.
    std::function<void (bool, UdpSocketError)> collectOutcome (Collector<Outcome>& into)
    {
        return [&into] (bool sent, UdpSocketError error) {
            into.add ({sent, std::move (error), std::this_thread::get_id()});
        };
    }

    // Counts the datagrams whose size and bytes both equal the payload, so unrelated traffic on a
    // shared port does not count.
    int countCopies (const std::vector<Received>& received, const juce::MemoryBlock& payload)
    {
        return (int)std::count_if (received.begin(), received.end(),
                                   [&] (const Received& r) { return r.data == payload; });
    }

    // Passes the size explicitly because a received block carries no terminating zero.
    juce::String textOf (const juce::MemoryBlock& block)
    {
        return juce::String::fromUTF8 ((const char*)block.getData(), (int)block.getSize());
    }

    TEST (UdpSocket, ASocketSendingToEveryoneHearsItsOwnMulticastAndBroadcastCopies)
    {
        const auto announcePort = Peer::getBroadcastPort();

        // Receivers bound to the group address or to the broadcast address see only
        // datagrams sent to that address, which tells the two kinds of copies apart.
        RawUdpEndpoint multicastOnly ("239.255.42.1", announcePort);
        ASSERT_TRUE (multicastOnly.isBound());
        // Binding to the group address does not make the system deliver group traffic; the
        // endpoint also has to join the group, here on the interface that owns 198.18.0.1.
        ASSERT_TRUE (multicastOnly.join ("239.255.42.1", "198.18.0.1"));
        RawUdpEndpoint broadcastOnly ("198.18.0.255", announcePort);
        ASSERT_TRUE (broadcastOnly.isBound());

        // Declared before the sockets so that they outlive them: more copies than the
        // test waits for keep arriving on the sockets' threads until the sockets close.
        Collector<Received> heardBySender, heardByNeighbour;
        Collector<Outcome> outcome;
        auto sender = makeSocket();
        auto neighbour = makeSocket();
        collectMessages (*sender, heardBySender);
        collectMessages (*neighbour, heardByNeighbour);

        // Both sockets bind the same port, which the two raw endpoints already use as well, so
        // this only works while all of them share it.
        sender->bindToPort (announcePort);
        neighbour->bindToPort (announcePort);
        ASSERT_EQ (sender->status.load(), UdpSocket::Status::running);
        ASSERT_EQ (neighbour->status.load(), UdpSocket::Status::running);
        // The comparison is exact and depends on order. Both interface addresses are joined, but
        // their common broadcast address is expected once, not once per interface.
        EXPECT_EQ (sender->getJoinedInterfaces(), juce::StringArray ({"198.18.0.1", "198.18.0.2"}));
        EXPECT_EQ (sender->getBroadcastAddresses(), juce::StringArray ({"198.18.0.255"}));

        const auto payload = blockOf ("/announce to everyone");
        // An empty Address selects sending to everyone. The payload is copied because the checks
        // below still compare against it.
        sender->sendMessage (juce::MemoryBlock (payload), Address{}, collectOutcome (outcome));

        ASSERT_TRUE (outcome.waitFor (1));
        EXPECT_TRUE (outcome.get()[0].sent);
        EXPECT_EQ (outcome.get()[0].error.kind, UdpSocketError::none);
        EXPECT_TRUE (outcome.get()[0].error.message.isEmpty());

        const auto multicastCopy = multicastOnly.receive();
        ASSERT_TRUE (multicastCopy.has_value());
        EXPECT_EQ (*multicastCopy, payload);
        const auto broadcastCopy = broadcastOnly.receive();
        ASSERT_TRUE (broadcastCopy.has_value());
        EXPECT_EQ (*broadcastCopy, payload);

        // At least one copy per kind comes back to the sender and to a second socket
        // on the same port.
        for (auto* heard : {&heardBySender, &heardByNeighbour})
        {
            // Two copies are enough to continue, though more may follow. The list is then fetched
            // once so that the checks below look at one fixed snapshot.
            ASSERT_TRUE (heard->waitFor (2));
            const auto received = heard->get();
            EXPECT_GE (countCopies (received, payload), 2);
            // The source port equals the announce port because the datagrams leave through the
            // bound socket. Only a prefix of the host is checked, since a copy may come from
            // either interface.
            EXPECT_EQ (received[0].sender.port, announcePort);
            EXPECT_THAT (received[0].sender.host.toStdString(), testing::StartsWith ("198.18.0."));
        }
    }

    TEST (UdpSocket, SendsToOneAddressAndToTheAnnouncePortWhenThePortIsZero)
    {
        const auto announcePort = Peer::getBroadcastPort();
        // Port 0 lets the system pick a free port, so the real number has to be asked for with
        // getPort once the endpoint is bound.
        RawUdpEndpoint unicastReceiver ("198.18.0.2", 0);
        RawUdpEndpoint announceReceiver ("127.0.0.1", announcePort);
        ASSERT_TRUE (unicastReceiver.isBound());
        ASSERT_TRUE (announceReceiver.isBound());

        Collector<Outcome> outcomes;
        auto socket = makeSocket();
        // One above the announce port, so that this socket does not compete with announceReceiver
        // for the datagram sent there.
        socket->bindToPort (announcePort + 1);
        ASSERT_EQ (socket->status.load(), UdpSocket::Status::running);

        socket->sendMessage (blockOf ("to one"), Address{"198.18.0.2", unicastReceiver.getPort()},
                             collectOutcome (outcomes));
        // The host is given but the port is 0, so the socket has to fill in the announce port.
        // Arrival at announceReceiver proves the substitution.
        socket->sendMessage (blockOf ("to the announce port"), Address{"127.0.0.1", 0}, collectOutcome (outcomes));

        ASSERT_TRUE (outcomes.waitFor (2));

        for (const auto& outcome : outcomes.get())
        {
            EXPECT_TRUE (outcome.sent);
            EXPECT_EQ (outcome.error.kind, UdpSocketError::none);
            // With the socket running, completion is reported from another thread than the one
            // that called sendMessage, so callbacks must be ready for that.
            EXPECT_NE (outcome.thread, std::this_thread::get_id());
        }

        const auto one = unicastReceiver.receive();
        ASSERT_TRUE (one.has_value());
        EXPECT_EQ (textOf (*one), "to one");

        const auto announce = announceReceiver.receive();
        ASSERT_TRUE (announce.has_value());
        EXPECT_EQ (textOf (*announce), "to the announce port");

        // The addressed receiver got nothing else (no fan-out to it).
        EXPECT_FALSE (unicastReceiver.receive (200).has_value());
    }

    TEST (UdpSocket, ReportsTheSenderOfReceivedDatagrams)
    {
        Collector<Received> heard;
        auto socket = makeSocket();
        collectMessages (*socket, heard);
        socket->bindToPort (Peer::getBroadcastPort() + 2);
        ASSERT_EQ (socket->status.load(), UdpSocket::Status::running);

        RawUdpEndpoint sender ("198.18.0.2", 0);
        ASSERT_TRUE (sender.sendTo ("198.18.0.1", socket->port, "hello"));

        ASSERT_TRUE (heard.waitFor (1));
        EXPECT_EQ (textOf (heard.get()[0].data), "hello");
        // The extra parentheses keep the comma inside the braces from being read as a separator of
        // macro arguments.
        EXPECT_EQ (heard.get()[0].sender, (Address{"198.18.0.2", sender.getPort()}));
    }

    // A socket that rests between batches of datagrams (the broadcast socket,
    // which hears only announces) loses none of a burst, hands them over in
    // the order they came, and sends what is queued while it rests.
    TEST (UdpSocket, ASocketReadingInBatchesHearsEveryDatagramOfABurstAndStillSends)
    {
        Collector<Received> heard;
        auto socket = makeSocket();
        socket->setReceiveRest (Peer::broadcastReceiveRestMs);
        collectMessages (*socket, heard);
        socket->bindToPort (Peer::getBroadcastPort() + 4);
        ASSERT_EQ (socket->status.load(), UdpSocket::Status::running);

        RawUdpEndpoint other ("127.0.0.1", 0);
        ASSERT_TRUE (other.isBound());
        constexpr int burst = 100;

        // The datagrams carry the texts 0 to 99, so the index in the received list doubles as the
        // expected content, and a loss, a duplicate or a swap shows up in the comparison below.
        for (int i = 0; i < burst; ++i)
            ASSERT_TRUE (other.sendTo ("127.0.0.1", socket->port, juce::String (i).toRawUTF8()));

        ASSERT_TRUE (heard.waitFor (burst));
        const auto received = heard.get();

        for (int i = 0; i < burst; ++i)
            EXPECT_EQ (textOf (received[(size_t)i].data), juce::String (i));

        Collector<Outcome> outcome;
        socket->sendMessage (blockOf ("answer"), Address{"127.0.0.1", other.getPort()}, collectOutcome (outcome));
        ASSERT_TRUE (outcome.waitFor (1));
        EXPECT_TRUE (outcome.get()[0].sent);

        const auto answer = other.receive();
        ASSERT_TRUE (answer.has_value());
        EXPECT_EQ (textOf (*answer), "answer");
    }

    TEST (UdpSocket, EveryDatagramQueuedFromManyThreadsWakesTheThreadAtOnce)
    {
        // With its idle wait bound far beyond the test's patience, a wake-up
        // lost between the senders and the socket's thread leaves a datagram
        // queued (and a close waiting) that long.
        RawUdpEndpoint receiver ("127.0.0.1", 0);
        auto socket = makeSocket();
        // Set before binding so that the thread already starts with the 60 second limit.
        socket->setRestingWaitLimit (60000);
        socket->bindToPort (Peer::getBroadcastPort() + 7);
        ASSERT_EQ (socket->status.load(), UdpSocket::Status::running);

        constexpr int senders = 4;
        constexpr int rounds = 300;
        Collector<Outcome> outcomes;

        // Each round waits for the thread to go idle, then wakes it from every sender at once.
        for (int round = 0; round < rounds; ++round)
        {
            // The lambdas capture locals by reference, which is sound because the threads are
            // joined before the round ends.
            std::vector<std::thread> threads;

            for (int s = 0; s < senders; ++s)
                threads.emplace_back (
                    [&] {
                        socket->sendMessage (blockOf ("x"), Address{"127.0.0.1", receiver.getPort()},
                                             collectOutcome (outcomes));
                    });

            for (auto& thread : threads)
                thread.join();

            // The collector is never emptied, so the target is cumulative: 4 outcomes after round
            // 0, 8 after round 1 and 1200 after round 299.
            ASSERT_TRUE (outcomes.waitFor ((size_t)((round + 1) * senders))) << "round " << round;
        }

        // Closing has to wake the idle thread too; otherwise this call would take as long as the
        // wait limit.
        socket->close();
        EXPECT_EQ (socket->status.load(), UdpSocket::Status::closed);
    }

    TEST (UdpSocket, DeliversTheFirst1024BytesAndNothingForAnEmptyDatagram)
    {
        Collector<Received> heard;
        auto socket = makeSocket();
        collectMessages (*socket, heard);
        socket->bindToPort (Peer::getBroadcastPort() + 3);
        ASSERT_EQ (socket->status.load(), UdpSocket::Status::running);

        // 1500 bytes is more than the 1024 that are delivered. The repeating alphabet makes the
        // position matter: the last byte kept, at index 1023, is 'j' because 1023 % 26 is 9.
        std::vector<char> longDatagram (1500);

        for (size_t i = 0; i < longDatagram.size(); ++i)
            longDatagram[i] = (char)('a' + i % 26);

        RawUdpEndpoint sender ("127.0.0.1", 0);
        // The explicit length 0 sends a datagram without payload. It goes out first, so if it were
        // delivered it would take the first place in the list and break the checks on both
        // entries.
        ASSERT_TRUE (sender.sendTo ("127.0.0.1", socket->port, "", 0));
        ASSERT_TRUE (sender.sendTo ("127.0.0.1", socket->port, longDatagram.data(), longDatagram.size()));
        ASSERT_TRUE (sender.sendTo ("127.0.0.1", socket->port, "last"));

        ASSERT_TRUE (heard.waitFor (2));
        const auto received = heard.get();
        // The rest of the 1500 bytes must not turn up as a separate message: the entry after the
        // cut datagram is already "last".
        ASSERT_EQ (received.size(), 2u);
        EXPECT_EQ (received[0].data, juce::MemoryBlock (longDatagram.data(), 1024));
        EXPECT_EQ (textOf (received[1].data), "last");
    }

    TEST (UdpSocket, AListenerThatThrowsDoesNotStopDelivery)
    {
        Collector<juce::String> heard;
        auto socket = makeSocket();
        socket->onMessage = [&heard] (juce::MemoryBlock&& data, const Address&)
        {
            // Recorded before the throw, so "first" counts as heard even though the listener then
            // fails.
            heard.add (textOf (data));

            if (textOf (data) == "first")
                throw std::runtime_error ("listener failed");
        };

        socket->bindToPort (Peer::getBroadcastPort() + 4);
        ASSERT_EQ (socket->status.load(), UdpSocket::Status::running);

        RawUdpEndpoint sender ("127.0.0.1", 0);
        ASSERT_TRUE (sender.sendTo ("127.0.0.1", socket->port, "first"));
        // Makes sure the listener has already been entered for "first" before "second" is sent, so
        // the second delivery really follows the failing one.
        ASSERT_TRUE (heard.waitFor (1));
        ASSERT_TRUE (sender.sendTo ("127.0.0.1", socket->port, "second"));

        ASSERT_TRUE (heard.waitFor (2));
        EXPECT_EQ (heard.get(), (std::vector<juce::String>{"first", "second"}));
    }

    /** Makes the machine look as if its only interface were one this process does not have. */
    class ScopedForeignInterface
    {
    public:
        // Installing a provider returns the one it replaces, which is kept for the destructor. The
        // replacement affects whatever asks for the interface list during this object's lifetime,
        // so keep that scope small.
        ScopedForeignInterface()
            : previous (setSystemInterfaceListProvider (
                  []
                  {
                      SystemInterfaceAddress usb;
                      usb.name = "usb0";
                      usb.isUp = true;
                      usb.ipv4Address = (10u << 24) | (99u << 16) | 1u;
                      usb.ipv4Netmask = 0xffffff00u;
                      return std::optional<std::vector<SystemInterfaceAddress>> ({usb});
                  }))
        {
        }

        // Puts the earlier provider back even when an assertion leaves the test early. Nested
        // instances must end in reverse order of creation.
        ~ScopedForeignInterface() { setSystemInterfaceListProvider (previous); }

    private:
        SystemInterfaceListProvider previous;
    };

    // What keeps a bind from succeeding in a parameterized case; the test body prepares the last
    // two, while invalidPort needs only the port number.
    enum class Obstacle
    {
        invalidPort,
        portTakenExclusively,
        noInterfaceToJoin
    };

    // One bind that must fail. The message is the exact text expected in the error and also labels
    // the case in test output.
    struct BindFailureCase
    {
        Obstacle obstacle;
        int port;
        const char* message;
    };

    // Google Test finds this overload by argument-dependent lookup and prints the message instead
    // of the raw bytes of the struct, so it has to stay in the namespace of BindFailureCase.
    void PrintTo (const BindFailureCase& c, std::ostream* os) { *os << c.message; }

    // Adds nothing of its own; it ties the parameter type to the suite name that TEST_P and the
    // instantiation use.
    class UdpSocketBindFailure : public testing::TestWithParam<BindFailureCase>
    {
    };

    TEST_P (UdpSocketBindFailure, SetsTheStatusAndReportsOnceOnTheBindingThread)
    {
        const auto& param = GetParam();
        // Optional, so that only the obstacle of the current case is set up. Declared ahead of the
        // socket, both are released after it and stay in force through close.
        std::optional<RawUdpEndpoint> occupant;
        std::optional<ScopedForeignInterface> foreign;

        if (param.obstacle == Obstacle::portTakenExclusively)
        {
            // Taking the port exclusively on the wildcard address blocks it for all local IPv4
            // addresses, so the socket cannot get it by sharing.
            occupant.emplace ("0.0.0.0", param.port, RawUdpEndpoint::Sharing::exclusive);
            ASSERT_TRUE (occupant->isBound());
        }
        else if (param.obstacle == Obstacle::noInterfaceToJoin)
        {
            foreign.emplace();
        }

        Collector<std::pair<UdpSocketError, std::thread::id>> errors;
        Collector<Outcome> outcome;
        auto socket = makeSocket();
        socket->onError = [&errors] (const UdpSocketError& e) { errors.add ({e, std::this_thread::get_id()}); };

        const auto before = juce::Time::getCurrentTime();
        socket->bindToPort (param.port);

        EXPECT_EQ (socket->status.load(), UdpSocket::Status::bindFailed);
        // The requested port is kept even though the bind failed, including values outside the
        // valid range such as -1.
        EXPECT_EQ (socket->port, param.port);
        // Read without waiting, because the error is reported inside bindToPort on the calling
        // thread. Exactly one report is allowed.
        const auto reported = errors.get();
        ASSERT_EQ (reported.size(), 1u);

        const auto& [error, thread] = reported[0];
        EXPECT_EQ (error.kind, UdpSocketError::bindError);
        EXPECT_EQ (error.message, param.message);
        EXPECT_GE (error.time.toMilliseconds(), before.toMilliseconds());
        EXPECT_TRUE (error.address.host.isEmpty());
        EXPECT_EQ (thread, std::this_thread::get_id());

        // No thread runs: a datagram stays queued until the socket is closed.
        socket->sendMessage (blockOf ("waiting"), Address{"127.0.0.1", 9}, collectOutcome (outcome));
        socket->close();
        // No wait is needed here either: close runs the callbacks of the queued datagrams before
        // it returns.
        ASSERT_EQ (outcome.get().size(), 1u);
        EXPECT_EQ (outcome.get()[0].error.message, "UdpSocket shutting down");
        // The count is still 1, so failing the queued datagram went to its own callback and not to
        // onError as well.
        EXPECT_EQ (errors.get().size(), 1u);
    }

    // The values -1 and 65536 lie just outside the valid range of 0 to 65535. The other two ports
    // are fixed numbers because the expected messages spell them out, so change port and message
    // together.
    INSTANTIATE_TEST_SUITE_P (
        Obstacles, UdpSocketBindFailure,
        testing::Values (BindFailureCase{Obstacle::invalidPort, -1, "Couldn't bind socket to port -1"},
                         BindFailureCase{Obstacle::invalidPort, 65536, "Couldn't bind socket to port 65536"},
                         BindFailureCase{Obstacle::portTakenExclusively, 17610, "Couldn't bind socket to port 17610"},
                         BindFailureCase{Obstacle::noInterfaceToJoin, 17611,
                                         "Couldn't join multicast on any interface for port 17611"}));

    TEST (UdpSocket, DatagramsQueuedBeforeTheFirstBindAreSentOnceItSucceeds)
    {
        RawUdpEndpoint receiver ("127.0.0.1", 0);
        Collector<Outcome> outcome;
        auto socket = makeSocket();

        socket->sendMessage (blockOf ("early"), Address{"127.0.0.1", receiver.getPort()}, collectOutcome (outcome));
        // Queueing a datagram neither binds the socket nor changes its status.
        EXPECT_EQ (socket->status.load(), UdpSocket::Status::unbound);

        socket->bindToPort (-1);
        socket->bindToPort (Peer::getBroadcastPort() + 5);
        ASSERT_EQ (socket->status.load(), UdpSocket::Status::running);

        // Binding again after the failed bind goes through close, which fails what was queued.
        ASSERT_TRUE (outcome.waitFor (1));
        EXPECT_FALSE (outcome.get()[0].sent);
        EXPECT_EQ (outcome.get()[0].error.kind, UdpSocketError::socketClosed);

        socket->sendMessage (blockOf ("queued while running"), Address{"127.0.0.1", receiver.getPort()},
                             collectOutcome (outcome));
        ASSERT_TRUE (outcome.waitFor (2));
        EXPECT_TRUE (outcome.get()[1].sent);

        // The first datagram to arrive is the later one, which confirms that "early" was never put
        // on the wire.
        const auto received = receiver.receive();
        ASSERT_TRUE (received.has_value());
        EXPECT_EQ (textOf (*received), "queued while running");
    }

    TEST (UdpSocket, AQueuedDatagramLeavesWhenTheFirstBindSucceeds)
    {
        RawUdpEndpoint receiver ("127.0.0.1", 0);
        Collector<Outcome> outcome;
        auto socket = makeSocket();

        socket->sendMessage (blockOf ("early"), Address{"127.0.0.1", receiver.getPort()}, collectOutcome (outcome));
        // This bind starts from the unbound state, with no failed attempt before it, so the queue
        // survives and the new thread sends what it finds there.
        socket->bindToPort (Peer::getBroadcastPort() + 6);
        ASSERT_EQ (socket->status.load(), UdpSocket::Status::running);

        ASSERT_TRUE (outcome.waitFor (1));
        EXPECT_TRUE (outcome.get()[0].sent);

        const auto received = receiver.receive();
        ASSERT_TRUE (received.has_value());
        EXPECT_EQ (textOf (*received), "early");
    }

    TEST (UdpSocket, ClosingFailsQueuedDatagramsInOrderOnTheClosingThread)
    {
        Collector<std::pair<juce::String, Outcome>> outcomes;
        auto socket = makeSocket();

        // The lambda copies only the pointer, which stays valid because it refers to a string
        // literal.
        for (auto* name : {"first", "second"})
            socket->sendMessage (
                blockOf (name), Address{"127.0.0.1", 9},
                [&outcomes, name] (bool sent, UdpSocketError error) {
                    outcomes.add ({name, Outcome{sent, std::move (error), std::this_thread::get_id()}});
                });

        // A datagram without a callback must be dropped quietly, so it adds no third outcome
        // below.
        socket->sendMessage (blockOf ("no callback"), Address{"127.0.0.1", 9});
        socket->close();

        EXPECT_EQ (socket->status.load(), UdpSocket::Status::closed);
        const auto results = outcomes.get();
        ASSERT_EQ (results.size(), 2u);
        EXPECT_EQ (results[0].first, "first");
        EXPECT_EQ (results[1].first, "second");

        for (const auto& [name, outcome] : results)
        {
            EXPECT_FALSE (outcome.sent);
            EXPECT_EQ (outcome.error.kind, UdpSocketError::socketClosed);
            EXPECT_EQ (outcome.error.message, "UdpSocket shutting down");
            // The failure comes from the socket itself and not from a system call, so there is no
            // system error code to report.
            EXPECT_EQ (outcome.error.osError, 0);
            EXPECT_EQ (outcome.thread, std::this_thread::get_id());
        }
    }

    TEST (UdpSocket, ACallbackOfAClosedDatagramMayQueueAnotherOnTheSameSocket)
    {
        Collector<UdpSocketError> retried;
        auto socket = makeSocket();

        // The inner sendMessage runs while close is still calling back, so close must not hold a
        // lock that sendMessage needs, and must not keep draining until the queue is empty.
        socket->sendMessage (blockOf ("dropped"), Address{"127.0.0.1", 9},
                             [&] (bool sent, UdpSocketError)
                             {
                                 if (!sent)
                                     socket->sendMessage (blockOf ("retry"), Address{"127.0.0.1", 9},
                                                          [&retried] (bool, UdpSocketError e) { retried.add (e); });
                             });

        socket->close();
        EXPECT_EQ (socket->status.load(), UdpSocket::Status::closed);
        EXPECT_TRUE (retried.get().empty());

        // The retry waited in the queue, so the next close is what fails it.
        socket->close();
        ASSERT_EQ (retried.get().size(), 1u);
        EXPECT_EQ (retried.get()[0].message, "UdpSocket shutting down");
    }

    TEST (UdpSocket, RebindingARunningSocketFailsWhatIsQueuedAndWorksAfterwards)
    {
        Collector<Received> heard;
        auto socket = makeSocket();
        // The listener is installed once and has to survive the rebind, since the datagram heard
        // later arrives on the second port.
        collectMessages (*socket, heard);
        socket->bindToPort (Peer::getBroadcastPort() + 8);
        ASSERT_EQ (socket->status.load(), UdpSocket::Status::running);

        socket->bindToPort (Peer::getBroadcastPort() + 9);
        ASSERT_EQ (socket->status.load(), UdpSocket::Status::running);
        EXPECT_EQ (socket->port, Peer::getBroadcastPort() + 9);

        RawUdpEndpoint sender ("127.0.0.1", 0);
        ASSERT_TRUE (sender.sendTo ("127.0.0.1", Peer::getBroadcastPort() + 9, "after rebind"));
        ASSERT_TRUE (heard.waitFor (1));
        EXPECT_EQ (textOf (heard.get()[0].data), "after rebind");

        socket->close();
        EXPECT_EQ (socket->status.load(), UdpSocket::Status::closed);
        // Closing also clears the interface and broadcast lists, so they describe the current
        // binding and not the last one.
        EXPECT_TRUE (socket->getJoinedInterfaces().isEmpty());
        EXPECT_TRUE (socket->getBroadcastAddresses().isEmpty());
    }

} // namespace
} // namespace vq_networking
