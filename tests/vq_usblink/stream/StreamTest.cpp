/*
 * Holds FdStream and SocketStream to the same ByteStream behaviour, over a Unix socket pair and a
 * loopback TCP connection. A read gives the number of bytes, 0 when the wait runs out and -1 once
 * either end is closed; a write to a vanished peer returns false without raising SIGPIPE. The last
 * test checks that closing a SocketStream twice leaves its descriptor open.
 */
#include "vq_usblink/stream/FdStream.h"
#include "vq_usblink/stream/SocketStream.h"

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

using namespace vq_usblink;

namespace
{
struct SocketPair
{
    SocketPair() { EXPECT_EQ (::socketpair (AF_UNIX, SOCK_STREAM, 0, fds), 0); }
    int fds[2]{-1, -1};
};

/** Two ends of a loopback TCP connection, each a SocketStream. */
struct TcpPair
{
    // Port 0 lets the system pick a free port, which the client then asks for. The system
    // completes the connection while it is still queued at the listener, so one thread can connect
    // first and accept afterwards.
    TcpPair()
    {
        listener.createListener (0, "127.0.0.1");
        auto client = std::make_unique<juce::StreamingSocket>();
        EXPECT_TRUE (client->connect ("127.0.0.1", listener.getBoundPort(), 5000));
        std::unique_ptr<juce::StreamingSocket> server (listener.waitForNextConnection());
        EXPECT_NE (server, nullptr);
        near = std::make_shared<SocketStream> (std::move (client));
        far = std::make_shared<SocketStream> (std::move (server));
    }

    juce::StreamingSocket listener;
    std::shared_ptr<SocketStream> near, far;
};

using StreamPair = std::pair<std::shared_ptr<ByteStream>, std::shared_ptr<ByteStream>>;

StreamPair socketPairStreams()
{
    SocketPair pair;
    return {std::make_shared<FdStream> (pair.fds[0]), std::make_shared<FdStream> (pair.fds[1])};
}

StreamPair tcpStreams()
{
    auto pair = std::make_shared<TcpPair>();
    // The listener is no longer needed once both ends exist.
    return {pair->near, pair->far};
}

pid_t ownPid = ::getpid();
} // namespace

TEST (ByteStreams, ReadWaitsCloseWakesAndEndsAreFailures)
{
    for (auto* make : {&socketPairStreams, &tcpStreams})
    {
        auto [a, b] = make();
        char buffer[64];

        const auto start = juce::Time::getMillisecondCounterHiRes();
        EXPECT_EQ (a->read (buffer, sizeof (buffer), 80), 0);
        // The bound sits below the 80 ms asked for, to allow for coarse timers.
        EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - start, 60.0);

        EXPECT_TRUE (b->writeAll ("hello", 0));
        EXPECT_TRUE (b->writeAll ("hello", 5));
        EXPECT_EQ (a->read (buffer, sizeof (buffer), 5000), 5);
        EXPECT_EQ (std::string (buffer, 5), "hello");

        // A reader blocked in a long wait is woken by close from another thread.
        std::atomic<int> result{99};
        // The copy of the pointer keeps the stream alive for the thread, and a structured binding
        // cannot be captured by name before C++20. The initial 99 is no possible result, as the
        // buffer holds 64 bytes.
        std::thread reader ([&, stream = a] { result = stream->read (buffer, sizeof (buffer), 20000); });
        const auto closeAt = juce::Time::getMillisecondCounterHiRes();
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
        a->close();
        reader.join();
        EXPECT_EQ (result.load(), -1);
        // Far below the reader's own 20 s limit, so a close that fails to wake it shows up here.
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - closeAt, 5000.0);

        a->close();
        EXPECT_EQ (a->read (buffer, sizeof (buffer), 5000), -1);
        EXPECT_FALSE (a->writeAll ("x", 1));

        // The other end sees the stream end.
        EXPECT_EQ (b->read (buffer, sizeof (buffer), 5000), -1);
    }
}

TEST (ByteStreams, WritingAfterThePeerWentFailsWithoutASignal)
{
    std::atomic<int> pipeSignals{0};
    // A signal handler cannot capture anything, so it reaches the test's counter through this
    // static pointer.
    static std::atomic<int>* counter = nullptr;
    counter = &pipeSignals;
    struct sigaction handler
    {
    }, previous{};
    handler.sa_handler = [] (int) { ++*counter; };
    sigaction (SIGPIPE, &handler, &previous);

    {
        auto [a, b] = socketPairStreams();
        b.reset();
        std::vector<char> bytes (100000, 'x');
        EXPECT_FALSE (a->writeAll (bytes.data(), (int)bytes.size()));
    }

    {
        auto [a, b] = tcpStreams();
        b.reset();
        std::vector<char> bytes (100000, 'x');
        bool failed = false;

        // The first writes may succeed, because the system buffers them before it learns that the
        // peer is gone. Up to 10 MB is offered before the test gives up.
        for (int i = 0; i < 100 && !failed; ++i)
            failed = !a->writeAll (bytes.data(), (int)bytes.size());

        EXPECT_TRUE (failed);
    }

    {
        int fds[2];
        ASSERT_EQ (::pipe (fds), 0);
        FdStream writer (fds[1]);
        EXPECT_FALSE (writer.isSocketDescriptor());
        ::close (fds[0]);
        EXPECT_FALSE (writer.writeAll ("abc", 3));
    }

    // Must come before pipeSignals goes out of scope, since the handler writes to it through the
    // pointer.
    sigaction (SIGPIPE, &previous, nullptr);
    EXPECT_EQ (pipeSignals.load(), 0);
    EXPECT_EQ (::getpid(), ownPid);
}

TEST (ByteStreams, SocketStreamShutsDownOnlyOnce)
{
    TcpPair pair;
    char buffer[8];
    pair.near->close();
    EXPECT_EQ (pair.far->read (buffer, sizeof (buffer), 5000), -1);

    // A second close finds the descriptor already shut: nothing more happens
    // to it, and it stays open until the stream goes.
    pair.near->close();
    int type = 0;
    socklen_t size = sizeof (type);
    // This query fails on a closed descriptor, so success shows that the number is still held and
    // cannot be given to another file.
    EXPECT_EQ (::getsockopt (pair.near->getDescriptor(), SOL_SOCKET, SO_TYPE, &type, &size), 0);
}
