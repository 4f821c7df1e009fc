#include "vq_networking/transport/UdpSocket.h"
#include "vq_networking/peer/Peer.h"
#include "vq_networking/transport/SystemInterfaceAddress.h"

#include "platform/ThreadStarting.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <set>

namespace vq_networking
{

namespace
{
    constexpr int idleWaitMs = 50;
    constexpr int stopWaitMs = 5000;
    constexpr int threadPriority = 10;

    UdpSocketError makeError (int kind, const juce::String& text, int osError)
    {
        UdpSocketError error;
        error.kind = kind;
        error.message = text;
        error.time = juce::Time::getCurrentTime();
        error.osError = osError;
        return error;
    }
} // namespace

UdpSocket::UdpSocket (std::unique_ptr<UdpSocketFactoryInterface> socketFactory)
    : platform::JoinableThread ("UDP socket manager thread")
    , factory (std::move (socketFactory))
{
}

UdpSocket::~UdpSocket()
{
    close();
    // Completion calls that never got to run are dropped with the deque.
}

//==============================================================================
void UdpSocket::bindToPort (int newPort)
{
    if (status.load() != Status::unbound)
        close();

    status = Status::unbound;
    port = newPort;

    socket = factory != nullptr ? factory->createSocket() : nullptr;

    if (socket == nullptr)
    {
        failBind ("Couldn't bind socket to port " + juce::String (newPort), 0);
        return;
    }

    // Set before binding so that every instance on the machine can share the announce port.
    if (const auto handle = socket->getRawSocketHandle(); handle >= 0)
    {
        const int one = 1;
        ::setsockopt (handle, SOL_SOCKET, SO_REUSEPORT, &one, sizeof (one));
    }

    if (!socket->bindToPort (newPort))
    {
        const auto osError = errno;
        failBind ("Couldn't bind socket to port " + juce::String (newPort), osError);
        return;
    }

    if (!socket->setEnablePortReuse (true))
    {
        const auto osError = errno;
        failBind ("Couldn't enable port reuse on " + juce::String (newPort), osError);
        return;
    }

    joinedInterfaces.clear();
    candidateInterfaces = getMulticastCandidateInterfaces();
    int joinError = 0;

    for (const auto& candidate : candidateInterfaces)
    {
        if (socket->joinMulticast (multicastGroup, candidate))
            joinedInterfaces.add (candidate);
        else
            joinError = errno;
    }

    {
        auto addresses = makeBroadcastAddresses (joinedInterfaces, getLocalInterfaces());
        const std::lock_guard<std::mutex> lock (broadcastMutex);
        broadcastAddresses = std::move (addresses);
    }

    if (joinedInterfaces.isEmpty())
    {
        failBind ("Couldn't join multicast on any interface for port " + juce::String (newPort), joinError);
        return;
    }

    if (!socket->setMulticastLoopbackEnabled (true))
    {
        const auto osError = errno;
        failBind ("Couldn't set multicast loopback " + juce::String (newPort), osError);
        return;
    }

    status = Status::running;
    openWakePipe();

    if (!platform::startRealtimeThread (*this, threadPriority))
    {
        const auto osError = errno;
        failBind ("Couldn't start the socket thread for port " + juce::String (newPort), osError);
    }
}

void UdpSocket::failBind (const juce::String& text, int osError)
{
    status = Status::bindFailed;
    onError (makeError (UdpSocketError::bindError, text, osError));
}

void UdpSocket::close()
{
    stopRequested = true;
    status = Status::closing;

    // The thread is stopped before the socket is shut down, so that it never
    // polls or reads a descriptor that is already closed (and maybe reused).
    if (isThreadRunning())
    {
        signalThreadShouldExit();
        wake();

        if (!waitForThreadToExit (stopWaitMs))
            waitForThreadToExit (-1);
    }

    // Gone for good, not only out of run(): nothing of ours runs on it past close().
    join();

    if (socket != nullptr)
        socket->shutdown();

    closeWakePipe();

    // The callbacks run outside the queue lock, so one that queues a new
    // datagram on this socket cannot deadlock; such a datagram waits for the next bind.
    std::deque<QueuedMessage> dropped;

    {
        const std::lock_guard<std::mutex> lock (queueMutex);
        std::swap (dropped, sendQueue);
    }

    if (!dropped.empty())
    {
        const auto error = makeError (UdpSocketError::socketClosed, "UdpSocket shutting down", 0);

        for (auto& message : dropped)
        {
            if (!message.onSent)
                continue;

            try
            {
                message.onSent (false, error);
            }
            catch (...)
            {
            }
        }
    }

    joinedInterfaces.clear();

    {
        const std::lock_guard<std::mutex> lock (broadcastMutex);
        broadcastAddresses.clear();
    }

    stopRequested = false;
    status = Status::closed;
}

void UdpSocket::sendMessage (juce::MemoryBlock&& data, const Address& destination,
                             std::function<void (bool, UdpSocketError)> onSent)
{
    QueuedMessage message;
    message.host = destination.host;
    message.port = destination.port;
    message.data = std::move (data);

    if (onSent)
        message.onSent = [callback = std::move (onSent)] (bool sent, const UdpSocketError& error)
        { callback (sent, error); };

    {
        const std::lock_guard<std::mutex> lock (queueMutex);
        sendQueue.push_back (std::move (message));
    }

    wake();
}

juce::StringArray UdpSocket::getBroadcastAddresses() const
{
    const std::lock_guard<std::mutex> lock (broadcastMutex);
    return broadcastAddresses;
}

//==============================================================================
juce::StringArray UdpSocket::getMulticastCandidateInterfaces()
{
    std::set<std::string> distinct;

    if (const auto entries = readSystemInterfaceAddresses())
    {
        for (const auto& entry : *entries)
        {
            if (!entry.ipv4Address.has_value() || *entry.ipv4Address == 0xffffffffu)
                continue;

            const auto text = ipv4ToString (*entry.ipv4Address);

            if (!text.startsWith ("127."))
                distinct.insert (text.toStdString());
        }
    }

    // std::set orders byte by byte, which for dotted text is code point order.
    juce::StringArray result;

    for (const auto& text : distinct)
        result.add (juce::String (text));

    return result;
}

juce::StringArray UdpSocket::makeBroadcastAddresses (const juce::StringArray& joined,
                                                     const std::vector<LocalInterface>& interfaces)
{
    juce::StringArray result;

    for (const auto& joinedAddress : joined)
    {
        for (const auto& local : interfaces)
        {
            if (local.address != joinedAddress || local.prefixLength < 1 || local.prefixLength > 30)
                continue;

            in_addr parsed{};

            if (::inet_pton (AF_INET, local.address.toRawUTF8(), &parsed) != 1)
                continue;

            const auto hostBits = 0xffffffffu >> local.prefixLength;
            result.addIfNotAlreadyThere (ipv4ToString (ntohl (parsed.s_addr) | hostBits));
        }
    }

    return result;
}

//==============================================================================
void UdpSocket::run()
{
    while (!threadShouldExit() && !stopRequested.load())
    {
        bool datagramRead = false;
        bool foundQueued = false;
        bool continuePass = true;

        try
        {
            receiveOne (datagramRead);
        }
        catch (...)
        {
            // A listener that throws loses only its own datagram; datagramRead was
            // already set, so the next pass follows at once.
            continuePass = false;
        }

        if (continuePass)
        {
            try
            {
                if (const auto hadQueued = sendQueuedMessages())
                {
                    foundQueued = *hadQueued;
                    runCompletions();
                }
            }
            catch (...)
            {
            }
        }

        readSinceRest = readSinceRest || datagramRead;

        if (!datagramRead && !foundQueued)
        {
            if (readSinceRest && receiveRestMs > 0)
                restAfterReading();
            else
                waitForWork();
        }
    }
}

void UdpSocket::restAfterReading()
{
    // Only the wake pipe ends the rest early, so that what is queued to be
    // sent leaves at once; datagrams that come meanwhile wait in the socket's
    // buffer for the next batch.
    readSinceRest = false;

    if (wakeReadFd < 0)
    {
        juce::Thread::sleep (receiveRestMs);
        return;
    }

    pollfd wakeUp{wakeReadFd, POLLIN, 0};

    if (::poll (&wakeUp, 1, receiveRestMs) > 0 && (wakeUp.revents & POLLIN) != 0)
        drainWakePipe();
}

void UdpSocket::receiveOne (bool& datagramRead)
{
    // No readiness check first: taking a datagram tells as much, for one
    // system call per datagram instead of three.
    juce::String senderHost;
    int senderPort = 0;

    const auto bytesRead = socket->readWaiting (receiveBuffer.data(), receiveBufferSize, senderHost, senderPort);

    if (bytesRead < 0)
    {
        const auto osError = errno;

        // A socket that failed (one gone, or an error pending on it) is what
        // the readiness check used to find.
        if (osError != EAGAIN && osError != EWOULDBLOCK && osError != EINTR)
            onError (makeError (UdpSocketError::receiveError, "Error waiting for read. ", osError));

        return;
    }

    datagramRead = true;

    // The listener owns what it is given, so each datagram gets a block of its
    // own size; the buffer it was read into stays for the next.
    if (bytesRead > 0)
        onMessage (juce::MemoryBlock (receiveBuffer.data(), (size_t)juce::jmin (bytesRead, receiveBufferSize)),
                   Address{senderHost, senderPort});
}

std::optional<bool> UdpSocket::sendQueuedMessages()
{
    std::unique_lock<std::mutex> lock (queueMutex, std::try_to_lock);

    if (!lock.owns_lock())
        return std::nullopt;

    const bool hadQueued = !sendQueue.empty();

    while (!sendQueue.empty() && !stopRequested.load())
    {
        auto message = std::move (sendQueue.front());
        sendQueue.pop_front();
        lock.unlock();

        sendOne (message);

        lock.lock();
    }

    return hadQueued;
}

void UdpSocket::sendOne (QueuedMessage& message)
{
    const auto announcePort = Peer::getBroadcastPort();
    const auto* data = message.data.getData();
    const auto size = (int)message.data.getSize();

    juce::String failure;
    int osError = 0;
    bool sent = false;

    const auto ready = socket->waitUntilReady (false, 0);

    if (ready < 0)
    {
        osError = errno;
        failure = "Error waiting for write.";
    }
    else if (ready == 0)
    {
        osError = errno;
        failure = "Write timeout.";
    }
    else if (message.host.isEmpty())
    {
        for (const auto& interfaceAddress : joinedInterfaces)
        {
            socket->setMulticastInterface (interfaceAddress);

            if (socket->write (multicastGroup, announcePort, data, size) > 0)
                sent = true;
            else
                osError = errno;
        }

        for (const auto& broadcastAddress : getBroadcastAddresses())
            socket->write (broadcastAddress, announcePort, data, size);
    }
    else
    {
        if (socket->write (message.host, message.port != 0 ? message.port : announcePort, data, size) == -1)
            osError = errno;
        else
            sent = true;
    }

    if (sent)
    {
        if (message.onSent)
            completions.push_back ([onSent = std::move (message.onSent)] { onSent (true, UdpSocketError{}); });

        return;
    }

    const auto error = makeError (UdpSocketError::sendError, failure, osError);
    onError (error);

    if (message.onSent)
        completions.push_back ([onSent = std::move (message.onSent), error] { onSent (false, error); });
}

void UdpSocket::runCompletions()
{
    while (!completions.empty())
    {
        auto call = std::move (completions.front());
        completions.pop_front();

        try
        {
            call();
        }
        catch (...)
        {
        }
    }
}

void UdpSocket::waitForWork()
{
    pollfd fds[2];
    nfds_t count = 0;

    if (wakeReadFd >= 0)
        fds[count++] = {wakeReadFd, POLLIN, 0};

    const auto handle = socket->getRawSocketHandle();

    if (handle >= 0)
        fds[count++] = {handle, POLLIN, 0};

    if (count == 0)
    {
        juce::Thread::yield();
        return;
    }

    // With the socket and the wake pipe both polled, only they end a wait:
    // what is sent or closed writes the pipe, so an idle socket need not tick.
    // The long wait stays a bound, not a period anything depends on.
    const auto woken = ::poll (fds, count, wakeReadFd >= 0 && handle >= 0 ? restingWaitLimitMs : idleWaitMs);

    // Most wake-ups are datagrams, not the pipe: it is read only when it has
    // something, so that they cost no system call more.
    if (wakeReadFd >= 0 && (woken < 0 || (fds[0].revents & POLLIN) != 0))
        drainWakePipe();
}

void UdpSocket::drainWakePipe()
{
    char drain[64];

    while (::read (wakeReadFd, drain, sizeof (drain)) > 0)
    {
    }

    // Cleared only once the pipe is empty: cleared before, a byte written
    // meanwhile could be read with the rest and leave the flag set over an
    // empty pipe, and no later datagram nor close would wake the thread.
    // What was queued while the flag was still set goes in the pass about to
    // run; taking the flag makes it visible there.
    wakePending.exchange (false);
}

//==============================================================================
bool UdpSocket::openWakePipe()
{
    int ends[2] = {-1, -1};

    if (::pipe2 (ends, O_NONBLOCK | O_CLOEXEC) != 0)
        return false;

    const std::lock_guard<std::mutex> lock (pipeMutex);
    wakeReadFd = ends[0];
    wakeWriteFd = ends[1];
    wakePending = false;
    return true;
}

void UdpSocket::closeWakePipe()
{
    const std::lock_guard<std::mutex> lock (pipeMutex);

    if (wakeReadFd >= 0)
        ::close (wakeReadFd);

    if (wakeWriteFd >= 0)
        ::close (wakeWriteFd);

    wakeReadFd = -1;
    wakeWriteFd = -1;
}

void UdpSocket::wake()
{
    if (wakePending.exchange (true))
        return;

    const std::lock_guard<std::mutex> lock (pipeMutex);

    if (wakeWriteFd >= 0)
    {
        const char byte = 1;
        [[maybe_unused]] const auto written = ::write (wakeWriteFd, &byte, 1);
    }
}

} // namespace vq_networking
