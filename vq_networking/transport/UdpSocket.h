#pragma once

#include "platform/JoinableThread.h"
#include "vq_networking/messages/Address.h"
#include "vq_networking/transport/LocalInterface.h"
#include "vq_networking/transport/UdpSocketError.h"
#include "vq_networking/transport/UdpSocketInterface.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace vq_networking
{

/** One datagram endpoint with a thread of its own. It joins the discovery
    multicast group on every candidate interface, hands every datagram it
    receives to onMessage and sends the queued ones: to one address, or, when the
    destination host is empty, to everyone (a multicast copy per joined interface
    plus a directed broadcast per interface, all to the announce port).

    Threads: the owner (message thread) binds and closes; any thread queues
    sends. The socket, the pipe, candidateInterfaces and joinedInterfaces are
    changed only by bind and close while the socket's thread is not running;
    completions belong to the socket's thread; the send queue and the broadcast
    addresses have locks of their own. */
class UdpSocket : private platform::JoinableThread
{
public:
    enum class Status : int
    {
        unbound = 0,
        running = 1,
        bindFailed = 2,
        closing = 3,
        closed = 4
    };

    struct QueuedMessage
    {
        juce::String host; // empty: to everyone
        int port = 0;      // 0: the announce port
        juce::MemoryBlock data;
        std::function<void (bool, const UdpSocketError&)> onSent;
    };

    explicit UdpSocket (std::unique_ptr<UdpSocketFactoryInterface> factory);
    ~UdpSocket() override;

    /** Closes a socket that was bound or tried before, binds a new one with port
        reuse, joins the multicast group and starts the thread. The outcome is
        status; a failure is also reported once to onError on this thread. */
    void bindToPort (int port);

    /** Stops the thread, closes the socket and fails every queued datagram with
        "UdpSocket shutting down". Harmless on a socket that is not open. */
    void close();

    /** Queues a datagram for the destination (an empty host sends to everyone) and
        returns at once; onSent, when given, runs on the socket's thread. */
    void sendMessage (juce::MemoryBlock&& data, const Address& destination,
                      std::function<void (bool, UdpSocketError)> onSent = {});

    /** Sorted, distinct IPv4 addresses of every interface the system lists (also
        those that are down), without 127.x and 255.255.255.255. */
    static juce::StringArray getMulticastCandidateInterfaces();

    /** The directed broadcast address of every local interface address among the
        joined ones, in joined order, each once; prefixes of 0, 31 and 32 have none. */
    static juce::StringArray makeBroadcastAddresses (const juce::StringArray& joined,
                                                     const std::vector<LocalInterface>& interfaces);

    juce::StringArray getCandidateInterfaces() const { return candidateInterfaces; }
    juce::StringArray getJoinedInterfaces() const { return joinedInterfaces; }
    juce::StringArray getBroadcastAddresses() const;

    const juce::String multicastGroup{"239.255.42.1"};

    std::function<void (juce::MemoryBlock&&, const Address&)> onMessage = [] (juce::MemoryBlock&&, const Address&) {};
    std::function<void (const UdpSocketError&)> onError = [] (const UdpSocketError&) {};

    /** The port given to the last bindToPort, -1 before the first; owner's thread only. */
    int port = -1;

    std::atomic<Status> status{Status::unbound};

    static constexpr int receiveBufferSize = 1024;

    /** Reads datagrams in batches, resting this long (ms) after each batch
        before it looks for more; 0, the default, reads each as it comes.
        Datagrams queued to be sent leave at once either way. For a socket
        that only hears announces, which come every few hundred milliseconds
        and are handled on a tick of tens of them: a room in one process
        otherwise wakes each peer's thread for every copy of every announce.
        Set before bindToPort. */
    void setReceiveRest (int ms) noexcept { receiveRestMs = ms; }

    /** The longest an idle thread waits for a datagram or a wake-up (ms; -1:
        no limit). Only a bound: whatever is queued or closed wakes the thread
        at once, which a socket without a limit shows. Set before bindToPort. */
    void setRestingWaitLimit (int ms) noexcept { restingWaitLimitMs = ms; }

private:
    void run() override;

    void receiveOne (bool& datagramRead);
    std::optional<bool> sendQueuedMessages();
    void sendOne (QueuedMessage& message);
    void runCompletions();
    void waitForWork();
    void drainWakePipe();

    void failBind (const juce::String& text, int osError);
    bool openWakePipe();
    void closeWakePipe();
    void wake();

    std::unique_ptr<UdpSocketFactoryInterface> factory;
    std::unique_ptr<UdpSocketInterface> socket;

    juce::StringArray candidateInterfaces;
    juce::StringArray joinedInterfaces;

    mutable std::mutex broadcastMutex;
    juce::StringArray broadcastAddresses;

    // The write end is used by any thread that queues a datagram, so closing it
    // must not race with a wake-up write landing on a reused descriptor.
    std::mutex pipeMutex;
    int wakeReadFd = -1;
    int wakeWriteFd = -1;

    // Set while a wake-up byte waits in the pipe: the sends of a burst (an
    // answer to every peer heard) need not write one each.
    std::atomic<bool> wakePending{false};

    std::mutex queueMutex;
    std::deque<QueuedMessage> sendQueue;

    std::deque<std::function<void()>> completions;

    std::atomic<bool> stopRequested{false};

    std::array<char, receiveBufferSize> receiveBuffer{};

    int receiveRestMs = 0;
    int restingWaitLimitMs = 1000;
    bool readSinceRest = false;
    void restAfterReading();

    JUCE_DECLARE_NON_COPYABLE (UdpSocket)
};

} // namespace vq_networking
