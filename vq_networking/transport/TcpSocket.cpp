#include "vq_networking/transport/TcpSocket.h"

#include "platform/ThreadStarting.h"
#include "vq_networking/diagnostics/BacklogProbe.h"
#include "vq_networking/transport/JuceTcpSocket.h"
#include "vq_networking/transport/WireBytes.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vq_networking
{

namespace
{
    constexpr int pollTimeoutMs = 50;
    constexpr int readBufferSize = 65536;
    constexpr int managerThreadPriority = 10;

    // Kept payload blocks go after this long unused: memory held for a stream
    // of large frames that has ended helps nobody.
    constexpr double poolIdleReleaseMs = 2000.0;

    // The dialling side's first frame: its listening port, little-endian.
    juce::MemoryBlock makePortFrame (int port)
    {
        juce::MemoryBlock frame (4);
        wire::writeInt32LE (static_cast<juce::uint8*> (frame.getData()), port);
        return frame;
    }

    bool makeWakePipe (int& readEnd, int& writeEnd)
    {
        // A socket pair rather than a pipe: a wake byte written while the other
        // end is already closed must fail quietly, not raise SIGPIPE in the host.
        int ends[2] = { -1, -1 };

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

    void writeWakeByte (int fd)
    {
        if (fd >= 0)
        {
            const char one = 1;
            [[maybe_unused]] const auto written = ::send (fd, &one, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        }
    }

    // The innermost ScopedQueuedSends living on the thread, if any.
    thread_local TcpSocket::ScopedQueuedSends* queuedSendsScope = nullptr;

    bool runsInRealTime()
    {
        int policy = SCHED_OTHER;
        sched_param parameters {};
        return ::pthread_getschedparam (::pthread_self(), &policy, &parameters) == 0
               && (policy == SCHED_FIFO || policy == SCHED_RR);
    }
}

//==============================================================================
TcpSocket::ScopedQueuedSends::ScopedQueuedSends() noexcept
    : outer (std::exchange (queuedSendsScope, this))
{
}

TcpSocket::ScopedQueuedSends::~ScopedQueuedSends()
{
    queuedSendsScope = outer;

    for (size_t i = 0; i < numSocketsToWake; ++i)
        socketsToWake[i]->wake();
}

bool TcpSocket::ScopedQueuedSends::wakeAtEnd (TcpSocket& socket) noexcept
{
    const auto end = socketsToWake.begin() + (std::ptrdiff_t) numSocketsToWake;

    if (std::find (socketsToWake.begin(), end, &socket) != end)
        return true;

    if (numSocketsToWake == socketsToWake.size())
        return false;

    socketsToWake[numSocketsToWake++] = &socket;
    return true;
}

void TcpSocket::ScopedQueuedSends::forget (const TcpSocket& socket) noexcept
{
    const auto end = socketsToWake.begin() + (std::ptrdiff_t) numSocketsToWake;
    numSocketsToWake = (size_t) (std::remove (socketsToWake.begin(), end, &socket) - socketsToWake.begin());
}

//==============================================================================
TcpSocket::QueuedFrames::Mark::Mark (QueuedFrames& owner)
    : count (&owner.count)
{
    count->fetch_add (1);
}

TcpSocket::QueuedFrames::Mark& TcpSocket::QueuedFrames::Mark::operator= (Mark&& other) noexcept
{
    if (this != &other)
    {
        release();
        count = std::exchange (other.count, nullptr);
    }

    return *this;
}

void TcpSocket::QueuedFrames::Mark::release() noexcept
{
    if (auto* counted = std::exchange (count, nullptr))
        counted->fetch_sub (1);
}

//==============================================================================
void TcpSocket::ConnectBackoffs::noteFailed (const Address& address, double now)
{
    auto found = entries.find (address);
    const auto delay = found != entries.end() ? juce::jmin (found->second.delayMs * 2.0, maxDelayMs)
                                              : firstDelayMs;
    auto& entry = entries[address];
    entry.retryAt = now + delay;
    entry.delayMs = delay;
}

bool TcpSocket::ConnectBackoffs::isBackingOff (const Address& address, double now) const
{
    auto found = entries.find (address);
    return found != entries.end() && found->second.retryAt > now;
}

std::optional<TcpSocket::ConnectBackoff> TcpSocket::ConnectBackoffs::find (const Address& address) const
{
    auto found = entries.find (address);

    if (found == entries.end())
        return std::nullopt;

    return found->second;
}

void TcpSocket::ConnectBackoffs::forget (const Address& address) { entries.erase (address); }
void TcpSocket::ConnectBackoffs::clear()                         { entries.clear(); }

//==============================================================================
TcpSocket::PendingConnect::~PendingConnect()
{
    if (thread.joinable())
        thread.join();
}

//==============================================================================
bool isTcpPortAvailable (int port)
{
    if (! juce::isPositiveAndBelow (port, 65536))
        return false;

    juce::StreamingSocket first;

    if (! first.createListener (port, "0.0.0.0"))
        return false;

    juce::StreamingSocket second;
    const auto secondWorked = second.createListener (port, "0.0.0.0");
    second.close();
    first.close();
    return ! secondWorked;
}

//==============================================================================
TcpSocket::TcpSocket (std::unique_ptr<TcpSocketFactoryInterface> factory)
    : platform::JoinableThread ("TCP socket manager thread"),
      socketFactory (std::move (factory)),
      readBuffer ((size_t) readBufferSize, 0)
{
    jassert (socketFactory != nullptr);

    BacklogProbe::add (this, [this] (BacklogProbe::Counts& counts)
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
    for (auto* end : { &wakePipeWrite, &wakePipeRead })
    {
        const auto fd = end->exchange (-1);

        if (fd >= 0)
            ::close (fd);
    }
}

double TcpSocket::now()
{
    return juce::Time::getMillisecondCounterHiRes();
}

void TcpSocket::wake()
{
    // One byte wakes the thread; a burst of messages need not write one each.
    if (! wakePending.exchange (true))
        writeWakeByte (wakePipeWrite.load());
}

void TcpSocket::wakeForQueuedWork()
{
    if (queuedSendsScope == nullptr || ! queuedSendsScope->wakeAtEnd (*this))
        wake();
}

void TcpSocket::setStallTimeout (int ms)    { stallTimeoutMs = ms; }
void TcpSocket::setIdentifyTimeout (int ms) { identifyTimeoutMs = ms; }
int TcpSocket::getListeningPort() const     { return listeningPort; }
TcpSocket::State TcpSocket::getState() const { return state; }
const TcpSocketStats& TcpSocket::getStats() const { return stats; }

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
                                 "Couldn't create listener on port " + juce::String (port),
                                 osError, {}));
    };

    if (listener == nullptr || ! listener->createListener (port, "0.0.0.0"))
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

    if (! platform::startRealtimeThread (*this, managerThreadPriority))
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
        if (! waitForThreadToExit (5000))
            while (! waitForThreadToExit (1000)) {}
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

        while (! pending->waiting.empty())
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
        while (::read (fd, buffer, sizeof (buffer)) > 0) {}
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
            try { message.onDone (false, shuttingDown); }
            catch (...) {}
        }
    }

    closing = false;
    state = State::closed;
}

//==============================================================================
void TcpSocket::sendMessage (juce::MemoryBlock&& payload, const Address& destination,
                             CompletionCallback onDone, double maxWaitMs)
{
    const auto queuedAt = now();

    if (! onDone && writeDirectly (payload, destination, queuedAt))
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

juce::MemoryBlock TcpSocket::makePayloadBlock (size_t size)
{
    return payloadPool.take (size);
}

void TcpSocket::dropQueuedMessages (const Address& destination)
{
    {
        const std::lock_guard<std::mutex> lock (queueLock);
        queueChanges.push_back ({ destination, std::nullopt });
    }

    wake();
}

void TcpSocket::redirectQueuedMessages (const Address& from, const Address& to)
{
    {
        const std::lock_guard<std::mutex> lock (queueLock);
        queueChanges.push_back ({ from, to });
    }

    wake();
}

void TcpSocket::injectMessage (juce::MemoryBlock&& payload, const Address& from)
{
    injectedMessages.enqueue (InjectedMessage { std::move (payload), from });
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
        sockaddr_storage storage {};
        socklen_t length = sizeof (storage);

        if (::getpeername (handle, reinterpret_cast<sockaddr*> (&storage), &length) == 0
            && storage.ss_family == AF_INET)
        {
            char text[INET_ADDRSTRLEN] = {};
            const auto* ipv4 = reinterpret_cast<const sockaddr_in*> (&storage);

            if (::inet_ntop (AF_INET, &ipv4->sin_addr, text, sizeof (text)) != nullptr && text[0] != 0)
                return juce::String (text);
        }
    }

    return socket.getHostName();
}

//==============================================================================
void TcpSocket::run()
{
    // What an earlier run of this thread learnt says nothing about the new listener.
    pollIsFresh = false;
    listenerQuietAtLastPoll = false;
    managerThreadId = std::this_thread::get_id();

    while (! threadShouldExit() && ! closing)
    {
        const auto passStartedAt = now();
        bool activity = false;

        try
        {
            // After a wait the poll has just said which sockets have something;
            // a pass that follows a busy one asks all of them in one call instead
            // of one readiness call per socket.
            if (! pollIsFresh)
                pollSockets (0);

            pollIsFresh = false;

            activity = acceptConnection() || activity;
            activity = completePendingConnects() || activity;
            invokeCallbacks();
            activity = readConnections() || activity;
            activity = handInjectedMessages() || activity;
            activity = sendQueuedMessages() || activity;
            activity = flushConnections() || activity;
            invokeCallbacks();
        }
        catch (...)
        {
            // A pass cut short by a handler or by the system loses only its own work.
        }

        const auto passMs = now() - passStartedAt;
        stats.recordLoopPass (passMs);

        if (! activity)
        {
            payloadPool.releaseIfUnusedFor (poolIdleReleaseMs);
            waitForWork();
        }
    }

    managerThreadId = std::thread::id();
}

bool TcpSocket::acceptConnection()
{
    if (closing || listener == nullptr || std::exchange (listenerQuietAtLastPoll, false)
        || listener->waitUntilReady (true, 0) != 1)
        return false;

    auto socket = listener->waitForNextConnection();

    if (socket == nullptr)
        return false;

    const auto host = getRemoteHost (*socket);
    const std::lock_guard<std::mutex> lock (connectionsLock);

    if ((int) connections.size() >= maxConnections)
    {
        onError (TcpSocketError (TcpSocketError::Kind::tooManyConnections,
                                 "Maximum connections reached (" + juce::String (maxConnections) + "), rejecting connection",
                                 errno, { host, -1 }));
        return false;
    }

    auto connection = std::make_unique<Connection> (payloadPool);
    connection->socket = std::move (socket);
    connection->address = { host, -1 };
    connection->acceptedAt = now();
    connections.push_back (std::move (connection));
    return true;
}

bool TcpSocket::completePendingConnects()
{
    bool activity = false;

    for (size_t i = 0; i < pendingConnects.size();)
    {
        auto& pending = *pendingConnects[i];
        const auto t = now();

        for (auto it = pending.waiting.begin(); it != pending.waiting.end();)
        {
            if (it->deadline > 0.0 && it->deadline <= t)
            {
                auto message = std::move (*it);
                it = pending.waiting.erase (it);
                fail (std::move (message), TcpSocketError (TcpSocketError::Kind::expired,
                                                           "Waited too long to be worth sending", 0, pending.address));
                activity = true;
            }
            else
            {
                ++it;
            }
        }

        if (! pending.finished.load (std::memory_order_acquire))
        {
            ++i;
            continue;
        }

        pending.thread.join();
        stats.record (TcpSocketStats::Operation::connecting, pending.address, now() - pending.startedAt, pending.connected);

        auto finished = std::move (pendingConnects[i]);
        pendingConnects.erase (pendingConnects.begin() + (std::ptrdiff_t) i);
        completeConnect (*finished);
        activity = true;
    }

    return activity;
}

void TcpSocket::completeConnect (PendingConnect& pending)
{
    const auto& address = pending.address;

    auto failAllWaiting = [this, &pending] (const TcpSocketError& error)
    {
        while (! pending.waiting.empty())
        {
            auto message = std::move (pending.waiting.front());
            pending.waiting.pop_front();
            fail (std::move (message), error);
        }
    };

    if (! pending.connected)
    {
        const TcpSocketError error (TcpSocketError::Kind::connectFailed,
                                    "Failed to connect to " + address.toString(), pending.connectError, address);
        onError (error);
        backoffs.noteFailed (address, now());
        failAllWaiting (error);
        return;
    }

    {
        std::unique_lock<std::mutex> lock (connectionsLock);

        if (findConnection (address) == nullptr)
        {
            auto owned = std::make_unique<Connection> (payloadPool);
            owned->socket = std::move (pending.socket);
            owned->address = address;
            auto& connection = *owned;
            connections.push_back (std::move (owned));

            auto greeting = greetingProvider ? greetingProvider (address) : juce::MemoryBlock();
            bool flushed = false;
            {
                const std::lock_guard<std::mutex> writing (connection.writeLock);
                enqueueFrame (connection, makePortFrame (listeningPort), {}, 0.0);

                if (greeting.getSize() > 0)
                    enqueueFrame (connection, std::move (greeting), {}, 0.0);

                flushed = flush (connection);
            }

            if (flushed)
            {
                backoffs.forget (address);
            }
            else
            {
                const auto osError = errno;
                onError (TcpSocketError (TcpSocketError::Kind::connectFailed, "Failed to send port message", osError, address));
                backoffs.noteFailed (address, now());
                removeConnection (&connection);
                lock.unlock();
                failAllWaiting (TcpSocketError (TcpSocketError::Kind::connectFailed, "Connection failed", osError, address));
                return;
            }
        }
    }

    while (! pending.waiting.empty())
    {
        auto message = std::move (pending.waiting.front());
        pending.waiting.pop_front();

        if (message.deadline > 0.0 && message.deadline <= now())
        {
            fail (std::move (message), TcpSocketError (TcpSocketError::Kind::expired,
                                                       "Waited too long to be worth sending", 0, address));
            continue;
        }

        Connection* connection = nullptr;
        {
            const std::lock_guard<std::mutex> lock (connectionsLock);
            connection = findConnection (address);
        }

        if (connection != nullptr)
            deliver (std::move (message), *connection);
        else
            fail (std::move (message), TcpSocketError (TcpSocketError::Kind::connectionLost, "Lost connection", errno, address));
    }
}

bool TcpSocket::startConnect (QueuedMessage&& message)
{
    auto pending = std::make_unique<PendingConnect>();
    pending->address = message.destination;
    pending->socket = socketFactory->createSocket();
    pending->startedAt = now();
    pending->waiting.push_back (std::move (message));

    if (pending->socket != nullptr)
    {
        try
        {
            auto* target = pending.get();
            pending->thread = std::thread ([target,
                                            host = target->address.host,
                                            port = target->address.port,
                                            timeoutMs = connectTimeoutMs,
                                            wakeFd = wakePipeWrite.load()]
            {
                // Named so that a profiler of the host shows whose thread it is.
                pthread_setname_np (pthread_self(), "TCP connect");
                target->connected = target->socket->connect (host, port, timeoutMs);
                target->connectError = target->connected ? 0 : errno;
                target->finished.store (true, std::memory_order_release);
                writeWakeByte (wakeFd);
            });

            pendingConnects.push_back (std::move (pending));
            return true;
        }
        catch (...)
        {
        }
    }

    // Without a connecting thread the message fails like any connect that did not work.
    const TcpSocketError error (TcpSocketError::Kind::connectFailed,
                                "Failed to connect to " + pending->address.toString(), errno, pending->address);
    onError (error);
    backoffs.noteFailed (pending->address, now());

    while (! pending->waiting.empty())
    {
        auto waiting = std::move (pending->waiting.front());
        pending->waiting.pop_front();
        fail (std::move (waiting), error);
    }

    return false;
}

bool TcpSocket::readConnections()
{
    bool activity = false;
    const std::lock_guard<std::mutex> lock (connectionsLock);

    for (size_t i = 0; i < connections.size() && ! closing;)
    {
        auto& connection = *connections[i];
        auto removeThis = [&] { connections.erase (connections.begin() + (std::ptrdiff_t) i); };

        if (! connection.socket->isConnected())
        {
            onError (TcpSocketError (TcpSocketError::Kind::connectionLost, "Lost connection", errno, connection.address));
            removeThis();
            continue;
        }

        const auto quiet = std::exchange (connection.quietAtLastPoll, false);

        if (quiet ? connection.writeClosed : ! readConnection (connection, activity))
        {
            removeThis();
            continue;
        }

        const auto t = now();

        if (connection.unfinishedBytes() > 0 && t - connection.lastReadAt > (double) stallTimeoutMs.load())
        {
            onError (TcpSocketError (TcpSocketError::Kind::connectionLost,
                                     "Frame unfinished for " + juce::String (stallTimeoutMs.load()) + " ms ("
                                         + juce::String ((juce::int64) connection.unfinishedBytes()) + " bytes in). Closing the connection.",
                                     errno, connection.address));
            stats.record (TcpSocketStats::Operation::reading, connection.address, t - connection.frameStartedAt, false);
            removeThis();
            continue;
        }

        const auto identifyLimit = identifyTimeoutMs.load();

        if (connection.address.port == -1 && identifyLimit > 0 && connection.acceptedAt > 0.0
            && t - connection.acceptedAt > (double) identifyLimit)
        {
            reportBadPortFrame (connection);
            removeThis();
            continue;
        }

        ++i;
    }

    return activity;
}

bool TcpSocket::readConnection (Connection& connection, bool& activity)
{
    // One connection sending without pause must not keep the others, or this
    // side's own sending, waiting: past this much the pass moves on and the
    // next one comes back at once.
    constexpr size_t readLimitPerPass = 1 << 20;
    size_t readThisPass = 0;

    while (readThisPass < readLimitPerPass)
    {
        // The rest of a frame whose header is in goes straight into its own
        // block; whatever follows it lands in the scratch buffer. After a
        // large payload only the next header is asked for, so that the next
        // large payload is read straight into its block too rather than
        // partly into the scratch buffer and then copied.
        auto* direct = connection.reader.getPayloadSpace();
        const auto directSize = connection.reader.getPayloadSpaceSize();
        const auto directAsked = (int) juce::jmin (directSize, (size_t) std::numeric_limits<int>::max() - readBuffer.size());
        const auto scratchAsked = directSize >= PayloadBlockPool::minBlockSize ? FrameReader::headerSize : readBuffer.size();

        const auto n = connection.socket->readAvailable (direct, directAsked, readBuffer.data(), (int) scratchAsked);

        if (n == 0)
            return ! connection.writeClosed;

        if (n < 0)
        {
            if (connection.unfinishedBytes() > 0)
                onError (TcpSocketError (TcpSocketError::Kind::connectionLost,
                                         "Connection closed mid-frame (" + juce::String ((juce::int64) connection.unfinishedBytes()) + " bytes unread)",
                                         errno, connection.address));

            return false;
        }

        activity = true;
        const auto t = now();

        if (connection.unfinishedBytes() == 0)
            connection.frameStartedAt = t;

        connection.lastReadAt = t;
        readThisPass += (size_t) n;

        const auto intoPayload = juce::jmin ((size_t) n, (size_t) directAsked);

        if (connection.reader.payloadWritten (intoPayload))
            if (! completeFrame (connection, connection.reader.takeFrame(), activity))
                return false;

        if (! takeBytes (connection, readBuffer.data(), (size_t) n - intoPayload, activity))
            return false;

        // Less than asked for means the socket is empty now: asking again would
        // only hear so.
        if ((size_t) n < (size_t) directAsked + scratchAsked)
            return ! connection.writeClosed;
    }

    // Stopped with bytes possibly waiting: the next pass must not sleep first.
    activity = true;
    return true;
}

bool TcpSocket::takeBytes (Connection& connection, const char* bytes, size_t size, bool& activity)
{
    const auto result = connection.reader.feed (bytes, size, [&] (juce::MemoryBlock&& payload)
    {
        return completeFrame (connection, std::move (payload), activity);
    });

    if (result == FrameReader::Result::frameTooLarge)
        onError (TcpSocketError (TcpSocketError::Kind::readFailed,
                                 "Frame size " + juce::String ((juce::uint64) connection.reader.getAnnouncedSize()) + " bytes exceeds maximum of "
                                     + juce::String ((juce::uint64) maxFrameSize) + " bytes.",
                                 errno, {}));

    return result == FrameReader::Result::ok;
}

bool TcpSocket::completeFrame (Connection& connection, juce::MemoryBlock&& payload, bool& activity)
{
    stats.record (TcpSocketStats::Operation::reading, connection.address, now() - connection.frameStartedAt, true);
    connection.frameStartedAt = connection.lastReadAt;

    if (connection.address.port != -1)
    {
        try
        {
            onMessage (std::move (payload), connection.address);
        }
        catch (...)
        {
            // A payload the receiver cannot decode costs only that frame.
        }

        // A receiver that decoded the payload and left the block spares the
        // next frame of its size an allocation.
        payloadPool.give (std::move (payload));
        return true;
    }

    if (payload.getSize() != 4)
    {
        reportBadPortFrame (connection);
        return false;
    }

    if (! identify (connection, static_cast<const char*> (payload.getData())))
    {
        activity = true;
        return false;
    }

    return true;
}

void TcpSocket::reportBadPortFrame (const Connection& connection)
{
    onError (TcpSocketError (TcpSocketError::Kind::readFailed, "Failed to read port number from connection",
                             errno, { connection.address.host, -1 }));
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
            if (! flush (connection))
                connection.writeClosed = true;
        }
    }

    state = State::accepted;
    return true;
}

bool TcpSocket::handInjectedMessages()
{
    bool activity = false;
    InjectedMessage message;

    while (! closing && injectedMessages.try_dequeue (message))
    {
        activity = true;
        onMessage (std::move (message.payload), message.from);
    }

    return activity;
}

bool TcpSocket::flushConnections()
{
    bool activity = false;
    std::vector<const Connection*> failed;

    for (auto& owned : connections)
    {
        auto& connection = *owned;
        const std::lock_guard<std::mutex> writing (connection.writeLock);

        if (connection.outbox.isEmpty())
            continue;

        const auto lengthBefore = connection.outbox.getNumFrames();
        const auto writtenBefore = connection.outbox.front().written;

        if (! flush (connection))
        {
            failed.push_back (&connection);
            activity = true;
        }
        else if (connection.outbox.getNumFrames() != lengthBefore
                 || (! connection.outbox.isEmpty() && connection.outbox.front().written != writtenBefore))
        {
            activity = true;
        }
    }

    if (! failed.empty())
    {
        const std::lock_guard<std::mutex> lock (connectionsLock);

        for (auto* connection : failed)
            removeConnection (connection);
    }

    return activity;
}

void TcpSocket::waitForWork()
{
    pollSockets (pollTimeoutMs);
    pollIsFresh = true;

    // From here on a new message must wake the thread again. Taking the flag
    // (rather than only clearing it) makes whatever was queued before it was
    // set visible to the pass about to run.
    wakePending.exchange (false);
}

void TcpSocket::setReadWakeThreshold (Connection& connection, int fd)
{
    // While the rest of a large payload is on its way, the wait ends only once
    // all of it (or a good part) is there: the system then wakes this thread
    // once per frame instead of once per arriving segment, and each such
    // wake-up costs the sending side too. Anything else wakes it at once.
    constexpr size_t largestThreshold = 256 * 1024;
    const auto space = connection.reader.getPayloadSpaceSize();
    const auto wanted = space >= PayloadBlockPool::minBlockSize ? (int) juce::jmin (space, largestThreshold) : 1;

    if (wanted == connection.readWakeThreshold)
        return;

    if (::setsockopt (fd, SOL_SOCKET, SO_RCVLOWAT, &wanted, sizeof (wanted)) == 0)
        connection.readWakeThreshold = wanted;
}

void TcpSocket::pollSockets (int timeoutMs)
{
    // Without a time-out this only learns who has something, for the pass about
    // to run; the wake pipe matters only to a real wait.
    const auto waiting = timeoutMs > 0;
    pollList.clear();
    polledConnections.clear();
    pollList.reserve ((size_t) maxConnections + 2);
    polledConnections.reserve ((size_t) maxConnections);

    const auto wakeFd = waiting ? wakePipeRead.load() : -1;

    if (wakeFd >= 0)
        pollList.push_back ({ wakeFd, POLLIN, 0 });

    const auto listenerFd = listener != nullptr ? listener->getRawSocketHandle() : -1;

    if (listenerFd >= 0)
        pollList.push_back ({ listenerFd, POLLIN, 0 });

    const auto firstConnection = pollList.size();

    {
        const std::lock_guard<std::mutex> lock (connectionsLock);

        for (auto& connection : connections)
        {
            const auto fd = connection->socket->getRawSocketHandle();

            if (fd >= 0)
            {
                if (waiting)
                    setReadWakeThreshold (*connection, fd);

                bool writing = false;
                {
                    const std::lock_guard<std::mutex> outboxHeld (connection->writeLock);
                    writing = ! connection->outbox.isEmpty();
                }

                pollList.push_back ({ fd, (short) (POLLIN | (writing ? POLLOUT : 0)), 0 });
                polledConnections.push_back (connection.get());
            }
        }
    }

    if (pollList.empty())
    {
        if (waiting)
            std::this_thread::yield();

        return;
    }

    const auto ready = ::poll (pollList.data(), (nfds_t) pollList.size(), timeoutMs);

    // Only a poll that answered can say a socket is quiet; anything else leaves
    // the sockets to be asked one by one.
    if (ready >= 0)
    {
        constexpr short readable = POLLIN | POLLHUP | POLLERR | POLLNVAL;

        if (listenerFd >= 0)
            listenerQuietAtLastPoll = (pollList[wakeFd >= 0 ? 1 : 0].revents & readable) == 0;

        // A connection waiting for the rest of a large payload is asked
        // anyway: the poll only speaks once all of it is there, and a stalled
        // frame must still be told from a slow one.
        for (size_t i = 0; i < polledConnections.size(); ++i)
            polledConnections[i]->quietAtLastPoll = (pollList[firstConnection + i].revents & readable) == 0
                                                    && polledConnections[i]->readWakeThreshold <= 1;
    }

    if (wakeFd >= 0 && (ready < 0 || (pollList[0].revents & POLLIN) != 0))
    {
        char buffer[64];
        while (::read (wakeFd, buffer, sizeof (buffer)) > 0) {}
    }
}

//==============================================================================
bool TcpSocket::sendQueuedMessages()
{
    if (closing)
        return false;

    std::unique_lock<std::mutex> lock (queueLock, std::try_to_lock);

    if (! lock.owns_lock())
        return false;

    applyQueueChanges();

    if (queue.empty() || closing)
    {
        lock.unlock();
        invokeCallbacks();
        return false;
    }

    while (! queue.empty() && ! closing)
    {
        auto message = std::move (queue.front());
        queue.pop_front();
        lock.unlock();
        handleQueuedMessage (std::move (message));
        lock.lock();
    }

    lock.unlock();
    invokeCallbacks();
    return true;
}

void TcpSocket::applyQueueChanges()
{
    for (auto& change : queueChanges)
    {
        const TcpSocketError dropped (TcpSocketError::Kind::dropped, "Dropped, its destination is gone", 0, change.from);

        if (change.to.has_value())
        {
            for (auto& message : queue)
                if (message.destination == change.from)
                    message.destination = *change.to;
        }
        else
        {
            for (auto it = queue.begin(); it != queue.end();)
            {
                if (it->destination == change.from)
                {
                    auto message = std::move (*it);
                    it = queue.erase (it);
                    fail (std::move (message), dropped);
                }
                else
                {
                    ++it;
                }
            }
        }

        if (auto* pending = findPendingConnect (change.from))
        {
            if (change.to.has_value())
            {
                for (auto& message : pending->waiting)
                    message.destination = *change.to;

                queue.insert (queue.begin(),
                              std::make_move_iterator (pending->waiting.begin()),
                              std::make_move_iterator (pending->waiting.end()));
            }
            else
            {
                for (auto& message : pending->waiting)
                    fail (std::move (message), dropped);
            }

            pending->waiting.clear();
        }
    }

    queueChanges.clear();
}

void TcpSocket::handleQueuedMessage (QueuedMessage&& message)
{
    const auto t = now();
    const auto destination = message.destination;

    if (message.deadline > 0.0 && t >= message.deadline)
    {
        fail (std::move (message), TcpSocketError (TcpSocketError::Kind::expired, "Waited too long to be worth sending", 0, destination));
        return;
    }

    Connection* connection = nullptr;
    {
        const std::lock_guard<std::mutex> lock (connectionsLock);
        connection = findConnection (destination);
    }

    if (connection != nullptr)
    {
        deliver (std::move (message), *connection);
        return;
    }

    if (auto* pending = findPendingConnect (destination))
    {
        pending->waiting.push_back (std::move (message));
        return;
    }

    if (backoffs.isBackingOff (destination, t))
    {
        fail (std::move (message), TcpSocketError (TcpSocketError::Kind::connectFailed,
                                                   "Not connecting yet, the last attempt failed", 0, destination));
        return;
    }

    {
        const std::lock_guard<std::mutex> lock (connectionsLock);

        if ((int) (connections.size() + pendingConnects.size()) >= maxConnections)
        {
            const TcpSocketError error (TcpSocketError::Kind::tooManyConnections,
                                        "Maximum connections reached (" + juce::String (maxConnections) + "), cannot create new connection",
                                        errno, destination);
            onError (error);
            fail (std::move (message), error);
            return;
        }
    }

    startConnect (std::move (message));
}

void TcpSocket::deliver (QueuedMessage&& message, Connection& connection)
{
    if (connection.writeClosed)
    {
        fail (std::move (message), TcpSocketError (TcpSocketError::Kind::writeFailed, "Failed to write message, the connection is closed",
                                                   0, message.destination));
        return;
    }

    if (! connection.socket->isConnected())
    {
        const TcpSocketError error (TcpSocketError::Kind::connectionLost, "Lost connection", errno, message.destination);
        onError (error);
        {
            const std::lock_guard<std::mutex> lock (connectionsLock);
            removeConnection (&connection);
        }
        fail (std::move (message), error);
        return;
    }

    bool flushed = false;
    {
        const std::lock_guard<std::mutex> writing (connection.writeLock);
        enqueueFrame (connection, std::move (message.payload), std::move (message.onDone), message.queuedAt);
        flushed = flush (connection);
    }

    // In the outbox now: later frames need not wait for it.
    message.mark.release();

    if (! flushed)
    {
        const std::lock_guard<std::mutex> lock (connectionsLock);
        removeConnection (&connection);
    }
}

void TcpSocket::enqueueFrame (Connection& connection, juce::MemoryBlock&& payload,
                              CompletionCallback onDone, double queuedAt)
{
    if (connection.outbox.isEmpty())
        connection.lastWriteAt = now();

    connection.outbox.add (std::move (payload), OutgoingTag { std::move (onDone), queuedAt, 0.0 });
}

bool TcpSocket::writeDirectly (juce::MemoryBlock& payload, const Address& destination, double queuedAt)
{
    if (! mayWriteDirectly())
        return false;

    // Only ever tried: a sender that would have to wait hands the frame over instead.
    std::unique_lock<std::mutex> connectionsHeld (connectionsLock, std::try_to_lock);

    if (! connectionsHeld.owns_lock())
        return false;

    auto* connection = findConnection (destination);

    if (connection == nullptr || connection->writeClosed || ! connection->socket->isConnected())
        return false;

    std::unique_lock<std::mutex> writeHeld (connection->writeLock, std::try_to_lock);

    if (! writeHeld.owns_lock() || ! connection->outbox.isEmpty() || closing)
        return false;

    enqueueFrame (*connection, std::move (payload), {}, queuedAt);
    payload.reset(); // the framework's move leaves the old size behind

    const auto t = now();
    const auto result = writeFront (*connection, t);
    bool finished = false;

    if (result > 0)
    {
        connection->lastWriteAt = t;

        if (connection->outbox.noteWritten ((size_t) result) > 0 && ! peerClosedError (*connection).has_value())
        {
            finishWrittenFrames (*connection, 1, t);
            finished = true;
        }
    }

    writeHeld.unlock();
    connectionsHeld.unlock();

    // The rest of the frame, a failed write or a peer that has closed: the
    // manager thread goes on from here as with any frame of its own.
    if (! finished)
        wake();

    return true;
}

bool TcpSocket::mayWriteDirectly() const
{
    // The manager thread holds connectionsLock around the handlers it calls, and
    // a host's audio callback (in real time, or marked by a ScopedQueuedSends)
    // must not spend its time in the network stack; queued frames go first.
    return ! closing
           && queuedSendsScope == nullptr
           && managerThreadId.load() != std::this_thread::get_id()
           && ! queuedFrames.hasAny()
           && ! runsInRealTime();
}

bool TcpSocket::flush (Connection& connection)
{
    while (! connection.outbox.isEmpty())
    {
        const auto t = now();

        // A direct writer leaves a frame that was taken whole here when the
        // peer had closed, for the failure to be reported from this thread.
        auto completed = connection.outbox.getNumWrittenFrames();

        if (completed == 0)
        {
            const auto result = writeFront (connection, t);

            if (result == 0)
            {
                if (now() - connection.lastWriteAt > (double) stallTimeoutMs.load())
                {
                    failOutbox (connection, TcpSocketError (TcpSocketError::Kind::connectionLost,
                                                            "Nothing written for " + juce::String (stallTimeoutMs.load()) + " ms, the peer doesn't read",
                                                            errno, connection.address));
                    return false;
                }

                return true;
            }

            if (result < 0)
            {
                failOutbox (connection, TcpSocketError (TcpSocketError::Kind::writeFailed, "Failed to write message", errno, connection.address));
                return false;
            }

            connection.lastWriteAt = t;

            // Hand the written bytes to the frames in order; count those now complete.
            completed = connection.outbox.noteWritten ((size_t) result);

            if (completed == 0)
                continue;
        }

        if (const auto closedError = peerClosedError (connection))
        {
            failOutbox (connection, TcpSocketError (TcpSocketError::Kind::writeFailed,
                                                    "Failed to write message, the connection is closed",
                                                    *closedError, connection.address));
            return false;
        }

        finishWrittenFrames (connection, completed, t);
    }

    return true;
}

int TcpSocket::writeFront (Connection& connection, double t)
{
    // Frames waiting together go out together: one write takes the rest of the
    // front frame and as many whole frames after it as fit in these pieces.
    constexpr size_t maxFramesPerWrite = 32;
    TcpSocketInterface::Piece pieces[2 * maxFramesPerWrite];

    const auto pieceCount = connection.outbox.gather (pieces, maxFramesPerWrite, [t] (auto& frame)
    {
        if (frame.tag.writeStartedAt == 0.0)
            frame.tag.writeStartedAt = t;
    });

    return connection.socket->writePieces (pieces, pieceCount);
}

std::optional<int> TcpSocket::peerClosedError (Connection& connection) const
{
    auto* juceSocket = dynamic_cast<JuceTcpSocket*> (connection.socket.get());

    if (juceSocket == nullptr)
        return std::nullopt;

    const auto handle = juceSocket->getRawSocketHandle();

    if (handle < 0)
        return std::nullopt;

    char probe = 0;
    const auto peeked = ::recv (handle, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
    const auto peekError = errno;

    if (peeked == 0)
        return 0;

    if (peeked < 0 && (peekError == EPIPE || peekError == ECONNRESET || peekError == ENOTCONN))
        return peekError;

    return std::nullopt;
}

void TcpSocket::finishWrittenFrames (Connection& connection, size_t count, double t)
{
    for (; count > 0; --count)
    {
        auto frame = connection.outbox.popFront();
        stats.record (TcpSocketStats::Operation::writing, connection.address, t - frame.tag.writeStartedAt, true);

        if (frame.tag.queuedAt > 0.0)
            stats.record (TcpSocketStats::Operation::queueLatency, connection.address, now() - frame.tag.queuedAt, true);

        // Only frames the manager thread wrote have callbacks.
        if (frame.tag.onDone)
            pendingCallbacks.push_back ([onDone = std::move (frame.tag.onDone)] { onDone (true, TcpSocketError()); });

        payloadPool.give (std::move (frame.payload));
    }
}

void TcpSocket::fail (QueuedMessage&& message, const TcpSocketError& error)
{
    stats.record (TcpSocketStats::Operation::queueLatency, message.destination, now() - message.queuedAt, false);

    if (message.onDone)
        pendingCallbacks.push_back ([onDone = std::move (message.onDone), error] { onDone (false, error); });
}

void TcpSocket::failOutbox (Connection& connection, const TcpSocketError& error)
{
    onError (error);
    const auto t = now();

    if (! connection.outbox.isEmpty() && connection.outbox.front().tag.writeStartedAt > 0.0)
        stats.record (TcpSocketStats::Operation::writing, connection.address, t - connection.outbox.front().tag.writeStartedAt, false);

    for (auto& frame : connection.outbox.getFrames())
    {
        if (frame.tag.queuedAt > 0.0)
            stats.record (TcpSocketStats::Operation::queueLatency, connection.address, t - frame.tag.queuedAt, false);

        if (frame.tag.onDone)
            pendingCallbacks.push_back ([onDone = std::move (frame.tag.onDone), error] { onDone (false, error); });
    }

    connection.outbox.clear();
}

void TcpSocket::invokeCallbacks()
{
    while (! pendingCallbacks.empty())
    {
        auto callback = std::move (pendingCallbacks.front());
        pendingCallbacks.pop_front();

        try
        {
            callback();
        }
        catch (...)
        {
            // One faulty callback must not hold back the others.
        }
    }
}

} // namespace vq_networking
