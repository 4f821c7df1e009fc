#include "vq_networking/transport/TcpSocket.h"

#include <cerrno>

namespace vq_networking
{

bool TcpSocket::readConnections()
{
    bool activity = false;
    const std::lock_guard<std::mutex> lock (connectionsLock);

    for (size_t i = 0; i < connections.size() && !closing;)
    {
        auto& connection = *connections[i];
        auto removeThis = [&] { connections.erase (connections.begin() + (std::ptrdiff_t)i); };

        if (!connection.socket->isConnected())
        {
            onError (
                TcpSocketError (TcpSocketError::Kind::connectionLost, "Lost connection", errno, connection.address));
            removeThis();
            continue;
        }

        const auto quiet = std::exchange (connection.quietAtLastPoll, false);

        if (quiet ? connection.writeClosed : !readConnection (connection, activity))
        {
            removeThis();
            continue;
        }

        const auto t = now();

        if (connection.unfinishedBytes() > 0 && t - connection.lastReadAt > (double)stallTimeoutMs.load())
        {
            onError (TcpSocketError (TcpSocketError::Kind::connectionLost,
                                     "Frame unfinished for " + juce::String (stallTimeoutMs.load()) + " ms (" +
                                         juce::String ((juce::int64)connection.unfinishedBytes()) +
                                         " bytes in). Closing the connection.",
                                     errno, connection.address));
            stats.record (TcpSocketStats::Operation::reading, connection.address, t - connection.frameStartedAt, false);
            removeThis();
            continue;
        }

        const auto identifyLimit = identifyTimeoutMs.load();

        if (connection.address.port == -1 && identifyLimit > 0 && connection.acceptedAt > 0.0 &&
            t - connection.acceptedAt > (double)identifyLimit)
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
        const auto directAsked =
            (int)juce::jmin (directSize, (size_t)std::numeric_limits<int>::max() - readBuffer.size());
        const auto scratchAsked =
            directSize >= PayloadBlockPool::minBlockSize ? FrameReader::headerSize : readBuffer.size();

        const auto n = connection.socket->readAvailable (direct, directAsked, readBuffer.data(), (int)scratchAsked);

        if (n == 0)
            return !connection.writeClosed;

        if (n < 0)
        {
            if (connection.unfinishedBytes() > 0)
                onError (TcpSocketError (TcpSocketError::Kind::connectionLost,
                                         "Connection closed mid-frame (" +
                                             juce::String ((juce::int64)connection.unfinishedBytes()) +
                                             " bytes unread)",
                                         errno, connection.address));

            return false;
        }

        activity = true;
        const auto t = now();

        if (connection.unfinishedBytes() == 0)
            connection.frameStartedAt = t;

        connection.lastReadAt = t;
        readThisPass += (size_t)n;

        const auto intoPayload = juce::jmin ((size_t)n, (size_t)directAsked);

        if (connection.reader.payloadWritten (intoPayload))
            if (!completeFrame (connection, connection.reader.takeFrame(), activity))
                return false;

        if (!takeBytes (connection, readBuffer.data(), (size_t)n - intoPayload, activity))
            return false;

        // Less than asked for means the socket is empty now: asking again would
        // only hear so.
        if ((size_t)n < (size_t)directAsked + scratchAsked)
            return !connection.writeClosed;
    }

    // Stopped with bytes possibly waiting: the next pass must not sleep first.
    activity = true;
    return true;
}

bool TcpSocket::takeBytes (Connection& connection, const char* bytes, size_t size, bool& activity)
{
    const auto result = connection.reader.feed (bytes, size,
                                                [&] (juce::MemoryBlock&& payload)
                                                { return completeFrame (connection, std::move (payload), activity); });

    if (result == FrameReader::Result::frameTooLarge)
        onError (TcpSocketError (TcpSocketError::Kind::readFailed,
                                 "Frame size " + juce::String ((juce::uint64)connection.reader.getAnnouncedSize()) +
                                     " bytes exceeds maximum of " + juce::String ((juce::uint64)maxFrameSize) +
                                     " bytes.",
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

    if (!identify (connection, static_cast<const char*> (payload.getData())))
    {
        activity = true;
        return false;
    }

    return true;
}

bool TcpSocket::handInjectedMessages()
{
    bool activity = false;
    InjectedMessage message;

    while (!closing && injectedMessages.try_dequeue (message))
    {
        activity = true;
        onMessage (std::move (message.payload), message.from);
    }

    return activity;
}

} // namespace vq_networking
