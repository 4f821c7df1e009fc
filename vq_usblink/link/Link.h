#pragma once

#include "vq_usblink/link/Frame.h"
#include "vq_usblink/link/FrameParser.h"
#include "vq_usblink/link/LinkOptions.h"
#include "vq_usblink/stream/ByteStream.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vq_usblink
{

/** One open link to a phone app over a byte stream: it says hello, sends
    heartbeats, answers heartbeats, echoes and repeated hellos by itself, hands
    data frames to its listener, and closes when the stream fails or the peer
    falls silent.

    Always owned through std::shared_ptr. Each link runs a reader and a writer
    thread (and a silence watcher when asked for); they hold the link, so its
    destructor may run on one of them and never waits. The threads are joined
    through getThreads() by whoever owns the link's life (the host). */
class Link
{
public:
    /** What a side says about itself in its hello. */
    struct Identity
    {
        juce::String name;
        juce::String platform;
        juce::String app;
        juce::String appVersion;

        /** The hello's JSON on one line; a true reply adds "reply": true. */
        juce::String toJson (bool reply) const;
    };

    /** A snapshot of what is known about the link and the peer's last hello. */
    struct Info
    {
        juce::String transport;
        juce::String deviceId;
        juce::String name;
        juce::String platform;
        juce::String app;
        juce::String appVersion;
    };

    class Listener
    {
    public:
        virtual ~Listener() = default;

        /** A hello came (reader thread). */
        virtual void linkHello (Link&) {}

        /** The payload of a data frame (reader thread). */
        virtual void linkData (Link&, const juce::MemoryBlock& payload) = 0;

        /** The link closed: at most once per link, on whichever thread closed it. */
        virtual void linkClosed (Link&) = 0;

        /** Nothing came for the silence report's time (watcher thread). */
        virtual void linkSilent (Link&) {}
    };

    /** The link's threads, shared so that an owner can wait for them and join
        them after the link itself is gone. */
    class Threads
    {
    public:
        Threads() = default;

        /** Joins what is left; a thread that drops the last reference itself is let go. */
        ~Threads();

        /** Waits until every thread has finished its work or the deadline (a
            high-resolution millisecond counter value) passes; true when all did. */
        bool waitUntilFinished (double deadlineMs);

        /** How many threads have not finished their work. */
        int getNumRunning();

        /** Waits for every thread to end; call only from outside the link's threads. */
        void join();

    private:
        friend class Link;

        std::mutex lock;
        std::condition_variable finished;
        int running = 0;
        std::vector<std::thread> handles;
    };

    /** The largest payload a frame may carry; bigger ones are dropped. */
    static constexpr size_t maxPayload = frameLimits::maxPayload;

    /** How many encoded bytes may wait for the writer. */
    static constexpr size_t maxQueuedBytes = 32u * 1024u * 1024u;

    /** Makes a running link: its hello is queued, then its reader, writer and
        (when asked for) watcher threads start. A link whose threads cannot
        start comes back closed. */
    static std::shared_ptr<Link> create (std::shared_ptr<ByteStream> stream, const juce::String& transport,
                                         const juce::String& deviceKey, const Identity& identity,
                                         const LinkOptions& options, Listener* listener);

    ~Link();

    /** Queues one frame for the writer; any thread. Does nothing when the link
        is closed, the payload is too big or the queue is full. */
    void enqueue (FrameType type, const void* payload, size_t size);

    /** Null clears. Once it returns, no callback to the previous listener runs or will start. */
    void setListener (Listener* listener);

    Info getInfo() const;
    bool isClosed() const noexcept { return closed.load(); }

    /** Closes the link once, from any thread: the stream is closed, unsent
        frames are dropped and the listener hears linkClosed. */
    void markClosed();

    const std::shared_ptr<Threads>& getThreads() const noexcept { return threads; }

private:
    Link (std::shared_ptr<ByteStream>, const juce::String& transport, const juce::String& deviceKey, const Identity&,
          const LinkOptions&);

    /** Starts one of the link's loops on a thread of its own, named threadName (at most 15 bytes). */
    bool startThread (void (Link::*loop)(), const char* threadName);
    void readerLoop();
    void writerLoop();
    void watcherLoop();
    void handleFrame (const Frame& frame);
    void handleHello (const juce::MemoryBlock& payload);
    bool silentTooLong (double now);

    template <typename Call>
    void callListener (Call&& call)
    {
        const std::lock_guard<std::recursive_mutex> guard (listenerLock);

        if (listener != nullptr && !closed.load())
            call (*listener);
    }

    std::weak_ptr<Link> self;
    const std::shared_ptr<ByteStream> stream;
    const LinkOptions options;
    const Identity identity;

    mutable std::mutex stateLock;
    Info info;
    bool helloReceived = false;
    double lastReceiveMs = 0;
    bool silenceReported = false;

    std::mutex queueLock;
    std::condition_variable queueChanged;
    std::deque<juce::MemoryBlock> queue;
    size_t queuedBytes = 0;

    std::recursive_mutex listenerLock;
    Listener* listener = nullptr;
    bool closeReported = false;

    std::atomic<bool> closed{false};

    // Reader thread only.
    FrameParser parser;

    std::shared_ptr<Threads> threads;
};

} // namespace vq_usblink
