#include "vq_networking/transport/JuceTcpSocket.h"

#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <limits>
#include <utility>

namespace vq_networking
{

namespace
{
    void setIntOption (int handle, int level, int option, int value)
    {
        ::setsockopt (handle, level, option, &value, sizeof (value));
    }

    constexpr int socketBufferBytes = 4 << 20;

    // Linux has no SO_NOSIGPIPE; there every send carries MSG_NOSIGNAL instead, and
    // the process's SIGPIPE handling is left alone (the plug-in lives in a host).
#ifdef MSG_NOSIGNAL
    constexpr int sendFlags = MSG_DONTWAIT | MSG_NOSIGNAL;
#else
    constexpr int sendFlags = MSG_DONTWAIT;
#endif
} // namespace

JuceTcpSocket::JuceTcpSocket()
    : socket (std::make_unique<juce::StreamingSocket>())
{
}

JuceTcpSocket::JuceTcpSocket (std::unique_ptr<juce::StreamingSocket> acceptedSocket)
    : socket (std::move (acceptedSocket))
{
    jassert (socket != nullptr);
}

JuceTcpSocket::~JuceTcpSocket() = default;

void JuceTcpSocket::prepareConnectedHandle (int handle)
{
    if (handle < 0)
        return;

    setIntOption (handle, IPPROTO_TCP, TCP_NODELAY, 1);

    // The framework fixes both buffers at 64 KiB, which switches the system's
    // own sizing off and keeps a 64 KiB frame waiting on several wake-ups of
    // both sides. Large frames (samples, whole trees) need room: ask for
    // 4 MiB, which the system caps at its own limit (net.core.rmem_max and
    // wmem_max) and only fills while data waits.
    setIntOption (handle, SOL_SOCKET, SO_RCVBUF, socketBufferBytes);
    setIntOption (handle, SOL_SOCKET, SO_SNDBUF, socketBufferBytes);
#ifdef SO_NOSIGPIPE
    setIntOption (handle, SOL_SOCKET, SO_NOSIGPIPE, 1);
#endif

    const auto flags = ::fcntl (handle, F_GETFL, 0);

    if (flags >= 0)
        ::fcntl (handle, F_SETFL, flags | O_NONBLOCK);
}

bool JuceTcpSocket::createListener (int port, const juce::String& localHostName)
{
    // The framework asserts on ports it cannot bind; a bad port is simply a failure here.
    if (!juce::isPositiveAndBelow (port, 65536))
        return false;

    const auto created = socket->createListener (port, localHostName);

    if (created && socket->getRawSocketHandle() >= 0)
        setIntOption (socket->getRawSocketHandle(), IPPROTO_TCP, TCP_NODELAY, 1);

    listening = created;
    return created;
}

std::unique_ptr<TcpSocketInterface> JuceTcpSocket::waitForNextConnection() const
{
    if (!listening || !socket->isConnected())
        return nullptr;

    std::unique_ptr<juce::StreamingSocket> accepted (socket->waitForNextConnection());

    if (accepted == nullptr)
        return nullptr;

    prepareConnectedHandle (accepted->getRawSocketHandle());
    return std::make_unique<JuceTcpSocket> (std::move (accepted));
}

bool JuceTcpSocket::connect (const juce::String& host, int port, int timeoutMs)
{
    if (listening || !juce::isPositiveAndBelow (port, 65536))
        return false;

    if (!socket->connect (host, port, timeoutMs))
        return false;

    prepareConnectedHandle (socket->getRawSocketHandle());
    return true;
}

int JuceTcpSocket::write (const void* data, int size)
{
    const auto handle = socket->getRawSocketHandle();

    if (handle < 0 || listening || !socket->isConnected())
        return -1;

    if (size <= 0)
        return 0;

    const auto sent = ::send (handle, data, (size_t)size, sendFlags);

    if (sent >= 0)
        return (int)sent;

    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
        return 0;

    return -1;
}

int JuceTcpSocket::writePieces (const Piece* pieces, int count)
{
    const auto handle = socket->getRawSocketHandle();

    if (handle < 0 || listening || !socket->isConnected())
        return -1;

    // Enough for many small frames at once; more gains nothing measurable.
    constexpr int maxPieces = 64;
    iovec vectors[maxPieces];
    int used = 0;
    size_t total = 0;

    for (int i = 0; i < count && used < maxPieces; ++i)
    {
        if (pieces[i].size <= 0)
            continue;

        // The result is an int; never ask for more than one can report.
        const auto room = (size_t)std::numeric_limits<int>::max() - total;

        if (room == 0)
            break;

        const auto size = std::min ((size_t)pieces[i].size, room);
        vectors[used].iov_base = const_cast<void*> (pieces[i].data);
        vectors[used].iov_len = size;
        total += size;
        ++used;
    }

    if (used == 0)
        return 0;

    msghdr message{};
    message.msg_iov = vectors;
    message.msg_iovlen = (decltype (message.msg_iovlen))used;
    const auto sent = ::sendmsg (handle, &message, sendFlags);

    if (sent >= 0)
        return (int)sent;

    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
        return 0;

    return -1;
}

int JuceTcpSocket::readAvailable (void* first, int firstSize, void* second, int secondSize)
{
    const auto handle = socket->getRawSocketHandle();

    if (handle < 0 || listening || !socket->isConnected())
        return -1;

    iovec vectors[2];
    int used = 0;

    for (auto [data, size] : {std::pair{first, firstSize}, std::pair{second, secondSize}})
    {
        if (size > 0)
        {
            vectors[used].iov_base = data;
            vectors[used].iov_len = (size_t)size;
            ++used;
        }
    }

    if (used == 0)
        return 0;

    // Capped so the count always fits the int result.
    if (used == 2 && (size_t)firstSize + (size_t)secondSize > (size_t)std::numeric_limits<int>::max())
        vectors[1].iov_len = (size_t)std::numeric_limits<int>::max() - (size_t)firstSize;

    msghdr message{};
    message.msg_iov = vectors;
    message.msg_iovlen = (decltype (message.msg_iovlen))used;

    // Asking without waiting on its own answers "is anything there": no separate
    // readiness call is needed.
    const auto received = ::recvmsg (handle, &message, MSG_DONTWAIT);

    if (received > 0)
        return (int)received;

    if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return 0;

    return -1;
}

int JuceTcpSocket::read (void* buffer, int size, bool blockUntilSpecifiedAmountHasArrived)
{
    return socket->read (buffer, size, blockUntilSpecifiedAmountHasArrived);
}

int JuceTcpSocket::waitUntilReady (bool readyForReading, int timeoutMs)
{
    if (!socket->isConnected())
        return -1;

    return socket->waitUntilReady (readyForReading, timeoutMs);
}

bool JuceTcpSocket::isConnected() const { return socket->isConnected(); }

const juce::String& JuceTcpSocket::getHostName() const { return socket->getHostName(); }

void JuceTcpSocket::close()
{
    listening = false;
    socket->close();
}

int JuceTcpSocket::getRawSocketHandle() const { return socket->getRawSocketHandle(); }

} // namespace vq_networking
