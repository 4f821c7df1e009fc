/*
 * Runs JuceTcpSocket over real loopback connections and checks the socket options and return
 * values its callers depend on. ConnectedPair sets up a listener, a client and the accepted server
 * side, and most tests then work on one end while the other stays idle, closes or resets. For
 * writes and reads without waiting, zero means nothing could be moved right now and a negative
 * value means the connection is unusable. One test closes a listener while another thread is
 * blocked in it.
 */
#include "vq_networking/TcpTestSupport.h"

#include "vq_networking/transport/JuceTcpSocket.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <netinet/tcp.h>
#include <string>

using namespace vq_networking;
using namespace vq_networking::test;

namespace
{
constexpr int testPort = 40100;

bool isNonBlocking (int fd) { return (::fcntl (fd, F_GETFL, 0) & O_NONBLOCK) != 0; }

bool hasNoDelay (int fd)
{
    int value = 0;
    socklen_t length = sizeof (value);
    return ::getsockopt (fd, IPPROTO_TCP, TCP_NODELAY, &value, &length) == 0 && value != 0;
}

struct ConnectedPair
{
    JuceTcpSocket listener;
    JuceTcpSocket client;
    std::unique_ptr<TcpSocketInterface> server;

    // Waiting for a connection blocks this thread, so the client dials from a second one. The join
    // comes before the client's state is read, so that connect has finished by then.
    bool open()
    {
        if (!listener.createListener (testPort, "127.0.0.1"))
            return false;

        std::thread dial ([this] { client.connect ("127.0.0.1", testPort, 2000); });
        server = listener.waitForNextConnection();
        dial.join();
        return server != nullptr && client.isConnected();
    }
};
} // namespace

// The listener has to stay blocking because waitForNextConnection sleeps in it, while connected
// sockets must never hold up their caller.
TEST (JuceTcpSocket, ConnectedAndAcceptedSocketsAreNonBlockingWithNoDelayButTheListenerBlocks)
{
    ConnectedPair pair;
    ASSERT_TRUE (pair.open());

    EXPECT_TRUE (isNonBlocking (pair.client.getRawSocketHandle()));
    EXPECT_TRUE (hasNoDelay (pair.client.getRawSocketHandle()));
    EXPECT_TRUE (isNonBlocking (pair.server->getRawSocketHandle()));
    EXPECT_TRUE (hasNoDelay (pair.server->getRawSocketHandle()));
    EXPECT_FALSE (isNonBlocking (pair.listener.getRawSocketHandle()));
    EXPECT_TRUE (hasNoDelay (pair.listener.getRawSocketHandle()));
    EXPECT_EQ (pair.server->getHostName(), "127.0.0.1");
    EXPECT_EQ (pair.client.getHostName(), "127.0.0.1");
}

TEST (JuceTcpSocket, WriteIntoAFullSendBufferGivesZero)
{
    ConnectedPair pair;
    ASSERT_TRUE (pair.open());

    std::vector<char> chunk (65536, 'x');
    // Starts above zero so that the loop runs. A partial write is also positive and goes on
    // filling; only zero, for a full buffer, or an error ends the loop early.
    int result = 1;

    // Nobody reads the server side, so the buffers fill up within a few megabytes.
    for (int i = 0; i < 100000 && result > 0; ++i)
        result = pair.client.write (chunk.data(), (int)chunk.size());

    EXPECT_EQ (result, 0);
}

TEST (JuceTcpSocket, WriteToAResetPeerGivesMinusOneWithoutSigpipe)
{
    ConnectedPair pair;
    ASSERT_TRUE (pair.open());

    // Closing with a zero linger time resets the connection instead of a clean shutdown.
    linger hard{1, 0};
    ::setsockopt (pair.server->getRawSocketHandle(), SOL_SOCKET, SO_LINGER, &hard, sizeof (hard));
    pair.server.reset();

    const char byte = 'x';
    // Early writes can still succeed before the reset is noticed, so the loop continues through
    // zero and positive results until a write fails.
    int result = 0;

    // The default SIGPIPE action would end this process right here.
    for (int i = 0; i < 1000 && result >= 0; ++i)
        result = pair.client.write (&byte, 1);

    EXPECT_EQ (result, -1);
}

// Neither a socket that was never opened nor one connected as a client can accept, and both must
// return at once instead of blocking.
TEST (JuceTcpSocket, WaitForNextConnectionOnASocketThatDoesNotListenGivesNull)
{
    JuceTcpSocket fresh;
    EXPECT_EQ (fresh.waitForNextConnection(), nullptr);

    ConnectedPair pair;
    ASSERT_TRUE (pair.open());
    EXPECT_EQ (pair.client.waitForNextConnection(), nullptr);
}

TEST (JuceTcpSocket, ClosingTheListenerEndsABlockedWaitForNextConnection)
{
    JuceTcpSocket listener;
    ASSERT_TRUE (listener.createListener (testPort, ""));

    // The two atomics are read while the waiter runs. The accepted pointer is a plain variable, so
    // it is read only after the join.
    std::atomic<bool> returned{false};
    std::atomic<pid_t> waiterId{0};
    std::unique_ptr<TcpSocketInterface> accepted;
    std::thread waiter (
        [&]
        {
            waiterId = ::gettid();
            accepted = listener.waitForNextConnection();
            returned = true;
        });

    // Closed only once the waiter sleeps inside the wait, not before it gets there.
    const auto isSleeping = [&]
    {
        std::ifstream stat ("/proc/self/task/" + std::to_string (waiterId.load()) + "/stat");
        std::string line;
        std::getline (stat, line);
        // The state letter follows the thread name, which stands in brackets and may itself
        // contain blanks or brackets, so the last closing bracket is searched for. In "12 (a b) S
        // 1" it is at index 7 and the state at index 9.
        const auto end = line.rfind (')');
        return end != std::string::npos && end + 2 < line.size() && line[end + 2] == 'S';
    };

    // The id stays 0 until the waiter has started, and without one there is no entry to look up.
    ASSERT_TRUE (eventually ([&] { return waiterId.load() != 0 && isSleeping(); }));
    listener.close();
    waiter.join();

    EXPECT_TRUE (returned);
    EXPECT_EQ (accepted, nullptr);
    EXPECT_EQ (listener.getRawSocketHandle(), -1);
}

TEST (JuceTcpSocket, WriteAndReadOnUnconnectedSocketsFail)
{
    JuceTcpSocket socket;
    char buffer[4] = {};
    EXPECT_EQ (socket.write (buffer, 4), -1);
    EXPECT_EQ (socket.read (buffer, 4, false), -1);
    EXPECT_EQ (socket.waitUntilReady (true, 0), -1);
    EXPECT_FALSE (socket.createListener (-1, ""));
}

TEST (JuceTcpSocket, WritePiecesSendsThemBackToBackAndReadAvailableSplitsWhatArrived)
{
    ConnectedPair pair;
    ASSERT_TRUE (pair.open());

    char buffer[16] = {};
    // Zero on an open but idle connection differs from the negative result after the other side
    // has closed, checked at the end.
    EXPECT_EQ (pair.server->readAvailable (buffer, 4, buffer + 4, 12), 0); // nothing yet, no waiting

    // The empty piece adds nothing and must not end the write early: 2 + 0 + 4 + 2 gives the 8
    // bytes expected.
    const TcpSocketInterface::Piece pieces[] = {{"ab", 2}, {"", 0}, {"cdef", 4}, {"gh", 2}};
    ASSERT_EQ (pair.client.writePieces (pieces, 4), 8);

    char first[3] = {}, second[16] = {};
    int got = 0;
    ASSERT_TRUE (eventually (
        [&]
        {
            const auto n =
                pair.server->readAvailable (first + got, got < 3 ? 3 - got : 0, second + juce::jmax (0, got - 3), 16);
            // TCP may deliver the bytes in several parts, so they are added up over repeated
            // tries. A negative result must not lower the count.
            got += juce::jmax (0, n);
            return got >= 8;
        }));

    // The split follows the sizes of the two buffers, not the pieces sent: "abc" takes its last
    // letter from the piece "cdef".
    EXPECT_EQ (std::string (first, 3), "abc");
    EXPECT_EQ (std::string (second, 5), "defgh");

    pair.client.close();
    ASSERT_TRUE (eventually ([&] { return pair.server->readAvailable (first, 3, second, 16) < 0; }));
}
