/*
 * Gives tests a UDP socket made of direct system calls, and a thread-safe store for values that
 * arrive on other threads. An endpoint opens and binds in its constructor, so check isBound before
 * using it to send, join a group or receive. A Collector shares one mutex among its methods: add
 * stores a value and wakes the waiters, waitFor sleeps until enough have come, and get hands back
 * a copy.
 */
#pragma once

#include <juce_core/juce_core.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

namespace vq_networking::test
{

/** A plain POSIX datagram socket, so that tests check the UDP classes against
    the system rather than against themselves. */
class RawUdpEndpoint
{
public:
    enum class Sharing
    {
        exclusive,
        shared
    };

    // The sharing options are set before bind because the system consults them at that moment; set
    // later, they would not let two sockets take the same port.
    RawUdpEndpoint (const char* bindAddress, int port, Sharing sharing = Sharing::shared)
    {
        handle = ::socket (AF_INET, SOCK_DGRAM, 0);

        if (sharing == Sharing::shared)
        {
            const int one = 1;
            ::setsockopt (handle, SOL_SOCKET, SO_REUSEADDR, &one, sizeof (one));
            ::setsockopt (handle, SOL_SOCKET, SO_REUSEPORT, &one, sizeof (one));
        }

        const int one = 1;
        ::setsockopt (handle, SOL_SOCKET, SO_BROADCAST, &one, sizeof (one));

        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons ((uint16_t)port);
        ::inet_pton (AF_INET, bindAddress, &address.sin_addr);
        bound = ::bind (handle, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0;
    }

    ~RawUdpEndpoint() { ::close (handle); }

    bool isBound() const { return bound; }

    // Asks the system instead of remembering the constructor's argument, so an endpoint bound to
    // port 0 reports the port it was really given.
    int getPort() const
    {
        sockaddr_in address{};
        socklen_t length = sizeof (address);
        ::getsockname (handle, reinterpret_cast<sockaddr*> (&address), &length);
        return ntohs (address.sin_port);
    }

    bool join (const char* group, const char* interfaceAddress)
    {
        ip_mreq request{};
        ::inet_pton (AF_INET, group, &request.imr_multiaddr);
        ::inet_pton (AF_INET, interfaceAddress, &request.imr_interface);
        return ::setsockopt (handle, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof (request)) == 0;
    }

    bool sendTo (const char* host, int port, const void* data, size_t size)
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons ((uint16_t)port);
        ::inet_pton (AF_INET, host, &address.sin_addr);
        return ::sendto (handle, data, size, 0, reinterpret_cast<sockaddr*> (&address), sizeof (address)) ==
               (ssize_t)size;
    }

    bool sendTo (const char* host, int port, const juce::String& text)
    {
        return sendTo (host, port, text.toRawUTF8(), text.getNumBytesAsUTF8());
    }

    /** The next datagram, or nothing when none came within a generous bound
        (a guard against hanging, not a measure of speed). */
    std::optional<juce::MemoryBlock> receive (int timeoutMs = 20000)
    {
        pollfd fd{handle, POLLIN, 0};

        // A timeout gives 0 and an error gives -1; both end as nothing received.
        if (::poll (&fd, 1, timeoutMs) <= 0)
            return std::nullopt;

        // Larger than any UDP payload over IPv4, so no datagram is cut short. The block then
        // shrinks to the received size, and an empty datagram gives an empty block, not nullopt.
        juce::MemoryBlock block (65536);
        const auto received = ::recv (handle, block.getData(), block.getSize(), 0);

        if (received < 0)
            return std::nullopt;

        block.setSize ((size_t)received);
        return block;
    }

private:
    int handle = -1;
    bool bound = false;
};

/** Collects values handed over by another thread. */
template <typename Value>
class Collector
{
public:
    void add (Value value)
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            values.push_back (std::move (value));
        }

        // Notified after the lock is released, so a woken waiter does not run straight into a
        // mutex still held here.
        changed.notify_all();
    }

    /** Waits until at least count values came, within a generous bound against hanging. */
    bool waitFor (size_t count, int timeoutMs = 20000)
    {
        std::unique_lock<std::mutex> lock (mutex);
        // The predicate is tested before sleeping and after each wake, so values added before the
        // call count and a spurious wake does not end the wait.
        return changed.wait_for (lock, std::chrono::milliseconds (timeoutMs), [&] { return values.size() >= count; });
    }

    std::vector<Value> get() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return values;
    }

private:
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::vector<Value> values;
};

inline juce::MemoryBlock blockOf (const juce::String& text)
{
    return juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

} // namespace vq_networking::test
