#include "vq_networking/transport/TcpSocket.h"

#include "platform/ThreadStarting.h"
#include "vq_networking/transport/WireBytes.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>

namespace vq_networking
{

namespace
{
    constexpr int managerThreadPriority = 10;

    bool makeWakePipe (int& readEnd, int& writeEnd)
    {
        // A socket pair rather than a pipe: a wake byte written while the other
        // end is already closed must fail quietly, not raise SIGPIPE in the host.
        int ends[2] = {-1, -1};

        if (::socketpair (AF_UNIX, SOCK_STREAM, 0, ends) != 0)
            return false;

        for (auto fd : ends)
        {
            ::fcntl (fd, F_SETFL, ::fcntl (fd, F_GETFL, 0) | O_NONBLOCK);
            ::fcntl (fd, F_SETFD, ::fcntl (fd, F_GETFD, 0) | FD_CLOEXEC);
        }

        readEnd = ends[0];
        writeEnd = ends[1];
        return true;
    }
} // namespace

void TcpSocket::bindToPort (int port)
{
    if (state != State::idle)
        close();

    state = State::idle;
    listeningPort = port;
    listener = socketFactory->createSocket();

    auto reportListenFailure = [this, port] (int osError)
    {
        state = State::bindFailed;
        onError (TcpSocketError (TcpSocketError::Kind::listenFailed,
                                 "Couldn't create listener on port " + juce::String (port), osError, {}));
    };

    if (listener == nullptr || !listener->createListener (port, "0.0.0.0"))
    {
        reportListenFailure (errno);
        return;
    }

    if (wakePipeRead < 0)
    {
        int readEnd = -1, writeEnd = -1;

        if (makeWakePipe (readEnd, writeEnd))
        {
            wakePipeRead = readEnd;
            wakePipeWrite = writeEnd;
        }
    }

    if (!platform::startRealtimeThread (*this, managerThreadPriority))
    {
        // Never claim to listen without a thread that serves the listener.
        const auto osError = errno;
        listener->close();
        reportListenFailure (osError);
        return;
    }

    // The thread may already have marked an identified connection.
    auto expected = State::idle;
    state.compare_exchange_strong (expected, State::listening);
}

bool TcpSocket::acceptConnection()
{
    if (closing || listener == nullptr || std::exchange (listenerQuietAtLastPoll, false) ||
        listener->waitUntilReady (true, 0) != 1)
        return false;

    auto socket = listener->waitForNextConnection();

    if (socket == nullptr)
        return false;

    const auto host = getRemoteHost (*socket);
    const std::lock_guard<std::mutex> lock (connectionsLock);

    if ((int)connections.size() >= maxConnections)
    {
        onError (
            TcpSocketError (TcpSocketError::Kind::tooManyConnections,
                            "Maximum connections reached (" + juce::String (maxConnections) + "), rejecting connection",
                            errno, {host, -1}));
        return false;
    }

    auto connection = std::make_unique<Connection> (payloadPool);
    connection->socket = std::move (socket);
    connection->address = {host, -1};
    connection->acceptedAt = now();
    connections.push_back (std::move (connection));
    return true;
}

void TcpSocket::reportBadPortFrame (const Connection& connection)
{
    onError (TcpSocketError (TcpSocketError::Kind::readFailed, "Failed to read port number from connection", errno,
                             {connection.address.host, -1}));
}

bool TcpSocket::identify (Connection& connection, const char* portBytes)
{
    const auto port = wire::readInt32LE (reinterpret_cast<const juce::uint8*> (portBytes));

    // No listener can have any other port; -1 means "not yet".
    if (port < -1 || port > 65535)
    {
        reportBadPortFrame (connection);
        return false;
    }

    connection.address.port = port;

    if (port == -1)
        return true;

    backoffs.forget (connection.address);

    if (greetingProvider)
    {
        auto greeting = greetingProvider (connection.address);

        if (greeting.getSize() > 0)
        {
            const std::lock_guard<std::mutex> writing (connection.writeLock);
            enqueueFrame (connection, std::move (greeting), {}, 0.0);

            // flush has reported the failure. A dialler that wrote its frames and
            // left at once is gone before it hears the greeting, but what it sent
            // still counts: the frames already read go on to onMessage, and the
            // read step lets the connection go once nothing more is left.
            if (!flush (connection))
                connection.writeClosed = true;
        }
    }

    state = State::accepted;
    return true;
}

} // namespace vq_networking
