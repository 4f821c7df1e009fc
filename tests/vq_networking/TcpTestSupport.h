/*
 * Lets tests play the remote side of a TcpSocket by hand and collect what it reports from its own
 * threads. RawListener accepts or RawSocket connects, and frames then pass as a four-byte
 * big-endian length followed by the payload, built by frameBytes and taken apart by readFrame.
 * Recorder and Outcomes gather callbacks under a mutex and return copies, so a test can poll them
 * with eventually while the socket is still working. Both hand out callbacks that point back at
 * them, so they must outlive the socket's use of those callbacks.
 */
#pragma once

#include "vq_networking/transport/JuceTcpSocket.h"
#include "vq_networking/transport/TcpSocket.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace vq_networking::test
{

/** Polls until the condition holds; the limit only keeps a broken build from hanging. */
template <typename Condition>
bool eventually (Condition condition, int limitMs = 30000)
{
    // Uses the steady clock, so a change of the system time cannot stretch or cut the wait. The
    // condition is tested before the limit, so it runs at least once even with a limit of 0.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (limitMs);

    while (!condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;

        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    return true;
}

// Puts the length in front of the payload, highest byte first and not counting the header itself:
// 258 bytes of payload start with 0, 0, 1, 2. A size of 0 gives the header alone, and payload may
// then be null.
inline std::vector<char> frameBytes (const void* payload, size_t size)
{
    std::vector<char> frame (size + 4);
    const auto n = (uint32_t)size;
    frame[0] = (char)(n >> 24);
    frame[1] = (char)(n >> 16);
    frame[2] = (char)(n >> 8);
    frame[3] = (char)n;

    if (size > 0)
        std::memcpy (frame.data() + 4, payload, size);

    return frame;
}

// The port inside the payload is little-endian, unlike the length before it: port 18607 (0x48AF)
// becomes 00 00 00 04 AF 48 00 00.
inline std::vector<char> portFrame (int32_t port)
{
    const auto v = (uint32_t)port;
    const char le[4] = {(char)v, (char)(v >> 8), (char)(v >> 16), (char)(v >> 24)};
    return frameBytes (le, 4);
}

/** A plain blocking socket playing the other side of the wire by hand. */
class RawSocket
{
public:
    RawSocket() = default;
    explicit RawSocket (int handle)
        : fd (handle)
    {
        setReceiveTimeout();
    }
    // The source is left with -1, so only one of the two objects closes the descriptor.
    RawSocket (RawSocket&& other) noexcept
        : fd (std::exchange (other.fd, -1))
    {
    }
    ~RawSocket() { close(); }

    bool connect (int port, const char* host = "127.0.0.1")
    {
        fd = ::socket (AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons ((uint16_t)port);
        ::inet_pton (AF_INET, host, &address.sin_addr);
        setReceiveTimeout();
        return ::connect (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0;
    }

    bool sendAll (const void* data, size_t size)
    {
        auto* bytes = static_cast<const char*> (data);

        while (size > 0)
        {
            // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a
            // SIGPIPE that would end the test process. A send may take only part of the data, so
            // the loop goes on from where it stopped.
            const auto n = ::send (fd, bytes, size, MSG_NOSIGNAL);

            if (n < 0 && errno == EINTR)
                continue;

            if (n <= 0)
                return false;

            bytes += n;
            size -= (size_t)n;
        }

        return true;
    }

    bool sendAll (const std::vector<char>& bytes) { return sendAll (bytes.data(), bytes.size()); }

    bool readExactly (void* buffer, size_t size)
    {
        auto* bytes = static_cast<char*> (buffer);

        while (size > 0)
        {
            const auto n = ::recv (fd, bytes, size, 0);

            if (n < 0 && errno == EINTR)
                continue;

            // Ends on end of stream (0) as well as on an error or the 30-second receive timeout
            // (-1). Bytes read up to then are already taken from the stream, so the caller cannot
            // retry the same read.
            if (n <= 0)
                return false;

            bytes += n;
            size -= (size_t)n;
        }

        return true;
    }

    /** The next frame's payload, or nothing when the stream ended. */
    std::optional<std::vector<char>> readFrame()
    {
        uint8_t header[4];

        if (!readExactly (header, 4))
            return std::nullopt;

        // Each widened byte is unsigned before its shift; as a plain int, a first byte of 0x80 or
        // more would be shifted into the sign bit.
        const auto n =
            ((uint32_t)header[0] << 24) | ((uint32_t)header[1] << 16) | ((uint32_t)header[2] << 8) | header[3];
        std::vector<char> payload (n);

        // A stream that ends in the middle of a payload also gives nothing, while a length of 0
        // gives an empty payload.
        if (n > 0 && !readExactly (payload.data(), n))
            return std::nullopt;

        return payload;
    }

    /** True when the other side has closed: reads (and drops) until end of stream. */
    bool waitUntilClosedByPeer()
    {
        char buffer[4096];

        for (;;)
        {
            const auto n = ::recv (fd, buffer, sizeof (buffer), 0);

            if (n < 0 && errno == EINTR)
                continue;

            if (n == 0)
                return true;

            // A reset counts as closed too. Other errors, including the receive timeout, return
            // false, so a peer that stays open and silent does not pass as closed.
            if (n < 0)
                return errno == ECONNRESET;
        }
    }

    void close()
    {
        // The descriptor is replaced by -1 as it is closed, so the destructor after an explicit
        // close does nothing and cannot close a number the system has since reused.
        if (fd >= 0)
            ::close (std::exchange (fd, -1));
    }

    int fd = -1;

private:
    /** With a timeout set, a read that a stop of the process (SIGSTOP, then
        SIGCONT) interrupts fails with EINTR instead of going on, even without a
        handler: a stalled machine is not the other side's close. */
    void setReceiveTimeout()
    {
        timeval limit{30, 0};
        ::setsockopt (fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof (limit));
    }
};

/** A plain blocking listener on 127.0.0.1. */
class RawListener
{
public:
    explicit RawListener (int port)
    {
        fd = ::socket (AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt (fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof (one));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons ((uint16_t)port);
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        // A failed bind, such as on a port already in use, skips listen and leaves listening false
        // for the test to check.
        listening =
            ::bind (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0 && ::listen (fd, 64) == 0;
    }

    ~RawListener() { ::close (fd); }

    // Blocks until a connection comes. The returned RawSocket owns the new descriptor and sets its
    // own receive timeout on it.
    RawSocket accept() { return RawSocket (::accept (fd, nullptr, nullptr)); }

    int fd = -1;
    bool listening = false;
};

/** Everything a TcpSocket reports, collected from its thread. Declare it before
    the socket: the socket's thread may call into it until the socket closes. */
struct Recorder
{
    struct Frame
    {
        juce::MemoryBlock payload;
        Address from;
    };

    // The callbacks capture this recorder's address, so it must stay where it is while they are
    // attached.
    void attach (TcpSocket& socket)
    {
        socket.onMessage = [this] (juce::MemoryBlock&& payload, const Address& from)
        {
            const std::lock_guard<std::mutex> guard (lock);
            frames.push_back ({std::move (payload), from});
        };

        socket.onError = [this] (const TcpSocketError& error)
        {
            const std::lock_guard<std::mutex> guard (lock);
            errors.push_back (error);
        };
    }

    size_t frameCount() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return frames.size();
    }

    bool hasError (const juce::String& text) const
    {
        const std::lock_guard<std::mutex> guard (lock);

        for (auto& e : errors)
            if (e.message == text)
                return true;

        return false;
    }

    std::vector<TcpSocketError> errorsCopy() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return errors;
    }

    // Copied under the lock, so the caller can go through the result while the socket's thread
    // keeps adding frames.
    std::vector<Frame> framesCopy() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        std::vector<Frame> copy;

        for (auto& f : frames)
            copy.push_back ({f.payload, f.from});

        return copy;
    }

    mutable std::mutex lock;
    std::vector<Frame> frames;
    std::vector<TcpSocketError> errors;
};

/** Completion results of sendMessage, collected from the manager thread. Declare
    it before the socket: closing the socket fails what is still queued into it. */
struct Outcomes
{
    // One Outcomes can serve many sends: each call returns a new callback that appends to the same
    // list, in the order in which the sends complete, not necessarily the order of the calls.
    TcpSocket::CompletionCallback callback()
    {
        return [this] (bool ok, const TcpSocketError& error)
        {
            const std::lock_guard<std::mutex> guard (lock);
            results.push_back ({ok, error});
        };
    }

    size_t count() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return results.size();
    }

    std::vector<std::pair<bool, TcpSocketError>> copy() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return results;
    }

    mutable std::mutex lock;
    std::vector<std::pair<bool, TcpSocketError>> results;
};

inline std::unique_ptr<TcpSocket> makeJuceBackedSocket()
{
    return std::make_unique<TcpSocket> (std::make_unique<TcpSocketFactory<JuceTcpSocket>>());
}

// The terminating zero is not included.
inline juce::MemoryBlock bytesOf (const char* text) { return juce::MemoryBlock (text, std::strlen (text)); }

} // namespace vq_networking::test
