#pragma once

#include "platform/JoinableThread.h"
#include "vq_networking/messages/Address.h"
#include "vq_networking/transport/FrameReader.h"
#include "vq_networking/transport/FrameWriter.h"
#include "vq_networking/transport/PayloadBlockPool.h"
#include "vq_networking/transport/PollSet.h"
#include "vq_networking/transport/TcpSocketError.h"
#include "vq_networking/transport/TcpSocketInterface.h"
#include "vq_networking/transport/TcpSocketStats.h"

#include <concurrentqueue/concurrentqueue.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <poll.h>
#include <thread>
#include <utility>
#include <vector>

namespace vq_networking
{

/** True when a TCP listener could be opened on the port right now and no second
    listener could be opened beside it. The probe is released before returning. */
bool isTcpPortAvailable (int port);

/** Framed TCP transport between peers: one listener, the open connections (keyed
    by the remote host and the remote side's own listening port), outgoing
    connects with back-off, and a send queue. All socket work happens on the
    "TCP socket manager thread"; any thread may queue or inject messages.

    Frames are a 4-byte big-endian payload length followed by the payload. A
    dialler's first frame carries its listening port (4 bytes, little-endian),
    its second its greeting; the accepting side answers with its greeting.

    A frame without a completion callback, for an identified connection whose
    outbox is empty while no frame waits in the queue, is written by the
    sending thread itself rather than handed to the manager thread: that hop
    would cost more than the write. A thread that runs in real time, or holds a
    ScopedQueuedSends, always hands its frames over. What the socket does not
    take at once stays in the connection's outbox for the manager thread, which
    finishes or fails it like any other.

    Threads: the handlers and greetingProvider are set by the owner before the
    first bindToPort. connections are changed by the manager thread only (and by
    close() once that thread has ended), under connectionsLock; a connection's
    outbox and the writing to its socket are under its writeLock (a sending
    thread holds connectionsLock as well, so no connection goes while it
    writes); pendingConnects, backoffs and pendingCallbacks belong to the
    manager thread alone; queue and queueChanges are shared under queueLock. */
class TcpSocket : private platform::JoinableThread
{
public:
    using MessageHandler = std::function<void (juce::MemoryBlock&&, const Address&)>;
    using ErrorHandler = std::function<void (const TcpSocketError&)>;
    using GreetingProvider = std::function<juce::MemoryBlock (const Address&)>;
    using CompletionCallback = std::function<void (bool, const TcpSocketError&)>;

    enum class State : int
    {
        idle = 0,
        listening = 1,
        accepted = 2,
        bindFailed = 3,
        shuttingDown = 4,
        closed = 5
    };

    static constexpr std::uint32_t maxFrameSize = 10485760;
    static constexpr int defaultStallTimeoutMs = 5000;
    static constexpr int defaultIdentifyTimeoutMs = 5000;
    static constexpr int defaultConnectTimeoutMs = 2000;
    static constexpr int defaultMaxConnections = 50;

    /** Retry state of one address after failed connects. */
    struct ConnectBackoff
    {
        double retryAt = 0.0;
        double delayMs = 0.0;
    };

    /** Back-off per address: 500 ms after a failure, doubling with each further
        failure up to 4000 ms, until a connection to the address works again. */
    class ConnectBackoffs
    {
    public:
        static constexpr double firstDelayMs = 500.0;
        static constexpr double maxDelayMs = 4000.0;

        void noteFailed (const Address& address, double now);
        bool isBackingOff (const Address& address, double now) const;
        std::optional<ConnectBackoff> find (const Address& address) const;
        void forget (const Address& address);
        void clear();

    private:
        std::map<Address, ConnectBackoff> entries;
    };

    explicit TcpSocket (std::unique_ptr<TcpSocketFactoryInterface> factory);
    ~TcpSocket() override;

    /** Gets each received payload. A handler that keeps it moves it out; a
        block left in place is reused for a later frame once the handler has
        returned. */
    MessageHandler onMessage = [] (juce::MemoryBlock&&, const Address&) {};
    ErrorHandler onError = [] (const TcpSocketError&) {};
    GreetingProvider greetingProvider;

    /** (Re)starts listening on all interfaces and the manager thread; a port of -1 always fails. */
    void bindToPort (int port);

    /** Stops the thread and every connection; what is still queued fails with
        "TcpSocket shutting down". Never call it from a handler of this socket. */
    void close();

    /** While one lives, every frame its thread sends is queued for the manager
        thread instead of being written by that thread. An audio callback holds
        one: a host that cannot run it in real time still must not have it
        spend its block in the network stack. The manager threads are woken
        for what it sent or injected when the scope ends, once each, so the
        block's own work comes first. Scopes nest; each wakes for the frames
        sent while it was the innermost. */
    class ScopedQueuedSends
    {
    public:
        ScopedQueuedSends() noexcept;
        ~ScopedQueuedSends();

        ScopedQueuedSends (const ScopedQueuedSends&) = delete;
        ScopedQueuedSends& operator= (const ScopedQueuedSends&) = delete;

    private:
        friend class TcpSocket;

        /** False when no room is left: the caller then wakes the socket itself. */
        bool wakeAtEnd (TcpSocket& socket) noexcept;
        void forget (const TcpSocket& socket) noexcept;

        ScopedQueuedSends* outer;
        std::array<TcpSocket*, 4> socketsToWake{};
        size_t numSocketsToWake = 0;
    };

    /** Sends one frame to the destination and returns at once, never waiting
        for a lock: a frame without onDone may be written by the calling thread
        (see above), anything else is queued for the manager thread. onDone
        (may be empty) runs once on the manager thread. maxWaitMs > 0 limits
        how long the message may wait before it reaches a connection's outbox.
        Frames to one destination leave in the order they were sent. */
    void sendMessage (juce::MemoryBlock&& payload, const Address& destination, CompletionCallback onDone,
                      double maxWaitMs);

    /** A block of the given size, not cleared, to build a payload in before
        sending it: storage of frames this socket has finished with is reused
        when there is some of that size, so a sender of many large frames need
        not allocate each. Any thread may call it. */
    juce::MemoryBlock makePayloadBlock (size_t size);

    /** Fails what is still queued or waiting for a connect to the address. */
    void dropQueuedMessages (const Address& destination);

    /** Readdresses what is still queued or waiting for a connect to from. */
    void redirectQueuedMessages (const Address& from, const Address& to);

    /** Hands the payload to onMessage on the manager thread as if it had arrived from `from`. */
    void injectMessage (juce::MemoryBlock&& payload, const Address& from);

    bool isConnectedTo (const Address& address) const;
    int getListeningPort() const;
    State getState() const;
    const TcpSocketStats& getStats() const;

    /** Limits for a write that makes no progress and for an unfinished incoming frame. */
    void setStallTimeout (int ms);

    /** Limit for an accepted connection to send its port frame, so that silent
        connections cannot hold every slot. 0 or less waits for ever. */
    void setIdentifyTimeout (int ms);

private:
    /** Counts the frames queued or waiting for a connect that have not reached
        an outbox yet. While there are any, later frames queue behind them
        instead of being written directly, whatever their destination: one
        peer may be reached over two connections (the one it dialled and the
        one this side dialled), and a frame must not overtake one sent before
        it, say a goodbye an answer still queued. */
    class QueuedFrames
    {
    public:
        /** Counts one frame for as long as it lives, or until released. */
        class Mark
        {
        public:
            Mark() = default;
            explicit Mark (QueuedFrames& owner);
            Mark (Mark&& other) noexcept
                : count (std::exchange (other.count, nullptr))
            {
            }
            Mark& operator= (Mark&& other) noexcept;
            ~Mark() { release(); }

            void release() noexcept;

        private:
            std::atomic<int>* count = nullptr;
        };

        bool hasAny() const { return count.load() > 0; }

    private:
        std::atomic<int> count{0};
    };

    struct QueuedMessage
    {
        Address destination;
        QueuedFrames::Mark mark;
        juce::MemoryBlock payload;
        CompletionCallback onDone;
        double queuedAt = 0.0;
        double deadline = 0.0;
    };

    /** What the socket keeps of each frame it writes, beside its bytes. */
    struct OutgoingTag
    {
        CompletionCallback onDone;
        double queuedAt = 0.0;
        double writeStartedAt = 0.0;
    };

    struct Connection
    {
        explicit Connection (PayloadBlockPool& pool)
            : reader (maxFrameSize, &pool)
        {
        }

        // Names this connection to the poll set, whatever descriptor number
        // its socket has (numbers are given out again once closed).
        const std::uint64_t pollToken = nextPollToken();

        /** Bytes of the unfinished incoming frame, its header included. */
        size_t unfinishedBytes() const { return reader.getUnfinishedBytes(); }

        std::unique_ptr<TcpSocketInterface> socket;
        Address address;
        FrameReader reader;

        // Held while the outbox changes or the socket is written to: by the
        // manager thread, or (only try-locked) by a thread writing directly.
        std::mutex writeLock;
        double frameStartedAt = 0.0;
        double lastReadAt = 0.0;
        FrameWriter<OutgoingTag> outbox;
        double lastWriteAt = 0.0;
        double acceptedAt = 0.0; // 0 for connections this side dialled

        // Set when the latest poll of this pass found nothing to read, so the
        // read step need not ask the socket again.
        bool quietAtLastPoll = false;

        // The socket's receive low-water mark, as last set (1 is the system's own).
        int readWakeThreshold = 1;

        // Set when the greeting could not be written because the other side has
        // gone: the frames it sent before leaving are still delivered, and the
        // connection goes once nothing more is left to read.
        bool writeClosed = false;
    };

    struct PendingConnect
    {
        ~PendingConnect();

        Address address;
        std::unique_ptr<TcpSocketInterface> socket;
        std::deque<QueuedMessage> waiting;
        double startedAt = 0.0;
        std::thread thread;
        bool connected = false;
        int connectError = 0;
        std::atomic<bool> finished{false};
    };

    struct QueueChange
    {
        Address from;
        std::optional<Address> to;
    };

    struct InjectedMessage
    {
        juce::MemoryBlock payload;
        Address from;
    };

    void run() override;

    // Manager loop steps; each returns whether it did something.
    bool acceptConnection();
    bool completePendingConnects();
    bool readConnections();
    bool handInjectedMessages();
    bool flushConnections();
    void waitForWork();
    bool waitsOnTime();

    bool readConnection (Connection& connection, bool& activity);
    bool takeBytes (Connection& connection, const char* bytes, size_t size, bool& activity);
    bool completeFrame (Connection& connection, juce::MemoryBlock&& payload, bool& activity);
    void pollSockets (int timeoutMs);
    void setReadWakeThreshold (Connection& connection, int fd);
    bool identify (Connection& connection, const char* portBytes);
    void reportBadPortFrame (const Connection& connection);
    void completeConnect (PendingConnect& pending);
    bool startConnect (QueuedMessage&& message);

    bool sendQueuedMessages();
    void applyQueueChanges();
    void handleQueuedMessage (QueuedMessage&& message);
    void deliver (QueuedMessage&& message, Connection& connection);
    void enqueueFrame (Connection& connection, juce::MemoryBlock&& payload, CompletionCallback onDone, double queuedAt);
    bool writeDirectly (juce::MemoryBlock& payload, const Address& destination, double queuedAt);
    bool mayWriteDirectly() const;
    bool flush (Connection& connection);
    int writeFront (Connection& connection, double t);
    std::optional<int> peerClosedError (Connection& connection) const;
    void finishWrittenFrames (Connection& connection, size_t count, double t);
    void fail (QueuedMessage&& message, const TcpSocketError& error);
    void failOutbox (Connection& connection, const TcpSocketError& error);
    void invokeCallbacks();

    Connection* findConnection (const Address& address) const;
    void removeConnection (const Connection* connection);
    PendingConnect* findPendingConnect (const Address& address) const;
    static juce::String getRemoteHost (const TcpSocketInterface& socket);
    void wake();
    /** wake(), or at the end of the thread's ScopedQueuedSends when one lives. */
    void wakeForQueuedWork();
    static double now();

    // Outlives every queued message, whose marks point into it.
    QueuedFrames queuedFrames;

    std::atomic<std::thread::id> managerThreadId{};
    std::atomic<int> wakePipeRead{-1}, wakePipeWrite{-1};
    std::atomic<bool> wakePending{false}; // a wake byte is written and the thread has not waited since
    std::atomic<int> listeningPort{-1};
    std::unique_ptr<TcpSocketInterface> listener;
    std::unique_ptr<TcpSocketFactoryInterface> socketFactory;

    // Payloads written and payloads the receiver left, for the next frames of
    // their size either way; emptied once it has not been used for a while.
    PayloadBlockPool payloadPool;

    std::vector<std::unique_ptr<Connection>> connections;
    mutable std::mutex connectionsLock;
    std::vector<std::unique_ptr<PendingConnect>> pendingConnects;
    moodycamel::ConcurrentQueue<InjectedMessage> injectedMessages;

    std::vector<QueueChange> queueChanges;
    std::mutex queueLock;
    std::deque<QueuedMessage> queue;
    std::deque<std::function<void()>> pendingCallbacks;

    std::atomic<int> stallTimeoutMs{defaultStallTimeoutMs};
    std::atomic<int> identifyTimeoutMs{defaultIdentifyTimeoutMs};
    std::vector<char> readBuffer;
    std::vector<pollfd> pollList;
    std::vector<std::uint64_t> pollTokens;
    std::vector<Connection*> polledConnections;
    PollSet pollSet;
    static std::uint64_t nextPollToken();
    bool listenerQuietAtLastPoll = false;
    bool pollIsFresh = false;
    int connectTimeoutMs = defaultConnectTimeoutMs;
    ConnectBackoffs backoffs;
    int maxConnections = defaultMaxConnections;
    std::atomic<bool> closing{false};
    TcpSocketStats stats;
    std::atomic<State> state{State::idle};

    JUCE_DECLARE_NON_COPYABLE (TcpSocket)
};

} // namespace vq_networking
