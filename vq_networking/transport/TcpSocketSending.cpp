/*
 * Sends frames by two routes: the manager thread works through the queue, and other threads may
 * try to write straight to a connection with nothing waiting. Either way the frame enters the
 * connection's outbox under its writeLock, and writeFront offers the outbox to the socket. What
 * the system doesn't take stays there for flushConnections on a later pass. Results for the
 * senders collect in pendingCallbacks and run in invokeCallbacks, after queueLock has been let go.
 * Code that needs both connectionsLock and a writeLock takes connectionsLock first.
 */
#include "vq_networking/transport/TcpSocket.h"

#include "vq_networking/transport/JuceTcpSocket.h"
#include "vq_networking/transport/TcpSocketInternals.h"

#include <algorithm>
#include <cerrno>
#include <pthread.h>
#include <sched.h>
#include <sys/socket.h>

namespace vq_networking
{

namespace
{
    // Asks for the calling thread's own scheduling policy. If the system can't tell, the thread
    // counts as an ordinary one.
    bool runsInRealTime()
    {
        int policy = SCHED_OTHER;
        sched_param parameters{};
        return ::pthread_getschedparam (::pthread_self(), &policy, &parameters) == 0 &&
               (policy == SCHED_FIFO || policy == SCHED_RR);
    }
} // namespace

using namespace tcp_internals;

//==============================================================================
TcpSocket::ScopedQueuedSends::ScopedQueuedSends() noexcept
    : outer (std::exchange (queuedSendsScope, this))
{
}

// The enclosing scope is back in place before the first wake. However many frames a socket was
// given within the scope, it is woken once here.
TcpSocket::ScopedQueuedSends::~ScopedQueuedSends()
{
    queuedSendsScope = outer;

    for (size_t i = 0; i < numSocketsToWake; ++i)
        socketsToWake[i]->wake();
}

// True means this scope will wake the socket, whether it was noted now or earlier. False means the
// fixed array is full and the socket was not noted, so its wake can't be left to the destructor.
bool TcpSocket::ScopedQueuedSends::wakeAtEnd (TcpSocket& socket) noexcept
{
    const auto end = socketsToWake.begin() + (std::ptrdiff_t)numSocketsToWake;

    if (std::find (socketsToWake.begin(), end, &socket) != end)
        return true;

    if (numSocketsToWake == socketsToWake.size())
        return false;

    socketsToWake[numSocketsToWake++] = &socket;
    return true;
}

// Keeps the destructor from calling wake on a socket that has asked to be left out. The entries
// behind it close up: with A, B and C noted, forgetting B leaves A and C and a count of 2.
void TcpSocket::ScopedQueuedSends::forget (const TcpSocket& socket) noexcept
{
    const auto end = socketsToWake.begin() + (std::ptrdiff_t)numSocketsToWake;
    numSocketsToWake = (size_t)(std::remove (socketsToWake.begin(), end, &socket) - socketsToWake.begin());
}

//==============================================================================
TcpSocket::QueuedFrames::Mark::Mark (QueuedFrames& owner)
    : count (&owner.count)
{
    // The frame counts as queued from here until release, and while the count stands
    // mayWriteDirectly turns direct writers away.
    count->fetch_add (1);
}

// Gives back its own count before taking over the other's. The other mark is left with null, so
// the frame that moved is still counted once.
TcpSocket::QueuedFrames::Mark& TcpSocket::QueuedFrames::Mark::operator= (Mark&& other) noexcept
{
    if (this != &other)
    {
        release();
        count = std::exchange (other.count, nullptr);
    }

    return *this;
}

// Clearing the pointer first makes a second call harmless: deliver releases the mark early, and a
// later release finds nothing to subtract.
void TcpSocket::QueuedFrames::Mark::release() noexcept
{
    if (auto* counted = std::exchange (count, nullptr))
        counted->fetch_sub (1);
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

        // Progress shows in one of two ways: fewer frames, or the same number with more of the
        // front one written. For example, 3 frames with 100 bytes of the front written, then 3
        // frames with 400, counts as activity.
        const auto lengthBefore = connection.outbox.getNumFrames();
        const auto writtenBefore = connection.outbox.front().written;

        if (!flush (connection))
        {
            failed.push_back (&connection);
            activity = true;
        }
        else if (connection.outbox.getNumFrames() != lengthBefore ||
                 (!connection.outbox.isEmpty() && connection.outbox.front().written != writtenBefore))
        {
            activity = true;
        }
    }

    // Removal waits until the loop is over, because it changes the list being walked. By now the
    // writeLocks are free too, so connectionsLock isn't requested while one is held.
    if (!failed.empty())
    {
        const std::lock_guard<std::mutex> lock (connectionsLock);

        for (auto* connection : failed)
            removeConnection (connection);
    }

    return activity;
}

//==============================================================================
bool TcpSocket::sendQueuedMessages()
{
    if (closing)
        return false;

    // If another thread holds the queue, this pass moves on to its other work instead of waiting.
    std::unique_lock<std::mutex> lock (queueLock, std::try_to_lock);

    if (!lock.owns_lock())
        return false;

    // Must come before the first message is taken, or that message would still go to its old
    // destination.
    applyQueueChanges();

    if (queue.empty() || closing)
    {
        // Applying the changes may have failed some messages, so there can be callbacks to run
        // even with an empty queue. They run unlocked, since one that needs queueLock would
        // otherwise block this thread on itself.
        lock.unlock();
        invokeCallbacks();
        return false;
    }

    // The lock is dropped while each message is handled, so senders can go on queueing during a
    // write or a connect. What they add meanwhile is taken in the same loop.
    while (!queue.empty() && !closing)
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

// The caller holds queueLock. Changes apply in the order they were made, so A to B followed by B
// to C leaves a message for A addressed to C. A change without a new address drops the messages.
// Dropping only queues their callbacks, so no sender's code runs under the lock.
void TcpSocket::applyQueueChanges()
{
    for (auto& change : queueChanges)
    {
        const TcpSocketError dropped (TcpSocketError::Kind::dropped, "Dropped, its destination is gone", 0,
                                      change.from);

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

        // Messages already taken from the queue may be waiting for a connect to the old address,
        // and the change must reach them too.
        if (auto* pending = findPendingConnect (change.from))
        {
            if (change.to.has_value())
            {
                for (auto& message : pending->waiting)
                    message.destination = *change.to;

                // These left the queue earlier than anything still in it, so they go back in
                // front: W1 and W2 waiting and Q1 queued become W1, W2, Q1.
                queue.insert (queue.begin(), std::make_move_iterator (pending->waiting.begin()),
                              std::make_move_iterator (pending->waiting.end()));
            }
            else
            {
                for (auto& message : pending->waiting)
                    fail (std::move (message), dropped);
            }

            // Either branch has moved the messages out; the emptied shells must not be sent when
            // the connect completes.
            pending->waiting.clear();
        }
    }

    queueChanges.clear();
}

// Decides what becomes of one message, cheapest outcome first: expired, handed to an open
// connection, parked behind a connect under way, refused during a back-off or at the connection
// limit, and only then a new connect.
void TcpSocket::handleQueuedMessage (QueuedMessage&& message)
{
    const auto t = now();
    const auto destination = message.destination;

    // A deadline of 0 means none. A message whose deadline is exactly now has already expired.
    if (message.deadline > 0.0 && t >= message.deadline)
    {
        fail (std::move (message),
              TcpSocketError (TcpSocketError::Kind::expired, "Waited too long to be worth sending", 0, destination));
        return;
    }

    // The lock covers the lookup only, since deliver takes connectionsLock itself when it has to
    // remove the connection.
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
        // Joining the line keeps frames to one destination in order and avoids a second connect to
        // it.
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

        // Connects under way count as well, as each may become a connection: with a limit of 8, 6
        // open and 2 pending leave no room.
        if ((int)(connections.size() + pendingConnects.size()) >= maxConnections)
        {
            const TcpSocketError error (TcpSocketError::Kind::tooManyConnections,
                                        "Maximum connections reached (" + juce::String (maxConnections) +
                                            "), cannot create new connection",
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
    // Such a connection stays in the list so that what its peer sent can still be read; only the
    // message fails.
    if (connection.writeClosed)
    {
        fail (std::move (message),
              TcpSocketError (TcpSocketError::Kind::writeFailed, "Failed to write message, the connection is closed", 0,
                              message.destination));
        return;
    }

    if (!connection.socket->isConnected())
    {
        const TcpSocketError error (TcpSocketError::Kind::connectionLost, "Lost connection", errno,
                                    message.destination);
        onError (error);
        {
            const std::lock_guard<std::mutex> lock (connectionsLock);
            removeConnection (&connection);
        }
        fail (std::move (message), error);
        return;
    }

    // The writeLock ends with this block, before connectionsLock is taken to remove a failed
    // connection.
    bool flushed = false;
    {
        const std::lock_guard<std::mutex> writing (connection.writeLock);
        enqueueFrame (connection, std::move (message.payload), std::move (message.onDone), message.queuedAt);
        flushed = flush (connection);
    }

    // In the outbox now: later frames need not wait for it.
    message.mark.release();

    // The message needs no fail here: its frame was in the outbox, and failOutbox has already
    // reported the error and queued its callback.
    if (!flushed)
    {
        const std::lock_guard<std::mutex> lock (connectionsLock);
        removeConnection (&connection);
    }
}

// The caller holds the connection's writeLock.
void TcpSocket::enqueueFrame (Connection& connection, juce::MemoryBlock&& payload, CompletionCallback onDone,
                              double queuedAt)
{
    // Restarts the stall clock after an idle time. Otherwise, with a limit of 5000 ms and the last
    // write 50000 ms ago, the first write that had to wait would look like a stalled peer.
    if (connection.outbox.isEmpty())
        connection.lastWriteAt = now();

    connection.outbox.add (std::move (payload), OutgoingTag{std::move (onDone), queuedAt, 0.0});
}

// False leaves the payload untouched, so the caller can still queue it; each check therefore comes
// before the frame is enqueued. True means the frame was taken over, not that it has been written.
bool TcpSocket::writeDirectly (juce::MemoryBlock& payload, const Address& destination, double queuedAt)
{
    if (!mayWriteDirectly())
        return false;

    // Only ever tried: a sender that would have to wait hands the frame over instead.
    std::unique_lock<std::mutex> connectionsHeld (connectionsLock, std::try_to_lock);

    if (!connectionsHeld.owns_lock())
        return false;

    // connectionsLock stays held until the write is done, so the manager thread can't remove the
    // connection meanwhile.
    auto* connection = findConnection (destination);

    if (connection == nullptr || connection->writeClosed || !connection->socket->isConnected())
        return false;

    std::unique_lock<std::mutex> writeHeld (connection->writeLock, std::try_to_lock);

    // Older frames must go first. An empty outbox also means that the one frame added below is the
    // only one that can complete, hence the count of 1 further down.
    if (!writeHeld.owns_lock() || !connection->outbox.isEmpty() || closing)
        return false;

    // No completion callback is attached, so this thread never touches pendingCallbacks, which has
    // no lock of its own here.
    enqueueFrame (*connection, std::move (payload), {}, queuedAt);
    payload.reset(); // the framework's move leaves the old size behind

    const auto t = now();
    const auto result = writeFront (*connection, t);
    bool finished = false;

    if (result > 0)
    {
        connection->lastWriteAt = t;

        if (connection->outbox.noteWritten ((size_t)result) > 0 && !peerClosedError (*connection).has_value())
        {
            finishWrittenFrames (*connection, 1, t);
            finished = true;
        }
    }

    writeHeld.unlock();
    connectionsHeld.unlock();

    // The rest of the frame, a failed write or a peer that has closed: the
    // manager thread goes on from here as with any frame of its own.
    if (!finished)
        wake();

    return true;
}

// The count of queued frames covers the whole socket: one frame waiting for any destination sends
// direct writers for all destinations to the queue.
bool TcpSocket::mayWriteDirectly() const
{
    // The manager thread holds connectionsLock around the handlers it calls, and
    // a host's audio callback (in real time, or marked by a ScopedQueuedSends)
    // must not spend its time in the network stack; queued frames go first.
    return !closing && queuedSendsScope == nullptr && managerThreadId.load() != std::this_thread::get_id() &&
           !queuedFrames.hasAny() && !runsInRealTime();
}

// The caller holds the writeLock. True means the outbox is empty or the system would have to wait,
// with the rest left for a later pass. False means failOutbox has reported the error and emptied
// the outbox, and the caller must stop writing to this connection.
bool TcpSocket::flush (Connection& connection)
{
    while (!connection.outbox.isEmpty())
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
                // Being unable to write is a failure only once no byte has been taken for longer
                // than the limit. With a limit of 5000 ms and the last progress at 1000, a try at
                // 6000 still passes and one at 6001 fails.
                if (now() - connection.lastWriteAt > (double)stallTimeoutMs.load())
                {
                    failOutbox (connection,
                                TcpSocketError (TcpSocketError::Kind::connectionLost,
                                                "Nothing written for " + juce::String (stallTimeoutMs.load()) +
                                                    " ms, the peer doesn't read",
                                                errno, connection.address));
                    return false;
                }

                return true;
            }

            if (result < 0)
            {
                failOutbox (connection, TcpSocketError (TcpSocketError::Kind::writeFailed, "Failed to write message",
                                                        errno, connection.address));
                return false;
            }

            connection.lastWriteAt = t;

            // Hand the written bytes to the frames in order; count those now complete.
            completed = connection.outbox.noteWritten ((size_t)result);

            // Only part of the front frame went out, so try for more until the system has to wait.
            if (completed == 0)
                continue;
        }

        // The system may accept bytes for a peer that has already closed, so this is checked
        // before any sender is told of success. The test is for a value being present: an orderly
        // close gives 0 and still counts.
        if (const auto closedError = peerClosedError (connection))
        {
            failOutbox (connection, TcpSocketError (TcpSocketError::Kind::writeFailed,
                                                    "Failed to write message, the connection is closed", *closedError,
                                                    connection.address));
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

    const auto pieceCount = connection.outbox.gather (pieces, maxFramesPerWrite,
                                                      [t] (auto& frame)
                                                      {
                                                          // A frame that needs several writes keeps its first
                                                          // start time, so the recorded duration spans all of
                                                          // them.
                                                          if (frame.tag.writeStartedAt == 0.0)
                                                              frame.tag.writeStartedAt = t;
                                                      });

    return connection.socket->writePieces (pieces, pieceCount);
}

// Peeks at one byte without consuming it or waiting. The result holds 0 for an orderly end of the
// stream, the error code for a broken one, and nothing when no close was seen or the socket can't
// be asked. Unread data comes before the end of the stream, so a peer that sent 20 bytes and then
// closed shows as closed only once they are read.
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

// The caller holds the writeLock and passes no more than the number of complete frames at the
// front of the outbox.
void TcpSocket::finishWrittenFrames (Connection& connection, size_t count, double t)
{
    for (; count > 0; --count)
    {
        auto frame = connection.outbox.popFront();
        stats.record (TcpSocketStats::Operation::writing, connection.address, t - frame.tag.writeStartedAt, true);

        // A greeting is enqueued with a time of 0, as it never waited in the queue, and is left
        // out of the latency figures.
        if (frame.tag.queuedAt > 0.0)
            stats.record (TcpSocketStats::Operation::queueLatency, connection.address, now() - frame.tag.queuedAt,
                          true);

        // Only frames the manager thread wrote have callbacks.
        if (frame.tag.onDone)
            pendingCallbacks.push_back ([onDone = std::move (frame.tag.onDone)] { onDone (true, TcpSocketError()); });

        payloadPool.give (std::move (frame.payload));
    }
}

// Only queues the callback, so it may be called with queueLock held, as applyQueueChanges does.
// The error is copied into the callback, which runs after the caller's own is gone.
void TcpSocket::fail (QueuedMessage&& message, const TcpSocketError& error)
{
    stats.record (TcpSocketStats::Operation::queueLatency, message.destination, now() - message.queuedAt, false);

    if (message.onDone)
        pendingCallbacks.push_back ([onDone = std::move (message.onDone), error] { onDone (false, error); });
}

// The caller holds the writeLock. Every frame still in the outbox fails, including those taken
// whole but not yet finished: if the peer turns out closed after the first of three was written,
// all three senders hear of the failure.
void TcpSocket::failOutbox (Connection& connection, const TcpSocketError& error)
{
    onError (error);
    const auto t = now();

    // One failed write is recorded, for the front frame, and only if its writing had begun.
    if (!connection.outbox.isEmpty() && connection.outbox.front().tag.writeStartedAt > 0.0)
        stats.record (TcpSocketStats::Operation::writing, connection.address,
                      t - connection.outbox.front().tag.writeStartedAt, false);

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
    // Each callback leaves the list before it runs, so one that throws isn't run again. Callbacks
    // added meanwhile run in this same loop.
    while (!pendingCallbacks.empty())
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
