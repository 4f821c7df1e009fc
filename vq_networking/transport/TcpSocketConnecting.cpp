/*
 * Dials other peers without blocking the manager thread, and remembers which addresses failed
 * lately. startConnect parks the message in a PendingConnect and runs the blocking connect on a
 * thread of its own, which publishes its result through the finished flag and then wakes the
 * manager. completePendingConnects picks finished attempts up, and completeConnect turns a good
 * one into a Connection, sends the port frame and greeting, then delivers the waiting messages in
 * order. A failure is reported once through onError, lengthens the address's back-off and fails
 * each waiting message.
 */
#include "vq_networking/transport/TcpSocket.h"

#include "vq_networking/transport/TcpSocketInternals.h"
#include "vq_networking/transport/WireBytes.h"

#include <cerrno>

namespace vq_networking
{

namespace
{
    // The dialling side's first frame: its listening port, little-endian.
    juce::MemoryBlock makePortFrame (int port)
    {
        // Holds the payload alone, not the length header. Port 8000 (0x1F40) becomes the bytes 40
        // 1F 00 00.
        juce::MemoryBlock frame (4);
        wire::writeInt32LE (static_cast<juce::uint8*> (frame.getData()), port);
        return frame;
    }
} // namespace

using namespace tcp_internals;

//==============================================================================
void TcpSocket::ConnectBackoffs::noteFailed (const Address& address, double now)
{
    auto found = entries.find (address);
    // Read before entries[address] below creates a missing entry, whose delay of 0 would stay 0
    // when doubled. Failures in a row give 500, 1000, 2000, 4000 and then 4000 ms again.
    const auto delay = found != entries.end() ? juce::jmin (found->second.delayMs * 2.0, maxDelayMs) : firstDelayMs;
    auto& entry = entries[address];
    entry.retryAt = now + delay;
    entry.delayMs = delay;
}

bool TcpSocket::ConnectBackoffs::isBackingOff (const Address& address, double now) const
{
    auto found = entries.find (address);
    // An entry whose time has passed stays in the map, so the next failure doubles its delay
    // instead of starting again at 500 ms.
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
void TcpSocket::ConnectBackoffs::clear() { entries.clear(); }

//==============================================================================
TcpSocket::PendingConnect::~PendingConnect()
{
    // The thread writes through a raw pointer to this object, so the object must outlive it.
    // Destroying an unfinished attempt therefore blocks until its connect returns.
    if (thread.joinable())
        thread.join();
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
            // A deadline of 0 means no limit. Messages expire here even while the connect is still
            // running, and the attempt goes on without them.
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

        // The acquire pairs with the release store in the connecting thread, so connected and
        // connectError may be read once this is true.
        if (!pending.finished.load (std::memory_order_acquire))
        {
            ++i;
            continue;
        }

        pending.thread.join();
        stats.record (TcpSocketStats::Operation::connecting, pending.address, now() - pending.startedAt,
                      pending.connected);

        // Taken out of the list first, so that a search of pendingConnects no longer finds this
        // attempt while its messages are handed on. The index stays put because the next entry
        // moves into its place.
        auto finished = std::move (pendingConnects[i]);
        pendingConnects.erase (pendingConnects.begin() + (std::ptrdiff_t)i);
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
        while (!pending.waiting.empty())
        {
            auto message = std::move (pending.waiting.front());
            pending.waiting.pop_front();
            fail (std::move (message), error);
        }
    };

    if (!pending.connected)
    {
        const TcpSocketError error (TcpSocketError::Kind::connectFailed, "Failed to connect to " + address.toString(),
                                    pending.connectError, address);
        onError (error);
        // Counts one failure per attempt, however many messages were waiting for it.
        backoffs.noteFailed (address, now());
        failAllWaiting (error);
        return;
    }

    {
        std::unique_lock<std::mutex> lock (connectionsLock);

        // The peer may have connected to this side in the meantime. Then the new socket is left in
        // pending and goes with it, and the waiting messages use the existing connection.
        if (findConnection (address) == nullptr)
        {
            auto owned = std::make_unique<Connection> (payloadPool);
            owned->socket = std::move (pending.socket);
            owned->address = address;
            auto& connection = *owned;
            connections.push_back (std::move (owned));

            // Runs with connectionsLock held, so the provider must not call anything that takes
            // that lock. An empty greeting is not sent.
            auto greeting = greetingProvider ? greetingProvider (address) : juce::MemoryBlock();
            bool flushed = false;
            {
                const std::lock_guard<std::mutex> writing (connection.writeLock);
                // Must be the first frame: the accepting side takes the first one as the port and
                // drops the connection if it is not 4 bytes long.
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
                // Copied at once, because the calls that follow may change errno.
                const auto osError = errno;
                onError (TcpSocketError (TcpSocketError::Kind::connectFailed, "Failed to send port message", osError,
                                         address));
                backoffs.noteFailed (address, now());
                removeConnection (&connection);
                // The connection is gone by now, so only osError and pending's address are used
                // from here on. The lock is released before the waiting messages are failed.
                lock.unlock();
                failAllWaiting (
                    TcpSocketError (TcpSocketError::Kind::connectFailed, "Connection failed", osError, address));
                return;
            }
        }
    }

    while (!pending.waiting.empty())
    {
        auto message = std::move (pending.waiting.front());
        pending.waiting.pop_front();

        if (message.deadline > 0.0 && message.deadline <= now())
        {
            fail (std::move (message),
                  TcpSocketError (TcpSocketError::Kind::expired, "Waited too long to be worth sending", 0, address));
            continue;
        }

        Connection* connection = nullptr;
        {
            // Looked up again for each message, since the connection may go between two
            // deliveries. The pointer stays good after the lock is released because only the
            // manager thread, which runs this, removes connections.
            const std::lock_guard<std::mutex> lock (connectionsLock);
            connection = findConnection (address);
        }

        if (connection != nullptr)
            deliver (std::move (message), *connection);
        else
            fail (std::move (message),
                  TcpSocketError (TcpSocketError::Kind::connectionLost, "Lost connection", errno, address));
    }
}

bool TcpSocket::startConnect (QueuedMessage&& message)
{
    auto pending = std::make_unique<PendingConnect>();
    pending->address = message.destination;
    pending->socket = socketFactory->createSocket();
    pending->startedAt = now();
    // Stored before anything can fail, so both outcomes find the message here: completeConnect or
    // the loop at the end of this method consumes it.
    pending->waiting.push_back (std::move (message));

    if (pending->socket != nullptr)
    {
        try
        {
            auto* target = pending.get();
            // The raw pointer stays valid when the unique_ptr moves into pendingConnects, as the
            // object itself does not move. The wake descriptor is copied, so the thread never
            // touches the TcpSocket.
            pending->thread = std::thread (
                [target, host = target->address.host, port = target->address.port, timeoutMs = connectTimeoutMs,
                 wakeFd = wakePipeWrite.load()]
                {
                    // Named so that a profiler of the host shows whose thread it is.
                    pthread_setname_np (pthread_self(), "TCP connect");
                    target->connected = target->socket->connect (host, port, timeoutMs);
                    // errno belongs to each thread, so it has to be saved here for the manager to
                    // see it.
                    target->connectError = target->connected ? 0 : errno;
                    // Stored after the results and before the wake byte. The other way round, the
                    // manager could wake, find the attempt unfinished and go back to sleep.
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
    // Reached when the factory gave no socket or the thread could not be started.
    onError (error);
    backoffs.noteFailed (pending->address, now());

    while (!pending->waiting.empty())
    {
        auto waiting = std::move (pending->waiting.front());
        pending->waiting.pop_front();
        fail (std::move (waiting), error);
    }

    return false;
}

} // namespace vq_networking
