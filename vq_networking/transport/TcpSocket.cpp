#include "vq_networking/transport/TcpSocket.h"

#include "vq_networking/diagnostics/BacklogProbe.h"
#include "vq_networking/transport/JuceTcpSocket.h"
#include "vq_networking/transport/TcpSocketInternals.h"

#include <algorithm>
#include <arpa/inet.h>
#include <unistd.h>

namespace vq_networking
{

namespace
{
    constexpr int readBufferSize = 65536;
}

using namespace tcp_internals;

//==============================================================================
bool isTcpPortAvailable (int port)
{
    if (!juce::isPositiveAndBelow (port, 65536))
        return false;

    juce::StreamingSocket first;

    if (!first.createListener (port, "0.0.0.0"))
        return false;

    juce::StreamingSocket second;
    const auto secondWorked = second.createListener (port, "0.0.0.0");
    second.close();
    first.close();
    return !secondWorked;
}

//==============================================================================
TcpSocket::TcpSocket (std::unique_ptr<TcpSocketFactoryInterface> factory)
    : platform::JoinableThread ("TCP socket manager thread")
    , socketFactory (std::move (factory))
    , readBuffer ((size_t)readBufferSize, 0)
{
    jassert (socketFactory != nullptr);

    BacklogProbe::add (this,
                       [this] (BacklogProbe::Counts& counts)
                       {
                           ++counts.sockets;
                           counts.injected += injectedMessages.size_approx();
                           counts.poolBytes += payloadPool.getBytesHeld();

                           {
                               const std::lock_guard<std::mutex> lock (queueLock);
                               counts.queuedFrames += queue.size();

                               for (const auto& message : queue)
                                   counts.queuedBytes += message.payload.getSize();
                           }

                           const std::lock_guard<std::mutex> lock (connectionsLock);

                           for (const auto& connection : connections)
                           {
                               const std::lock_guard<std::mutex> writing (connection->writeLock);
                               size_t bytes = 0;

                               for (const auto& frame : connection->outbox.getFrames())
                                   bytes += frame.size - frame.written;

                               counts.outboxFrames += connection->outbox.getNumFrames();
                               counts.outboxBytes += bytes;
                               counts.largestOutboxBytes = std::max (counts.largestOutboxBytes, bytes);
                           }
                       });
}

TcpSocket::~TcpSocket()
{
    BacklogProbe::remove (this);

    // A socket that goes inside a scope of its own thread is not woken at its end.
    for (auto* scope = queuedSendsScope; scope != nullptr; scope = scope->outer)
        scope->forget (*this);

    close();

    // The wake pipe outlives every close(): other threads may still be writing a
    // wake byte while close() runs, and a closed descriptor could be reused.
    for (auto* end : {&wakePipeWrite, &wakePipeRead})
    {
        const auto fd = end->exchange (-1);

        if (fd >= 0)
            ::close (fd);
    }
}

double TcpSocket::now() { return juce::Time::getMillisecondCounterHiRes(); }

void TcpSocket::wake()
{
    // One byte wakes the thread; a burst of messages need not write one each.
    if (!wakePending.exchange (true))
        writeWakeByte (wakePipeWrite.load());
}

void TcpSocket::wakeForQueuedWork()
{
    if (queuedSendsScope == nullptr || !queuedSendsScope->wakeAtEnd (*this))
        wake();
}

void TcpSocket::setStallTimeout (int ms) { stallTimeoutMs = ms; }
void TcpSocket::setIdentifyTimeout (int ms) { identifyTimeoutMs = ms; }
int TcpSocket::getListeningPort() const { return listeningPort; }
TcpSocket::State TcpSocket::getState() const { return state; }
const TcpSocketStats& TcpSocket::getStats() const { return stats; }

void TcpSocket::close()
{
    closing = true;
    state = State::shuttingDown;

    // The thread may be inside accept() or poll() on the listener: shutting it down
    // wakes both, while the descriptor itself stays open (and so cannot be handed
    // to another socket) until the thread has gone.
    if (listener != nullptr)
        if (const auto fd = listener->getRawSocketHandle(); fd >= 0)
            ::shutdown (fd, SHUT_RDWR);

    if (isThreadRunning())
    {
        signalThreadShouldExit();
        wake();

        // The rest of close() frees what the thread works on, so it must not go on
        // while the thread runs, however long that takes.
        if (!waitForThreadToExit (5000))
            while (!waitForThreadToExit (1000))
            {
            }
    }

    // Gone for good, not only out of run(): nothing of ours runs on it past close().
    join();

    if (listener != nullptr)
        listener->close();

    const TcpSocketError shuttingDown (TcpSocketError::Kind::dropped, "TcpSocket shutting down", 0, {});

    for (auto& pending : pendingConnects)
    {
        if (pending->thread.joinable())
            pending->thread.join();

        while (!pending->waiting.empty())
        {
            auto message = std::move (pending->waiting.front());
            pending->waiting.pop_front();
            fail (std::move (message), shuttingDown);
        }
    }

    pendingConnects.clear();
    invokeCallbacks();

    // Leftover wake bytes would only cost the next thread one empty pass.
    if (const auto fd = wakePipeRead.load(); fd >= 0)
    {
        char buffer[64];
        while (::read (fd, buffer, sizeof (buffer)) > 0)
        {
        }
    }

    wakePending = false;

    {
        const std::lock_guard<std::mutex> lock (connectionsLock);
        connections.clear();
    }

    backoffs.clear();

    // Callbacks run outside queueLock, so one that queues a new message cannot deadlock.
    std::deque<QueuedMessage> leftovers;
    {
        const std::lock_guard<std::mutex> lock (queueLock);
        leftovers.swap (queue);
    }

    for (auto& message : leftovers)
    {
        if (message.onDone)
        {
            try
            {
                message.onDone (false, shuttingDown);
            }
            catch (...)
            {
            }
        }
    }

    closing = false;
    state = State::closed;
}

//==============================================================================
void TcpSocket::sendMessage (juce::MemoryBlock&& payload, const Address& destination, CompletionCallback onDone,
                             double maxWaitMs)
{
    const auto queuedAt = now();

    if (!onDone && writeDirectly (payload, destination, queuedAt))
        return;

    QueuedMessage message;
    message.destination = destination;
    message.mark = QueuedFrames::Mark (queuedFrames);
    message.payload = std::move (payload);
    payload.reset(); // the framework's move leaves the old size behind
    message.onDone = std::move (onDone);
    message.queuedAt = queuedAt;
    message.deadline = maxWaitMs > 0.0 ? message.queuedAt + maxWaitMs : 0.0;

    {
        const std::lock_guard<std::mutex> lock (queueLock);
        queue.push_back (std::move (message));
    }

    wakeForQueuedWork();
}

juce::MemoryBlock TcpSocket::makePayloadBlock (size_t size) { return payloadPool.take (size); }

void TcpSocket::dropQueuedMessages (const Address& destination)
{
    {
        const std::lock_guard<std::mutex> lock (queueLock);
        queueChanges.push_back ({destination, std::nullopt});
    }

    wake();
}

void TcpSocket::redirectQueuedMessages (const Address& from, const Address& to)
{
    {
        const std::lock_guard<std::mutex> lock (queueLock);
        queueChanges.push_back ({from, to});
    }

    wake();
}

void TcpSocket::injectMessage (juce::MemoryBlock&& payload, const Address& from)
{
    injectedMessages.enqueue (InjectedMessage{std::move (payload), from});
    payload.reset(); // the framework's move leaves the old size behind
    wakeForQueuedWork();
}

bool TcpSocket::isConnectedTo (const Address& address) const
{
    const std::lock_guard<std::mutex> lock (connectionsLock);
    return findConnection (address) != nullptr;
}

//==============================================================================
TcpSocket::Connection* TcpSocket::findConnection (const Address& address) const
{
    // An accepted connection matches nothing until its port frame has named it.
    if (address.port == -1)
        return nullptr;

    for (auto& connection : connections)
        if (connection->address == address)
            return connection.get();

    return nullptr;
}

void TcpSocket::removeConnection (const Connection* connection)
{
    for (auto it = connections.begin(); it != connections.end(); ++it)
    {
        if (it->get() == connection)
        {
            connections.erase (it);
            return;
        }
    }
}

TcpSocket::PendingConnect* TcpSocket::findPendingConnect (const Address& address) const
{
    for (auto& pending : pendingConnects)
        if (pending->address == address)
            return pending.get();

    return nullptr;
}

juce::String TcpSocket::getRemoteHost (const TcpSocketInterface& socket)
{
    const auto handle = socket.getRawSocketHandle();

    if (handle >= 0)
    {
        sockaddr_storage storage{};
        socklen_t length = sizeof (storage);

        if (::getpeername (handle, reinterpret_cast<sockaddr*> (&storage), &length) == 0 &&
            storage.ss_family == AF_INET)
        {
            char text[INET_ADDRSTRLEN] = {};
            const auto* ipv4 = reinterpret_cast<const sockaddr_in*> (&storage);

            if (::inet_ntop (AF_INET, &ipv4->sin_addr, text, sizeof (text)) != nullptr && text[0] != 0)
                return juce::String (text);
        }
    }

    return socket.getHostName();
}

} // namespace vq_networking
