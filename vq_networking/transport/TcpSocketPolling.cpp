#include "vq_networking/transport/TcpSocket.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <sys/socket.h>

namespace vq_networking
{

namespace
{
    constexpr int pollTimeoutMs = 50;

    // The wait when nothing waits on time: only the polled sockets and the wake
    // pipe can end it, and they end it at once. A bound, not a period.
    constexpr int restingPollTimeoutMs = 1000;

    // Kept payload blocks go after this long unused: memory held for a stream
    // of large frames that has ended helps nobody.
    constexpr double poolIdleReleaseMs = 2000.0;
} // namespace

std::uint64_t TcpSocket::nextPollToken()
{
    // 1 and 2 name the wake pipe and the listener.
    static std::atomic<std::uint64_t> next{16};
    return next.fetch_add (1, std::memory_order_relaxed);
}

//==============================================================================
void TcpSocket::run()
{
    // What an earlier run of this thread learnt says nothing about the new listener.
    pollIsFresh = false;
    listenerQuietAtLastPoll = false;
    pollSet.reset();
    managerThreadId = std::this_thread::get_id();

    while (!threadShouldExit() && !closing)
    {
        const auto passStartedAt = now();
        bool activity = false;

        try
        {
            // After a wait the poll has just said which sockets have something;
            // a pass that follows a busy one asks all of them in one call instead
            // of one readiness call per socket.
            if (!pollIsFresh)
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

        if (!activity)
        {
            payloadPool.releaseIfUnusedFor (poolIdleReleaseMs);
            waitForWork();
        }
    }

    managerThreadId = std::thread::id();
}

void TcpSocket::waitForWork()
{
    pollSockets (waitsOnTime() ? pollTimeoutMs : restingPollTimeoutMs);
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
    const auto wanted = space >= PayloadBlockPool::minBlockSize ? (int)juce::jmin (space, largestThreshold) : 1;

    if (wanted == connection.readWakeThreshold)
        return;

    if (::setsockopt (fd, SOL_SOCKET, SO_RCVLOWAT, &wanted, sizeof (wanted)) == 0)
        connection.readWakeThreshold = wanted;
}

void TcpSocket::pollSockets (int timeoutMs)
{
    // Without a time-out this only learns who has something, for the pass about
    // to run.
    const auto waiting = timeoutMs > 0;
    pollList.clear();
    pollTokens.clear();
    polledConnections.clear();
    pollList.reserve ((size_t)maxConnections + 2);
    pollTokens.reserve ((size_t)maxConnections + 2);
    polledConnections.reserve ((size_t)maxConnections);

    // The wake pipe and the listener stay the same while the thread runs.
    // The pipe is listed for a poll without a time-out too, so that both
    // kinds ask the same set; only a wait reads what it holds.
    constexpr std::uint64_t wakePipeToken = 1, listenerToken = 2;
    const auto wakeFd = wakePipeRead.load();

    if (wakeFd >= 0)
    {
        pollList.push_back ({wakeFd, POLLIN, 0});
        pollTokens.push_back (wakePipeToken);
    }

    const auto listenerFd = listener != nullptr ? listener->getRawSocketHandle() : -1;

    if (listenerFd >= 0)
    {
        pollList.push_back ({listenerFd, POLLIN, 0});
        pollTokens.push_back (listenerToken);
    }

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
                    writing = !connection->outbox.isEmpty();
                }

                pollList.push_back ({fd, (short)(POLLIN | (writing ? POLLOUT : 0)), 0});
                pollTokens.push_back (connection->pollToken);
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

    // A poll without a time-out (the pass after a busy one) asks about the
    // same sockets as the wait, so both use the set.
    const auto ready = pollSet.wait (pollList, pollTokens, timeoutMs);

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
            polledConnections[i]->quietAtLastPoll =
                (pollList[firstConnection + i].revents & readable) == 0 && polledConnections[i]->readWakeThreshold <= 1;
    }

    if (waiting && wakeFd >= 0 && (ready < 0 || (pollList[0].revents & POLLIN) != 0))
    {
        char buffer[64];
        while (::read (wakeFd, buffer, sizeof (buffer)) > 0)
        {
        }
    }
}

// Whether the loop must come round before a socket or the wake pipe says
// something: a connect under way, frames queued or not yet written, a frame
// half read (its stall limit), a connection not yet identified (its limit),
// payload blocks to give back, or a socket the poll cannot watch.
bool TcpSocket::waitsOnTime()
{
    if (!pendingConnects.empty() || queuedFrames.hasAny() || payloadPool.getBytesHeld() > 0)
        return true;

    if (wakePipeRead.load() < 0 || (listener != nullptr && listener->getRawSocketHandle() < 0))
        return true;

    {
        const std::lock_guard<std::mutex> lock (queueLock);

        if (!queue.empty() || !queueChanges.empty())
            return true;
    }

    const std::lock_guard<std::mutex> lock (connectionsLock);

    for (const auto& connection : connections)
    {
        if (connection->socket->getRawSocketHandle() < 0 || connection->unfinishedBytes() > 0 ||
            connection->address.port == -1 || connection->writeClosed)
            return true;

        const std::lock_guard<std::mutex> writing (connection->writeLock);

        if (!connection->outbox.isEmpty())
            return true;
    }

    return false;
}

} // namespace vq_networking
